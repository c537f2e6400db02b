"""Effective bulk wind difference, bulk Richardson number, the composite indices and the
critical angle: by hand on built columns, against tavrel's own component variables, against
MetPy, and across pool sizes."""

import math

import netCDF4
import numpy as np
import pytest

import tavrel
from tavrel.samplefile import write_wrf_file

from thread_counts import assert_same_for_thread_counts
from wrf_build import column_fields, convective_column, mass_heights, write_wrf

W_HEIGHTS = [0.0, 100.0, 250.0, 450.0, 700.0, 1000.0, 1400.0, 1900.0, 2500.0, 3200.0, 4000.0,
             5000.0, 6000.0, 7000.0, 8500.0, 10000.0, 11500.0, 13000.0, 15000.0]
Z = mass_heights(W_HEIGHTS)
NX, NY = 4, 3


def storm_file(path, wind, wind10, alpha_deg=0.0, q_surface=0.016):
    """Every column the same convective atmosphere with the earth-relative wind (u, v) =
    wind(z) at the mass levels and wind10 at 10 m, on a grid turned alpha_deg against the
    earth."""
    column, surface = convective_column(W_HEIGHTS, q_surface=q_surface)
    ue, ve = (np.asarray(x, dtype=float) for x in wind(Z))
    a = math.radians(alpha_deg)
    to_grid = lambda u, v: (u * math.cos(a) + v * math.sin(a), v * math.cos(a) - u * math.sin(a))
    u, v = to_grid(ue, ve)
    surface["U10"], surface["V10"] = to_grid(*wind10)
    fields = column_fields(NX, NY, W_HEIGHTS, u=u, v=v, surface=surface, alpha_deg=alpha_deg,
                           **column)
    return tavrel.TavrelFile(write_wrf(path, fields))


def calm(z):
    return np.zeros_like(z), np.zeros_like(z)


@pytest.fixture(scope="module")
def sample(tmp_path_factory):
    path = tmp_path_factory.mktemp("severe") / "wrfout.nc"
    return str(write_wrf_file(path, nx=12, ny=9, nz=24, nt=1))


# --- effective bulk wind difference and bulk Richardson number ---------------------------------

def test_ebwd_is_zero_without_a_layer_or_without_shear(tmp_path):
    shear = lambda z: (2e-3 * z, np.zeros_like(z))
    dry = storm_file(tmp_path / "dry.nc", shear, (0.0, 0.0), q_surface=1e-5)
    assert (dry.getvar("effective_inflow", 0) == 0).all()
    assert (dry.getvar("ebwd", 0) == 0).all()
    uniform = storm_file(tmp_path / "uniform.nc", lambda z: (np.full_like(z, 12.0), z * 0),
                         (12.0, 0.0))
    assert (uniform.getvar("effective_inflow", 0)[1] > 0).all()
    assert (uniform.getvar("effective_bulk_shear", 0) == 0).all()


def test_ebwd_spans_half_the_way_from_the_base_to_the_equilibrium_level(tmp_path):
    # u = b·z (and 0 at the ground), so EBWD = b·(EL - base)/2 wherever the layer is.
    b = 2e-3
    f = storm_file(tmp_path / "shear.nc", lambda z: (b * z, np.zeros_like(z)), (0.0, 0.0))
    ebwd = f.getvar("ebwd", 0)
    base = f.getvar("effective_inflow", 0)[0]
    el = base + 2.0 * ebwd / b
    assert (ebwd > 0).all()
    # the layer's parcel rises past its LFC and stops below the top of the model
    assert (el > f.getvar("lfc", 0)).all() and (el < W_HEIGHTS[-1]).all()
    rotated = storm_file(tmp_path / "rotated.nc", lambda z: (b * z * 0.6, b * z * 0.8), (0.0, 0.0),
                         alpha_deg=40.0)
    np.testing.assert_allclose(rotated.getvar("ebwd", 0), ebwd, rtol=1e-12)


