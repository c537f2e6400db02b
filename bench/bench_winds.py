"""Benchmark: storm-relative helicity and the other wind diagnostics of a large WRF-like file.

Run by hand (not a test):

    PYTHONPATH=build/<dir>/pkg .venv/bin/python bench/bench_winds.py [--dir DIR] [--repeat N]

Uses the 300 x 300 x 50 file of bench_read.py (written there when missing) and times, in one
run, on the same machine:

- srh1 and srh3 without a storm motion (each column's Bunkers right mover), srh1 with a given
  motion, effective_srh, bunkers_rm, bulk_shear and wspd+wdir;
- each from a fresh handle (reads and derivations included) and with its inputs already
  cached, on 1 thread and on 8 threads (a fresh process per pool size);
- MetPy's bunkers_storm_motion and storm_relative_helicity per column on a sample of columns,
  the reference a user would otherwise run, scaled to the whole grid.

Each timing is the median (and best) of several repetitions: a fresh handle and the next time
index for the fresh runs, the same handle and time for the cached ones (after one untimed
call).
effective_srh, which lifts a parcel from every level of every column, is timed once each way.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_diagnostics import median_seconds, print_table  # noqa: E402
from bench_read import NT, sample_path  # noqa: E402  (the shared benchmark file)

import tavrel  # noqa: E402

CASES = {
    "srh1 (Bunkers)": [("srh1", {})],
    "srh3 (Bunkers)": [("srh3", {})],
    "srh1 (given motion)": [("srh1", {"storm_motion": (8.0, 4.0)})],
    "effective_srh": [("effective_srh", {})],
    "bunkers_rm": [("bunkers_rm", {})],
    "bulk_shear": [("bulk_shear", {})],
    "wspd+wdir": [("wspd", {}), ("wdir", {})],
}
# Cases too slow to repeat: one fresh run, then one run on the same handle.
TIMED_ONCE = {"effective_srh"}
THREADS = (1, 8)
# Reference times of the same work (one thread, reads included) on this machine kind.
REFERENCE_SECONDS = {"srh3 (Bunkers)": 0.45, "wspd+wdir": 0.34}
REFERENCE_FACTOR = 3.0
CACHED_COLUMNS_PER_SECOND = 2_000_000  # srh1 (Bunkers), cached, 8 threads
CACHED_SPEEDUP = 5.0  # srh1 (Bunkers), cached, 8 threads against 1
METPY_SAMPLE = 200


def once(run):
    start = time.perf_counter()
    run()
    seconds = time.perf_counter() - start
    return seconds, seconds


def run_requests(handle, requests, t):
    return [tavrel.getvar(handle, name, t, **options) for name, options in requests]


def child(path, repeat):
    """Prints {case: {"fresh": (median, best), "cached": (median, best)}} in seconds for this
    process's pool size."""
    out = {}
    for case, requests in CASES.items():
        if case in TIMED_ONCE:
            handle = tavrel.TavrelFile(path)
            fresh = once(lambda: run_requests(handle, requests, 0))
            cached = once(lambda: run_requests(handle, requests, 0))
        else:
            fresh = median_seconds(lambda state, rep: run_requests(state, requests, rep % NT),
                                   lambda rep: tavrel.TavrelFile(path), repeat)
            handle = tavrel.TavrelFile(path)
            cached = median_seconds(lambda state, rep: run_requests(handle, requests, 0),
                                    lambda rep: None, repeat)
        out[case] = {"fresh": fresh, "cached": cached}
    print(json.dumps(out))


def timings(path, threads, repeat):
    env = dict(os.environ, TAVREL_NUM_THREADS=str(threads))
    done = subprocess.run(
        [sys.executable, __file__, "--child", str(path), "--repeat", str(repeat)],
        check=True, capture_output=True, text=True, env=env,
    )
    return json.loads(done.stdout.strip().splitlines()[-1])


