"""Absolute and potential vorticity, and updraft helicity, on fields built value by value and
on the sample case."""

import math

import numpy as np
import pytest

import tavrel
from tavrel.samplefile import write_wrf_file

from wrf_build import column_fields, mass_heights, write_wrf

TWO_OMEGA = 1.45842318e-4
W_HEIGHTS = [0.0, 400.0, 1100.0, 1800.0, 2600.0, 3300.0, 4100.0, 4900.0, 5700.0, 6500.0]
NZ = len(W_HEIGHTS) - 1


def grid_xy(nx, ny, dx=1000.0, dy=1000.0):
    """x and y (m) of the mass points, [ny, nx] each."""
    y, x = np.meshgrid(np.arange(ny) * dy, np.arange(nx) * dx, indexing="ij")
    return x, y


def levels(field2d, nz=NZ):
    return np.broadcast_to(field2d, (nz,) + field2d.shape).copy()


def open_file(tmp_path, fields, name="f.nc", **kwargs):
    return tavrel.TavrelFile(write_wrf(tmp_path / name, fields, **kwargs))


# --- avo ---------------------------------------------------------------------------------------

# (case, nx, ny, u(x, y), v(x, y), relative vorticity expected everywhere)
A = 2e-4
AVO_CASES = [
    ("uniform wind", 5, 4, lambda x, y: 10.0 + 0 * x, lambda x, y: -3.0 + 0 * x, 0.0),
    ("v growing west-east", 5, 4, lambda x, y: 0 * x, lambda x, y: A * x, A),
    ("u falling south-north", 5, 4, lambda x, y: -A * y, lambda x, y: 0 * x, A),
    ("solid rotation", 6, 5, lambda x, y: -A * y, lambda x, y: A * x, 2 * A),
    ("one column west-east: no dv/dx", 1, 4, lambda x, y: -A * y, lambda x, y: 5.0 + 0 * x, A),
    ("one row: no du/dy", 5, 1, lambda x, y: 7.0 + 0 * y, lambda x, y: A * x, A),
]


@pytest.mark.parametrize("case, nx, ny, u, v, zeta", AVO_CASES, ids=[c[0] for c in AVO_CASES])
@pytest.mark.parametrize("lat", [45.0, 0.0, -30.0])
def test_avo_of_linear_winds_is_exact_at_every_point(tmp_path, case, nx, ny, u, v, zeta, lat):
    x, y = grid_xy(nx, ny)
    fields = column_fields(nx, ny, W_HEIGHTS, u=levels(u(x, y)), v=levels(v(x, y)), lat=lat)
    avo = open_file(tmp_path, fields).getvar("avo", 0)
    assert avo.shape == (NZ, ny, nx)
    coriolis = TWO_OMEGA * math.sin(math.radians(lat))
    np.testing.assert_allclose(avo, zeta + coriolis, rtol=1e-12, atol=1e-17)


def test_avo_of_a_uniform_wind_is_the_coriolis_parameter(tmp_path):
    fields = column_fields(3, 3, W_HEIGHTS, u=8.0, v=2.0, lat=45.0)
    avo = open_file(tmp_path, fields).getvar("absolute_vorticity", 0)
    assert avo == pytest.approx(np.full(avo.shape, 1.0313e-4), rel=1e-4)


def test_avo_matches_metpy_in_the_interior_of_the_sample(tmp_path):
    mpcalc = pytest.importorskip("metpy.calc")
    from metpy.units import units

    f = tavrel.TavrelFile(str(write_wrf_file(tmp_path / "s.nc", nx=20, ny=16, nz=8, nt=1)))
    u, v, lat = f.getvar("ua", 0), f.getvar("va", 0), f.getvar("lat", 0)
    avo = f.getvar("avo", 0)
    expected = mpcalc.absolute_vorticity(
        u * units("m/s"), v * units("m/s"), dx=f.dx * units.m, dy=f.dy * units.m,
        latitude=lat * units.degrees, x_dim=-1, y_dim=-2,
    ).m_as("1/s")
    # Same centred differences inside; MetPy's 2Ω (1.4584230e-4) differs from ours in the
    # seventh digit, about 1e-11 s-1 here, against values of order 1e-4.
    np.testing.assert_allclose(avo[:, 1:-1, 1:-1], expected[:, 1:-1, 1:-1], rtol=0, atol=2e-11)


# --- pvo ---------------------------------------------------------------------------------------