def test_bri_by_hand_with_wind_linear_in_pressure(tmp_path):
    # u = a·(PSFC - p) from the ground up: each pressure-weighted trapezoid is exact, so the
    # mean wind to height d is a·(PSFC - p(d))/2, p(d) linear in height between points.
    a = 0.05  # m/s per hPa
    column, _ = convective_column(W_HEIGHTS)
    p_levels = column["p_hpa"]

    def wind(z):
        return a * (1000.0 - p_levels), np.zeros_like(z)

    f = storm_file(tmp_path / "bri.nc", wind, (0.0, 0.0))
    z_profile = np.concatenate(([0.0], f.getvar("height_agl", 0)[:, 0, 0]))
    p_profile = np.concatenate(([1000.0], f.getvar("pressure", 0)[:, 0, 0]))
    p500, p6000 = np.interp([500.0, 6000.0], z_profile, p_profile)
    shear = a * (p500 - p6000) / 2.0
    cape = f.getvar("sbcape", 0)
    assert (cape > 500).all()
    np.testing.assert_allclose(f.getvar("bri", 0), cape / (0.5 * shear**2), rtol=1e-9)
    # no shear: the number is 0, not infinite
    still = storm_file(tmp_path / "still.nc", lambda z: (np.full_like(z, 7.0), 0 * z), (7.0, 0.0))
    assert (still.getvar("bulk_richardson_number", 0) == 0).all()


# --- composites against tavrel's own components ------------------------------------------------

def stp_fixed(cape, lcl, srh, shear):
    lcl_t = np.where(lcl >= 2000, 0.0, np.where(lcl <= 1000, 1.0, (2000 - lcl) / 1000))
    shear_t = np.where(shear < 12.5, 0.0, np.where(shear >= 30, 1.5, shear / 20))
    return ((np.maximum(cape / 1500, 0) * lcl_t) * np.maximum(srh / 150, 0)) * shear_t


def stp_effective(cape, lcl, cin, esrh, ebwd):
    cin_t = np.clip((cin + 200) / 150, 0, 1)
    lcl_t = np.where(lcl >= 2000, 0.0, np.where(lcl <= 1000, 1.0, (2000 - lcl) / 1000))
    ebwd_t = np.where(ebwd < 12.5, 0.0, np.where(ebwd >= 30, 1.5, ebwd / 20))
    return cin_t * (((np.maximum(cape / 1500, 0) * lcl_t) * np.maximum(esrh / 150, 0)) * ebwd_t)


def scp(cape, esrh, ebwd):
    ebwd_t = np.where(ebwd > 20, 1.0, np.where(ebwd < 10, 0.0, ebwd / 20))
    return (np.maximum(esrh / 50, 0) * np.maximum(cape / 1000, 0)) * ebwd_t


@pytest.mark.parametrize("options", [{}, {"storm_motion": (9.0, 4.0)}, {"lake_interp": 50.0}],
                         ids=["bunkers", "given storm motion", "lakes"])
def test_composites_are_their_formulas_of_the_component_variables(sample, options):
    f = tavrel.TavrelFile(sample)
    g = lambda name, **extra: f.getvar(name, 0, **options, **extra)
    sb_cape, sb_lcl = g("sbcape"), g("lcl")
    esrh, ebwd = g("effective_srh"), g("ebwd")
    np.testing.assert_array_equal(
        g("stp_fixed"), stp_fixed(sb_cape, sb_lcl, g("srh1"), g("shear_0_6km")))
    np.testing.assert_array_equal(
        g("stp_effective"),
        stp_effective(g("mlcape"), g("lcl", parcel_type="ml"), g("mlcin"), esrh, ebwd))
    np.testing.assert_array_equal(g("scp"), scp(g("mucape"), esrh, ebwd))
    np.testing.assert_array_equal(g("ehi"), (sb_cape * g("srh1")) / 160000)
    np.testing.assert_array_equal(g("ehi", depth_m=3000.0), (sb_cape * g("srh3")) / 160000)
    assert (g("scp") > 0).any() and (g("stp_effective") > 0).any()


