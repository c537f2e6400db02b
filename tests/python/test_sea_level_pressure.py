"""Sea-level pressure on written columns: the choice of the levels 100 hPa above the ground,
the warm-surface correction, and a standard atmosphere."""

import math

import numpy as np
import pytest

import tavrel
from wrf_columns import write_columns


def slp_reference(p, t, q, z):
    """One column, by the method's steps (pressure Pa, temperature K, QVAPOR, height MSL m)."""
    p0, z0 = p[0], z[0]
    pt = p0 - 10000.0
    ku = next((k for k in range(len(p)) if p0 - p[k] >= 10000.0), len(p) - 1)
    kl = ku - 1
    tv = t * (1.0 + 0.608 * np.where(q > 0.0, q, 0.0))
    if abs(p[ku] - p[kl]) < 1.0:
        za, tva = z[ku], tv[ku]
    else:
        log = lambda x: math.log(x) if x > 0.0 else math.nan
        f = (log(pt) - log(p[kl])) / (log(p[ku]) - log(p[kl]))
        za, tva = z[kl] + f * (z[ku] - z[kl]), tv[kl] + f * (tv[ku] - tv[kl])
    ts = tva * (p0 / pt) ** 0.1901630988786952
    t0 = tva + 0.0065 * za
    warm_branch = t0 >= 290.66 and ts <= 290.66
    t0 = 290.66 if warm_branch else 290.66 - 0.005 * (ts - 290.66) ** 2
    return p0 * math.exp(19.62 * z0 / (287.0 * (ts + t0))) * 0.01, warm_branch, ku


def standard_atmosphere(z):
    t = 288.15 - 0.0065 * z
    return 101325.0 * (t / 288.15) ** (9.80665 / (287.053 * 0.0065)), t


Z_STD = np.array([300.0, 800.0, 1400.0, 2000.0, 3000.0, 4500.0])
P_STD, T_STD = standard_atmosphere(Z_STD)
CASES = {  # name: (pressure Pa, temperature K, QVAPOR, height MSL m)
    "standard atmosphere": (P_STD, T_STD, np.zeros(6), Z_STD),
    "sea-level ground": (P_STD + 3000.0, T_STD, np.full(6, 0.01), Z_STD - 300.0),
    "level 1 is 100 hPa up": (np.array([100000.0, 88000, 80000, 70000, 60000, 50000]), T_STD,
                              np.full(6, 0.008), Z_STD),
    "nothing 100 hPa up": (np.array([100000.0, 99000, 98000, 97000, 96000, 95000]), T_STD,
                           np.full(6, 0.008), np.linspace(200, 600, 6)),
    "levels 0.5 Pa apart": (np.array([100000.0, 95000, 90000.5, 90000, 80000, 70000]), T_STD,
                            np.full(6, 0.008), Z_STD),
    "warm, high ground": (np.array([94000.0, 90000, 84000, 80000, 70000, 60000]),
                          np.array([291.0, 288.0, 284.0, 281.0, 274.0, 267.0]), np.zeros(6),
                          np.array([600.0, 950.0, 1500.0, 1850.0, 2800.0, 3800.0])),
    "negative moisture": (P_STD, T_STD, np.full(6, -0.003), Z_STD),
    "p0 below 100 hPa": (np.array([9000.0, 8000, 7000, 6000, 5000, 4000]), T_STD, np.zeros(6),
                         Z_STD),
}


@pytest.fixture(scope="module")
def slp_file(tmp_path_factory):
    cols = list(CASES.values())
    p, t, q, z = (np.stack([c[i] for c in cols], axis=1) for i in range(4))
    path = write_columns(tmp_path_factory.mktemp("slp") / "slp.nc", p_pa=p, temp_k=t, z_msl=z,
                         qv=q)
    return tavrel.TavrelFile(str(path))


def test_sea_level_pressure_columns(slp_file):
    got = dict(zip(CASES, slp_file.getvar("mslp", 0)[0]))
    p = slp_file.getvar("pres", 0)[:, 0, :]
    t = slp_file.getvar("temp", 0)[:, 0, :]
    q = slp_file.getvar("QVAPOR", 0)[:, 0, :]
    z = slp_file.getvar("height", 0)[:, 0, :]
    refs = {name: slp_reference(p[:, c], t[:, c], q[:, c], z[:, c])
            for c, name in enumerate(CASES) if name != "p0 below 100 hPa"}
    for name, (expected, _, _) in refs.items():
        np.testing.assert_allclose(got[name], expected, rtol=1e-12, err_msg=name)
    assert got["standard atmosphere"] == pytest.approx(1013.25, abs=0.3)
    assert z[0, 1] == 0.0 and got["sea-level ground"] == p[0, 1] * 0.01
    assert refs["level 1 is 100 hPa up"][2] == 1 and refs["nothing 100 hPa up"][2] == 5
    assert refs["levels 0.5 Pa apart"][2] == 3 and refs["warm, high ground"][1]
    assert got["negative moisture"] == got["standard atmosphere"]
    assert math.isnan(got["p0 below 100 hPa"])
