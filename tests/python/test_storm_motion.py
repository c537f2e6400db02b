"""The storm_motion option in all its forms, and the texts of its errors."""

import numpy as np
import pytest

from conftest import NX, NY

GENERAL = (
    f"storm_motion must be a scalar (u, v), a pair of 2D arrays with shape ({NY}, {NX}), "
    f"or a stacked array with shape (2, {NY}, {NX})"
)


def grid(value=0.0, ny=NY, nx=NX):
    return np.full((ny, nx), value)


def nested(value=0.0, ny=NY, nx=NX):
    return [[value] * nx for _ in range(ny)]


class Seq:
    """A sequence that is neither list, tuple nor array."""

    def __init__(self, items):
        self.items = list(items)

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


ACCEPTED = {
    "none": None,
    "pair": (10, 5),
    "pair of numpy scalars": (np.float32(10.0), np.int64(5)),
    "stacked array": np.zeros((2, NY, NX)),
    "tuple of arrays": (grid(), grid()),
    "list of arrays": [grid(), grid()],
    "nested lists": (nested(), nested()),
    "integers in rows": ([[1] * NX] * NY, [[2] * NX] * NY),
    "float32 and strided arrays": (
        np.zeros((NX, NY), np.float32).T,
        np.zeros((NY, 2 * NX))[:, ::2],
    ),
    "big-endian stacked array": np.zeros((2, NY, NX), ">f8"),
    "integer stacked array": np.ones((2, NY, NX), np.int16),
    "other sequences": Seq([Seq([Seq([0.0] * NX)] * NY), np.zeros((NY, NX), np.float32)]),
}


@pytest.mark.parametrize("value", ACCEPTED.values(), ids=ACCEPTED.keys())
def test_accepted_forms(wrf, value):
    # t2 ignores the storm motion: the option is only parsed.
    assert wrf.getvar("t2", storm_motion=value).shape == (NY, NX)


REJECTED = {
    "list pair": ([10, 5], GENERAL),
    "text": ("10,5", GENERAL),
    "three numbers": ((10.0, 5.0, 0.0), GENERAL),
    "pair of texts": (("a", "b"), GENERAL),
    "scalar": (5.0, GENERAL),
    "mapping": ({0: grid(), 1: grid()}, GENERAL),
    "iterator": (iter([grid(), grid()]), GENERAL),
    "three fields": (np.zeros((3, NY, NX)), GENERAL),
    "one field": (np.zeros((1, NY, NX)), GENERAL),
    "2-D array": (np.zeros((NY, NX)), GENERAL),
    "text rows": ((["ab"] * NY, ["ab"] * NY), GENERAL),
    "non-number in v": ((nested(), nested()[:-1] + [[0.0] * (NX - 1) + ["x"]]), GENERAL),
    "too many rows": (
        np.zeros((2, NY + 1, NX)),
        f"storm_motion[0] has shape ({NY + 1}, ...), expected ({NY}, {NX})",
    ),
    "short row in v": (
        (grid(), nested()[:2] + [[0.0] * (NX - 1)] + nested()[3:]),
        f"storm_motion[1] row 2 has length {NX - 1}, expected {NX}",
    ),
    "both wrong: u reported": (
        (grid(ny=NY - 1), grid(nx=NX + 1)),
        f"storm_motion[0] has shape ({NY - 1}, ...), expected ({NY}, {NX})",
    ),
    "wrong width": (
        np.zeros((2, NY, NX + 2)),
        f"storm_motion[0] row 0 has length {NX + 2}, expected {NX}",
    ),
}


@pytest.mark.parametrize(("value", "text"), REJECTED.values(), ids=REJECTED.keys())
def test_rejected_forms(wrf, value, text):
    with pytest.raises(ValueError) as raised:
        wrf.getvar("t2", storm_motion=value)
    assert type(raised.value) is ValueError
    assert raised.value.args == (text,)


def test_malformed_storm_motion_comes_before_every_core_check(wrf):
    for call in (
        lambda: wrf.getvar("no_such_variable", 99, storm_motion="x"),
        lambda: wrf.getvar_all_times("t2", units="furlongs", storm_motion=[1, 2]),
    ):
        with pytest.raises(ValueError):
            call()


def helicity(wrf, **options):
    return wrf.getvar("srh", **options)


def test_field_forms_agree_and_are_laid_out_row_major(wrf):
    rng = np.random.default_rng(1)
    u = rng.uniform(-10, 10, (NY, NX))
    v = rng.uniform(-10, 10, (NY, NX))
    stacked = helicity(wrf, storm_motion=np.stack([u, v]))
    np.testing.assert_array_equal(helicity(wrf, storm_motion=(u, v)), stacked)
    np.testing.assert_array_equal(helicity(wrf, storm_motion=[u.tolist(), v.tolist()]), stacked)
    transposed = np.stack([u.T, v.T]).transpose(0, 2, 1)
    np.testing.assert_array_equal(helicity(wrf, storm_motion=transposed), stacked)
    # Column (j, i) of the fields moves like a scalar storm motion of (u[j, i], v[j, i]).
    for j, i in ((0, 0), (1, 4), (NY - 1, NX - 1)):
        column = helicity(wrf, storm_motion=(u[j, i], v[j, i]))[j, i]
        assert stacked[j, i] == column