def test_stp_layer_type_and_the_options_each_index_ignores(sample):
    f = tavrel.TavrelFile(sample)
    fixed, effective = f.getvar("stp_fixed", 0), f.getvar("stp_effective", 0)
    assert not np.array_equal(fixed, effective)
    for layer_type, expected in [(None, fixed), ("effective", effective), ("Effective", fixed),
                                 ("fixed", fixed), (" effective", fixed), ("", fixed)]:
        np.testing.assert_array_equal(
            f.getvar("significant_tornado_parameter", 0, layer_type=layer_type), expected)
    np.testing.assert_array_equal(f.getvar("stp_fixed", 0, depth_m=3000.0, parcel_type="mu",
                                           top_m=2000.0), fixed)
    np.testing.assert_array_equal(f.getvar("scp", 0, parcel_type="sb", bottom_m=500.0),
                                  f.getvar("scp", 0))


def ship_formula(mucape, mixing_ratio, lapse_rate, t500, shear, freezing_level):
    mr = np.clip(mixing_ratio, 11.0, 13.6)
    shr = np.clip(shear, 7.0, 27.0)
    t = np.where(t500 > -5.5, -5.5, t500)
    ship = np.maximum(((-t * ((mucape * mr) * lapse_rate)) * shr) / 42000000.0, 0.0)
    ship = np.where(mucape < 1300, ship * (mucape / 1300), ship)
    ship = np.where(lapse_rate < 5.8, ship * (lapse_rate / 5.8), ship)
    ship = np.where(freezing_level < 2400, ship * (freezing_level / 2400), ship)
    return np.where(mucape > 0, np.maximum(ship, 0.0), 0.0)


def t500_of(pressure, tc):
    """Linear in pressure within the lowest pair of levels that crosses 500 hPa."""
    out = np.full(pressure.shape[1:], np.nan)
    for k in range(pressure.shape[0] - 2, -1, -1):
        p0, p1, t0, t1 = pressure[k], pressure[k + 1], tc[k], tc[k + 1]
        cross = (p0 >= 500) & (p1 < 500)
        f = (500 - p1) / (p0 - p1)
        out = np.where(cross, t1 + (t0 - t1) * f, out)
    return out


@pytest.mark.parametrize("q_low, mixing_ratio", [(0.0145, 13.6), (0.008, 11.0)],
                         ids=["moist parcel", "dry parcel"])
def test_ship_is_its_operational_formula_of_the_component_variables(tmp_path, q_low, mixing_ratio):
    # Every level within 300 hPa of the ground gets the same moisture, so whichever of them the
    # most-unstable parcel starts from, its mixing ratio is held at the same limit.
    path = write_wrf_file(tmp_path / "hail.nc", nx=10, ny=8, nz=24, nt=1)
    with netCDF4.Dataset(path, "a") as ds:
        p = ds["P"][0] + ds["PB"][0]
        low = p > ds["PSFC"][0] - 30000.0
        ds["QVAPOR"][0] = np.where(low, q_low, ds["QVAPOR"][0])
        ds["Q2"][0] = np.full(ds["Q2"].shape[1:], q_low)
    f = tavrel.TavrelFile(str(path))
    g = lambda name: f.getvar(name, 0)
    expected = ship_formula(g("mucape"), mixing_ratio, g("lapse_rate_700_500"),
                            t500_of(g("pressure"), g("tc")), g("shear_0_6km"),
                            g("freezing_level"))
    ship = g("significant_hail_parameter")
    assert (ship > 0).all()
    np.testing.assert_allclose(ship, expected, rtol=1e-13)


def test_ship_is_zero_where_there_is_no_cape_or_no_500_hpa_level(tmp_path):
    column, surface = convective_column(W_HEIGHTS, q_surface=1e-5)
    fields = column_fields(NX, NY, W_HEIGHTS, surface=surface | {"U10": 0.0, "V10": 0.0},
                           u=0.02 * Z, **column)
    f = tavrel.TavrelFile(write_wrf(tmp_path / "dry.nc", fields))
    assert (f.getvar("mucape", 0) == 0).all() and (f.getvar("ship", 0) == 0).all()
    # a model top below 500 hPa: no temperature there
    shallow = W_HEIGHTS[:11]  # up to 4 km
    column, surface = convective_column(shallow)
    fields = column_fields(NX, NY, shallow, surface=surface | {"U10": 0.0, "V10": 0.0},
                           u=0.02 * mass_heights(shallow), **column)
    f = tavrel.TavrelFile(write_wrf(tmp_path / "shallow.nc", fields))
    assert (f.getvar("pressure", 0) > 500).all() and (f.getvar("mucape", 0) > 0).all()
    assert (f.getvar("ship", 0) == 0).all()


