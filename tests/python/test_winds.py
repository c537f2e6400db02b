"""Earth winds, storm-relative helicity, storm motion, mean wind and bulk shear on files whose
winds follow chosen hodographs, cross-checked against MetPy."""

import netCDF4
import numpy as np
import pytest
from metpy.calc import (
    bulk_shear,
    bunkers_storm_motion,
    storm_relative_helicity,
    wind_direction,
    wind_speed,
)
from metpy.units import units

import tavrel
from tavrel.samplefile import write_wrf_file
from thread_counts import assert_same_for_thread_counts

NX, NY, NZ = 5, 4, 30
EVEN_SPACING = 250.0  # m between the levels of the evenly spaced files


def _along(z, heights, values):
    return np.interp(z, heights, values)


# Earth-relative (u, v) in m/s against height above ground (m).
def veering_supercell(z):
    frac = np.clip(z / 6000.0, 0.0, 1.0)
    direction = np.radians(135.0 + 135.0 * np.sqrt(frac))  # SE at the ground to W at 6 km
    speed = 6.0 + 26.0 * frac
    return -speed * np.sin(direction), -speed * np.cos(direction)


def straight_line(z):
    u = 2.0 + 28.0 * np.clip(z / 6000.0, 0.0, 1.0)
    return u, 0.4 * u - 3.0


def low_level_jet(z):
    # A southerly jet at 800 m turning clockwise with height into westerlies aloft.
    heights = [0, 400, 800, 1500, 3000, 6000, 20000]
    direction = np.radians(_along(z, heights, [150, 170, 185, 205, 240, 265, 270]))
    speed = _along(z, heights, [7, 16, 22, 15, 14, 22, 30])
    return -speed * np.sin(direction), -speed * np.cos(direction)


def uniform(z):
    return np.full_like(z, 9.0), np.full_like(z, -4.0)


HODOGRAPHS = {f.__name__: f for f in (veering_supercell, straight_line, low_level_jet, uniform)}


def _rotation(nx, ny):
    """A grid turned by 15 to 40 degrees against the earth, different in every column."""
    jj, ii = np.meshgrid(np.arange(ny), np.arange(nx), indexing="ij")
    alpha = np.radians(15.0 + 25.0 * (ii + nx * jj) / (nx * ny))
    return np.cos(alpha), np.sin(alpha)


def _staggered(field, axis):
    """Staggered values whose destaggered means are the given mass-point values, nearly."""
    first = np.take(field, [0], axis=axis)
    last = np.take(field, [-1], axis=axis)
    inner = 0.5 * (np.take(field, range(1, field.shape[axis]), axis=axis)
                   + np.take(field, range(field.shape[axis] - 1), axis=axis))
    return np.concatenate([first, inner, last], axis=axis)


def hodograph_file(path, kind, even=False, turned=True):
    """The sample case with its winds replaced by a hodograph (and, when even, its levels at
    EVEN_SPACING/2 + k·EVEN_SPACING m above flat ground). Unless turned, the grid is aligned
    with the earth, so winds of float32 values stay exact."""
    write_wrf_file(path, nx=NX, ny=NY, nz=NZ, nt=1)
    with netCDF4.Dataset(path, "r+") as ds:
        if even:
            z_stag = EVEN_SPACING * np.arange(NZ + 1, dtype=float)
            ds["HGT"][0] = np.zeros((NY, NX))
            ds["PH"][0] = np.zeros((NZ + 1, NY, NX))
            ds["PHB"][0] = np.broadcast_to(9.80665 * z_stag[:, None, None], (NZ + 1, NY, NX))
        cos_a, sin_a = _rotation(NX, NY) if turned else (np.ones((NY, NX)), np.zeros((NY, NX)))
        ds["COSALPHA"][0] = cos_a
        ds["SINALPHA"][0] = sin_a
    z = tavrel.TavrelFile(str(path)).getvar("height_agl", 0)
    ue, ve = HODOGRAPHS[kind](z)
    ue10, ve10 = HODOGRAPHS[kind](np.full((NY, NX), 10.0))
    with netCDF4.Dataset(path, "r+") as ds:
        ds["U"][0] = _staggered(ue * cos_a + ve * sin_a, axis=2)
        ds["V"][0] = _staggered(ve * cos_a - ue * sin_a, axis=1)
        ds["U10"][0] = ue10 * cos_a + ve10 * sin_a
        ds["V10"][0] = ve10 * cos_a - ue10 * sin_a
    return str(path)


