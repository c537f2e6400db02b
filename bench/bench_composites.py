"""Benchmark: vorticity, updraft helicity, EBWD, BRN, the composite indices and the critical
angle on a large WRF-like file.

Run by hand (not a test):

    PYTHONPATH=build/<dir>/pkg .venv/bin/python bench/bench_composites.py [--dir DIR] [--repeat N]

Uses the 300 x 300 x 50 file of bench_read.py (written there when missing) and times, in one
run, every entry with a fresh handle per run (nothing cached carries over: reads included),
on the default pool; avo, pvo and uhel also on a pool of one thread (the parcel and layer
searches of the others take minutes on one). Each pool size runs in its own process, since the
pool's size is fixed when it is made. Figures checked:

- scp and stp_effective against effective_srh alone: they find each column's effective layer
  once, as effective_srh does, so they should cost at most 1.2 times as much;
- uhel against 0.58 s, a reference time for the updraft helicity of this grid on this machine
  kind (one thread, reads included): at least 3 times faster.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_diagnostics import median_seconds, print_table  # noqa: E402
from bench_read import NT, sample_path  # noqa: E402  (the shared benchmark file)

import tavrel  # noqa: E402

ENTRIES = ("avo", "pvo", "uhel", "ebwd", "bri", "effective_srh", "stp_fixed", "stp_effective",
           "stp", "scp", "ehi", "ship", "critical_angle")
SINGLE_THREAD = ("avo", "pvo", "uhel")
SHARED_LAYER = ("scp", "stp_effective")
SHARED_LIMIT = 1.2
REFERENCE_UHEL_S = 0.58
UHEL_SPEEDUP = 3.0


def child(path, names, repeat):
    """Prints {name: (median, best)} in seconds, a fresh handle per run."""
    out = {}
    for name in names:
        out[name] = median_seconds(lambda f, rep: f.getvar(name, rep % NT),
                                   lambda rep: tavrel.TavrelFile(path), repeat)
    print(json.dumps(out))


def timings(path, names, repeat, threads=None):
    env = dict(os.environ)
    env.pop("TAVREL_NUM_THREADS", None)
    if threads is not None:
        env["TAVREL_NUM_THREADS"] = str(threads)
    done = subprocess.run(
        [sys.executable, __file__, "--repeat", str(repeat), "--child", str(path), *names],
        check=True, capture_output=True, text=True, env=env,
    )
    return json.loads(done.stdout.strip().splitlines()[-1])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", type=Path, default=Path(tempfile.gettempdir()) / "tavrel-bench")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--grid", default="300x300x50", help="NXxNYxNZ")
    parser.add_argument("--child", nargs="+", metavar="ARG", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.child:
        child(args.child[0], args.child[1:], args.repeat)
        return 0

    nx, ny, nz = (int(v) for v in args.grid.split("x"))
    path = sample_path(args.dir, nx, ny, nz)
    pool = timings(path, ENTRIES, args.repeat)
    single = timings(path, SINGLE_THREAD, args.repeat, threads=1)

    print()
    print(f"file {path}: {nx} x {ny} columns, {nz} levels; {os.cpu_count()} logical processors")
    print(f"median (best) of {args.repeat} runs after one warm-up, a fresh handle each")
    print()
    ms = lambda pair: f"{pair[0] * 1e3:.1f} ({pair[1] * 1e3:.1f})"  # noqa: E731
    rows = [("entry", "pool ms", "1 thread ms", "check")]
    verdicts = []
    for name in ENTRIES:
        check = "-"
        if name in SHARED_LAYER:
            ratio = pool[name][0] / pool["effective_srh"][0]
            ok = ratio <= SHARED_LIMIT
            check = f"{ratio:.2f}x effective_srh (<= {SHARED_LIMIT:g}x) {'ok' if ok else 'MISSED'}"
            verdicts.append((name, ok))
        if name == "uhel":
            for label, seconds in (("pool", pool[name][0]), ("1 thread", single[name][0])):
                speedup = REFERENCE_UHEL_S / seconds
                ok = speedup >= UHEL_SPEEDUP
                check = (f"{speedup:.2f}x the reference ({label}; >= {UHEL_SPEEDUP:g}x) "
                         f"{'ok' if ok else 'MISSED'}")
                verdicts.append((f"uhel ({label})", ok))
                rows.append((name, ms(pool[name]), ms(single[name]), check))
            continue
        rows.append((name, ms(pool[name]), ms(single[name]) if name in single else "-", check))
    print_table(rows)
    missed = [name for name, ok in verdicts if not ok]
    print("all targets met" if not missed else f"targets missed: {', '.join(missed)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
