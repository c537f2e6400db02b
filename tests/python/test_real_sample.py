"""The real WRF sample file end to end: open, times, every basic variable against netCDF4
reads and the same formulas in the same operation order, and raw variables."""

import math
from pathlib import Path

import netCDF4
import numpy as np
import pytest

import tavrel

SAMPLE = Path(__file__).resolve().parents[2].parent / "shared" / "data" / "wrf_mercator_sample.nc"

pytestmark = pytest.mark.skipif(not SAMPLE.exists(), reason="the real sample file is not present")

# The C library's functions, as the core calls them (NumPy's own may differ in the last bits).
c_pow = np.frompyfunc(math.pow, 2, 1)
c_exp = np.frompyfunc(math.exp, 1, 1)
c_log = np.frompyfunc(math.log, 1, 1)


def floor_at(x, floor):
    return np.where(x > floor, x, floor)


def clamp_keep_nan(x, lo, hi):
    x = np.where(x < lo, lo, x)
    return np.where(x > hi, hi, x)


def dewpoint(p, qv):
    q = floor_at(qv, 1e-10)
    e = (p * q) / (q + 0.622)
    r = e / 6.112
    lr = c_log(floor_at(r, 1e-10)).astype(float)
    return (lr * 243.5) / (17.67 - lr)


def humidity(e, tc):
    es = c_exp((tc * 17.67) / (tc + 243.5)).astype(float) * 6.112
    return clamp_keep_nan((e / es) * 100.0, 0.0, 100.0)


def expected(ds, t):
    r = {k: np.asarray(ds[k][t], dtype="f8") for k in ds.variables if k != "Times" and ds[k].ndim > 1}
    theta = r["T"] + 300.0
    p = r["P"] + r["PB"]
    p_hpa = p / 100.0
    temp = c_pow(p / 100000.0, 0.2857142857).astype(float) * theta
    tc = temp + (-273.15)
    qv = r["QVAPOR"]
    ph = r["PH"] + r["PHB"]
    geopt = (ph[:-1] + ph[1:]) * 0.5
    height = geopt / 9.80665
    w = (r["W"][:-1] + r["W"][1:]) * 0.5
    q0 = floor_at(qv, 0.0)
    t2, q2, psfc = r["T2"], r["Q2"], r["PSFC"]
    return {
        "pressure": p_hpa,
        "pres": p,
        "height": height,
        "height_agl": height - r["HGT"][None],
        "geopt": geopt,
        "terrain": r["HGT"],
        "t2": t2,
        "tv2m": ((floor_at(q2, 0.0) * 0.61) + 1.0) * t2,
        "temp": temp,
        "tc": tc,
        "theta": theta,
        "ua": (r["U"][..., :-1] + r["U"][..., 1:]) * 0.5,
        "va": (r["V"][:, :-1] + r["V"][:, 1:]) * 0.5,
        "wa": w,
        "lat": r["XLAT"],
        "lon": r["XLONG"],
        "tv": ((q0 * 0.61) + 1.0) * temp,
        "td": dewpoint(p_hpa, qv),
        "rh": humidity((p_hpa * q0) / (q0 + 0.622), tc),
        "omega": ((p / ((((q0 * 0.61) + 1.0) * temp) * 287.058)) * -9.80665) * w,
        "rh2m": humidity(((psfc / 100.0) * q2) / (q2 + 0.622), t2 - 273.15),
        "dp2m": dewpoint(psfc / 100.0, q2),
        "mixing_ratio": qv,
        "specific_humidity": qv / (qv + 1.0),
    }


@pytest.fixture(scope="module")
def sample():
    ds = netCDF4.Dataset(SAMPLE)
    ds.set_auto_mask(False)
    yield tavrel.TavrelFile(str(SAMPLE)), ds
    ds.close()


def test_opens_with_its_grid_and_times(sample):
    f, ds = sample
    assert (f.nx, f.ny, f.nz, f.nt) == (48, 48, 14, 4)
    assert (f.dx, f.dy) == (10000.0, 10000.0)
    assert f.times() == ["".join(c.decode() for c in row) for row in ds["Times"][:]]


@pytest.mark.parametrize("t", range(4))
def test_every_basic_variable_equals_the_formulas(sample, t):
    f, ds = sample
    for name, want in expected(ds, t).items():
        got = f.getvar(name, t)
        assert got.shape == want.shape, name
        assert np.array_equal(got, want, equal_nan=True), name


@pytest.mark.parametrize("name", ["T", "U", "QVAPOR", "RAINNC", "XTIME", "MAPFAC_U", "F"])
def test_raw_variables_equal_netcdf4(sample, name):
    f, ds = sample
    var = ds[name]
    stacked = tavrel.getvar_all_times(f, name)
    for t in range(f.nt):
        want = np.asarray(var[t], dtype="f8") if var.ndim > 1 else np.asarray(var[:], dtype="f8")
        got = f.getvar(name, t)
        assert np.array_equal(got.reshape(want.shape), want)
        if var.ndim > 1 and stacked.ndim > 1:
            assert np.array_equal(stacked[t].reshape(want.shape), want)


def test_lake_filling_needs_the_land_use_field(sample):
    f, _ = sample
    with pytest.raises(RuntimeError, match="variable not found in WRF file: LU_INDEX"):
        f.getvar("t2", 0, lake_interp=25.0)