@pytest.fixture(scope="module", params=["veering_supercell", "straight_line", "low_level_jet"])
def hodograph(request, tmp_path_factory):
    path = hodograph_file(tmp_path_factory.mktemp("hodo") / "wrfout.nc", request.param)
    return tavrel.TavrelFile(path)


@pytest.fixture(scope="module")
def calm_file(tmp_path_factory):
    path = hodograph_file(tmp_path_factory.mktemp("uni") / "w.nc", "uniform", turned=False)
    return tavrel.TavrelFile(path)


def profiles(f):
    """Each column's profile as the diagnostics see it: the earth 10-m wind at 0 m (PSFC), then
    the earth winds of the levels at their heights above ground (pressure)."""
    ue, ve = f.getvar("uvmet", 0)
    ue10, ve10 = f.getvar("uvmet10", 0)
    z = f.getvar("height_agl", 0)
    p = f.getvar("pressure", 0)
    psfc = f.getvar("PSFC", 0) / 100.0
    for j in range(f.ny):
        for i in range(f.nx):
            yield (j, i), {
                "z": np.concatenate([[0.0], z[:, j, i]]),
                "u": np.concatenate([[ue10[j, i]], ue[:, j, i]]),
                "v": np.concatenate([[ve10[j, i]], ve[:, j, i]]),
                "p": np.concatenate([[psfc[j, i]], p[:, j, i]]),
            }


def metpy_srh(col, depth, storm):
    m_s = units("m/s")
    *_, total = storm_relative_helicity(
        col["z"] * units.m, col["u"] * m_s, col["v"] * m_s, depth * units.m,
        bottom=0 * units.m, storm_u=storm[0] * m_s, storm_v=storm[1] * m_s,
    )
    return total.m_as("m^2/s^2")


def metpy_bunkers(col, pressure=None):
    m_s = units("m/s")
    p = col["p"] if pressure is None else pressure
    motions = bunkers_storm_motion(p * units.hPa, col["u"] * m_s, col["v"] * m_s,
                                   col["z"] * units.m)
    return [m.m_as("m/s") for m in motions]


# --- earth winds ----------------------------------------------------------------------------


def test_earth_winds_against_a_hand_rotation_and_metpy(hodograph):
    with netCDF4.Dataset(hodograph.path) as ds:
        ds.set_auto_mask(False)
        cos_a = ds["COSALPHA"][0].astype(np.float64)
        sin_a = ds["SINALPHA"][0].astype(np.float64)
        u10, v10 = (ds[n][0].astype(np.float64) for n in ("U10", "V10"))
    u, v = hodograph.getvar("ua", 0), hodograph.getvar("va", 0)
    for (gu, gv), name in (((u, v), ""), ((u10, v10), "10")):
        ue, ve = hodograph.getvar("uvmet" + name, 0)
        np.testing.assert_array_equal(ue, gu * cos_a - gv * sin_a)
        np.testing.assert_array_equal(ve, gv * cos_a + gu * sin_a)
        m_s = units("m/s")
        speed = wind_speed(gu * m_s, gv * m_s).m_as("m/s")
        np.testing.assert_allclose(hodograph.getvar("wspd" + name, 0), speed, rtol=1e-14)
        direction = hodograph.getvar("wdir" + name, 0)
        assert ((direction >= 0) & (direction < 360)).all()
        expected = wind_direction(ue * m_s, ve * m_s).m_as("degree")  # MetPy writes north as 360
        np.testing.assert_allclose(np.mod(direction - expected + 180.0, 360.0) - 180.0, 0,
                                   atol=1e-9)


# --- helicity -------------------------------------------------------------------------------


@pytest.mark.parametrize("depth", [1000.0, 3000.0, 2222.0])
def test_srh_with_a_storm_motion_is_metpys_integral(hodograph, depth):
    # The same discrete integral with the same interpolated top: equal to rounding.
    storm = (7.5, 3.0)
    srh = hodograph.getvar("srh", 0, depth_m=depth, storm_motion=storm)
    for (j, i), col in profiles(hodograph):
        assert srh[j, i] == pytest.approx(metpy_srh(col, depth, storm), rel=1e-9, abs=1e-6)


