"""The hand-over of results to NumPy: shapes, strides, flags, ownership; NumPy's absence."""

import h5py
import netCDF4
import numpy as np
import pytest

import tavrel
from tavrel import _tavrel
from tavrel.samplefile import write_wrf_file

from conftest import NT, NX, NY, NZ


@pytest.fixture(scope="module")
def odd(tmp_path_factory):
    """A WRF file with raw variables of unusual shapes added by h5py."""
    path = write_wrf_file(tmp_path_factory.mktemp("odd") / "odd.nc", nx=NX, ny=NY, nz=NZ, nt=NT)
    with h5py.File(path, "a") as h5:
        h5.create_dataset("EMPTY2D", shape=(NT, 3, 0), dtype="f4")
        h5.create_dataset("EMPTY1D", shape=(0,), dtype="f8")
        h5.create_dataset("SCALAR", data=np.float64(2.5))
        h5.create_dataset("LINE", data=np.arange(5, dtype="f4"))
        h5.create_dataset("FOURD", data=np.arange(NT * 24, dtype="f8").reshape(NT, 2, 2, 2, 3))
    return tavrel.TavrelFile(str(path))


def c_strides(shape):
    return tuple(int(8 * np.prod(shape[i + 1:])) for i in range(len(shape)))


@pytest.mark.parametrize(
    ("call", "shape"),
    [
        (lambda f: f.getvar("t2"), (NY, NX)),
        (lambda f: f.getvar("temp"), (NZ, NY, NX)),
        (lambda f: f.getvar("U"), (NZ, NY, NX + 1)),
        (lambda f: f.getvar_all_times("t2"), (NT, NY, NX)),
        (lambda f: f.getvar_all_times("temp"), (NT, NZ, NY, NX)),
    ],
)
def test_shapes_strides_and_flags(wrf, call, shape):
    array = call(wrf)
    assert type(array) is np.ndarray and array.dtype == np.float64
    assert array.shape == shape
    assert array.strides == c_strides(shape)
    flags = array.flags
    assert flags.writeable and flags.c_contiguous and flags.aligned
    assert not flags.owndata
    assert type(array.base).__name__ == "ResultBuffer"


def test_the_buffer_holder_is_private(wrf):
    holder = type(wrf.getvar("t2").base)
    assert holder is type(wrf.getvar("temp").base)
    assert not hasattr(_tavrel, holder.__name__)
    with pytest.raises(TypeError):
        holder()


def test_results_are_the_file_values(wrf, wrf_path):
    with netCDF4.Dataset(wrf_path) as ds:
        ds.set_auto_mask(False)
        expected = np.asarray(ds["TSK"][1], dtype=np.float64)
    np.testing.assert_array_equal(wrf.getvar("TSK", 1), expected)


def test_changing_a_result_changes_nothing_in_the_cache(wrf):
    for name in ("t2", "temp", "pressure"):
        first = wrf.getvar(name)
        saved = first.copy()
        first[...] = -1.0
        again = wrf.getvar(name)
        assert not np.shares_memory(first, again)
        np.testing.assert_array_equal(again, saved)


@pytest.mark.parametrize(
    ("name", "shape", "strides"),
    [
        ("EMPTY2D", (3, 0), (0, 0)),
        ("EMPTY1D", (0,), (0,)),
        ("SCALAR", (1,), (8,)),
        ("LINE", (5,), (8,)),
        ("FOURD", (2, 2, 2, 3), c_strides((2, 2, 2, 3))),
    ],
)
def test_raw_shapes(odd, name, shape, strides):
    array = odd.getvar(name)
    assert (array.shape, array.strides) == (shape, strides)
    # an empty result still lends its own memory
    assert not array.flags.owndata and array.base is not None


def test_fields_that_do_not_fit_the_grid_are_refused_before_the_hand_over(tmp_path):
    path = tmp_path / "misfit.h5"
    with h5py.File(path, "w") as h5:
        h5["T"] = np.zeros((1, 1, 2, 3), "f4")  # a grid of 2 x 3 columns
        h5["T2"] = np.zeros((1, 2, 4), "f4")  # 8 values
        h5["HGT"] = np.zeros((1, 2, 2), "f4")  # 4 values
    f = tavrel.TavrelFile(str(path))
    for name, text in (
        ("t2", "dimension mismatch: T2 has 8 values, the grid needs 6"),
        ("terrain", "dimension mismatch: HGT has 4 values, the grid needs 6"),
    ):
        with pytest.raises(RuntimeError) as raised:
            f.getvar(name)
        assert type(raised.value) is RuntimeError and raised.value.args == (text,)


def test_five_axes_are_handed_over_flat(odd):
    stacked = odd.getvar_all_times("FOURD")
    np.testing.assert_array_equal(stacked, np.arange(NT * 24, dtype="f8"))


def test_without_numpy_only_the_hand_over_fails(run_python, wrf_path):
    done = run_python(
        f"""
        import sys

        class Blocker:
            def find_spec(self, name, path=None, target=None):
                if name == "numpy" or name.startswith("numpy."):
                    raise ImportError("numpy is blocked")

        sys.meta_path.insert(0, Blocker())
        import tavrel
        f = tavrel.TavrelFile({wrf_path!r})
        assert f.nx == {NX} and len(f.times()) == {NT} and len(tavrel.list_variables()) == 85
        try:
            try:
                f.getvar("t2")
            except Exception:
                raise AssertionError("an internal fault is no Exception")
        except BaseException as fault:
            cls = type(fault)
            assert cls.__name__ == "InternalFault" and cls.__mro__[1:] == (BaseException, object)
            assert not hasattr(tavrel._tavrel, "InternalFault")
            print(fault.args[0])
        try:
            tavrel.getvar_all_times(f, "t2")
        except BaseException as again:
            assert type(again) is cls
        assert f.nz == {NZ}
        """
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("Failed to access NumPy array API capsule")
    assert "numpy is blocked" in done.stdout
    assert "internal fault in TavrelFile.getvar()" in done.stderr
    assert "internal fault in getvar_all_times()" in done.stderr


def test_two_threads_making_the_first_hand_over_at_once(run_python, wrf_path):
    done = run_python(
        f"""
        import threading
        import tavrel

        f = tavrel.TavrelFile({wrf_path!r})
        start = threading.Barrier(2)
        shapes = []

        def first_call():
            start.wait()
            shapes.append(f.getvar("temp").shape)

        threads = [threading.Thread(target=first_call) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        assert not any(t.is_alive() for t in threads), "deadlock"
        print(shapes)
        """,
        timeout=60,
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == str([(NZ, NY, NX)] * 2)
