"""Simulated reflectivity on written points: the point formula under both switches, the
missing-snow rule, the -30 dBZ floor, and the column maximum."""

import math

import numpy as np
import pytest

import tavrel
from wrf_columns import write_columns

RAIN_FACTOR = 720e18 * (1.0 / (math.pi * 1000.0)) ** 1.75
SNOW_FACTOR = 720e18 * (1.0 / (math.pi * 100.0)) ** 1.75 * (100.0 / 1000.0) ** 2 * 0.224
GRAUPEL_FACTOR = 720e18 * (1.0 / (math.pi * 400.0)) ** 1.75 * (400.0 / 1000.0) ** 2 * 0.224


def reflectivity(t, p, qv, rain, snow, graupel, varint, liqskin, snow_present=True):
    """dBZ of one point from the definition of the method (T K, p Pa, mixing ratios kg/kg)."""
    pos = lambda x: x if x > 0.0 else 0.0
    q, rain, graupel = pos(qv), pos(rain), pos(graupel)
    snow = pos(snow)
    rho = p / ((q + 0.622) * t / ((q + 1.0) * 0.622) * 287.04)
    if not snow_present and t < 273.15:
        rain, snow = 0.0, rain
    skin = 1.0 / 0.224 if liqskin and t > 273.15 else 1.0
    n_rain, n_snow, n_graupel = 8e6, 2e7, 4e6
    if varint:
        n_snow = min(math.exp(min(t - 273.15, -0.001) * -0.12) * 2e6, 2e8)
        n_graupel = (min(max((math.pi * 400.0 / (rho * graupel)) ** 0.92 * 2.38, 1e4), 5e7)
                     if graupel > 1e-15 else 5e7)
        n_rain = (math.tanh((1e-4 - rain) / 2.5e-5) * 4.996e9 + 5.004e9
                  if rain > 1e-15 else 1e10)
    z = lambda amount, factor, n0: (amount * rho) ** 1.75 * factor / n0**0.75
    total = (z(snow, SNOW_FACTOR * skin, n_snow) + z(rain, RAIN_FACTOR, n_rain)
             + z(graupel, GRAUPEL_FACTOR * skin, n_graupel))
    return 10.0 * math.log10(max(total, 0.001))


POINTS = [  # (T K, p Pa, QVAPOR, QRAIN, QSNOW, QGRAUP)
    (285.0, 95000.0, 0.010, 1e-3, 0.0, 0.0),  # rain
    (275.0, 80000.0, 0.006, 0.0, 1e-3, 1e-3),  # melting snow and graupel
    (265.0, 70000.0, 0.003, 5e-4, 1e-3, 2e-3),  # below freezing
    (243.15, 40000.0, 0.0005, 0.0, 1e-3, 0.0),  # snow at -30 °C
    (250.0, 50000.0, 0.001, 0.0, 0.0, 1e-16),  # a trace of graupel, below the smallest amount
    (280.0, 90000.0, -1e-3, -1e-4, -1e-4, -1e-4),  # negatives count as zero: the floor
]


def point_file(path, points, omit=()):
    """Each point one column of two levels (the point, and no hydrometeors above it)."""
    t, p, q, qr, qs, qg = (np.array(v, dtype="f8") for v in zip(*points))
    above = lambda a, v: np.stack([a, np.full_like(a, v)])
    extra = {name: above(a, 0.0)[:, None, :]
             for name, a in (("QRAIN", qr), ("QSNOW", qs), ("QGRAUP", qg)) if name not in omit}
    path = write_columns(path, p_pa=above(p, 30000.0), temp_k=above(t, 230.0),
                         z_msl=above(np.full(len(points), 100.0), 9000.0), qv=above(q, 1e-4),
                         extra=extra)
    return tavrel.TavrelFile(str(path))


@pytest.fixture(scope="module")
def points(tmp_path_factory):
    return point_file(tmp_path_factory.mktemp("dbz") / "points.nc", POINTS)


@pytest.mark.parametrize("varint", [False, True])
@pytest.mark.parametrize("liqskin", [False, True])
def test_point_formula(points, varint, liqskin):
    got = points.getvar("dbz", 0, use_varint=varint, use_liqskin=liqskin)
    t = points.getvar("temp", 0)[0, 0]
    p = points.getvar("pres", 0)[0, 0]
    for c, (_, _, q, qr, qs, qg) in enumerate(POINTS):
        expected = reflectivity(t[c], p[c], q, qr, qs, qg, varint, liqskin)
        assert got[0, 0, c] == pytest.approx(expected, rel=1e-12), POINTS[c]
    np.testing.assert_array_equal(got[1], -30.0)  # no hydrometeors: Z floored at 0.001
    np.testing.assert_array_equal(got[0, 0, -1], -30.0)
    np.testing.assert_array_equal(
        points.getvar("maxdbz", 0, use_varint=varint, use_liqskin=liqskin), got.max(axis=0))