def test_srh_without_storm_motion_uses_the_pressure_weighted_bunkers_motion(hodograph):
    # MetPy's Bunkers motion is the same pressure-weighted form, but it interpolates the layer
    # ends in log-pressure where tavrel interpolates in height; that moves the motion by a few
    # cm/s, and the helicity by at most 1 % of its size or 2 m2/s2.
    for name, depth in (("srh1", 1000.0), ("srh3", 3000.0)):
        srh = hodograph.getvar(name, 0)
        for (j, i), col in profiles(hodograph):
            right, _, _ = metpy_bunkers(col)
            assert srh[j, i] == pytest.approx(metpy_srh(col, depth, right), rel=0.01, abs=2.0)


def test_helicity_layers_and_storm_motion_forms(hodograph):
    f = hodograph
    np.testing.assert_array_equal(f.getvar("srh", 0, depth_m=1000), f.getvar("srh1", 0))
    np.testing.assert_array_equal(f.getvar("srh", 0), f.getvar("srh3", 0))
    for motion in (None, (12.0, -2.0)):
        assert (f.getvar("srh", 0, depth_m=0, storm_motion=motion) == 0).all()
        assert (f.getvar("srh", 0, depth_m=-50, storm_motion=motion) == 0).all()
        top = f.getvar("height_agl", 0)[-1].max()
        np.testing.assert_array_equal(f.getvar("srh", 0, depth_m=2 * top, storm_motion=motion),
                                      f.getvar("srh", 0, depth_m=np.inf, storm_motion=motion))
    fields = np.stack([np.full((f.ny, f.nx), 12.0), np.full((f.ny, f.nx), -2.0)])
    np.testing.assert_array_equal(f.getvar("srh1", 0, storm_motion=fields),
                                  f.getvar("srh1", 0, storm_motion=(12.0, -2.0)))


# --- storm motion, mean wind, shear ---------------------------------------------------------


def test_bunkers_motion_level_mean_form_on_evenly_spaced_levels(tmp_path):
    # On evenly spaced levels the level mean nearly equals a height-weighted trapezoid mean, and
    # MetPy's pressure-weighted means become height-weighted ones with a pressure linear in
    # height. What is left is the weight of the layer ends: a full point in the level mean, half
    # a spacing in the trapezoid. With the 10-m wind 15 m/s off the 0-6 km mean that moves the
    # motions by up to 0.49 m/s here; a sign, rotation or unit error moves them by metres per
    # second.
    f = tavrel.TavrelFile(hodograph_file(tmp_path / "even.nc", "veering_supercell", even=True))
    rm, lm, mean = (f.getvar(n, 0) for n in ("bunkers_rm", "bunkers_lm", "mean_wind_0_6km"))
    for (j, i), col in profiles(f):
        assert np.allclose(col["z"][1:] % EVEN_SPACING, EVEN_SPACING / 2, atol=0.05)
        expected = metpy_bunkers(col, pressure=1000.0 - 0.1 * col["z"])
        for got, want in zip((rm, lm, mean), expected):
            np.testing.assert_allclose(got[:, j, i], want, atol=0.5)


def test_bunkers_motion_geometry(hodograph):
    rm, lm, mean = (hodograph.getvar(n, 0) for n in ("bunkers_rm", "bunkers_lm",
                                                     "mean_wind_0_6km"))
    assert rm.shape == (2, NY, NX)
    np.testing.assert_allclose((rm + lm) / 2, mean, atol=1e-12)
    np.testing.assert_allclose(np.hypot(*(rm - mean)), 7.5, rtol=1e-12)
    # The right mover lies to the right of the 0-6 km shear.
    shear = hodograph.getvar("uvmet", 0)[:, -1] - hodograph.getvar("uvmet10", 0)
    deviation = rm - mean
    assert (shear[0] * deviation[1] - shear[1] * deviation[0] < 0).all()


def test_bulk_shear_against_metpy(hodograph):
    # The model levels alone, from the lowest level up to 6 km. MetPy interpolates the top in
    # log-pressure, tavrel linearly in height: within 0.05 m/s on these profiles.
    f = hodograph
    shear06 = f.getvar("shear_0_6km", 0)
    np.testing.assert_array_equal(f.getvar("bulk_shear", 0), shear06)
    u, v = f.getvar("ua", 0), f.getvar("va", 0)
    z, p = f.getvar("height_agl", 0), f.getvar("pressure", 0)
    m_s = units("m/s")
    for j in range(f.ny):
        for i in range(f.nx):
            zc = z[:, j, i] * units.m
            su, sv = bulk_shear(p[:, j, i] * units.hPa, u[:, j, i] * m_s, v[:, j, i] * m_s,
                                height=zc, bottom=zc[0], depth=6000 * units.m - zc[0])
            assert shear06[j, i] == pytest.approx(np.hypot(su.m, sv.m), abs=0.05)


