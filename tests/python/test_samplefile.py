"""The sample WRF file generator writes what netCDF4 reads back as a WRF history file."""

import netCDF4
import numpy as np
import pytest

from tavrel.samplefile import VARIABLES, write_wrf_file

NX, NY, NZ, NT = 12, 10, 8, 3


@pytest.fixture(scope="module")
def sample(tmp_path_factory):
    path = write_wrf_file(tmp_path_factory.mktemp("sample") / "wrfout.nc", NX, NY, NZ, NT, seed=3)
    with netCDF4.Dataset(path) as ds:
        ds.set_auto_mask(False)
        yield ds


def field(ds, name, t=0):
    return np.asarray(ds[name][t], dtype=np.float64)


def test_dimensions_shapes_and_storage(sample):
    dims = {name: (len(d), d.isunlimited()) for name, d in sample.dimensions.items()}
    assert dims == {
        "Time": (NT, True),
        "DateStrLen": (19, False),
        "west_east": (NX, False),
        "south_north": (NY, False),
        "bottom_top": (NZ, False),
        "bottom_top_stag": (NZ + 1, False),
        "west_east_stag": (NX + 1, False),
        "south_north_stag": (NY + 1, False),
        "soil_layers_stag": (4, False),
    }
    expected_shapes = {
        "T": (NT, NZ, NY, NX),
        "U": (NT, NZ, NY, NX + 1),
        "V": (NT, NZ, NY + 1, NX),
        "W": (NT, NZ + 1, NY, NX),
        "PH": (NT, NZ + 1, NY, NX),
        "HGT": (NT, NY, NX),
    }
    for name, shape in expected_shapes.items():
        assert sample[name].shape == shape, name
    for name in VARIABLES:
        var = sample[name]
        assert var.dtype == np.float32, name
        assert var.chunking() == [1, *var.shape[1:]], name
        filters = var.filters()
        assert filters["zlib"] and filters["shuffle"] and filters["complevel"] == 4, name
    assert sample["Times"].dtype == np.dtype("S1")
    assert sample["Times"].dimensions == ("Time", "DateStrLen")
    assert [str(s) for s in netCDF4.chartostring(sample["Times"][:])] == [
        "2024-05-20_18:00:00",
        "2024-05-20_19:00:00",
        "2024-05-20_20:00:00",
    ]
    assert sample.getncattr("DX").dtype == np.float32 and float(sample.DX) == 3000.0
    assert sample.getncattr("DY").dtype == np.float32 and float(sample.DY) == 3000.0
    assert int(sample.MAP_PROJ) == 1 and "WRF" in sample.TITLE


def test_uncompressed_file_and_omitted_variables(tmp_path):
    path = write_wrf_file(tmp_path / "plain.nc", 6, 5, 4, 2, complevel=0, omit=("QICE", "Times"))
    with netCDF4.Dataset(path) as ds:
        assert "QICE" not in ds.variables and "Times" not in ds.variables
        assert ds["T"].chunking() == [1, 4, 5, 6]
        assert not ds["T"].filters()["zlib"] and not ds["T"].filters()["shuffle"]
        assert ds["T"].shape == (2, 4, 5, 6)


def test_same_seed_same_values_other_seed_other_values(tmp_path, sample):
    again = write_wrf_file(tmp_path / "again.nc", NX, NY, NZ, NT, seed=3)
    other = write_wrf_file(tmp_path / "other.nc", NX, NY, NZ, NT, seed=4)
    with netCDF4.Dataset(again) as a, netCDF4.Dataset(other) as b:
        for name in ("T", "U", "QVAPOR"):
            assert np.array_equal(a[name][:], sample[name][:]), name
            assert not np.array_equal(b[name][:], sample[name][:]), name


