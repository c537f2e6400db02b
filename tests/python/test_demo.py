"""The demo runs end to end and accounts for every registry variable."""

import tavrel
from tavrel import demo


def test_demo_prints_grid_times_and_every_variable(tmp_path, capsys):
    assert demo.main([str(tmp_path)]) == 0
    out = capsys.readouterr().out
    assert (tmp_path / demo.FILE_NAME).exists()
    assert "columns   60 x 50" in out and "levels    30" in out
    assert "dx = 3000 m, dy = 3000 m" in out
    assert "2  2024-05-20_20:00:00" in out

    lines = out.splitlines()
    rule = next(i for i, line in enumerate(lines) if line.startswith("  ---"))
    end = next((i for i in range(rule, len(lines)) if not lines[i]), len(lines))
    table = [line.split()[0] for line in lines[rule + 1 : end]]
    assert "Failed:" not in out
    assert table == [name for name, _, _ in tavrel.list_variables()]
    assert lines[-1] == "85 of 85 variables computed"