def test_layer_options_of_mean_wind_and_bulk_shear(hodograph):
    f = hodograph
    assert (f.getvar("bulk_shear", 0, bottom_m=1500, top_m=1500) == 0).all()
    z = f.getvar("height_agl", 0)
    u, v = f.getvar("ua", 0), f.getvar("va", 0)
    # Outside the column: the end levels' winds.
    du, dv = u[-1] - u[0], v[-1] - v[0]
    np.testing.assert_array_equal(f.getvar("bulk_shear", 0, bottom_m=-10, top_m=1e7),
                                  np.sqrt(du * du + dv * dv))
    # A layer of no depth: the wind interpolated at its height.
    mean = f.getvar("mean_wind", 0, bottom_m=1234.0, top_m=1234.0)
    for (j, i), col in profiles(f):
        np.testing.assert_allclose(mean[:, j, i], [np.interp(1234.0, col["z"], col["u"]),
                                                   np.interp(1234.0, col["z"], col["v"])],
                                   rtol=1e-12)
    # The height-weighted default differs from the level mean of mean_wind_0_6km.
    assert not np.allclose(f.getvar("mean_wind", 0), f.getvar("mean_wind_0_6km", 0), atol=0.01)


def test_uniform_wind(calm_file):
    # The same wind at every point: no shear, so no deviation, and no helicity.
    f = calm_file
    wind = np.broadcast_to(np.array([9.0, -4.0])[:, None, None], (2, NY, NX))
    for name in ("bunkers_rm", "bunkers_lm", "mean_wind_0_6km", "mean_wind"):
        np.testing.assert_allclose(f.getvar(name, 0), wind, rtol=1e-15, err_msg=name)
    for motion in (None, (9.0, -4.0), (0.0, 0.0)):
        assert (f.getvar("srh", 0, storm_motion=motion) == 0).all()
    assert (f.getvar("shear_0_6km", 0) == 0).all()


# --- effective-layer helicity ---------------------------------------------------------------


def effective_layers(f):
    return f.getvar("effective_inflow", 0)


def test_effective_srh_is_metpys_integral_over_the_layer(hodograph):
    # From the layer's base point to its top point, both points of the profile: no
    # interpolation, the same discrete integral as MetPy's over that layer.
    storm = (6.0, 1.5)
    base, top = effective_layers(hodograph)
    srh = hodograph.getvar("effective_srh", 0, storm_motion=storm)
    for (j, i), col in profiles(hodograph):
        if not base[j, i] < top[j, i]:
            assert srh[j, i] == 0
            continue
        k = int(np.flatnonzero(col["z"] == base[j, i])[0])
        cut = {name: values[k:] for name, values in col.items()}
        expected = metpy_srh({**cut, "z": cut["z"] - base[j, i]}, top[j, i] - base[j, i], storm)
        assert srh[j, i] == pytest.approx(expected, rel=1e-9, abs=1e-6)


def test_effective_srh_storm_motions(hodograph, calm_file):
    f = hodograph
    default = f.getvar("effective_srh", 0)
    assert (default != 0).any()
    # Without a storm motion: the level-mean right mover of the whole profile, which
    # bunkers_rm serves.
    np.testing.assert_array_equal(f.getvar("effective_srh", 0,
                                           storm_motion=f.getvar("bunkers_rm", 0)), default)
    fields = np.stack([np.full((NY, NX), 3.0), np.full((NY, NX), -1.0)])
    np.testing.assert_array_equal(f.getvar("effective_srh", 0, storm_motion=(3.0, -1.0)),
                                  f.getvar("effective_srh", 0, storm_motion=fields))
    for motion in (None, (9.0, -4.0)):
        assert (calm_file.getvar("effective_srh", 0, storm_motion=motion) == 0).all()


def test_effective_srh_without_a_layer_is_zero(tmp_path):
    # Columns dried to a tenth of their moisture have no effective inflow layer.
    path = str(write_wrf_file(tmp_path / "w.nc", nx=NX, ny=NY, nz=NZ, nt=1))
    with netCDF4.Dataset(path, "r+") as ds:
        for name in ("QVAPOR", "Q2"):
            values = ds[name][0]
            values[..., :2] *= 0.1
            ds[name][0] = values
    srh = tavrel.TavrelFile(path).getvar("effective_srh", 0)
    assert (srh[:, :2] == 0).all()
    assert (srh[:, 2:] != 0).all()