# --- MetPy ------------------------------------------------------------------------------------

def test_stp_and_scp_match_metpy_where_cape_and_helicity_are_positive(sample):
    mpcalc = pytest.importorskip("metpy.calc")
    from metpy.units import units

    f = tavrel.TavrelFile(sample)
    g = lambda name, **o: f.getvar(name, 0, **o)
    cape, srh = g("sbcape"), g("srh1")
    stp = mpcalc.significant_tornado(cape * units("J/kg"), g("lcl") * units.m,
                                     srh * units("m^2/s^2"), g("shear_0_6km") * units("m/s"))
    positive = (cape > 0) & (srh > 0)
    assert positive.sum() > positive.size // 2
    np.testing.assert_allclose(g("stp_fixed")[positive], stp.m_as("")[positive], rtol=1e-12)
    mucape, esrh, ebwd = g("mucape"), g("effective_srh"), g("ebwd")
    scp_metpy = mpcalc.supercell_composite(mucape * units("J/kg"), esrh * units("m^2/s^2"),
                                           ebwd * units("m/s"))
    positive = (mucape > 0) & (esrh > 0)
    assert positive.any()
    np.testing.assert_allclose(g("scp")[positive], scp_metpy.m_as("")[positive], rtol=1e-12)


def test_critical_angle_matches_metpy(sample):
    mpcalc = pytest.importorskip("metpy.calc")
    from metpy.units import units

    f = tavrel.TavrelFile(sample)
    storm = (5.0, 12.0)  # angles near 40°: the reversed inflow would give near 140°
    angle = f.getvar("critical_angle", 0, storm_motion=storm)
    assert (angle < 60).all()
    u, v = f.getvar("uvmet", 0)
    u10, v10 = f.getvar("uvmet10", 0)
    z, p = f.getvar("height_agl", 0), f.getvar("pressure", 0)
    psfc = f.getvar("PSFC", 0) / 100.0
    for j, i in [(0, 0), (4, 6), (8, 11), (2, 9)]:
        expected = mpcalc.critical_angle(
            np.concatenate(([psfc[j, i]], p[:, j, i])) * units.hPa,
            np.concatenate(([u10[j, i]], u[:, j, i])) * units("m/s"),
            np.concatenate(([v10[j, i]], v[:, j, i])) * units("m/s"),
            np.concatenate(([0.0], z[:, j, i])) * units.m,
            storm[0] * units("m/s"), storm[1] * units("m/s"),
        ).m_as("degree")
        # MetPy takes the 500 m wind by interpolation in log pressure, tavrel linearly in
        # height: the two winds differ by a few cm/s, the angles by about 0.05°.
        assert angle[j, i] == pytest.approx(float(expected), abs=0.2), (j, i)


# --- critical angle ----------------------------------------------------------------------------

SURFACE_WIND = (2.0, 3.0)


def sheared(z):
    """(10, 0) m/s of shear from the ground to 500 m, linear in height up to 1 km."""
    h = np.minimum(z, 1000.0) / 500.0
    return SURFACE_WIND[0] + 10.0 * h, SURFACE_WIND[1] + 0.0 * h


# (storm motion relative to the surface wind, expected angle)
ANGLES = [((5.0, 0.0), 0.0), ((5.0, 5.0), 45.0), ((0.0, 5.0), 90.0), ((0.0, -3.0), 90.0),
          ((-4.0, 4.0), 135.0), ((-5.0, 0.0), 180.0), ((0.0, 0.0), 0.0)]


@pytest.mark.parametrize("alpha", [0.0, 25.0])
def test_critical_angle_between_inflow_and_shear(tmp_path, alpha):
    f = storm_file(tmp_path / "angle.nc", sheared, SURFACE_WIND, alpha_deg=alpha)
    for (du, dv), expected in ANGLES:
        storm = (SURFACE_WIND[0] + du, SURFACE_WIND[1] + dv)  # earth-relative, not turned
        angle = f.getvar("crit_angle", 0, storm_motion=storm)
        np.testing.assert_allclose(angle, expected, atol=1e-6, err_msg=str(storm))
    uniform = storm_file(tmp_path / "uniform.nc", lambda z: (np.full_like(z, 2.0), 0 * z + 3.0),
                         SURFACE_WIND, alpha_deg=alpha)
    assert (uniform.getvar("critical_angle", 0, storm_motion=(9.0, 9.0)) == 0).all()


