"""The parcel diagnostics through Python: physics against MetPy on realistic soundings, shapes,
options, bad input, and independence from the pool's size."""

import warnings

import numpy as np
import pytest

import tavrel
from conftest import NX, NY, NZ
from soundings import SOUNDINGS, column, dewpoint, write_soundings
from thread_counts import assert_same_for_thread_counts

metpy_calc = pytest.importorskip("metpy.calc")
from metpy.units import units  # noqa: E402

NAMES = tuple(SOUNDINGS)


@pytest.fixture(scope="module")
def sounding_file(tmp_path_factory):
    return write_soundings(str(tmp_path_factory.mktemp("snd") / "soundings.nc"))


def metpy_reference(name):
    """MetPy's parcel quantities of the sounding (surface point first), and its profile."""
    _, z, p, tc, qv, (ps, ts, qs) = column(name)
    P = np.concatenate([[ps], p])
    T = np.concatenate([[ts], tc])
    Td = np.minimum(np.concatenate([[dewpoint(ps, qs)], dewpoint(p, qv)]), T)
    Z = np.concatenate([[0.0], z])
    Pq, Tq, Tdq = P * units.hPa, T * units.degC, Td * units.degC
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        out = {
            "sb": metpy_calc.surface_based_cape_cin(Pq, Tq, Tdq),
            "ml": metpy_calc.mixed_layer_cape_cin(Pq, Tq, Tdq, depth=100 * units.hPa),
            "mu": metpy_calc.most_unstable_cape_cin(Pq, Tq, Tdq, depth=300 * units.hPa),
            "lcl": metpy_calc.lcl(Pq[0], Tq[0], Tdq[0])[0],
            "el": metpy_calc.el(Pq, Tq, Tdq, metpy_calc.parcel_profile(Pq, Tq[0], Tdq[0]))[0],
        }
    return {k: (v[0].m, v[1].m) if isinstance(v, tuple) else v.m for k, v in out.items()}, P, Z


def pressure_at(height, P, Z):
    return float(np.exp(np.interp(height, Z, np.log(P))))


@pytest.mark.parametrize("index,name", list(enumerate(NAMES)))
def test_parcels_agree_with_metpy(sounding_file, index, name):
    # The two methods differ in known ways: a Wobus moist adiabat here against MetPy's
    # integrated pseudo-adiabat (the Wobus parcel is a few tenths of a kelvin warmer aloft),
    # positive area between the LCL and the LFC counted as CAPE here, a single-sample dry CIN
    # below the LCL, and mixed-layer means of dewpoint (here) against mixing ratio (MetPy). On
    # these soundings that puts CAPE within 15% (+20 J/kg), CIN within 25 J/kg or 30%, the LCL
    # within 30 m (about 3 hPa) and the EL within 15 hPa. A sign, unit or factor error fails.
    ref, P, Z = metpy_reference(name)
    f = tavrel.TavrelFile(sounding_file)
    for parcel in ("sb", "ml", "mu"):
        cape = f.getvar(f"{parcel}cape", 0)[0, index]
        cin = f.getvar(f"{parcel}cin", 0)[0, index]
        ref_cape, ref_cin = ref[parcel]
        assert abs(cape - ref_cape) <= 0.15 * ref_cape + 20.0, (parcel, cape, ref_cape)
        assert cin <= 0.0
        assert abs(cin - ref_cin) <= max(25.0, 0.3 * abs(ref_cin)), (parcel, cin, ref_cin)
    lcl = f.getvar("lcl", 0)[0, index]
    assert abs(lcl - np.interp(-np.log(ref["lcl"]), -np.log(P), Z)) <= 30.0
    el = f.getvar("el", 0)[0, index]
    if np.isnan(ref["el"]):
        assert el == 0.0
    else:
        assert abs(pressure_at(el, P, Z) - ref["el"]) <= 15.0, (el, ref["el"])


def test_the_soundings_span_the_cases(sounding_file):
    f = tavrel.TavrelFile(sounding_file)
    cape = dict(zip(NAMES, f.getvar("sbcape", 0)[0]))
    cin = dict(zip(NAMES, f.getvar("sbcin", 0)[0]))
    assert cape["supercell"] > 1500 and cape["tropical"] > 1500
    assert cin["capped"] < -80
    assert cape["winter"] == 0 and cin["winter"] == 0
    assert np.isnan(f.getvar("lfc", 0)[0, NAMES.index("winter")])


