"""Writes the README's table of variables from tavrel.list_variables().

Usage: python tools/variables_table.py [--check]   (rewrites README.md, or checks it is current)
"""

import sys
from pathlib import Path

import tavrel

BEGIN = "<!-- variables:begin -->"
END = "<!-- variables:end -->"


def table() -> str:
    rows = ["| name | description | units |", "|---|---|---|"]
    for name, description, units in tavrel.list_variables():
        rows.append(f"| `{name}` | {description} | {units or '—'} |")
    return "\n".join(rows)


def main() -> int:
    readme = Path(__file__).resolve().parent.parent / "README.md"
    text = readme.read_text()
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    updated = f"{head}{BEGIN}\n{table()}\n{END}{tail}"
    if "--check" in sys.argv:
        if updated != text:
            print("README.md's table of variables is out of date: run tools/variables_table.py")
            return 1
        return 0
    readme.write_text(updated)
    return 0


if __name__ == "__main__":
    sys.exit(main())
