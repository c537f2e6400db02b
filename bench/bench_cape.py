"""Benchmark: the parcel diagnostics of a large WRF-like file on the worker pool.

Run by hand (not a test):

    .venv/bin/python bench/bench_cape.py [--dir DIR] [--repeat N] [--threads N]

Uses the 300 x 300 x 50 file of bench_read.py (written by the sample generator into DIR,
default <tmp>/tavrel-bench, reused when present) and measures, in one run on one machine:

- sbcape with its inputs cached: columns per second on N threads (default 8) and on 1, and
  the speed-up between them;
- sbcape and cape3d from a fresh handle (reads included) on N threads;
- effective_inflow with its inputs cached, as a multiple of sbcape's time;
- the peak memory of each request from a fresh handle, beside its inputs and result.

The pool's size is fixed when a process first uses it, so each thread count runs in its own
process (TAVREL_NUM_THREADS). Timings are medians of several runs after a warm-up. The values
are checked in the same run: equal to the bit across thread counts, CAPE finite and never
negative, cape2d's first field equal to mlcape.

Targets: sbcape >= 250,000 columns/s on 8 threads cached and >= 6x the 1-thread speed, under
0.6 s from a fresh handle; cape3d under 6.9 s on 8 threads (reference times for this grid on this
machine kind, one thread, fresh open: 2.4 s for the four-field CAPE stack, 6.9 s for 3-D CAPE).
"""

from __future__ import annotations

import argparse
import hashlib
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench_read  # noqa: E402  (the sample file and the memory probes are shared)

import tavrel  # noqa: E402

MB = 1024.0 * 1024.0
TARGET_COLUMNS_PER_S = 250_000
TARGET_SPEEDUP = 6.0
TARGET_FRESH_SBCAPE_S = 0.6
TARGET_CAPE3D_S = 6.9
# Fields each request leaves in the cache (3-D and 2-D), for its "inputs + result" budget.
CACHED_3D = {
    "sbcape": ("theta", "pressure", "temp", "temp_c", "qvapor", "geopt", "height_msl",
               "height_agl"),
    "cape3d": ("theta", "pressure", "pressure_hpa", "temp", "temp_c", "qvapor", "geopt",
               "height_msl", "height_agl"),
    "effective_inflow": ("theta", "pressure", "pressure_hpa", "temp", "temp_c", "qvapor",
                         "geopt", "height_msl", "height_agl"),
}
CACHED_2D = ("terrain", "psfc", "t2", "q2")
RESULT_FIELDS = {"sbcape": (0, 1), "cape3d": (1, 0), "effective_inflow": (0, 2)}  # (3-D, 2-D)


def digest(a):
    return hashlib.sha256(np.ascontiguousarray(a).view(np.uint8)).hexdigest()[:16]


def median_seconds(fn, repeat):
    fn()  # warm-up
    seconds = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        seconds.append(time.perf_counter() - start)
    return statistics.median(seconds)


def fresh_seconds(path, name, repeat):
    """Median time of one request on a fresh handle, cycling over the file's times."""
    seconds = []
    for rep in range(repeat + 1):
        f = tavrel.TavrelFile(str(path))
        start = time.perf_counter()
        f.getvar(name, rep % bench_read.NT)
        elapsed = time.perf_counter() - start
        del f
        if rep > 0:
            seconds.append(elapsed)
    return statistics.median(seconds)