def test_shapes_units_and_parcel_type(wrf):
    assert wrf.getvar("cape2d", 0).shape == (4, NY, NX)
    assert wrf.getvar("cape_3d", 0).shape == (NZ, NY, NX)
    assert wrf.getvar("effective_inflow", 0).shape == (2, NY, NX)
    np.testing.assert_array_equal(wrf.getvar("cape3d", 0)[-1], 0.0)
    np.testing.assert_allclose(wrf.getvar("lcl", 0, units="km"), wrf.getvar("lcl", 0) / 1000.0)
    # parcel_type is lower-cased for the configurable entries and ignored by the fixed ones.
    for name in ("lcl", "lfc", "el", "cape", "cin"):
        np.testing.assert_array_equal(wrf.getvar(name, 0, parcel_type="ML"),
                                      wrf.getvar(name, 0, parcel_type="ml"))
    np.testing.assert_array_equal(wrf.getvar("cape2d", 0), wrf.getvar("cape2d", 0, parcel_type="Ml"))
    np.testing.assert_array_equal(wrf.getvar("sbcape", 0, parcel_type="mu"), wrf.getvar("sbcape", 0))
    np.testing.assert_array_equal(wrf.getvar("cape", 0, parcel_type="mu"), wrf.getvar("mucape", 0))
    # Any other text, an unknown one included, is the surface-based parcel.
    np.testing.assert_array_equal(wrf.getvar("cape", 0, parcel_type="nonesuch"),
                                  wrf.getvar("sbcape", 0))
    cape2d = wrf.getvar("cape2d", 0)
    np.testing.assert_array_equal(cape2d[0], wrf.getvar("mlcape", 0))
    np.testing.assert_array_equal(cape2d[1], wrf.getvar("mlcin", 0))


def test_custom_parcel_options(wrf):
    hpa = wrf.getvar("cape", 0, parcel_pressure=850.0, parcel_temperature=22.0,
                     parcel_dewpoint=16.0)
    si = wrf.getvar("cape", 0, parcel_pressure=85000.0, parcel_temperature=295.15,
                    parcel_dewpoint=289.15)
    np.testing.assert_allclose(si, hpa, rtol=1e-9)
    assert 0 < hpa.max() < 10000
    # Only some of the three values: the parcel_type road.
    for partial in ({"parcel_pressure": 850.0}, {"parcel_temperature": 22.0, "parcel_dewpoint": 16.0}):
        np.testing.assert_array_equal(wrf.getvar("cape", 0, **partial), wrf.getvar("sbcape", 0))
    # A parcel above every level has fewer than two levels to rise through.
    high = wrf.getvar("cin", 0, parcel_pressure=1.0, parcel_temperature=-60.0,
                      parcel_dewpoint=-70.0)
    np.testing.assert_array_equal(high, 0.0)
    # top_m caps the integration; below the LCL nothing is left but the dry CIN.
    low = wrf.getvar("sbcape", 0, top_m=50.0)
    np.testing.assert_array_equal(low, 0.0)
    assert np.all(wrf.getvar("sbcape", 0, top_m=4000.0) < wrf.getvar("sbcape", 0))


def test_nan_levels_and_empty_grids(tmp_path):
    import netCDF4

    path = write_soundings(str(tmp_path / "nan.nc"))
    with netCDF4.Dataset(path, "a") as ds:
        t = ds["T"][0]
        t[10, 0, 0] = np.nan
        t[:, 0, 1] = np.nan
        ds["T"][0] = t
    f = tavrel.TavrelFile(path)
    for name in ("sbcape", "mlcape", "mucape", "cape3d", "el", "effective_cape"):
        values = f.getvar(name, 0)
        assert not np.any(values < 0), name
    cape = f.getvar("sbcape", 0)[0]
    assert cape[0] > 1000  # one missing level leaves a usable column
    assert cape[1] == 0  # a column without temperatures is never buoyant

    empty = write_soundings(str(tmp_path / "empty.nc"), names=())
    g = tavrel.TavrelFile(empty)
    for name in ("sbcape", "cape2d", "cape3d", "el", "effective_inflow", "cape"):
        assert g.getvar(name, 0).size == 0


def test_results_do_not_depend_on_the_thread_count(wrf_path, tmp_path):
    custom = {"parcel_pressure": 850.0, "parcel_temperature": 22.0, "parcel_dewpoint": 16.0}
    requests = [
        ("cape2d", 0, {}),
        ("sbcape", 1, {"top_m": 3000.0}),
        ("mucin", 0, {}),
        ("el", 0, {"parcel_type": "mu"}),
        ("cape3d", 0, {}),
        ("cape", 0, custom),
        ("effective_inflow", 1, {}),
        ("effective_cape", 0, {}),
    ]
    assert_same_for_thread_counts(wrf_path, requests, str(tmp_path))
