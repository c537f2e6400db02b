"""The native module and its class TavrelFile: initialisation, properties, texts, errors."""

import gc
import importlib
import pathlib
import sys
import weakref

import netCDF4
import pytest

import tavrel
from tavrel import _tavrel
from tavrel.samplefile import write_wrf_file

from conftest import NT, NX, NY, NZ

NAMES = ["TavrelFile", "getvar", "getvar_all_times", "list_variables"]


def test_package_and_module_export_the_four_names_in_order():
    assert _tavrel.__all__ == NAMES
    added = [name for name in vars(_tavrel) if not name.startswith("__")]
    assert added == NAMES
    for name in NAMES:
        assert getattr(tavrel, name) is getattr(_tavrel, name)
    assert _tavrel.__name__ == "tavrel._tavrel"
    assert "tavrel._tavrel" in _tavrel.__doc__
    assert _tavrel.getvar.__module__ == "tavrel._tavrel"
    assert _tavrel.getvar.__self__ is _tavrel


def test_repeated_import_gives_the_same_module_and_class():
    saved = sys.modules.pop("tavrel._tavrel")
    try:
        again = importlib.import_module("tavrel._tavrel")
        assert again is saved
        assert again.TavrelFile is saved.TavrelFile
        assert again.__all__ == NAMES
    finally:
        sys.modules["tavrel._tavrel"] = saved


def test_import_needs_no_numpy_and_raises_no_warning(run_python):
    done = run_python(
        """
        import sys
        import tavrel
        assert "numpy" not in sys.modules, "numpy imported"
        """
    )
    assert done.returncode == 0, done.stderr


