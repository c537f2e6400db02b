"""Precipitable water, equivalent potential temperature, wet-bulb and wet-bulb potential
temperature: edge cases on written columns, and the physics against MetPy."""

import math
import warnings

import numpy as np
import pytest

import tavrel
from tavrel.samplefile import write_wrf_file
from wrf_columns import write_columns

import metpy.calc as mpcalc
from metpy.units import units


@pytest.fixture(scope="module")
def sample(tmp_path_factory):
    """A realistic convective case (moist boundary layer, cloudy columns, dry air aloft)."""
    path = tmp_path_factory.mktemp("moist") / "wrfout.nc"
    return tavrel.TavrelFile(str(write_wrf_file(path, nx=12, ny=10, nz=30, nt=1, seed=3)))


def metpy_dewpoint(p_hpa, qv):
    """Dewpoint from the mixing ratio through MetPy's vapour pressure and Bolton dewpoint."""
    e = mpcalc.vapor_pressure(p_hpa * units.hPa, np.maximum(qv, 1e-10) * units("kg/kg"))
    return mpcalc.dewpoint(e)


def metpy_exact_dewpoint(p_hpa, qv):
    """The dewpoint at which MetPy's own saturation vapour pressure gives back the vapour
    pressure of qv (its saturation formula is not the inverse of its Bolton dewpoint; they
    differ by about 0.1 %): Newton steps on ln e."""
    e = mpcalc.vapor_pressure(p_hpa * units.hPa, qv * units("kg/kg")).to("hPa").magnitude
    td = mpcalc.dewpoint(e * units.hPa).to("degC").magnitude
    for _ in range(4):
        es = mpcalc.saturation_vapor_pressure(td * units.degC).to("hPa").magnitude
        td = td + (np.log(e) - np.log(es)) * (td + 243.5) ** 2 / (17.67 * 243.5)
    return td * units.degC


def pw_sum(q, p):
    """The trapezoid of the column from its highest pressure up, level by level."""
    if len(p) >= 2 and p[-1] > p[0]:
        q, p = q[::-1], p[::-1]
    total = 0.0
    for i in range(1, len(p)):
        lower = q[i - 1] if q[i - 1] > 0.0 else 0.0
        upper = q[i] if q[i] > 0.0 else 0.0
        total = total + ((upper + lower) * 0.5) * abs(p[i - 1] - p[i])
    return total / 9.80665


def test_precipitable_water_columns(tmp_path):
    p = np.array([100000.0, 92000.0, 85000.0, 70000.0, 50000.0])
    q = np.array([0.016, 0.012, 0.009, 0.004, 0.001])
    q_negative = np.array([0.016, -0.002, 0.009, np.nan, 0.001])  # negatives and NaN count as 0
    columns = {  # name: (pressure, mixing ratio), both bottom-up as stored
        "bottom_up": (p, q),
        "top_down": (p[::-1], q[::-1]),
        "negative": (p, q_negative),
    }
    names = list(columns)
    path = write_columns(
        tmp_path / "pw.nc",
        p_pa=np.stack([columns[n][0] for n in names], axis=1),
        temp_k=280.0,
        z_msl=np.stack([np.linspace(100, 5000, 5)] * 3, axis=1),
        qv=np.stack([columns[n][1] for n in names], axis=1),
    )
    f = tavrel.TavrelFile(str(path))
    got = dict(zip(names, f.getvar("pw", 0)[0]))
    pres = f.getvar("pres", 0)[:, 0, :]
    qv = f.getvar("QVAPOR", 0)[:, 0, :]
    for i, name in enumerate(names):
        assert got[name] == pw_sum(qv[:, i], pres[:, i]), name
    assert got["top_down"] == got["bottom_up"]  # reversed before the sum, so the same bits
    # 112 + 73.5 + 97.5 + 50 kg/m²·(m/s²) of layers, by hand
    assert got["bottom_up"] == pytest.approx(333.0 / 9.80665, rel=1e-12)
    assert got["negative"] < got["bottom_up"]


def test_one_level_holds_no_precipitable_water(tmp_path):
    path = write_columns(tmp_path / "one.nc", p_pa=[[100000.0, 95000.0]], temp_k=290.0,
                         z_msl=[[10.0, 20.0]], qv=0.01)
    f = tavrel.TavrelFile(str(path))
    assert f.nz == 1
    np.testing.assert_array_equal(f.getvar("pw", 0), 0.0)


