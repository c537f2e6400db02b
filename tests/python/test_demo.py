"""The demo runs end to end and accounts for every registry variable."""

import re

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
    table = {line.split()[0] for line in lines[rule + 1 : end]}
    pending_text = " ".join(lines[end:]).partition("Not available yet in this version")[2]
    pending = set(re.findall(r"[a-z0-9_]+", pending_text.partition(":")[2]))
    assert "Failed:" not in out
    for name, _, _ in tavrel.list_variables():
        assert name in table or name in pending, name
    assert "t2" in table and "pressure" in table
