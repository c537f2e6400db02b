"""Cloud-top temperature and cloud fraction on written columns, with the condensate fields
present, absent or malformed."""

import math

import numpy as np
import pytest

import tavrel
from wrf_columns import write_columns

P_HPA = np.array([1150.0, 1000.0, 800.0, 600.0, 450.0, 300.0])
T_C = np.array([28.0, 20.0, 8.0, -6.0, -20.0, -40.0])
NOTHING = np.zeros(6)


def at(level, value):
    out = np.zeros(6)
    out[level] = value
    return out


CASES = [  # (name, QCLOUD, QICE, cloud-top level or None, (low, mid, high) cover)
    ("clear", NOTHING, NOTHING, None, (0, 0, 0)),
    ("lowest level only", at(0, 1e-4), NOTHING, 0, (0, 0, 0)),  # 1150 hPa: in no layer
    ("several levels", at(1, 1e-4) + at(3, 2e-5), at(5, 3e-6), 5, (100, 100, 100)),
    ("exactly the threshold", at(3, 1e-6), NOTHING, None, (0, 0, 0)),
    ("just above it", at(3, 1.0000001e-6), NOTHING, 3, (0, 100, 0)),
    ("negative water, some ice", at(4, -5e-6), at(4, 2e-6), 4, (0, 100, 100)),
    ("NaN water, some ice", at(2, np.nan), at(2, 2e-6), 2, (100, 100, 0)),
    ("800 hPa belongs to low and mid", at(2, 1e-5), NOTHING, 2, (100, 100, 0)),
    ("300 hPa is high only", NOTHING, at(5, 1e-5), 5, (0, 0, 100)),
]


def cloud_file(path, qcloud=True, qice=True):
    n = len(CASES)
    extra = {}
    if qcloud:
        extra["QCLOUD"] = np.stack([c[1] for c in CASES], axis=1)[:, None, :]
    if qice:
        extra["QICE"] = np.stack([c[2] for c in CASES], axis=1)[:, None, :]
    path = write_columns(path, p_pa=np.tile(P_HPA[:, None] * 100.0, n),
                         temp_k=np.tile(T_C[:, None] + 273.15, n),
                         z_msl=np.tile(np.arange(6.0)[:, None] * 1000.0 + 10.0, n), qv=0.001,
                         extra=extra)
    return tavrel.TavrelFile(str(path))


def test_cloud_top_temperature_and_cover(tmp_path):
    f = cloud_file(tmp_path / "clouds.nc")
    tc = f.getvar("tc", 0)[:, 0, :]
    ctt = f.getvar("cloud_top_temperature", 0)[0]
    cover = f.getvar("cloud_fraction", 0)
    assert cover.shape == (3, 1, len(CASES))  # low, mid, high
    for c, (name, _, _, top, layers) in enumerate(CASES):
        if top is None:
            assert math.isnan(ctt[c]), name  # no cloud, no cloud top
        else:
            assert ctt[c] == tc[top, c], name
        assert tuple(cover[:, 0, c]) == layers, name


def test_missing_condensate_counts_as_zero(tmp_path):
    bare = cloud_file(tmp_path / "bare.nc", qcloud=False, qice=False)
    assert np.isnan(bare.getvar("ctt", 0)).all()
    np.testing.assert_array_equal(bare.getvar("cloudfrac", 0), 0.0)
    ice_only = cloud_file(tmp_path / "ice.nc", qcloud=False)
    top = ice_only.getvar("ctt", 0)[0]
    assert math.isnan(top[1]) and top[2] == ice_only.getvar("tc", 0)[5, 0, 2]


@pytest.mark.parametrize("name", ["ctt", "cloudfrac"])
@pytest.mark.parametrize("variable", ["QCLOUD", "QICE"])
def test_short_condensate_field_is_a_dimension_error(tmp_path, name, variable):
    path = write_columns(tmp_path / "short.nc", p_pa=[[100000.0, 90000.0], [80000.0, 70000.0]],
                         temp_k=280.0, z_msl=[[10.0, 10.0], [900.0, 900.0]],
                         extra={variable: np.full((2, 1, 1), 1e-3)})
    with pytest.raises(RuntimeError) as err:
        tavrel.TavrelFile(str(path)).getvar(name, 0)
    assert str(err.value) == f"dimension mismatch: {variable} has 2 values, the grid needs 4"