def test_pvo_uses_one_sided_differences_at_the_bottom_and_top(tmp_path):
    theta = np.array([300.0, 301.0, 303.0, 306.0, 310.0, 315.0, 321.0, 328.0, 336.0])
    p_hpa = np.array([1000.0, 950.0, 880.0, 800.0, 720.0, 640.0, 560.0, 480.0, 400.0])
    fields = column_fields(4, 3, W_HEIGHTS, theta=theta, p_hpa=p_hpa, lat=40.0)
    pvo = open_file(tmp_path, fields).getvar("potential_vorticity", 0)
    f = TWO_OMEGA * math.sin(math.radians(40.0))
    p = p_hpa * 100.0
    dtdp = np.empty(NZ)
    dtdp[0] = (theta[1] - theta[0]) / (p[1] - p[0])
    dtdp[-1] = (theta[-1] - theta[-2]) / (p[-1] - p[-2])
    dtdp[1:-1] = (theta[2:] - theta[:-2]) / (p[2:] - p[:-2])
    expected = -9.80665 * f * dtdp * 1e6
    assert (expected > 0).all()  # a stable column in the northern hemisphere
    np.testing.assert_allclose(pvo, np.broadcast_to(expected[:, None, None], pvo.shape), rtol=1e-9)


def test_pvo_includes_the_relative_vorticity(tmp_path):
    x, y = grid_xy(5, 4)
    theta = np.linspace(300.0, 340.0, NZ)
    p_hpa = np.linspace(1000.0, 400.0, NZ)
    fields = column_fields(5, 4, W_HEIGHTS, theta=theta, p_hpa=p_hpa, u=levels(-A * y),
                           v=levels(A * x), lat=0.0)
    pvo = open_file(tmp_path, fields).getvar("pvo", 0)
    dtdp = (theta[1] - theta[0]) / ((p_hpa[1] - p_hpa[0]) * 100.0)
    np.testing.assert_allclose(pvo, -9.80665 * (2 * A) * dtdp * 1e6, rtol=1e-9)


def test_pvo_of_a_single_level_is_refused_avo_is_not(tmp_path):
    fields = column_fields(3, 3, [0.0, 500.0], theta=[300.0], p_hpa=[1000.0], u=1.0)
    f = open_file(tmp_path, fields)
    assert f.getvar("avo", 0).shape == (1, 3, 3)
    with pytest.raises(RuntimeError, match=r"^computation error: pvo needs at least 2 model levels"):
        f.getvar("pvo", 0)


# --- uhel --------------------------------------------------------------------------------------

def rotating_updraft(nx=6, ny=5, w=None, a=A, mapfac=None):
    """Solid rotation ζ = 2a (a constant or a function of height) at every point, with
    vertical velocity w(z) (10 m/s when not given) on the mass levels."""
    x, y = grid_xy(nx, ny)
    z = mass_heights(W_HEIGHTS)
    # w is linear between w levels, so its mass-level values are w(z) too
    w = 10.0 if w is None else w(np.asarray(W_HEIGHTS))
    a = np.asarray(a(z) if callable(a) else np.full(z.size, a), dtype=float)[:, None, None]
    return column_fields(nx, ny, W_HEIGHTS, u=-a * y, v=a * x, w=w, mapfac=mapfac)


def linear_w(z):
    return z / 1000.0


def integral_linear_w(bottom, top):
    """∫ z/1000 dz over [bottom, top], exact for the trapezoids of a linear w."""
    return (top**2 - bottom**2) / 2000.0


Z_MASS = mass_heights(W_HEIGHTS)  # 200 ... 6100 m
# (options, expected ∫ w ζ dz with ζ = 2A and w = z/1000)
UHEL_LAYERS = [
    ({}, 2 * A * integral_linear_w(2000.0, 5000.0)),
    ({"bottom_m": 1000.0}, 2 * A * integral_linear_w(1000.0, 5000.0)),
    ({"top_m": 3000.0}, 2 * A * integral_linear_w(2000.0, 3000.0)),
    ({"bottom_m": 2500.0, "top_m": 2600.0}, 2 * A * integral_linear_w(2500.0, 2600.0)),
    # the profile starts at the lowest level and ends at the highest: no extrapolation
    ({"bottom_m": 0.0, "top_m": 1e6}, 2 * A * integral_linear_w(Z_MASS[0], Z_MASS[-1])),
    ({"bottom_m": -math.inf, "top_m": math.inf}, 2 * A * integral_linear_w(Z_MASS[0], Z_MASS[-1])),
    ({"bottom_m": 3000.0, "top_m": 3000.0}, 0.0),
    ({"bottom_m": 4000.0, "top_m": 3000.0}, 0.0),
    ({"bottom_m": 7000.0, "top_m": 9000.0}, 0.0),
    ({"bottom_m": 0.0, "top_m": 150.0}, 0.0),
]