# --- bad input ------------------------------------------------------------------------------


def test_bad_layer_options_are_clear_errors(hodograph):
    for name, options, text in (
        ("srh", {"depth_m": np.nan}, "depth_m is NaN"),
        ("bulk_shear", {"top_m": np.nan}, "top_m is NaN"),
        ("mean_wind", {"bottom_m": np.nan}, "bottom_m is NaN"),
        ("mean_wind", {"top_m": np.inf}, "top_m is infinite"),
    ):
        with pytest.raises(RuntimeError) as raised:
            hodograph.getvar(name, 0, **options)
        assert str(raised.value) == f"invalid parameter: {text}"


def test_missing_rotation_ends_the_rotating_diagnostics(tmp_path):
    f = tavrel.TavrelFile(str(write_wrf_file(tmp_path / "w.nc", nx=4, ny=3, nz=4, nt=1,
                                             omit=("SINALPHA",))))
    for name in ("uvmet", "wdir10", "srh1", "bunkers_rm", "mean_wind"):
        with pytest.raises(RuntimeError, match="variable not found in WRF file: SINALPHA"):
            f.getvar(name, 0)
    assert f.getvar("wspd", 0).shape == (4, 3, 4)
    assert f.getvar("bulk_shear", 0).shape == (3, 4)


def test_nan_winds_stay_in_their_column(tmp_path):
    path = str(write_wrf_file(tmp_path / "w.nc", nx=4, ny=3, nz=20, nt=1))
    with netCDF4.Dataset(path, "r+") as ds:
        u10 = ds["U10"][0]
        u10[1, 2] = np.nan
        ds["U10"][0] = u10
    f = tavrel.TavrelFile(path)
    for name in ("srh1", "mean_wind_0_6km", "wdir10"):
        result = f.getvar(name, 0)
        assert np.isnan(result[..., 1, 2]).all(), name
        assert np.isfinite(np.delete(result.reshape(-1, 12), 6, axis=1)).all(), name
    assert np.isfinite(f.getvar("shear_0_1km", 0)).all()  # the 10-m wind is not in bulk shear


def one_level_file(tmp_path):
    """The sample case cut to its lowest model level (nz = 1)."""
    source = write_wrf_file(tmp_path / "two.nc", nx=4, ny=3, nz=2, nt=1)
    path = tmp_path / "one.nc"
    sizes = {"bottom_top": 1, "bottom_top_stag": 2}
    with netCDF4.Dataset(source) as src, netCDF4.Dataset(path, "w") as dst:
        src.set_auto_mask(False)
        for name, dim in src.dimensions.items():
            dst.createDimension(name, None if dim.isunlimited() else sizes.get(name, len(dim)))
        for name, var in src.variables.items():
            out = dst.createVariable(name, var.dtype, var.dimensions)
            index = tuple(slice(0, sizes[d]) if d in sizes else slice(None)
                          for d in var.dimensions)
            out[:] = var[index]
        dst.setncatts({k: src.getncattr(k) for k in src.ncattrs()})
    return str(path)


def test_a_single_model_level(tmp_path):
    # Profiles of the 10-m wind and one level: defined values, no fault.
    f = tavrel.TavrelFile(one_level_file(tmp_path))
    assert f.nz == 1
    assert (f.getvar("bulk_shear", 0) == 0).all()  # one level: no difference
    for name in ("srh", "srh1", "effective_srh", "bunkers_rm", "mean_wind", "mean_wind_0_6km"):
        assert np.isfinite(f.getvar(name, 0)).all(), name
    assert np.isfinite(f.getvar("srh", 0, storm_motion=(3.0, 3.0))).all()


# --- threads --------------------------------------------------------------------------------


def test_same_bits_for_one_and_four_threads(hodograph, tmp_path):
    motion = np.stack(np.meshgrid(np.linspace(0, 9, NX), np.linspace(-3, 3, NY)))
    requests = [(name, 0, {}) for name in (
        "srh", "srh1", "bunkers_rm", "mean_wind", "bulk_shear", "uvmet", "wdir", "wspd10",
        "effective_srh")]
    requests += [(name, 0, {"storm_motion": motion, "depth_m": 2500.0})
                 for name in ("srh", "effective_srh")]
    assert_same_for_thread_counts(hodograph.path, requests, tmp_path)
