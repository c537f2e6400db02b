"""Lapse rates over height and pressure layers, freezing and wet-bulb-zero levels, on written
columns, against finite differences of the same profiles (NumPy interpolation of tavrel's
own temperatures, heights and pressures)."""

import numpy as np
import pytest

import tavrel
from tavrel.samplefile import write_wrf_file
from wrf_columns import write_columns

Z = np.array([50.0, 500.0, 1000.0, 2000.0, 3000.0, 4000.0, 6000.0, 9000.0, 12000.0])
T_PLAIN = 30.0 - 0.007 * Z + np.array([0, 1.5, 0.4, -0.3, 0.2, 0.0, -0.5, 0.0, 0.0])
COLUMNS = {  # name: (pressure hPa, temperature °C, QVAPOR)
    "plain": (1000.0 * np.exp(-Z / 8000.0), T_PLAIN, np.full(Z.size, 0.01)),
    # lowest level at 650 hPa: 700 hPa lies below the ground
    "high ground": (650.0 * np.exp(-Z / 8000.0), T_PLAIN - 15.0, np.full(Z.size, 0.004)),
    "moist negative": (1000.0 * np.exp(-Z / 8000.0), T_PLAIN,
                       np.where(Z == 1000.0, -0.002, 0.012)),
}
T2_C = np.array([31.0, 16.5, 31.0])
Q2 = np.array([0.012, 0.004, -0.001])


@pytest.fixture(scope="module")
def lapse_file(tmp_path_factory):
    names = list(COLUMNS)
    p, t, q = (np.stack([COLUMNS[n][i] for n in names], axis=1) for i in range(3))
    path = write_columns(tmp_path_factory.mktemp("lapse") / "lapse.nc", p_pa=p * 100.0,
                         temp_k=t + 273.15, z_msl=np.stack([Z] * len(names), axis=1), qv=q,
                         t2=[T2_C + 273.15], q2=[Q2])
    return tavrel.TavrelFile(str(path))


def virtual(t, q):
    return (1.0 + 0.61 * np.maximum(q, 0.0)) * (t + 273.15) - 273.15


def profiles(f, use_virtual=False):
    """Per column: (pressure, temperature, height AGL, 2-m temperature) as tavrel reads them."""
    p = f.getvar("pressure", 0)[:, 0, :]
    t = f.getvar("tc", 0)[:, 0, :]
    z = f.getvar("height_agl", 0)[:, 0, :]
    t2 = f.getvar("t2", 0)[0] - 273.15
    if use_virtual:
        t = virtual(t, f.getvar("QVAPOR", 0)[:, 0, :])
        t2 = virtual(t2, f.getvar("Q2", 0)[0])
    return [(p[:, c], t[:, c], z[:, c], t2[c]) for c in range(p.shape[1])]


def height_rate(profile, bottom, top):
    _, t, z, t2 = profile
    tb = t2 if bottom < 10.0 else np.interp(bottom, z, t)
    return -(np.interp(top, z, t) - tb) / ((top - bottom) / 1000.0)


def pressure_rate(profile, bottom, top):
    # np.interp holds the end values outside the column: the lowest level below the ground,
    # the top level at and above the model top.
    p, t, z, _ = profile
    at = lambda target, v: np.interp(-target, -p, v)
    depth = abs(at(top, z) - at(bottom, z)) / 1000.0
    return -(at(top, t) - at(bottom, t)) / depth if depth > 0.01 else 0.0


HEIGHT_CASES = [  # (options, bottom, top)
    ({}, 0.0, 3000.0),  # the 2-m temperature to 3 km
    ({"bottom_m": 9.9, "top_m": 2000.0}, 9.9, 2000.0),  # still the 2-m temperature
    ({"bottom_m": 10.0, "top_m": 2000.0}, 10.0, 2000.0),  # below the lowest level: T[0]
    ({"bottom_m": 1500.0, "top_m": 20000.0}, 1500.0, 20000.0),  # above the top: top level
    ({"bottom_m": 1500.0, "top_m": 2500.0, "use_virtual": False}, 1500.0, 2500.0),
]


