"""Benchmark: reading and basic diagnostics of a large WRF-like file, tavrel against netCDF4.

Run by hand (not a test):

    PYTHONPATH=build/<dir>/pkg .venv/bin/python bench/bench_read.py [--dir DIR] [--repeat N]

Writes a 300 x 300 x 50 file of 3 times with the sample generator (chunked per time step,
shuffle and deflate) into DIR (default: <tmp>/tavrel-bench, reused when present) and times,
in one run, on the same machine:

- raw T:      getvar(f, "T", t) against netCDF4's ds["T"][t] (auto mask off);
- temp, rh, td, theta, pressure, height: getvar against netCDF4 reads plus the same NumPy
  formulas in the same order;
- open+times: TavrelFile(path).times() against Dataset(path) and its decoded Times.

Each timing is the median of several repetitions, each with a fresh handle (so neither
tavrel's field cache nor netCDF4's chunk cache carries over) and the next time index. The
peak memory of each request is its resident-set high-water mark in a fresh subprocess,
measured from just before the request (the C++ allocations are invisible to tracemalloc).
The tavrel values are checked against the NumPy ones: exactly for the raw read, to the bit
for the formulas. tavrel's pool size comes from TAVREL_NUM_THREADS (run once with 8 and once
with 1 to see both).
"""

from __future__ import annotations

import argparse
import json
import math
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from types import SimpleNamespace

import netCDF4
import numpy as np

import tavrel
from tavrel.samplefile import write_wrf_file

NT = 3
SEED = 11
CASES = ("raw T", "temp", "rh", "td", "theta", "pressure", "height", "open+times")
SPEED_TARGETS = {case: 3.0 for case in CASES if case != "open+times"}
# Fields the request leaves in tavrel's cache (each nz*ny*nx float64), and the file variables
# it reads at once (each holding one inflated chunk, nz*ny*nx float32, while it is read); the
# memory budget of a request is these plus its result.
CACHED_FIELDS = {
    "raw T": (),
    "temp": ("theta", "pressure", "temp"),
    "rh": ("theta", "pressure", "pressure_hpa", "temp", "temp_c", "qvapor"),
    "td": ("pressure", "pressure_hpa", "qvapor"),
    "theta": ("theta",),
    "pressure": ("pressure", "pressure_hpa"),
    "height": ("geopt", "height_msl"),
}
CONCURRENT_READS = {"raw T": 1, "temp": 3, "rh": 4, "td": 3, "theta": 1, "pressure": 2,
                    "height": 2}
MB = 1024.0 * 1024.0


# --- the NumPy side: formulas in the operation order of the core ------------------------------

NUMPY_MATH = SimpleNamespace(exp=np.exp, log=np.log, power=np.power)


def _libm(fn, nargs):
    ufunc = np.frompyfunc(fn, nargs, 1)
    return lambda *args: ufunc(*args).astype(np.float64)


# NumPy's vectorised exp, log and power may differ from the C library in the last bit; the
# core calls the C library, so the bit-for-bit check evaluates them through it (math.*).
LIBM_MATH = SimpleNamespace(
    exp=_libm(math.exp, 1), log=_libm(math.log, 1), power=_libm(math.pow, 2)
)


def f64(a):
    return a.astype(np.float64)


def formula_temp(T, P, PB, m):
    theta = f64(T) + 300.0
    p = f64(P) + f64(PB)
    return m.power(p / 100000.0, 0.2857142857) * theta


# The inputs hold no NaN, so np.maximum and np.minimum stand for the floors and clamps.
def formula_rh(T, P, PB, QV, m):
    p = f64(P) + f64(PB)
    p_hpa = p / 100.0
    theta = f64(T) + 300.0
    tc = m.power(p / 100000.0, 0.2857142857) * theta + (-273.15)
    q = np.maximum(f64(QV), 0.0)
    e = (p_hpa * q) / (q + 0.622)
    es = m.exp((tc * 17.67) / (tc + 243.5)) * 6.112
    return np.minimum(np.maximum((e / es) * 100.0, 0.0), 100.0)


def formula_td(P, PB, QV, m):
    p_hpa = (f64(P) + f64(PB)) / 100.0
    q = np.maximum(f64(QV), 1e-10)
    e = (p_hpa * q) / (q + 0.622)
    log_r = m.log(np.maximum(e / 6.112, 1e-10))
    return (log_r * 243.5) / (17.67 - log_r)


def formula_theta(T):
    return f64(T) + 300.0


def formula_pressure(P, PB):
    return (f64(P) + f64(PB)) / 100.0