def test_second_interpreter_gets_import_error(run_python):
    pytest.importorskip("_testcapi")
    done = run_python(
        """
        import _testcapi
        import tavrel._tavrel
        _testcapi.run_in_subinterp(
            "try:\\n"
            "    import tavrel._tavrel\\n"
            "    print('imported')\\n"
            "except ImportError as error:\\n"
            "    print('ImportError:', error)\\n"
        )
        """
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("ImportError: tavrel._tavrel does not support subinterpreters")


def test_properties(wrf, wrf_path):
    assert (wrf.nx, wrf.ny, wrf.nz, wrf.nt) == (NX, NY, NZ, NT)
    assert all(type(v) is int for v in (wrf.nx, wrf.ny, wrf.nz, wrf.nt))
    assert (wrf.dx, wrf.dy) == (3000.0, 3000.0)
    assert type(wrf.dx) is float and type(wrf.dy) is float
    assert wrf.path == wrf_path and type(wrf.path) is str
    assert wrf.times() == ["2024-05-20_18:00:00", "2024-05-20_19:00:00"]


def test_spacing_defaults_to_1000_m_without_attributes(tmp_path):
    path = write_wrf_file(tmp_path / "nodx.nc", nx=3, ny=2, nz=2, nt=1)
    with netCDF4.Dataset(path, "a") as ds:
        ds.delncattr("DX")
        ds.DY = "not a number"
    handle = tavrel.TavrelFile(str(path))
    assert (handle.dx, handle.dy) == (1000.0, 1000.0)


def test_file_without_time_steps_opens_but_serves_nothing(tmp_path):
    handle = tavrel.TavrelFile(str(write_wrf_file(tmp_path / "empty.nc", nx=3, ny=2, nz=2, nt=0)))
    assert handle.nt == 0
    with pytest.raises(RuntimeError) as error:
        handle.getvar("t2")
    assert str(error.value) == "invalid parameter: timeidx 0 out of range (file has 0 times)"
    with pytest.raises(RuntimeError):
        handle.getvar_all_times("t2")


def test_repr_shows_the_path_unescaped(tmp_path):
    path = write_wrf_file(tmp_path / "plain.nc", nx=3, ny=2, nz=2, nt=1)
    path = path.rename(tmp_path / "it's a \\ path.nc")
    handle = tavrel.TavrelFile(path=str(path))
    assert repr(handle) == f"TavrelFile('{path}', nx=3, ny=2, nz=2, nt=1)"
    assert handle.path == str(path)


def test_class_texts():
    cls = tavrel.TavrelFile
    assert cls.__doc__ == (
        "A WRF output file handle.\n\nOpens a NetCDF WRF output file and provides access to grid "
        "metadata\nand derived diagnostic variables."
    )
    assert cls.__text_signature__ == "(path)"
    assert cls.__name__ == cls.__qualname__ == "TavrelFile"
    assert repr(cls) == "<class 'TavrelFile'>"
    properties = ("nx", "ny", "nz", "nt", "dx", "dy", "path")
    docs = {name: getattr(cls, name).__doc__ for name in properties}
    assert docs == {
        "nx": "Number of grid points in the x (west-east) direction.",
        "ny": "Number of grid points in the y (south-north) direction.",
        "nz": "Number of vertical levels.",
        "nt": "Number of time steps.",
        "dx": "Grid spacing in x (meters).",
        "dy": "Grid spacing in y (meters).",
        "path": "File path.",
    }
    assert cls.times.__doc__ == "Time strings from the file."
    assert cls.times.__text_signature__ == "($self)"
    members = [n for n in vars(cls) if not n.startswith("__")]
    assert members == ["times", "getvar", "getvar_all_times", *properties]


def test_class_is_closed(wrf):
    with pytest.raises(TypeError):

        class Derived(tavrel.TavrelFile):
            pass

    with pytest.raises(AttributeError):
        wrf.nx = 3
    with pytest.raises(AttributeError):
        wrf.extra = 1
    assert not hasattr(wrf, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(wrf)
    assert not gc.is_tracked(wrf)


@pytest.mark.parametrize(
    ("args", "kwargs", "error", "text"),
    [
        ((), {}, TypeError, "TavrelFile.__new__() missing 1 required positional argument: 'path'"),
        (("a", "b"), {}, TypeError,
         "TavrelFile.__new__() takes 1 positional arguments but 2 were given"),
        (("a",), {"path": "a"}, TypeError,
         "TavrelFile.__new__() got multiple values for argument 'path'"),
        ((), {"file": "a"}, TypeError,
         "TavrelFile.__new__() got an unexpected keyword argument 'file'"),
        ((pathlib.Path("x.nc"),), {}, TypeError,
         "argument 'path': 'PosixPath' object cannot be converted to 'str'"),
        ((b"x.nc",), {}, TypeError, "argument 'path': 'bytes' object cannot be converted to 'str'"),
    ],
)
def test_constructor_argument_errors(args, kwargs, error, text):
    with pytest.raises(error) as raised:
        tavrel.TavrelFile(*args, **kwargs)
    assert type(raised.value) is error
    assert raised.value.args == (text,)


def test_constructor_open_failures(tmp_path):
    with pytest.raises(OSError) as missing:
        tavrel.TavrelFile(str(tmp_path / "missing.nc"))
    assert type(missing.value) is OSError
    assert missing.value.args[0].startswith("NetCDF error: ")

    not_wrf = tmp_path / "plain.nc"
    with netCDF4.Dataset(not_wrf, "w") as ds:
        ds.createDimension("x", 2)
        ds.createVariable("X", "f4", ("x",))
    with pytest.raises(OSError) as no_t:
        tavrel.TavrelFile(str(not_wrf))
    assert type(no_t.value) is OSError
    assert no_t.value.args[0].startswith("variable not found in WRF file: ")

    with pytest.raises(UnicodeEncodeError):
        tavrel.TavrelFile("\udc80.nc")


def test_times_takes_no_arguments_and_reports_core_errors(wrf, tmp_path):
    with pytest.raises(TypeError):
        wrf.times(0)
    path = write_wrf_file(tmp_path / "t.nc", nx=3, ny=2, nz=2, nt=1, omit=["Times"])
    handle = tavrel.TavrelFile(str(path))
    with pytest.raises(RuntimeError) as error:
        handle.times()
    assert error.value.args[0].startswith("variable not found in WRF file: ")


def test_handle_outlives_the_failure_of_a_call(wrf):
    with pytest.raises(RuntimeError):
        wrf.getvar("no_such_variable")
    assert wrf.getvar("t2").shape == (NY, NX)
