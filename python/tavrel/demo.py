"""Writes a sample WRF file, opens it with tavrel and prints its grid, times and variables.

Usage: python -m tavrel.demo [OUTPUT_DIR]

Without OUTPUT_DIR the sample file lives in a temporary directory that is removed at the end.
"""

from __future__ import annotations

import sys
import tempfile
from pathlib import Path

import numpy as np

import tavrel
from tavrel.samplefile import write_wrf_file

NX, NY, NZ, NT = 60, 50, 30, 3
FILE_NAME = "wrfout_d01_sample.nc"


def main(argv: list[str] | None = None) -> int:
    args = sys.argv[1:] if argv is None else argv
    if len(args) > 1 or (args and args[0] in ("-h", "--help")):
        print(__doc__.strip())
        return 0 if args and args[0] in ("-h", "--help") else 2
    if args:
        out_dir = Path(args[0])
        out_dir.mkdir(parents=True, exist_ok=True)
        run(out_dir)
    else:
        with tempfile.TemporaryDirectory(prefix="tavrel-demo-") as tmp:
            run(Path(tmp))
    return 0


def run(out_dir: Path) -> None:
    path = write_wrf_file(out_dir / FILE_NAME, nx=NX, ny=NY, nz=NZ, nt=NT)
    print(f"Sample WRF file: {path}")
    f = tavrel.TavrelFile(str(path))
    print(f"Opened: {f!r}")
    print()
    print_grid(f)
    print_times(f)
    print_variables(f)


def print_grid(f) -> None:
    print("Grid")
    print(f"  columns   {f.nx} x {f.ny} (west-east x south-north)")
    print(f"  levels    {f.nz}")
    print(f"  times     {f.nt}")
    print(f"  spacing   dx = {f.dx:g} m, dy = {f.dy:g} m")
    print()


def print_times(f) -> None:
    print("Times")
    for i, text in enumerate(f.times()):
        print(f"  {i}  {text}")
    print()


def print_variables(f) -> None:
    rows, failed = [], []
    variables = tavrel.list_variables()
    for name, description, units in variables:
        try:
            values = f.getvar(name, 0)
        except RuntimeError as err:
            failed.append((name, str(err)))
            continue
        rows.append((name, units, values, description))

    print("Variables at time 0")
    table = [("name", "units", "shape", "minimum", "mean", "maximum", "description")]
    for name, units, values, description in rows:
        finite = values[np.isfinite(values)]
        if finite.size < values.size:
            description += f" [{values.size - finite.size} values not finite]"
        shape = "x".join(map(str, values.shape))
        table.append((name, units, shape, *summary(finite), description))
    widths = [max(len(row[c]) for row in table) for c in range(len(table[0]))]
    numeric = {3, 4, 5}
    for r, row in enumerate(table):
        cells = [
            cell.rjust(w) if c in numeric else cell.ljust(w)
            for c, (cell, w) in enumerate(zip(row, widths))
        ]
        print("  " + "  ".join(cells).rstrip())
        if r == 0:
            print("  " + "  ".join("-" * w for w in widths))
    print()
    for name, message in failed:
        print(f"Failed: {name}: {message}")
    print(f"{len(rows)} of {len(variables)} variables computed")


def summary(finite: np.ndarray) -> tuple[str, str, str]:
    if finite.size == 0:
        return ("-", "-", "-")
    return tuple(f"{v:.6g}" for v in (finite.min(), finite.mean(), finite.max()))


if __name__ == "__main__":
    sys.exit(main())