def test_critical_angle_per_column_storm_motion_and_the_bunkers_default(sample):
    f = tavrel.TavrelFile(sample)
    own = f.getvar("critical_angle", 0)
    rm = f.getvar("bunkers_rm", 0)
    np.testing.assert_array_equal(f.getvar("critical_angle", 0, storm_motion=rm), own)
    assert np.ptp(own) > 0  # each column its own right mover
    fields = np.stack([np.full(own.shape, 9.0), np.full(own.shape, 4.0)])
    fields[:, 3, 5] = rm[:, 3, 5]
    mixed = f.getvar("critical_angle", 0, storm_motion=fields)
    np.testing.assert_array_equal(
        np.delete(mixed.ravel(), 3 * own.shape[1] + 5),
        np.delete(f.getvar("critical_angle", 0, storm_motion=(9.0, 4.0)).ravel(),
                  3 * own.shape[1] + 5))
    assert mixed[3, 5] == own[3, 5]


# --- bad input, and the pool ------------------------------------------------------------------

def test_bad_options_give_clear_errors(sample):
    f = tavrel.TavrelFile(sample)
    with pytest.raises(ValueError):
        f.getvar("critical_angle", 0, storm_motion=np.zeros((2, 3, 3)))
    with pytest.raises(RuntimeError, match="^invalid parameter: depth_m"):
        f.getvar("ehi", 0, depth_m=math.nan)
    assert np.isfinite(f.getvar("ehi", 0, depth_m=math.inf)).all()


def test_nan_columns_give_values_not_faults(tmp_path):
    path = write_wrf_file(tmp_path / "nan.nc", nx=8, ny=6, nz=12, nt=1)
    with netCDF4.Dataset(path, "a") as ds:
        for name in ("T", "QVAPOR", "PH", "T2", "U10"):  # not staggered in x or y
            values = ds[name][0]
            values[..., 2, 3] = np.nan
            ds[name][0] = values
    f = tavrel.TavrelFile(str(path))
    for name in ("ebwd", "bri", "stp", "stp_effective", "scp", "ehi", "ship", "critical_angle"):
        values = f.getvar(name, 0)
        assert values.shape == (6, 8), name
        assert np.isfinite(np.delete(values.ravel(), 2 * 8 + 3)).all(), name


ALL_ENTRIES = ("avo", "pvo", "uhel", "ebwd", "bri", "stp", "stp_fixed", "stp_effective", "scp",
               "ehi", "ship", "critical_angle")


@pytest.mark.parametrize("nx, ny", [(1, 4), (4, 1), (0, 3)])
def test_grids_one_point_wide_or_empty(tmp_path, nx, ny):
    column, surface = convective_column(W_HEIGHTS)
    fields = column_fields(nx, ny, W_HEIGHTS, u=2e-3 * Z, v=1e-3 * Z, **column,
                           surface=surface | {"U10": 1.0, "V10": 2.0})
    f = tavrel.TavrelFile(write_wrf(tmp_path / "narrow.nc", fields))
    for name in ALL_ENTRIES:
        values = f.getvar(name, 0)
        assert values.size == (Z.size if values.ndim == 3 else 1) * nx * ny, name
        if nx * ny:
            # every column is the same atmosphere, so every column gives the same value
            flat = values.reshape(-1, nx * ny)
            np.testing.assert_allclose(flat, np.broadcast_to(flat[:, :1], flat.shape), rtol=1e-12,
                                       err_msg=name)


def test_same_bits_for_every_pool_size(sample, tmp_path):
    names = ("ebwd", "bri", "stp", "stp_effective", "scp", "ehi", "ship", "critical_angle")
    requests = [(name, 0, {}) for name in names]
    requests.append(("scp", 0, {"storm_motion": (9.0, 4.0)}))
    assert_same_for_thread_counts(sample, requests, str(tmp_path))
