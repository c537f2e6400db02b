"""What the moisture, fire-weather, lapse-rate, sea-level pressure, cloud and reflectivity
entries share: their answers on unusual grids and values, their input checks, and their
independence of the pool size."""

import numpy as np
import pytest

import tavrel
from tavrel.samplefile import write_wrf_file
from thread_counts import assert_same_for_thread_counts
from wrf_columns import write_columns

ENTRIES_3D = ["theta_e", "twb", "theta_w", "dbz"]
ENTRIES_2D = ["pw", "fosberg", "haines", "hdw", "lapse_rate", "lapse_rate_0_3km",
              "lapse_rate_700_500", "freezing_level", "wet_bulb_0", "slp", "ctt", "maxdbz"]
OPTION_VARIANTS = [
    ("lapse_rate", {"use_virtual": True, "bottom_m": 500.0, "top_m": 6000.0}),
    ("lapse_rate", {"bottom_p": 850.0, "top_p": 300.0}),
    ("lapse_rate", {"use_virtual": True, "lake_interp": 30.0}),
    ("dbz", {"use_varint": True, "use_liqskin": True}),
    ("maxdbz", {"use_varint": True}),
]


def test_one_level(tmp_path):
    path = write_columns(tmp_path / "one.nc", p_pa=[[100000.0, 90000.0]], temp_k=[[290.0, 270.0]],
                         z_msl=[[20.0, 30.0]], qv=0.01, t2=[[293.0, 272.0]],
                         extra={"QCLOUD": np.full((1, 1, 2), 1e-4), "QRAIN": np.zeros((1, 1, 2))})
    f = tavrel.TavrelFile(str(path))
    assert f.nz == 1
    tc = f.getvar("tc", 0)[0, 0]
    expected = {
        "pw": [0.0, 0.0], "haines": [2.0, 2.0], "freezing_level": [0.0, 0.0],
        "wet_bulb_0": [0.0, 0.0], "lapse_rate_700_500": [0.0, 0.0],
        "lapse_rate": (np.array([19.85, -1.15]) - tc) / 3.0,  # T2 to the only level
        "ctt": tc, "maxdbz": [-30.0, -30.0],
    }
    for name, values in expected.items():
        np.testing.assert_allclose(f.getvar(name, 0)[0], values, rtol=1e-12, err_msg=name)
    np.testing.assert_array_equal(f.getvar("cloudfrac", 0)[:, 0], [[100, 100], [0, 0], [0, 0]])
    for name in ENTRIES_3D:
        assert f.getvar(name, 0).shape == (1, 1, 2)
    with pytest.raises(RuntimeError, match="^computation error: sea-level pressure needs at "
                                           "least 2 model levels, the file has 1$"):
        f.getvar("slp", 0)


@pytest.mark.parametrize("name, options", [("pw", {}), ("slp", {}), ("haines", {}),
                                           ("wet_bulb_0", {}), ("dbz", {}), ("maxdbz", {}),
                                           ("lapse_rate", {"use_virtual": True})])
def test_short_vapour_field_is_a_dimension_error(tmp_path, name, options):
    path = write_columns(tmp_path / "short.nc", p_pa=[[100000.0, 90000.0], [80000.0, 70000.0]],
                         temp_k=280.0, z_msl=[[10.0, 10.0], [900.0, 900.0]],
                         extra={"QVAPOR": np.full((1, 1, 2), 1e-3)})
    with pytest.raises(RuntimeError) as err:
        tavrel.TavrelFile(str(path)).getvar(name, 0, **options)
    assert str(err.value) == "dimension mismatch: QVAPOR has 2 values, the grid needs 4"


def test_non_physical_columns_give_values_not_faults(tmp_path):
    # An all-NaN column, one of zero and negative pressures, and an ordinary one.
    p = np.array([[np.nan, 0.0, 100000.0], [np.nan, -500.0, 85000.0], [np.nan, -900.0, 60000.0]])
    t = np.array([[np.nan, 280.0, 295.0], [np.nan, 270.0, 285.0], [np.nan, 260.0, 265.0]])
    path = write_columns(tmp_path / "odd.nc", p_pa=p, temp_k=t, z_msl=[[10.0] * 3, [1500.0] * 3,
                                                                        [4000.0] * 3],
                         qv=[[np.nan, 0.01, 0.01], [0.0, -0.01, 0.006], [np.nan, 0.0, 0.002]],
                         t2=[[np.nan, 280.0, 296.0]], psfc=[[np.nan, -1.0, 100500.0]],
                         extra={"QRAIN": np.full((3, 1, 3), np.nan)})
    f = tavrel.TavrelFile(str(path))
    for name in ENTRIES_2D:
        assert f.getvar(name, 0).shape == (1, 3), name
        assert np.isfinite(f.getvar(name, 0)[0, 2]) or name == "ctt", name
    for name in ENTRIES_3D:
        assert f.getvar(name, 0).shape == (3, 1, 3), name
    for name, options in OPTION_VARIANTS:
        f.getvar(name, 0, **options)


def test_results_do_not_depend_on_the_thread_count(tmp_path):
    path = write_wrf_file(tmp_path / "threads.nc", nx=40, ny=30, nz=20, nt=1, seed=5)
    requests = [(name, 0, {}) for name in ENTRIES_3D + ENTRIES_2D + ["cloudfrac"]]
    requests += [(name, 0, options) for name, options in OPTION_VARIANTS]
    assert_same_for_thread_counts(path, requests, tmp_path)


def test_no_levels(tmp_path):
    import netCDF4

    path = tmp_path / "flat.nc"
    with netCDF4.Dataset(path, "w") as ds:
        for name, size in [("Time", 1), ("z", 0), ("zs", 1), ("y", 1), ("x", 2)]:
            ds.createDimension(name, size)
        for name in ["T", "P", "PB", "QVAPOR", "QCLOUD"]:
            ds.createVariable(name, "f8", ("Time", "z", "y", "x"))
        for name in ["PH", "PHB"]:
            ds.createVariable(name, "f8", ("Time", "zs", "y", "x"))[:] = 0.0
        for name, value in [("HGT", 0.0), ("T2", 290.0), ("Q2", 0.01), ("PSFC", 1e5),
                            ("U10", 1.0), ("V10", 1.0)]:
            ds.createVariable(name, "f8", ("Time", "y", "x"))[:] = value
    f = tavrel.TavrelFile(str(path))
    assert f.nz == 0
    expected = {"pw": 0.0, "haines": 2.0, "lapse_rate": np.nan, "lapse_rate_700_500": 0.0,
                "freezing_level": 0.0, "wet_bulb_0": 0.0, "ctt": np.nan, "maxdbz": -np.inf}
    for name, value in expected.items():
        np.testing.assert_array_equal(f.getvar(name, 0), np.full((1, 2), value), err_msg=name)
    np.testing.assert_array_equal(f.getvar("cloudfrac", 0), np.zeros((3, 1, 2)))
    for name in ENTRIES_3D:
        assert f.getvar(name, 0).shape == (0, 1, 2)
    with pytest.raises(RuntimeError, match="needs at least 2 model levels, the file has 0$"):
        f.getvar("slp", 0)