def test_precipitable_water_against_metpy(sample):
    # The same trapezoid in pressure; MetPy divides by g·ρ_water with ρ = 999.97 kg/m³ and
    # rebuilds the mixing ratio from the dewpoint, so the two agree to a few parts in 1e5.
    pw = sample.getvar("pw", 0)
    p = sample.getvar("pressure", 0)
    qv = sample.getvar("QVAPOR", 0)
    for j, i in [(0, 0), (4, 5), (9, 11), (6, 3)]:
        expected = mpcalc.precipitable_water(p[:, j, i] * units.hPa,
                                             metpy_exact_dewpoint(p[:, j, i], qv[:, j, i]))
        assert pw[j, i] == pytest.approx(expected.to("mm").magnitude, rel=1e-4)


def test_theta_e_values(tmp_path):
    cases = [  # (p hPa, T °C, qv kg/kg)
        (1000.0, 20.0, 0.010),  # about 322 K
        (1000.0, 20.0, 0.0),  # dry: θ itself
        (850.0, 5.0, -1e-5),  # slightly negative, as WRF writes aloft: θ
        (850.0, 5.0, np.nan),  # NaN vapour counts as none
        (900.0, 25.0, 0.030),  # supersaturated ...
        (900.0, 25.0, 0.060),  # ... more so: capped at 100 % humidity, the same value
    ]
    p, t, q = (np.array(c, dtype="f8") for c in zip(*cases))
    path = write_columns(tmp_path / "te.nc", p_pa=[p * 100.0], temp_k=[t + 273.15],
                         z_msl=[np.full(len(p), 50.0)], qv=[q])
    f = tavrel.TavrelFile(str(path))
    te = f.getvar("theta_e", 0)[0, 0]
    p_read, tc = f.getvar("pressure", 0)[0, 0], f.getvar("tc", 0)[0, 0]
    theta = [math.pow(1000.0 / pk, 0.28571426) * (tk + 273.15) for pk, tk in zip(p_read, tc)]
    assert te[0] == pytest.approx(322.0, abs=1.0)
    assert te[1] == theta[1] and te[2] == theta[2] and te[3] == theta[3]
    assert te[4] == te[5] > theta[4] + 50.0


def test_wet_bulb_of_supersaturated_air_is_its_temperature(tmp_path):
    # (p hPa, T °C, qv kg/kg): WRF leaves cloud points supersaturated, by a little or a lot;
    # the last point is unsaturated, its wet bulb between its dewpoint and its temperature.
    cases = [(900.0, 25.0, 0.030), (900.0, 25.0, 0.060), (900.0, 25.0, 0.010)]
    p, t, q = (np.array(c, dtype="f8") for c in zip(*cases))
    path = write_columns(tmp_path / "wb.nc", p_pa=[p * 100.0], temp_k=[t + 273.15],
                         z_msl=[np.full(len(p), 50.0)], qv=[q])
    f = tavrel.TavrelFile(str(path))
    twb, tw, temp = (f.getvar(name, 0)[0, 0] for name in ("twb", "theta_w", "temp"))
    assert twb[0] == temp[0] and twb[1] == temp[1]
    assert tw[0] == tw[1]
    assert f.getvar("td", 0)[0, 0, 2] + 273.15 < twb[2] < temp[2]


def test_moisture_fields_against_metpy(sample):
    p = sample.getvar("pressure", 0)
    tc = sample.getvar("tc", 0)
    qv = sample.getvar("QVAPOR", 0)
    te = sample.getvar("theta_e", 0)
    twb = sample.getvar("twb", 0)
    tw = sample.getvar("theta_w", 0)
    assert te.shape == twb.shape == tw.shape == p.shape
    # Every level of two columns, one clear and one cloudy, up to 100 hPa (MetPy's wet-bulb
    # integrates each point, so the sample is kept small).
    for j, i in [(0, 0), (4, 4)]:
        levels = np.nonzero(p[:, j, i] > 100.0)[0]
        pj = p[levels, j, i] * units.hPa
        tj = tc[levels, j, i] * units.degC
        td = metpy_dewpoint(p[levels, j, i], qv[levels, j, i])
        # Bolton's eq. 39 on both sides; MetPy takes the dewpoint directly and its own κ and ε.
        expected_te = mpcalc.equivalent_potential_temperature(pj, tj, td).to("K").magnitude
        np.testing.assert_allclose(te[levels, j, i], expected_te, atol=0.3)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            expected_twb = mpcalc.wet_bulb_temperature(pj, tj, td).to("K").magnitude
            expected_tw = mpcalc.wet_bulb_potential_temperature(pj, tj, td).to("K").magnitude
        # A Wobus moist adiabat here against MetPy's integrated one (twb) and its fit in θe
        # (θw): a few tenths of a kelvin apart, far less than one °C-K mix-up or a missing
        # moist descent.
        np.testing.assert_allclose(twb[levels, j, i], expected_twb, atol=0.5)
        np.testing.assert_allclose(tw[levels, j, i], expected_tw, atol=0.6)
