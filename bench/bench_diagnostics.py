"""Benchmark: the moisture, fire-weather, lapse-rate, sea-level pressure, cloud and reflectivity
entries on a large WRF-like file.

Run by hand (not a test):

    PYTHONPATH=build/<dir>/pkg .venv/bin/python bench/bench_diagnostics.py [--dir DIR] [--repeat N]

Uses the 300 x 300 x 50 file of bench_read.py (written on first use into DIR) and reports, in
one run on the same machine:

- every entry's time from a fresh handle (reads included; rh, a basic entry, for the base
  fields that theta_e, twb and theta_w read), the median of several runs, each with a new
  handle and the next time index; six entries against a target of a third of a reference
  time measured on this kind of machine (one thread, fresh open, reads included);
- dbz, theta_e and pw against the same formulas written in NumPy on the same arrays, reads
  excluded on both sides: NumPy starts from float64 arrays already read and derived, tavrel
  from a handle whose cache already holds its base fields. dbz reads its three hydrometeor
  fields on every call (they are never cached); their time, measured as raw reads of the
  same fields, is taken off (the column "reads" shows it). Target: 3x faster.

The NumPy results are checked against tavrel's before anything is timed.
"""

from __future__ import annotations

import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import tavrel
from bench_read import NT, f64, netcdf_open, print_table, sample_path

# rh reads exactly the base fields of theta_e, twb and theta_w (pressure, temperature, QVAPOR)
# and adds little work: the floor those three stand on from a fresh handle.
ENTRIES = ("rh", "pw", "theta_e", "twb", "theta_w", "fosberg", "haines", "hdw", "lapse_rate",
           "lapse_rate_0_3km", "lapse_rate_700_500", "freezing_level", "wet_bulb_0", "slp",
           "ctt", "cloudfrac", "dbz", "maxdbz")
# seconds, one thread, fresh open, reads included; the target is a third of each
REFERENCE_SECONDS = {"slp": 2.1, "dbz": 1.66, "ctt": 1.33, "twb": 1.19, "pw": 0.85,
                     "theta_e": 0.68}
NUMPY_TARGET = 3.0


def median_seconds(run, setup, repeat):
    """Median and best of `repeat` timed calls run(setup(rep), rep), after one untimed
    warm-up (the best tells more on a machine shared with other work)."""
    seconds = []
    for rep in range(repeat + 1):
        state = setup(rep)
        start = time.perf_counter()
        result = run(state, rep)
        elapsed = time.perf_counter() - start
        del result
        if rep > 0:
            seconds.append(elapsed)
    return statistics.median(seconds), min(seconds)


# --- the NumPy side, in the operation order of the core --------------------------------------


def numpy_inputs(path, t):
    with netcdf_open(path) as ds:
        raw = {k: f64(ds[k][t]) for k in ("T", "P", "PB", "QVAPOR", "QRAIN", "QSNOW", "QGRAUP")}
    p = raw["P"] + raw["PB"]
    temp = np.power(p / 100000.0, 0.2857142857) * (raw["T"] + 300.0)
    return {"p_pa": p, "p_hpa": p / 100.0, "temp": temp, "tc": temp + (-273.15),
            "qv": raw["QVAPOR"], "qr": raw["QRAIN"], "qs": raw["QSNOW"], "qg": raw["QGRAUP"]}


def numpy_pw(a):
    q = np.maximum(a["qv"], 0.0)
    layers = ((q[1:] + q[:-1]) * 0.5) * np.abs(a["p_pa"][:-1] - a["p_pa"][1:])
    return layers.sum(axis=0) / 9.80665


def numpy_theta_e(a):
    p, t = a["p_hpa"], a["tc"]
    q = np.maximum(a["qv"], 0.0)
    tk = t + 273.15
    es = np.exp((t * 17.67) / (t + 243.5)) * 6.112
    with np.errstate(divide="ignore", invalid="ignore"):
        rh = np.clip((((p * q) / (q + 0.622)) / es) * 100.0, 0.0, 100.0)
        lr = np.log((es * (rh / 100.0)) / 6.112)
        td = (lr * 243.5) / (17.67 - lr)
        tdk = td + 273.15
        tl = 1.0 / (np.log(tk / tdk) / 800.0 + 1.0 / (tdk - 56.0)) + 56.0
        e = np.exp((td * 17.67) / (td + 243.5)) * 6.112
        r = (e * 0.62197) / (p - e)
        f1 = np.power(1000.0 / (p - e), 0.28571426)
        f2 = np.power(tk / tl, r * 0.28)
        f3 = np.exp(((r * 0.448) + 1.0) * (((3036.0 / tl) - 1.78) * r))
        out = f3 * (f2 * (f1 * tk))
    return np.where(q == 0.0, np.power(1000.0 / p, 0.28571426) * tk, out)


