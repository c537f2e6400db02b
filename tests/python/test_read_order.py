"""The order in which each diagnostic reads its file variables, seen through the error of a
file that lacks some of them: the first read that fails names its variable and ends the call.

Every case lists the raw variables in reading order, base fields expanded (a pressure is P then
PB, a temperature T then the pressure, a height above ground PH, PHB then HGT) and each variable
where it is first read. Optional fields that count as absent when unreadable (the condensate
and hydrometeor mixing ratios, MAPFAC_M) are never an error and are left out.
"""

import numpy as np
import pytest

import tavrel

from wrf_build import column_fields, convective_column, write_wrf

NX, NY = 3, 3
W_HEIGHTS = [0.0, 400.0, 1500.0, 5000.0, 12000.0]


def full_fields():
    column, surface = convective_column(W_HEIGHTS)
    surface.update(U10=3.0, V10=1.0)
    fields = column_fields(NX, NY, W_HEIGHTS, u=[5.0, 10.0, 15.0, 25.0], v=[0.0, 5.0, 10.0, 10.0],
                           w=[0.0, 1.0, 2.0, 2.0, 1.0], surface=surface, alpha_deg=10.0, **column)
    lu_index = np.full((NY, NX), 2.0)
    lu_index[1, 1] = 16.0  # one small lake, so that lake filling has a cell to fill
    fields["LU_INDEX"] = lu_index
    return fields


FIELDS = full_fields()

HEIGHT = ["PH", "PHB", "HGT"]
LEVELS = ["P", "PB", "T", "QVAPOR", *HEIGHT]  # pressure, temperature, QVAPOR, height
PARCEL = [*LEVELS, "PSFC", "T2", "Q2"]
PARCEL_LAKE = [*LEVELS, "PSFC", "T2", "LU_INDEX", "Q2"]  # the lake mask comes with T2
TEMP_HEIGHT = ["T", "P", "PB", *HEIGHT]
LEVEL_WINDS = ["U", "V", "SINALPHA", "COSALPHA", *HEIGHT]
PROFILE_WINDS = [*LEVEL_WINDS, "U10", "V10"]
SRH = [*LEVEL_WINDS, "P", "PB", "PSFC", "U10", "V10"]
EFFECTIVE_SRH = [*LEVEL_WINDS, "P", "PB", "T", "QVAPOR", "PSFC", "T2", "Q2", "U10", "V10"]
COMPOSITE = [*PARCEL, "U", "V", "SINALPHA", "COSALPHA", "U10", "V10"]
SURFACE_WEATHER = ["T2", "Q2", "PSFC", "U10", "V10"]

STORM = {"storm_motion": (4.0, 3.0)}
LAKE = {"lake_interp": 5.0}
CUSTOM_PARCEL = {"parcel_pressure": 950.0, "parcel_temperature": 25.0, "parcel_dewpoint": 18.0}
VIRTUAL = {"use_virtual": True}


def cases(names, inputs, options=None):
    return [(name, options or {}, inputs) for name in names]