def formula_height(PH, PHB):
    full = f64(PH) + f64(PHB)
    return ((full[:-1] + full[1:]) * 0.5) / 9.80665


def netcdf_open(path):
    ds = netCDF4.Dataset(path)
    ds.set_auto_mask(False)
    return ds


def netcdf_request(case, ds, t, m=NUMPY_MATH):
    if case == "raw T":
        return ds["T"][t]
    if case == "temp":
        return formula_temp(ds["T"][t], ds["P"][t], ds["PB"][t], m)
    if case == "rh":
        return formula_rh(ds["T"][t], ds["P"][t], ds["PB"][t], ds["QVAPOR"][t], m)
    if case == "td":
        return formula_td(ds["P"][t], ds["PB"][t], ds["QVAPOR"][t], m)
    if case == "theta":
        return formula_theta(ds["T"][t])
    if case == "pressure":
        return formula_pressure(ds["P"][t], ds["PB"][t])
    if case == "height":
        return formula_height(ds["PH"][t], ds["PHB"][t])
    raise ValueError(case)


def netcdf_open_times(path):
    with netcdf_open(path) as ds:
        return [str(s) for s in netCDF4.chartostring(ds["Times"][:])]


TAVREL_NAMES = {"raw T": "T", "temp": "temp", "rh": "rh", "td": "td", "theta": "theta",
                "pressure": "pressure", "height": "height"}


# --- one request, as set-up (untimed) and the request itself (timed) --------------------------


def setup(lib, case, path):
    if case == "open+times":
        return None
    return tavrel.TavrelFile(str(path)) if lib == "tavrel" else netcdf_open(path)


def request(lib, case, path, handle, t):
    if case == "open+times":
        return tavrel.TavrelFile(str(path)).times() if lib == "tavrel" else netcdf_open_times(path)
    if lib == "tavrel":
        return tavrel.getvar(handle, TAVREL_NAMES[case], t)
    return netcdf_request(case, handle, t)


def release(handle):
    if isinstance(handle, netCDF4.Dataset):
        handle.close()


def time_request(lib, case, path, repeat):
    """Median seconds over `repeat` runs, after one untimed warm-up run."""
    seconds = []
    for rep in range(repeat + 1):
        handle = setup(lib, case, path)
        start = time.perf_counter()
        result = request(lib, case, path, handle, rep % NT)
        elapsed = time.perf_counter() - start
        del result
        release(handle)
        if rep > 0:
            seconds.append(elapsed)
    return statistics.median(seconds)


# --- peak memory in a fresh process -----------------------------------------------------------


def _status_kib(key):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise OSError(key)


def _reset_high_water():
    try:
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
        return True
    except OSError:
        return False


def child(lib, case, path):
    """Prints the request's peak resident memory above the resident memory just before it."""
    handle = setup(lib, case, path)
    if lib == "tavrel":
        # Starts the worker pool's threads: a one-time cost of the process, not of a request.
        tavrel.getvar(tavrel.TavrelFile(str(path)), "HGT", 0)
    reset = _reset_high_water()
    before = _status_kib("VmRSS")
    result = request(lib, case, path, handle, 0)
    if reset:
        peak, method = _status_kib("VmHWM"), "VmHWM"
    else:  # without a reset the high-water mark counts only when this request set it
        peak, method = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, "ru_maxrss"
    del result
    print(json.dumps({"peak_mb": max(0, peak - before) / 1024.0, "method": method}))


def peak_memory(lib, case, path):
    out = subprocess.run(
        [sys.executable, __file__, "--child", lib, case, str(path)],
        check=True,
        capture_output=True,
        text=True,
        env=os.environ,
    )
    return json.loads(out.stdout.strip().splitlines()[-1])


# --- checks -----------------------------------------------------------------------------------


def max_ulps(a, b):
    if a.shape != b.shape:
        return math.inf
    return int(np.max(np.abs(a.view(np.int64) - b.view(np.int64)), initial=0))


def check_values(path):
    """Asserts tavrel's values against the NumPy ones; returns notes for the report."""
    notes = []
    f = tavrel.TavrelFile(str(path))
    with netcdf_open(path) as ds:
        raw = tavrel.getvar(f, "T", 0)
        expected = ds["T"][0].astype(np.float64)
        assert raw.dtype == np.float64 and raw.shape == expected.shape
        assert np.array_equal(raw, expected), "raw T differs from netCDF4"
        for case in ("temp", "rh", "td", "theta", "pressure", "height"):
            got = tavrel.getvar(f, case, 0)
            reference = netcdf_request(case, ds, 0, LIBM_MATH)
            assert got.shape == reference.shape, case
            same_bits = np.array_equal(got.view(np.uint64), reference.view(np.uint64))
            assert same_bits, f"{case}: {max_ulps(got, reference)} ulp from the same formula"
            ulps = max_ulps(got, netcdf_request(case, ds, 0))
            if ulps:
                notes.append(f"{case}: with NumPy's own exp/log/power, up to {ulps} ulp apart")
    assert tavrel.TavrelFile(str(path)).times() == netcdf_open_times(path)
    return notes