def numpy_dbz(a):
    t, p = a["temp"], a["p_pa"]
    q = np.maximum(a["qv"], 0.0)
    rain = np.maximum(a["qr"], 0.0)
    snow = np.maximum(a["qs"], 0.0)
    graupel = np.maximum(a["qg"], 0.0)
    rho = p / ((((q + 0.622) * t) / ((q + 1.0) * 0.622)) * 287.04)
    z = (np.power(snow * rho, 1.75) * 68796799925278.76) / np.power(20000000.0, 0.75)
    z = z + (np.power(rain * rho, 1.75) * 546160414212904.06) / np.power(8000000.0, 0.75)
    z = z + (np.power(graupel * rho, 1.75) * 97293367502197.55) / np.power(4000000.0, 0.75)
    return np.log10(np.maximum(z, 0.001)) * 10.0


NUMPY_FORMULAS = {"pw": numpy_pw, "theta_e": numpy_theta_e, "dbz": numpy_dbz}


def check_numpy(path):
    f = tavrel.TavrelFile(str(path))
    inputs = numpy_inputs(path, 0)
    for name, formula in NUMPY_FORMULAS.items():
        got, expected = f.getvar(name, 0), formula(inputs)
        assert got.shape == expected.shape, name
        np.testing.assert_allclose(got, expected, rtol=1e-11, atol=1e-11, err_msg=name)
    return inputs


# --- the run ----------------------------------------------------------------------------------


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", type=Path, default=Path(tempfile.gettempdir()) / "tavrel-bench")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--grid", default="300x300x50", help="NXxNYxNZ")
    args = parser.parse_args(argv)
    nx, ny, nz = (int(v) for v in args.grid.split("x"))
    path = sample_path(args.dir, nx, ny, nz)
    inputs = check_numpy(path)
    missed = []

    print(f"\nfile {path}: {nx} x {ny} columns, {nz} levels, {NT} times")
    print(f"median of {args.repeat} runs; tavrel pool: {tavrel_threads()} threads; "
          f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors\n")
    rows = [("entry", "fresh handle ms", "best ms", "reference ms", "target ms", "")]
    for name in ENTRIES:
        seconds, best = median_seconds(lambda f, rep: f.getvar(name, rep % NT),
                                 lambda rep: tavrel.TavrelFile(str(path)), args.repeat)
        ref = REFERENCE_SECONDS.get(name)
        ok = ref is None or seconds <= ref / 3.0
        if not ok:
            missed.append(name)
        rows.append((name, f"{seconds * 1e3:.1f}", f"{best * 1e3:.1f}",
                     "-" if ref is None else f"{ref * 1e3:.0f}",
                     "-" if ref is None else f"{ref / 3.0 * 1e3:.0f}",
                     "" if ref is None else ("ok" if ok else "MISSED")))
    print_table(rows)

    rows = [("entry", "tavrel ms", "best ms", "reads ms", "NumPy ms", "speed-up",
             f"target >= {NUMPY_TARGET:g}x")]
    warm = tavrel.TavrelFile(str(path))
    for name, formula in NUMPY_FORMULAS.items():
        warm.getvar(name, 0)  # fills the cache with the entry's base fields
        t_warm, best_warm = median_seconds(lambda f, rep: f.getvar(name, 0), lambda rep: warm, args.repeat)
        t_reads = 0.0
        if name == "dbz":
            t_reads, _ = median_seconds(
                lambda f, rep: [f.getvar(v, 0) for v in ("QRAIN", "QSNOW", "QGRAUP")],
                lambda rep: warm, args.repeat)
        t_tavrel = t_warm - t_reads
        t_numpy, _ = median_seconds(lambda a, rep: formula(a), lambda rep: inputs, args.repeat)
        speedup = t_numpy / t_tavrel
        ok = speedup >= NUMPY_TARGET
        if not ok:
            missed.append(f"{name} against NumPy")
        rows.append((name, f"{t_tavrel * 1e3:.1f}", f"{(best_warm - t_reads) * 1e3:.1f}",
                     f"{t_reads * 1e3:.1f}", f"{t_numpy * 1e3:.1f}",
                     f"{speedup:.1f}x", "ok" if ok else "MISSED"))
    print_table(rows)
    print("NumPy results equal tavrel's to 1e-11 (relative)")
    print("all targets met" if not missed else f"targets missed: {', '.join(missed)}")
    return 0


def tavrel_threads():
    return os.environ.get("TAVREL_NUM_THREADS", "all processors")


if __name__ == "__main__":
    sys.exit(main())