@pytest.mark.parametrize("t", range(NT))
def test_hydrostatic_column_structure(sample, t):
    p = field(sample, "P", t) + field(sample, "PB", t)
    geopotential = field(sample, "PH", t) + field(sample, "PHB", t)
    assert np.all(np.diff(p, axis=0) < 0.0), "pressure must fall with height"
    assert np.all(np.diff(geopotential, axis=0) > 0.0), "geopotential must rise with height"
    assert np.all(field(sample, "PSFC", t) > p[0])
    assert np.allclose(geopotential[0], 9.81 * field(sample, "HGT", t), rtol=1e-6, atol=1e-3)
    # Each layer's thickness is hypsometric in its virtual temperature; the pressures of the
    # layer interfaces follow from the surface pressure, mass levels lying halfway between.
    theta = field(sample, "T", t) + 300.0
    temp = theta * (p / 100000.0) ** 0.2857142857
    tv = temp * (1.0 + 0.608 * field(sample, "QVAPOR", t))
    p_w = [field(sample, "PSFC", t)]
    for k in range(NZ):
        p_w.append(2.0 * p[k] - p_w[k])
    p_w = np.array(p_w)
    assert np.allclose(p_w[-1], 5000.0, atol=1.0)
    thickness = np.diff(geopotential, axis=0)
    assert np.allclose(thickness, 287.04 * tv * np.log(p_w[:-1] / p_w[1:]), rtol=2e-3)
    assert 295.0 < temp[0].mean() < 308.0 and temp.min() > 200.0


def test_convective_sounding_and_clouds(sample):
    p_hpa = (field(sample, "P") + field(sample, "PB")) / 100.0
    temp_c = (field(sample, "T") + 300.0) * (p_hpa / 1000.0) ** 0.2857142857 - 273.15
    qv = field(sample, "QVAPOR")
    e = p_hpa * qv / (qv + 0.622)
    es = np.exp(temp_c * 17.67 / (temp_c + 243.5)) * 6.112
    rh = e / es * 100.0
    assert np.any(rh >= 100.0), "some cloudy air is saturated"
    assert np.median(rh[0]) < 90.0 and qv[0].min() > 0.01, "moist but unsaturated near the ground"
    assert field(sample, "QCLOUD").max() > 0.0 and np.all(field(sample, "QCLOUD") >= 0.0)
    for name in ("QRAIN", "QICE", "QSNOW", "QGRAUP"):
        assert field(sample, name).max() > 0.0, name
    assert field(sample, "W").max() > 1.0 and np.all(field(sample, "W")[0] == 0.0)
    # Conditionally unstable: steeper than moist adiabatic between 700 and 500 hPa.
    column = (slice(None), 0, 0)
    log_p = -np.log(p_hpa[column])
    t700, t500 = (np.interp(-np.log(lev), log_p, temp_c[column]) for lev in (700, 500))
    assert t700 - t500 > 20.0
    assert field(sample, "HGT").max() > 500.0 > field(sample, "HGT").min()


def test_winds_veer_with_height(sample):
    # Earth-relative winds at the centre column, on mass points.
    j, i = NY // 2, NX // 2
    u = 0.5 * (field(sample, "U")[:, j, i] + field(sample, "U")[:, j, i + 1])
    v = 0.5 * (field(sample, "V")[:, j, i] + field(sample, "V")[:, j + 1, i])
    cos, sin = field(sample, "COSALPHA")[j, i], field(sample, "SINALPHA")[j, i]
    u_e, v_e = u * cos - v * sin, v * cos + u * sin
    # Negative cross product of the low-level and mid-level winds: clockwise turning.
    assert u_e[0] * v_e[NZ // 2] - v_e[0] * u_e[NZ // 2] < 0.0
    assert np.hypot(u_e[NZ // 2], v_e[NZ // 2]) > np.hypot(u_e[0], v_e[0])


def test_water_bodies_in_land_use(sample):
    lu = field(sample, "LU_INDEX").astype(int)
    assert np.count_nonzero(lu == 21) == 5 and np.count_nonzero(lu == 17) == 9
    assert np.count_nonzero(lu == 16) == 1
    water = np.isin(lu, (16, 17, 21))
    assert field(sample, "T2")[water].mean() < field(sample, "T2")[~water].mean()
    assert np.all(field(sample, "TSK")[water] < field(sample, "T2")[water])