@pytest.mark.parametrize("options, bottom, top", HEIGHT_CASES)
def test_height_layers(lapse_file, options, bottom, top):
    got = lapse_file.getvar("lapse_rate", 0, **options)[0]
    expected = [height_rate(pr, bottom, top) for pr in profiles(lapse_file)]
    np.testing.assert_allclose(got, expected, rtol=1e-10)


def test_default_layer_is_two_metre_to_three_km(lapse_file):
    # (T2 − T(3000 m)) / 3 by hand for the plain column: T(3 km) is its level at ~3000 m.
    got = lapse_file.getvar("lr", 0)[0, 0]
    assert got == pytest.approx((31.0 - T_PLAIN[4]) / 3.0, abs=1e-3)
    np.testing.assert_array_equal(lapse_file.getvar("lapse_rate_0_3km", 0),
                                  lapse_file.getvar("lapse_rate", 0))


def test_layers_too_thin_or_upside_down_give_zero(lapse_file):
    for options in ({"bottom_m": 500.0, "top_m": 505.0}, {"bottom_m": 3000.0, "top_m": 0.0},
                    {"bottom_p": 700.0, "top_p": 699.95}):
        np.testing.assert_array_equal(lapse_file.getvar("lapse_rate", 0, **options), 0.0)


def test_virtual_temperatures_floor_negative_moisture(lapse_file):
    got = lapse_file.getvar("lapse_rate", 0, use_virtual=True)[0]
    expected = [height_rate(pr, 0.0, 3000.0) for pr in profiles(lapse_file, use_virtual=True)]
    np.testing.assert_allclose(got, expected, rtol=1e-10)
    assert not np.allclose(got, lapse_file.getvar("lapse_rate", 0)[0])


PRESSURE_CASES = [  # (entry, options, bottom, top)
    ("lapse_rate_700_500", {}, 700.0, 500.0),
    ("lr75", {"bottom_m": 0.0, "top_m": 1000.0}, 700.0, 500.0),  # heights do not apply
    ("lapse_rate", {"top_p": 600.0}, 700.0, 600.0),  # one pressure bound makes a pressure layer
    ("lapse_rate", {"bottom_p": 850.0}, 850.0, 500.0),
    ("lapse_rate", {"bottom_p": 700.0, "top_p": 500.0, "use_virtual": True}, 700.0, 500.0),
    # The model top lies near 223 hPa: a layer to 100 hPa ends at the top level.
    ("lapse_rate", {"bottom_p": 700.0, "top_p": 100.0}, 700.0, 100.0),
]


@pytest.mark.parametrize("name, options, bottom, top", PRESSURE_CASES)
def test_pressure_layers(lapse_file, name, options, bottom, top):
    got = lapse_file.getvar(name, 0, **options)[0]
    virtual_t = bool(options.get("use_virtual"))
    expected = [pressure_rate(pr, bottom, top) for pr in profiles(lapse_file, virtual_t)]
    np.testing.assert_allclose(got, expected, rtol=1e-10)


def test_layer_to_the_model_top_uses_the_top_level(lapse_file):
    # The rate from 700 hPa to the top level, not to the lowest level (which would be a
    # downward "layer" of opposite sign).
    p, t, z, _ = profiles(lapse_file)[0]
    t700, z700 = np.interp(-700.0, -p, t), np.interp(-700.0, -p, z)
    expected = -(t[-1] - t700) / ((z[-1] - z700) / 1000.0)
    got = lapse_file.getvar("lapse_rate", 0, bottom_p=700.0, top_p=100.0)[0, 0]
    assert got == pytest.approx(expected, rel=1e-10) and got > 0.0


def test_fixed_0_3km_ignores_pressure_bounds(lapse_file):
    options = {"bottom_p": 700.0, "top_p": 600.0}
    np.testing.assert_array_equal(lapse_file.getvar("lapse_rate_0_3km", 0, **options),
                                  lapse_file.getvar("lapse_rate_0_3km", 0))
    assert not np.array_equal(lapse_file.getvar("lapse_rate", 0, **options),
                              lapse_file.getvar("lapse_rate_0_3km", 0))