def test_switches_change_what_they_should(points):
    plain = points.getvar("reflectivity", 0)[0, 0]
    skin = points.getvar("dbz", 0, use_liqskin=True)[0, 0]
    # A liquid skin raises snow and graupel by 1/0.224 above freezing only.
    assert skin[1] == pytest.approx(plain[1] + 10.0 * math.log10(1.0 / 0.224), abs=1e-6)
    assert skin[0] == plain[0] and skin[2] == plain[2] and skin[3] == plain[3]
    # Snow at -30 °C: the variable intercept is min(e^3.6·2e6, 2e8) against a fixed 2e7.
    varint = points.getvar("dbz", 0, use_varint=True)[0, 0]
    n_snow = min(math.exp(3.6) * 2e6, 2e8)
    assert varint[3] - plain[3] == pytest.approx(-7.5 * math.log10(n_snow / 2e7), abs=1e-6)


def test_rain_below_freezing_counts_as_snow_without_a_snow_field(tmp_path):
    rain_only = [(p[0], p[1], p[2], 1e-3, 0.0, 0.0) for p in POINTS[:3]]
    no_snow = point_file(tmp_path / "nosnow.nc", rain_only, omit=("QSNOW",))
    with_zero_snow = point_file(tmp_path / "zerosnow.nc", rain_only)
    t = no_snow.getvar("temp", 0)[0, 0]
    p = no_snow.getvar("pres", 0)[0, 0]
    for varint in (False, True):
        got = no_snow.getvar("dbz", 0, use_varint=varint)[0, 0]
        rain = with_zero_snow.getvar("dbz", 0, use_varint=varint)[0, 0]
        for c, (_, _, q, qr, _, _) in enumerate(rain_only):
            as_snow = reflectivity(t[c], p[c], q, qr, 0.0, 0.0, varint, False, snow_present=False)
            assert got[c] == pytest.approx(as_snow, rel=1e-12)
        assert got[0] == rain[0] and got[1] == rain[1]  # above freezing it stays rain
        assert got[2] != rain[2]  # below freezing it is snow, unless QSNOW is in the file


def test_no_hydrometeor_fields(tmp_path):
    f = point_file(tmp_path / "dry.nc", POINTS, omit=("QRAIN", "QSNOW", "QGRAUP"))
    np.testing.assert_array_equal(f.getvar("dbz", 0, use_varint=True), -30.0)
    np.testing.assert_array_equal(f.getvar("mdbz", 0), -30.0)


def test_column_maximum_leaves_out_nan_levels(tmp_path):
    # Columns with a NaN temperature at every level, at the lowest level only, and nowhere.
    t = np.array([[np.nan, np.nan, 285.0], [np.nan, 250.0, 250.0]])
    path = write_columns(tmp_path / "nan.nc", p_pa=[[95000.0] * 3, [50000.0] * 3], temp_k=t,
                         z_msl=[[100.0] * 3, [5000.0] * 3], qv=0.001,
                         extra={"QRAIN": np.full((2, 1, 3), 1e-3)})
    f = tavrel.TavrelFile(str(path))
    dbz = f.getvar("dbz", 0)[:, 0]
    assert np.isnan(dbz[:, 0]).all() and np.isnan(dbz[0, 1]) and np.isfinite(dbz[:, 1:]).sum() == 3
    np.testing.assert_array_equal(f.getvar("maxdbz", 0)[0], [np.nan, dbz[1, 1], dbz[:, 2].max()])


def test_short_hydrometeor_field_is_a_dimension_error(tmp_path):
    path = write_columns(tmp_path / "short.nc", p_pa=[[100000.0, 90000.0], [80000.0, 70000.0]],
                         temp_k=280.0, z_msl=[[10.0, 10.0], [900.0, 900.0]],
                         extra={"QGRAUP": np.full((1, 1, 2), 1e-3)})
    with pytest.raises(RuntimeError, match=r"^dimension mismatch: QGRAUP has 2 values, the grid "
                                           r"needs 4$"):
        tavrel.TavrelFile(str(path)).getvar("maxdbz", 0)