CASES = [
    # parcels and the effective inflow layer
    *cases(["sbcape", "sbcin", "mlcape", "mlcin", "mucape", "mucin", "lcl", "lfc", "cape2d",
            "cape", "cin", "el", "effective_inflow", "effective_cape"], PARCEL),
    *cases(["sbcape", "cape"], PARCEL, {"top_m": 3000.0}),
    *cases(["sbcape", "cape2d", "effective_inflow"], PARCEL_LAKE, LAKE),
    ("el", LAKE, PARCEL),  # the EL's surface point is never lake-filled
    *cases(["cape", "cin"], LEVELS, CUSTOM_PARCEL),
    ("cape3d", {}, LEVELS),
    # moisture and fire weather
    ("pw", {}, ["QVAPOR", "P", "PB"]),
    *cases(["theta_e", "twb", "theta_w", "haines"], ["P", "PB", "T", "QVAPOR"]),
    *cases(["fosberg", "hdw"], SURFACE_WEATHER),
    # lapse rates and levels
    *cases(["lapse_rate", "lapse_rate_0_3km"], [*TEMP_HEIGHT, "T2"]),
    ("lapse_rate", VIRTUAL, [*TEMP_HEIGHT, "QVAPOR", "T2", "Q2"]),
    ("lapse_rate", {**VIRTUAL, **LAKE}, [*TEMP_HEIGHT, "QVAPOR", "T2", "LU_INDEX", "Q2"]),
    ("lapse_rate", {"bottom_m": 500.0}, TEMP_HEIGHT),
    ("lapse_rate", {"top_p": 600.0}, TEMP_HEIGHT),
    ("lapse_rate", {**VIRTUAL, "bottom_p": 850.0}, [*TEMP_HEIGHT, "QVAPOR"]),
    *cases(["lapse_rate_700_500", "freezing_level"], TEMP_HEIGHT),
    ("wet_bulb_0", {}, LEVELS),
    # sea-level pressure, clouds, reflectivity
    ("slp", {}, ["P", "PB", "T", "QVAPOR", "PH", "PHB"]),
    ("ctt", {}, ["T", "P", "PB"]),
    ("cloudfrac", {}, ["P", "PB"]),
    *cases(["dbz", "maxdbz"], ["T", "P", "PB", "QVAPOR"]),
    # earth-relative winds
    ("wspd", {}, ["U", "V"]),
    ("wspd10", {}, ["U10", "V10"]),
    *cases(["wdir", "uvmet"], ["U", "V", "SINALPHA", "COSALPHA"]),
    *cases(["wdir10", "uvmet10"], ["U10", "V10", "SINALPHA", "COSALPHA"]),
    # helicity, storm motion, mean wind and shear
    *cases(["srh", "srh1", "srh3"], SRH),
    *cases(["srh", "srh1"], SRH, STORM),
    *cases(["bunkers_rm", "bunkers_lm", "mean_wind_0_6km", "mean_wind"], PROFILE_WINDS),
    *cases(["bulk_shear", "shear_0_1km", "shear_0_6km"], ["U", "V", *HEIGHT]),
    ("effective_srh", {}, EFFECTIVE_SRH),
    ("effective_srh", STORM, EFFECTIVE_SRH),
    ("effective_srh", LAKE, [*LEVEL_WINDS, "P", "PB", "T", "QVAPOR", "PSFC", "T2", "LU_INDEX",
                             "Q2", "U10", "V10"]),
    # vorticity and updraft helicity
    ("avo", {}, ["U", "V", "XLAT"]),
    ("pvo", {}, ["U", "V", "T", "P", "PB", "XLAT"]),
    ("uhel", {}, ["W", "U", "V", *HEIGHT]),
    # EBWD, bulk Richardson number, composites, critical angle
    *cases(["ebwd", "bri"], [*PARCEL, "U", "V", "U10", "V10"]),
    *cases(["ehi", "scp", "stp", "stp_fixed", "stp_effective"], COMPOSITE),
    *cases(["ehi", "scp", "stp_fixed"], COMPOSITE, STORM),
    ("stp", {"layer_type": "effective"}, COMPOSITE),
    ("ehi", LAKE, [*PARCEL_LAKE, "U", "V", "SINALPHA", "COSALPHA", "U10", "V10"]),
    ("ship", {}, [*PARCEL, "U", "V"]),
    ("ship", VIRTUAL, [*PARCEL, "U", "V"]),
    ("critical_angle", {}, ["U", "V", "U10", "V10", "SINALPHA", "COSALPHA", *HEIGHT]),
    ("critical_angle", STORM, ["U", "V", "U10", "V10", "SINALPHA", "COSALPHA", *HEIGHT]),
]


def case_id(case):
    name, options, _ = case
    return "-".join([name, *options])


@pytest.fixture(scope="module")
def file_without(tmp_path_factory):
    """The path of the full file less the variables given, each variant written once. T stays:
    the grid's sizes come from it, so no file opens without it."""
    directory = tmp_path_factory.mktemp("read_order")
    written = {}

    def without(names):
        key = frozenset(names) - {"T"}
        if key not in written:
            kept = {name: values for name, values in FIELDS.items() if name not in key}
            written[key] = write_wrf(directory / f"w{len(written)}.nc", kept)
        return written[key]

    return without


def error_text(path, name, options):
    with pytest.raises(RuntimeError) as raised:
        tavrel.TavrelFile(path).getvar(name, 0, **options)
    return str(raised.value)


@pytest.mark.parametrize("name, options, inputs", CASES, ids=[case_id(c) for c in CASES])
def test_the_first_missing_input_read_is_named(file_without, name, options, inputs):
    assert len(set(inputs)) == len(inputs), "each variable where it is first read"
    for i, variable in enumerate(inputs):
        if variable == "T":
            continue
        expected = f"variable not found in WRF file: {variable}"
        # Alone: every earlier input is there. With all later ones: none of them is read first.
        assert error_text(file_without([variable]), name, options) == expected
        assert error_text(file_without(inputs[i:]), name, options) == expected, inputs[i:]
    # The listed variables are all that the entry reads.
    only_inputs = file_without(set(FIELDS) - set(inputs))
    assert tavrel.TavrelFile(only_inputs).getvar(name, 0, **options).size > 0