def metpy_seconds_per_column(path):
    """MetPy's Bunkers motion and 0-1 km helicity of sampled columns, seconds per column, and
    the largest difference from tavrel's srh1 over the sample."""
    from metpy.calc import bunkers_storm_motion, storm_relative_helicity
    from metpy.units import units

    f = tavrel.TavrelFile(str(path))
    ue, ve = f.getvar("uvmet", 0)
    ue10, ve10 = f.getvar("uvmet10", 0)
    z = f.getvar("height_agl", 0)
    p = f.getvar("pressure", 0)
    psfc = f.getvar("PSFC", 0) / 100.0
    srh1 = f.getvar("srh1", 0)
    rng = np.random.default_rng(3)
    columns = [(int(j), int(i)) for j, i in zip(rng.integers(0, f.ny, METPY_SAMPLE),
                                                rng.integers(0, f.nx, METPY_SAMPLE))]
    profiles = []
    for j, i in columns:
        profiles.append((
            np.concatenate([[psfc[j, i]], p[:, j, i]]) * units.hPa,
            np.concatenate([[ue10[j, i]], ue[:, j, i]]) * units("m/s"),
            np.concatenate([[ve10[j, i]], ve[:, j, i]]) * units("m/s"),
            np.concatenate([[0.0], z[:, j, i]]) * units.m,
        ))
    worst = 0.0
    start = time.perf_counter()
    for (j, i), (pc, uc, vc, zc) in zip(columns, profiles):
        right, _, _ = bunkers_storm_motion(pc, uc, vc, zc)
        *_, total = storm_relative_helicity(zc, uc, vc, 1000 * units.m, bottom=0 * units.m,
                                            storm_u=right[0], storm_v=right[1])
        worst = max(worst, abs(total.m_as("m^2/s^2") - srh1[j, i]))
    return (time.perf_counter() - start) / len(columns), worst


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", type=Path, default=Path(tempfile.gettempdir()) / "tavrel-bench")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--grid", default="300x300x50", help="NXxNYxNZ")
    parser.add_argument("--child", metavar="PATH", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.child:
        child(args.child, args.repeat)
        return 0

    nx, ny, nz = (int(v) for v in args.grid.split("x"))
    path = sample_path(args.dir, nx, ny, nz)
    ncols = nx * ny
    by_threads = {n: timings(path, n, args.repeat) for n in THREADS}
    metpy_per_column, metpy_worst = metpy_seconds_per_column(path)

    print()
    print(f"file {path}: {nx} x {ny} columns, {nz} levels; median of {args.repeat} runs")
    print("fresh: a new handle per run (reads included); cached: inputs already in the cache")
    print()
    rows = [("request", "fresh 1t ms", "fresh 8t ms", "cached 1t ms", "cached 8t ms",
             "cached 8t col/s", "8t/1t cached", "reference s", "vs reference (fresh 8t)")]
    ms = lambda pair: f"{pair[0] * 1e3:.1f} ({pair[1] * 1e3:.1f})"  # noqa: E731
    verdicts = []
    for case in CASES:
        one, eight = by_threads[1][case], by_threads[8][case]
        reference = REFERENCE_SECONDS.get(case)
        versus = "-"
        if reference is not None:
            factor = reference / eight["fresh"][0]
            ok = factor >= REFERENCE_FACTOR
            versus = f"{factor:.1f}x {'ok' if ok else 'MISSED'}"
            verdicts.append((f"{case} against the reference", ok))
        rows.append((
            case,
            ms(one["fresh"]),
            ms(eight["fresh"]),
            ms(one["cached"]),
            ms(eight["cached"]),
            f"{ncols / eight['cached'][0]:,.0f}",
            f"{one['cached'][0] / eight['cached'][0]:.1f}x",
            "-" if reference is None else f"{reference:.2f}",
            versus,
        ))
    print_table(rows)
    srh1 = by_threads[8]["srh1 (Bunkers)"]["cached"][0]
    srh1_one = by_threads[1]["srh1 (Bunkers)"]["cached"][0]
    verdicts.append(("srh1 cached columns/s", ncols / srh1 >= CACHED_COLUMNS_PER_SECOND))
    verdicts.append(("srh1 cached 8t/1t", srh1_one / srh1 >= CACHED_SPEEDUP))
    print("times: median (best) in ms; verdicts on the medians")
    print(f"targets: srh1 (Bunkers) cached on 8 threads >= {CACHED_COLUMNS_PER_SECOND:,} "
          f"columns/s and >= {CACHED_SPEEDUP:g}x 1 thread; fresh >= {REFERENCE_FACTOR:g}x "
          "faster than the reference")
    print(f"MetPy bunkers_storm_motion + storm_relative_helicity: "
          f"{metpy_per_column * 1e3:.2f} ms per column over {METPY_SAMPLE} columns, "
          f"{metpy_per_column * ncols:.0f} s for the grid "
          f"({metpy_per_column * ncols / srh1:,.0f}x tavrel's cached srh1 on 8 threads); "
          f"largest difference from tavrel's srh1 {metpy_worst:.3f} m2/s2")
    missed = [name for name, ok in verdicts if not ok]
    print("all targets met" if not missed else f"targets missed: {', '.join(missed)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
