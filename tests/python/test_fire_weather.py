"""Fosberg, Hot-Dry-Windy and Haines indices on written columns."""

import math

import numpy as np
import pytest

import tavrel
from wrf_columns import write_columns


def mixing_ratio_for_dewpoint(p_hpa, td):
    e = 6.112 * math.exp(17.67 * td / (td + 243.5))
    return 0.622 * e / (p_hpa - e)


def surface_file(path, cases):
    """One column per case (T2 K, Q2, PSFC Pa, U10, V10) over a plain two-level column."""
    t2, q2, psfc, u10, v10 = (np.array([c[i] for c in cases], dtype="f8") for i in range(5))
    n = len(cases)
    return tavrel.TavrelFile(str(write_columns(
        path, p_pa=np.tile([[100000.0], [90000.0]], n), temp_k=290.0,
        z_msl=np.tile([[10.0], [900.0]], n), t2=[t2], q2=[q2], psfc=[psfc], u10=[u10],
        v10=[v10])))


SURFACE_CASES = [  # (name, (T2, Q2, PSFC, U10, V10), Fosberg, HDW)
    ("dry calm", (300.0, 0.0, 100000.0, 0.0, 0.0), 3.3261635681667916, 0.0),
    ("dry 10 mph", (280.0, 0.0, 95000.0, 4.4704, 0.0), 33.42753015557991, None),
    ("dry, negative Q2", (300.0, -1e-4, 100000.0, 0.0, 0.0), 3.3261635681667916, 0.0),
    # EMC above 30 makes m exceed 1: η < 0, index 0; saturated air has no deficit
    ("cold saturated", (213.15, 0.01, 100000.0, 3.0, 4.0), 0.0, 0.0),
    ("gale", (305.0, 0.002, 100000.0, 60.0, 0.0), 100.0, None),
    ("NaN temperature", (np.nan, 0.01, 100000.0, 0.0, 0.0), 10.0 / 3.0, None),
    ("NaN wind", (300.0, 0.01, 100000.0, np.nan, 0.0), np.nan, None),
]


def test_surface_indices(tmp_path):
    f = surface_file(tmp_path / "sfc.nc", [c[1] for c in SURFACE_CASES])
    fosberg = f.getvar("fosberg", 0)[0]
    hdw = f.getvar("hdw", 0)[0]
    for (name, _, expected_fwi, expected_hdw), fwi, h in zip(SURFACE_CASES, fosberg, hdw):
        np.testing.assert_equal(fwi, expected_fwi, err_msg=name)
        if expected_hdw is not None:
            assert h == expected_hdw, name
    np.testing.assert_array_equal(f.getvar("fwi", 0), f.getvar("fosberg_fire_weather_index", 0))


def test_hot_dry_windy_is_wind_times_deficit(tmp_path):
    f = surface_file(tmp_path / "hdw.nc", [(303.15, 0.01, 100000.0, 3.0, 4.0),
                                           (303.15, 0.01, 100000.0, 0.0, 0.0)])
    es = 6.112 * math.exp(17.67 * 30.0 / (243.5 + 30.0))
    e = 1000.0 * 0.01 / (0.01 + 0.622)
    hdw = f.getvar("hot_dry_windy", 0)[0]
    assert hdw[0] == pytest.approx(5.0 * (es - e), rel=1e-12)  # about 133 m/s·hPa
    assert hdw[1] == 0.0


HAINES_CASES = [  # (name, pressures hPa, temperatures °C, dewpoint at 850 hPa °C, index)
    ("stable, moist", [1000, 950, 850, 700, 500], [22, 20, 18, 10, -8], 15.0, 2),
    ("middling", [1000, 950, 850, 700, 500], [22, 20, 15, 8, -10], 8.0, 4),
    ("steep, dry", [1000, 950, 850, 700, 500], [27, 25, 15, 5, -15], 0.0, 6),
    # Over high ground the fixed levels stay 0 where no pair of levels brackets them.
    ("no 950 hPa", [920, 880, 840, 700, 500], [14, 12, 10, 4, -12], 0.0, 4),
    ("no 950 or 850 hPa", [820, 800, 750, 700, 500], [10, 9, 6, 3, -12], -5.0, 2),
]


def test_haines_index(tmp_path):
    p = np.array([c[1] for c in HAINES_CASES], dtype="f8").T
    t = np.array([c[2] for c in HAINES_CASES], dtype="f8").T
    qv = np.array([[mixing_ratio_for_dewpoint(850.0, c[3])] * 5 for c in HAINES_CASES]).T
    path = write_columns(tmp_path / "haines.nc", p_pa=p * 100.0, temp_k=t + 273.15,
                         z_msl=np.cumsum(np.full(p.shape, 500.0), axis=0), qv=qv)
    got = tavrel.TavrelFile(str(path)).getvar("haines", 0)[0]
    assert got.tolist() == [float(c[4]) for c in HAINES_CASES]
