"""The compute entry points: argument matching and conversion, texts, results and errors."""

import numpy as np
import pytest

import tavrel

from conftest import NT, NX, NY

OPTIONS = (
    "units=None, parcel_type=None, storm_motion=None, top_m=None, bottom_m=None, depth_m=None, "
    "parcel_pressure=None, parcel_temperature=None, parcel_dewpoint=None, bottom_p=None, "
    "top_p=None, layer_type=None, use_virtual=None, lake_interp=None, use_varint=None, "
    "use_liqskin=None"
)


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def test_docstrings_and_signatures():
    cls = tavrel.TavrelFile
    assert cls.getvar.__doc__ == "Compute a diagnostic variable."
    assert cls.getvar.__text_signature__ == f"($self, name, timeidx=None, {OPTIONS})"
    assert cls.getvar_all_times.__doc__ is None
    assert cls.getvar_all_times.__text_signature__ == f"($self, name, {OPTIONS})"
    assert tavrel.getvar.__doc__ == "Compute a diagnostic variable from a WRF file."
    assert tavrel.getvar.__text_signature__ == f"(tavrelfile, name, timeidx=None, {OPTIONS})"
    assert tavrel.getvar_all_times.__doc__ == (
        "Compute and stack all timesteps for a diagnostic variable."
    )
    assert tavrel.getvar_all_times.__text_signature__ == f"(tavrelfile, name, {OPTIONS})"
    assert tavrel.list_variables.__doc__ == "List all supported variable names."
    assert tavrel.list_variables.__text_signature__ == "()"


# (call, exception class, exact text); `f` is an open handle.
BAD_CALLS = [
    (lambda f: f.getvar(), TypeError,
     "TavrelFile.getvar() missing 1 required positional argument: 'name'"),
    (lambda f: tavrel.getvar(), TypeError,
     "getvar() missing 2 required positional arguments: 'tavrelfile' and 'name'"),
    (lambda f: tavrel.getvar_all_times(f), TypeError,
     "getvar_all_times() missing 1 required positional argument: 'name'"),
    (lambda f: f.getvar(*range(19)), TypeError,
     "TavrelFile.getvar() takes from 1 to 18 positional arguments but 19 were given"),
    (lambda f: tavrel.getvar_all_times(f, *range(18)), TypeError,
     "getvar_all_times() takes from 2 to 18 positional arguments but 19 were given"),
    (lambda f: f.getvar_all_times("t2", timeidx=0), TypeError,
     "TavrelFile.getvar_all_times() got an unexpected keyword argument 'timeidx'"),
    (lambda f: f.getvar("t2", name="t2"), TypeError,
     "TavrelFile.getvar() got multiple values for argument 'name'"),
    (lambda f: tavrel.getvar(f, "t2", tavrelfile=f), TypeError,
     "getvar() got multiple values for argument 'tavrelfile'"),
    (lambda f: tavrel.getvar("file.nc", "t2"), TypeError,
     "argument 'tavrelfile': 'str' object cannot be converted to 'TavrelFile'"),
    (lambda f: f.getvar(b"t2"), TypeError,
     "argument 'name': 'bytes' object cannot be converted to 'str'"),
    (lambda f: f.getvar("t2", 1.0), TypeError,
     "argument 'timeidx': 'float' object cannot be interpreted as an integer"),
    (lambda f: f.getvar("t2", -1), OverflowError, "can't convert negative int to unsigned"),
    (lambda f: f.getvar("t2", 2**64), OverflowError, "int too big to convert"),
    (lambda f: f.getvar("t2", Index(-1)), OverflowError, "can't convert negative int to unsigned"),
    (lambda f: f.getvar("t2", top_m="500"), TypeError,
     "argument 'top_m': must be real number, not str"),
    (lambda f: f.getvar("t2", lake_interp=10**400), OverflowError,
     "int too large to convert to float"),
    (lambda f: f.getvar("t2", use_virtual=1), TypeError,
     "argument 'use_virtual': 'int' object cannot be converted to 'bool'"),
    (lambda f: f.getvar("t2", use_liqskin="yes"), TypeError,
     "argument 'use_liqskin': 'str' object cannot be converted to 'bool'"),
    (lambda f: f.getvar("t2", layer_type=3), TypeError,
     "argument 'layer_type': 'int' object cannot be converted to 'str'"),
    # parameters are converted in order: the first bad one is named
    (lambda f: f.getvar("t2", units=1, use_liqskin=1), TypeError,
     "argument 'units': 'int' object cannot be converted to 'str'"),
    (lambda f: tavrel.list_variables(1), TypeError,
     "tavrel._tavrel.list_variables() takes no arguments (1 given)"),
]