def child_timings(path, repeat, full):
    """Timings on this process's pool; with `full` also the fresh and cape3d figures."""
    f = tavrel.TavrelFile(str(path))
    sbcape = f.getvar("sbcape", 0)
    out = {
        "sbcape_cached_s": median_seconds(lambda: f.getvar("sbcape", 0), repeat),
        "sbcape_digest": digest(sbcape),
        "sbcape_ok": bool(np.all(np.isfinite(sbcape)) and np.all(sbcape >= 0)),
    }
    if full:
        out["effective_inflow_cached_s"] = median_seconds(
            lambda: f.getvar("effective_inflow", 0), max(1, repeat // 2))
        out["ml_ok"] = bool(np.array_equal(f.getvar("cape2d", 0)[0], f.getvar("mlcape", 0)))
        out["sbcape_fresh_s"] = fresh_seconds(path, "sbcape", repeat)
        out["cape3d_fresh_s"] = fresh_seconds(path, "cape3d", max(1, repeat // 3))
        cape3d = tavrel.TavrelFile(str(path)).getvar("cape3d", 0)
        out["cape3d_ok"] = bool(np.all(np.isfinite(cape3d)) and np.all(cape3d >= 0)
                                and np.all(cape3d[-1] == 0))
    return out


def child_memory(path, name):
    """Peak resident memory of one request on a fresh handle, above the memory before it."""
    f = tavrel.TavrelFile(str(path))
    reset = bench_read._reset_high_water()
    before = bench_read._status_kib("VmRSS")
    result = f.getvar(name, 0)
    peak = bench_read._status_kib("VmHWM") if reset else None
    del result
    return {"peak_mb": None if peak is None else max(0, peak - before) / 1024.0}


def in_subprocess(threads, *args):
    env = dict(os.environ, TAVREL_NUM_THREADS=str(threads))
    done = subprocess.run([sys.executable, __file__, "--child", *map(str, args)], check=True,
                          capture_output=True, text=True, env=env)
    return json.loads(done.stdout.strip().splitlines()[-1])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", type=Path, default=Path(tempfile.gettempdir()) / "tavrel-bench")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--grid", default="300x300x50", help="NXxNYxNZ")
    parser.add_argument("--child", nargs="+", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.child:
        kind, path, *rest = args.child
        if kind == "time":
            result = child_timings(path, int(rest[0]), rest[1] == "full")
        else:
            result = child_memory(path, rest[0])
        print(json.dumps(result))
        return 0

    nx, ny, nz = (int(v) for v in args.grid.split("x"))
    path = bench_read.sample_path(args.dir, nx, ny, nz)
    columns = nx * ny
    field_3d, field_2d = columns * nz * 8 / MB, columns * 8 / MB

    many = in_subprocess(args.threads, "time", path, args.repeat, "full")
    one = in_subprocess(1, "time", path, args.repeat, "sbcape")
    memory = {name: in_subprocess(args.threads, "memory", path, name)["peak_mb"]
              for name in CACHED_3D}

    checks = {
        "same bits on 1 and N threads": many["sbcape_digest"] == one["sbcape_digest"],
        "sbcape finite and >= 0": many["sbcape_ok"] and one["sbcape_ok"],
        "cape2d[0] == mlcape": many["ml_ok"],
        "cape3d finite, >= 0, 0 on the top level": many["cape3d_ok"],
    }
    rate = columns / many["sbcape_cached_s"]
    speedup = one["sbcape_cached_s"] / many["sbcape_cached_s"]
    rows = [
        ("sbcape cached, columns/s", f"{rate:,.0f}", f">= {TARGET_COLUMNS_PER_S:,}",
         rate >= TARGET_COLUMNS_PER_S),
        ("sbcape cached, 1 thread, columns/s", f"{columns / one['sbcape_cached_s']:,.0f}", "-",
         None),
        (f"sbcape speed-up {args.threads} vs 1 threads", f"{speedup:.2f}x",
         f">= {TARGET_SPEEDUP:g}x", speedup >= TARGET_SPEEDUP),
        ("sbcape fresh handle, s", f"{many['sbcape_fresh_s']:.3f}",
         f"< {TARGET_FRESH_SBCAPE_S:g}", many["sbcape_fresh_s"] < TARGET_FRESH_SBCAPE_S),
        ("cape3d fresh handle, s", f"{many['cape3d_fresh_s']:.3f}", f"< {TARGET_CAPE3D_S:g}",
         many["cape3d_fresh_s"] < TARGET_CAPE3D_S),
        ("effective_inflow cached / sbcape cached",
         f"{many['effective_inflow_cached_s'] / many['sbcape_cached_s']:.1f}x", "report", None),
    ]
    print()
    print(f"file {path}: {nx} x {ny} columns, {nz} levels; pool of {args.threads} threads "
          f"(TAVREL_NUM_THREADS) and of 1; medians of {args.repeat} runs")
    print()
    width = max(len(r[0]) for r in rows)
    for label, value, target, ok in rows:
        verdict = "" if ok is None else ("ok" if ok else "MISSED")
        print(f"{label.ljust(width)}  {value:>12}  {target:>12}  {verdict}")
    print()
    print("peak memory of one request from a fresh handle (RSS high-water mark above the RSS "
          "before it), beside the fields it caches plus its result:")
    for name, peak in memory.items():
        n3, n2 = RESULT_FIELDS[name]
        budget = (len(CACHED_3D[name]) + n3) * field_3d + (len(CACHED_2D) + n2) * field_2d
        shown = "n/a" if peak is None else f"{peak:.0f} MB"
        print(f"  {name.ljust(18)} {shown:>8}   inputs + result {budget:.0f} MB")
    print()
    for label, ok in checks.items():
        print(f"check: {label}: {'ok' if ok else 'FAILED'}")
    missed = [r[0] for r in rows if r[3] is False] + [k for k, ok in checks.items() if not ok]
    print("all targets met" if not missed else f"missed: {'; '.join(missed)}")
    return 0 if all(checks.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