# --- the run ----------------------------------------------------------------------------------


def print_table(rows):
    """Rows of text cells, the first the header: left-aligned names, right-aligned values."""
    widths = [max(len(r[c]) for r in rows) for c in range(len(rows[0]))]
    for i, row in enumerate(rows):
        cells = [row[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(row[1:], widths[1:])]
        print("  ".join(cells))
        if i == 0:
            print("  ".join("-" * w for w in widths))
    print()


def sample_path(directory: Path, nx, ny, nz):
    path = directory / f"wrfout_bench_{nx}x{ny}x{nz}x{NT}.nc"
    if not path.exists():
        directory.mkdir(parents=True, exist_ok=True)
        print(f"writing {path} ...", flush=True)
        partial = path.with_suffix(".partial")
        write_wrf_file(partial, nx=nx, ny=ny, nz=nz, nt=NT, complevel=4, seed=SEED)
        partial.rename(path)
    return path


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", type=Path, default=Path(tempfile.gettempdir()) / "tavrel-bench")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--grid", default="300x300x50", help="NXxNYxNZ")
    parser.add_argument("--child", nargs=3, metavar=("LIB", "CASE", "PATH"), help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.child:
        child(*args.child)
        return 0

    nx, ny, nz = (int(v) for v in args.grid.split("x"))
    path = sample_path(args.dir, nx, ny, nz)
    field_mb = nx * ny * nz * 8 / MB
    notes = check_values(path)

    print()
    print(f"tavrel against netCDF4 {netCDF4.__version__} (NumPy {np.__version__})")
    print(f"file {path}: {nx} x {ny} columns, {nz} levels, {NT} times, "
          f"{path.stat().st_size / MB:.0f} MB; one 3-D float64 field = {field_mb:.1f} MB")
    threads = os.environ.get("TAVREL_NUM_THREADS", "every processor")
    print(f"tavrel worker pool: TAVREL_NUM_THREADS={threads} ({os.cpu_count()} processors)")
    print(f"time: median of {args.repeat} runs, fresh handle each; memory: peak RSS above the "
          "RSS before the request, fresh process")
    print()
    header = ("request", "tavrel ms", "netCDF4 ms", "speed-up", "target",
              "tavrel MB", "budget MB", "netCDF4 MB")
    rows = [header]
    verdicts = []
    for case in CASES:
        t_tavrel = time_request("tavrel", case, path, args.repeat)
        t_netcdf = time_request("netcdf", case, path, args.repeat)
        m_tavrel = peak_memory("tavrel", case, path)
        m_netcdf = peak_memory("netcdf", case, path)
        speedup = t_netcdf / t_tavrel
        target = SPEED_TARGETS.get(case)
        budget = None
        if case in CACHED_FIELDS:
            budget = (len(CACHED_FIELDS[case]) + 1) * field_mb
            budget += CONCURRENT_READS[case] * field_mb / 2
        speed_ok = target is None or speedup >= target
        memory_ok = budget is None or m_tavrel["peak_mb"] <= budget
        verdicts.append((case, speed_ok, memory_ok))
        rows.append((
            case,
            f"{t_tavrel * 1e3:.1f}",
            f"{t_netcdf * 1e3:.1f}",
            f"{speedup:.2f}x",
            "-" if target is None else f">= {target:g}x {'ok' if speed_ok else 'MISSED'}",
            f"{m_tavrel['peak_mb']:.1f}",
            "-" if budget is None else f"{budget:.1f} {'ok' if memory_ok else 'OVER'}",
            f"{m_netcdf['peak_mb']:.1f}",
        ))
    print_table(rows)
    print("values: raw T equal to netCDF4's; the others equal to the bit to the same "
          "formulas evaluated with the C library's exp, log and pow")
    for note in notes:
        print(f"note: {note}")
    print(f"memory measured with {m_tavrel['method']}; budget = cached inputs + result "
          "+ one inflated chunk per variable read at once")
    missed = [c for c, s, m in verdicts if not (s and m)]
    print("all targets met" if not missed else f"targets missed: {', '.join(missed)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