@pytest.mark.parametrize(("call", "error", "text"), BAD_CALLS)
def test_bad_calls(wrf, call, error, text):
    with pytest.raises(error) as raised:
        call(wrf)
    assert type(raised.value) is error
    assert raised.value.args == (text,)


def test_wrapped_type_error_keeps_the_cause(wrf):
    class Bad:
        def __float__(self):
            try:
                raise KeyError("inner")
            except KeyError as inner:
                raise TypeError("no float") from inner

    with pytest.raises(TypeError) as raised:
        wrf.getvar("t2", top_m=Bad())
    assert raised.value.args == ("argument 'top_m': no float",)
    assert isinstance(raised.value.__cause__, KeyError)


def test_time_index_forms(wrf):
    first = wrf.getvar("t2")
    second = wrf.getvar("t2", 1)
    assert not np.array_equal(first, second)
    for same_as_first in (0, None, Index(0), np.uint8(0), False):
        np.testing.assert_array_equal(wrf.getvar("t2", same_as_first), first)
    for same_as_second in (True, Index(1), np.int64(1)):
        np.testing.assert_array_equal(wrf.getvar("t2", timeidx=same_as_second), second)


def test_option_values_that_are_accepted(wrf):
    expected = wrf.getvar("t2")
    accepted = dict(
        units=None, parcel_type="ml", layer_type="fixed", top_m=500, bottom_m=np.float32(0.5),
        depth_m=Index(3), parcel_pressure=900.0, use_virtual=True, use_varint=np.True_,
        use_liqskin=np.False_, lake_interp=None,
    )
    np.testing.assert_array_equal(wrf.getvar("t2", **accepted), expected)


def test_method_and_module_function_agree(wrf):
    by_keyword = tavrel.getvar(tavrelfile=wrf, name="t2", timeidx=1)
    np.testing.assert_array_equal(by_keyword, wrf.getvar("t2", 1))
    stacked = tavrel.getvar_all_times(wrf, "temp")
    np.testing.assert_array_equal(stacked, wrf.getvar_all_times(name="temp"))


def test_core_errors_are_runtime_errors_with_the_display_text(wrf):
    with pytest.raises(RuntimeError) as unknown:
        wrf.getvar("no_such_variable")
    assert unknown.value.args == (
        "unknown variable: no_such_variable "
        "(not in computed registry and not found as raw variable in file)",
    )
    with pytest.raises(RuntimeError) as late:
        tavrel.getvar(wrf, "t2", NT)
    assert late.value.args == (
        f"invalid parameter: timeidx {NT} out of range (file has {NT} times)",
    )
    with pytest.raises(RuntimeError) as unit:
        wrf.getvar("t2", units="furlongs")
    assert unit.value.args[0].startswith("unit conversion error: ")


def test_units_convert_and_never_reach_python(wrf):
    kelvin = wrf.getvar("t2")
    celsius = wrf.getvar("t2", units="degC")
    assert type(celsius) is np.ndarray
    np.testing.assert_allclose(celsius, kelvin - 273.15)


def test_list_variables():
    entries = tavrel.list_variables()
    assert type(entries) is list and len(entries) == 85
    assert entries[0] == ("pressure", "Full model pressure", "hPa")
    assert [e[0] for e in entries[:4]] == ["pressure", "pres", "height", "height_agl"]
    assert all(type(e) is tuple and len(e) == 3 and all(type(s) is str for s in e) for e in entries)
    assert len({e[0] for e in entries}) == 85
    assert tavrel.list_variables() == entries