def test_lake_interp_refills_the_two_metre_temperature(tmp_path):
    f = tavrel.TavrelFile(str(write_wrf_file(tmp_path / "lakes.nc", nx=16, ny=12, nz=12, nt=1)))
    filled = f.getvar("t2", 0, lake_interp=30.0)
    lakes = filled != f.getvar("t2", 0)
    assert lakes.any()
    plain = f.getvar("lapse_rate", 0)
    refilled = f.getvar("lapse_rate", 0, lake_interp=30.0)
    np.testing.assert_array_equal(refilled[~lakes], plain[~lakes])
    # the lakes are cooler at 2 m: refilled from the warmer land, their lapse rate rises
    assert (refilled[lakes] > plain[lakes]).all()
    np.testing.assert_allclose(refilled[lakes] - plain[lakes],
                               (filled[lakes] - f.getvar("t2", 0)[lakes]) / 3.0, rtol=1e-9)


# Freezing and wet-bulb-zero levels --------------------------------------------------------

LEVEL_P = np.array([1020.0, 1000.0, 900.0, 800.0, 700.0])  # hPa
LEVEL_Z = np.array([100.0, 270.0, 1100.0, 2000.0, 3000.0])
FREEZING_CASES = [  # (name, temperatures °C, expected level from the heights z)
    ("one crossing", [12.0, 10.0, 4.0, -2.0, -8.0], lambda z: z[2] + (z[3] - z[2]) * 4.0 / 6.0),
    ("all freezing", [-1.0, -2.0, -5.0, -9.0, -14.0], lambda z: 0.0),
    ("all above 0", [30.0, 29.0, 22.0, 15.0, 8.0], lambda z: 0.0),
    ("level at 0 °C is not freezing", [3.0, 0.0, -5.0, -9.0, -14.0], lambda z: z[1]),
    # over freezing ground the lowest crossing is the top of the warm layer aloft
    ("warm layer aloft", [-3.0, -1.0, 2.0, -1.0, -6.0], lambda z: z[2] + (z[3] - z[2]) * 2.0 / 3.0),
]


@pytest.fixture(scope="module")
def level_file(tmp_path_factory):
    t = np.array([c[1] for c in FREEZING_CASES]).T
    n = t.shape[1]
    path = write_columns(tmp_path_factory.mktemp("fz") / "levels.nc",
                         p_pa=np.tile(LEVEL_P[:, None] * 100.0, n), temp_k=t + 273.15,
                         z_msl=np.tile(LEVEL_Z[:, None], n), qv=0.003)
    return tavrel.TavrelFile(str(path))


def test_freezing_level(level_file):
    tc = level_file.getvar("tc", 0)[:, 0, :]
    z = level_file.getvar("height_agl", 0)[:, 0, :]
    assert tc[1, 3] == 0.0  # 1000 hPa: the level holds 0 °C exactly
    got = level_file.getvar("fzlev", 0)[0]
    for c, (name, _, expected) in enumerate(FREEZING_CASES):
        assert got[c] == pytest.approx(expected(z[:, c]), rel=1e-9, abs=1e-9), name


def test_wet_bulb_zero_is_the_crossing_of_the_wet_bulb_temperature(level_file):
    tw = level_file.getvar("twb", 0)[:, 0, :] - 273.15
    z = level_file.getvar("height_agl", 0)[:, 0, :]
    got = level_file.getvar("wet_bulb_zero", 0)[0]
    for c in range(tw.shape[1]):
        expected = 0.0
        for k in range(tw.shape[0] - 1):
            if tw[k, c] >= 0.0 > tw[k + 1, c]:
                expected = z[k, c] + (z[k + 1, c] - z[k, c]) * -tw[k, c] / (tw[k + 1, c] - tw[k, c])
                break
        assert got[c] == pytest.approx(expected, abs=1e-6), FREEZING_CASES[c][0]
    # In air this dry the wet bulb freezes lower down than the air does.
    assert 0.0 < got[0] < level_file.getvar("freezing_level", 0)[0, 0]