@pytest.mark.parametrize("options, expected", UHEL_LAYERS, ids=[str(o) for o, _ in UHEL_LAYERS])
def test_uhel_integrates_over_the_layer(tmp_path, options, expected):
    f = open_file(tmp_path, rotating_updraft(w=linear_w))
    uh = f.getvar("uhel", 0, **options)
    assert uh.shape == (5, 6)
    np.testing.assert_allclose(uh, expected, rtol=1e-9, atol=1e-12)


def test_uhel_needs_a_rising_layer_and_keeps_the_sign_of_the_rotation(tmp_path):
    sinking = open_file(tmp_path, rotating_updraft(w=lambda z: -linear_w(z)), "down.nc")
    assert (sinking.getvar("uhel", 0) == 0.0).all()
    # Mean w over 2-5 km is -0.1 m/s, while the rotation grows with height where w > 0: the
    # integral of w·ζ alone would be positive.
    def spin(z):
        return A * z / 1000.0

    mostly_down = rotating_updraft(w=lambda z: (z - 3600.0) / 1000.0, a=spin)
    assert (open_file(tmp_path, mostly_down, "mixed.nc").getvar("uhel", 0) == 0.0).all()
    mostly_up = rotating_updraft(w=lambda z: (z - 3400.0) / 1000.0, a=spin)
    assert (open_file(tmp_path, mostly_up, "up.nc").getvar("uhel", 0) > 0.0).all()
    anticyclonic = open_file(tmp_path, rotating_updraft(w=linear_w, a=-A), "anti.nc")
    np.testing.assert_allclose(anticyclonic.getvar("uhel", 0),
                               -2 * A * integral_linear_w(2000.0, 5000.0), rtol=1e-9)


def test_uhel_multiplies_the_differences_by_the_map_factor(tmp_path):
    plain = open_file(tmp_path, rotating_updraft(), "plain.nc").getvar("uhel", 0)
    ones = open_file(tmp_path, rotating_updraft(mapfac=1.0), "ones.nc").getvar("uhel", 0)
    assert np.array_equal(plain, ones)
    np.testing.assert_allclose(plain, 10.0 * 2 * A * 3000.0, rtol=1e-9)
    # MAPFAC_M > 1: the grid distance is larger than the earth distance it spans
    m = np.linspace(1.0, 1.5, 6)[None, :].repeat(5, axis=0)
    scaled = open_file(tmp_path, rotating_updraft(mapfac=m), "m.nc").getvar("uhel", 0)
    np.testing.assert_allclose(scaled, plain * m, rtol=1e-12)


@pytest.mark.parametrize("nx, ny, a_u, a_v", [(1, 5, A, 0.0), (6, 1, 0.0, A)])
def test_uhel_on_a_grid_one_point_wide(tmp_path, nx, ny, a_u, a_v):
    # u = -a_u·y and v = a_v·x, each seen only along the axis the grid has
    x, y = grid_xy(nx, ny)
    fields = column_fields(nx, ny, W_HEIGHTS, u=levels(-a_u * y), v=levels(a_v * x), w=10.0)
    uh = open_file(tmp_path, fields).getvar("uhel", 0)
    np.testing.assert_allclose(uh, 10.0 * (a_u + a_v) * 3000.0, rtol=1e-9)


def test_uhel_refuses_a_nan_bound(tmp_path):
    f = open_file(tmp_path, rotating_updraft())
    for option in ("bottom_m", "top_m"):
        with pytest.raises(RuntimeError, match=f"^invalid parameter: {option} is NaN$"):
            f.getvar("uhel", 0, **{option: math.nan})


def test_nan_columns_stay_in_their_columns(tmp_path):
    clean = rotating_updraft()
    fields = rotating_updraft()
    fields["W"][:, 2, 3] = np.nan
    fields["XLAT"][1, 4] = np.nan
    f = open_file(tmp_path, fields)
    reference = open_file(tmp_path, clean, "clean.nc")
    uh, uh_clean = f.getvar("uhel", 0), reference.getvar("uhel", 0)
    assert np.isnan(uh[2, 3])
    uh[2, 3] = uh_clean[2, 3]
    assert np.array_equal(uh, uh_clean)
    avo, avo_clean = f.getvar("avo", 0), reference.getvar("avo", 0)
    assert np.isnan(avo[:, 1, 4]).all()
    avo[:, 1, 4] = avo_clean[:, 1, 4]
    assert np.array_equal(avo, avo_clean)
