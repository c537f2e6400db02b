/*
 * Holds the compile-time table of every computable variable and the lookup that finds a record by
 * name or alias. Each record pairs a canonical name and a span of alias strings with a
 * description, units, the compute function to call and whether the result is 3-D. The alias arrays
 * are constexpr objects with static storage, so the spans in the table refer to storage that lasts
 * the whole run. find_variable lower-cases the request once and scans the table in order,
 * returning a pointer into VARIABLE_REGISTRY. A static_assert rejects a table that leaves any
 * record unnamed.
 */
#include "compute/registry.hpp"

#include <string>

#include "compute/basic.hpp"
#include "compute/cape.hpp"
#include "compute/clouds.hpp"
#include "compute/composites.hpp"
#include "compute/critical_angle.hpp"
#include "compute/earth_winds.hpp"
#include "compute/ebwd_brn.hpp"
#include "compute/effective.hpp"
#include "compute/effective_helicity.hpp"
#include "compute/fire_weather.hpp"
#include "compute/helicity.hpp"
#include "compute/lapse_rates.hpp"
#include "compute/moisture.hpp"
#include "compute/reflectivity.hpp"
#include "compute/sea_level_pressure.hpp"
#include "compute/storm_motion.hpp"
#include "compute/updraft_helicity.hpp"
#include "compute/vorticity.hpp"
#include "text.hpp"

namespace tavrel {

namespace {

// An empty span for records reached only by their own name; find_variable's inner alias loop does
// nothing for them.
constexpr std::span<const std::string_view> NO_ALIASES{};

// Alias strings are compared exactly against the lower-cased request, so an alias containing a
// capital letter could never match. Here "p" leads to pres in Pa, not to pressure in hPa.
constexpr std::string_view PRES_ALIASES[] = {"p", "pressure_pa"};
// z gives height above sea level; height above ground is reached only by height_agl and z_agl.
constexpr std::string_view HEIGHT_ALIASES[] = {"z", "height_msl"};
constexpr std::string_view HEIGHT_AGL_ALIASES[] = {"z_agl"};
constexpr std::string_view GEOPT_ALIASES[] = {"geopotential"};
// hgt and ter both reach terrain, which the table marks as not 3-D.
constexpr std::string_view TERRAIN_ALIASES[] = {"ter", "hgt"};
constexpr std::string_view T2_ALIASES[] = {"t2m", "temperature_2m"};
constexpr std::string_view TV2M_ALIASES[] = {"virtual_temperature_2m"};
// tk reaches temp in kelvin, while tc and temp_c reach the Celsius record.
constexpr std::string_view TEMP_ALIASES[] = {"tk"};
constexpr std::string_view TC_ALIASES[] = {"temp_c"};
constexpr std::string_view THETA_ALIASES[] = {"th", "potential_temperature"};
constexpr std::string_view UA_ALIASES[] = {"u_destag"};
constexpr std::string_view VA_ALIASES[] = {"v_destag"};
constexpr std::string_view WA_ALIASES[] = {"w_destag"};
constexpr std::string_view LAT_ALIASES[] = {"xlat", "latitude"};
constexpr std::string_view LON_ALIASES[] = {"xlong", "longitude"};
constexpr std::string_view THETA_E_ALIASES[] = {"eth"};
constexpr std::string_view TV_ALIASES[] = {"virtual_temperature"};
constexpr std::string_view TWB_ALIASES[] = {"wet_bulb"};
// dp and dewpoint give the level dewpoint in degC; the 2-m dewpoint has td2 and td2m instead.
constexpr std::string_view TD_ALIASES[] = {"dp", "dewpoint"};
constexpr std::string_view RH_ALIASES[] = {"relative_humidity"};
constexpr std::string_view SLP_ALIASES[] = {"sea_level_pressure", "mslp"};
constexpr std::string_view OMEGA_ALIASES[] = {"vertical_velocity_pressure"};
constexpr std::string_view PW_ALIASES[] = {"precipitable_water"};
constexpr std::string_view RH2M_ALIASES[] = {"rh2", "relative_humidity_2m"};
constexpr std::string_view DP2M_ALIASES[] = {"td2", "td2m", "dewpoint_2m"};
// qvapor resolves to mixing_ratio, while q resolves to specific_humidity, a separate record with
// the same units.
constexpr std::string_view MIXING_RATIO_ALIASES[] = {"qvapor", "water_vapor_mixing_ratio"};
constexpr std::string_view SPECIFIC_HUMIDITY_ALIASES[] = {"q"};
constexpr std::string_view SBCAPE_ALIASES[] = {"surface_based_cape"};
constexpr std::string_view SBCIN_ALIASES[] = {"surface_based_cin"};
constexpr std::string_view MLCAPE_ALIASES[] = {"mixed_layer_cape"};
constexpr std::string_view MLCIN_ALIASES[] = {"mixed_layer_cin"};
constexpr std::string_view MUCAPE_ALIASES[] = {"most_unstable_cape"};
constexpr std::string_view MUCIN_ALIASES[] = {"most_unstable_cin"};
constexpr std::string_view LCL_ALIASES[] = {"lcl_height"};
constexpr std::string_view LFC_ALIASES[] = {"lfc_height"};
constexpr std::string_view EL_ALIASES[] = {"el_height", "equilibrium_level"};
// cape2d and cape3d keep their own aliases; the plain cape and cin records further down have none
// and take their parcel from options.
constexpr std::string_view CAPE2D_ALIASES[] = {"cape_2d"};
constexpr std::string_view CAPE3D_ALIASES[] = {"cape_3d"};
constexpr std::string_view WSPD_ALIASES[] = {"wind_speed"};
constexpr std::string_view WDIR_ALIASES[] = {"wind_direction"};
constexpr std::string_view UVMET_ALIASES[] = {"earth_rotated_wind"};
constexpr std::string_view UVMET10_ALIASES[] = {"earth_rotated_wind_10m"};
constexpr std::string_view WSPD10_ALIASES[] = {"wind_speed_10m"};
constexpr std::string_view WDIR10_ALIASES[] = {"wind_direction_10m"};
// srh1 and srh3 are fixed-depth records; srh itself takes its depth from options, as its
// description states.
constexpr std::string_view SRH1_ALIASES[] = {"srh_0_1km"};
constexpr std::string_view SRH3_ALIASES[] = {"srh_0_3km"};
constexpr std::string_view SRH_ALIASES[] = {"storm_relative_helicity"};
// shr01 and shr06 reach the fixed-depth shear records, while "shear" alone reaches bulk_shear,
// whose layer comes from bottom_m and top_m.
constexpr std::string_view SHEAR_0_1KM_ALIASES[] = {"bulk_shear_1km", "shr01"};
constexpr std::string_view SHEAR_0_6KM_ALIASES[] = {"bulk_shear_6km", "shr06"};
constexpr std::string_view BUNKERS_RM_ALIASES[] = {"bunkers_right"};
constexpr std::string_view BUNKERS_LM_ALIASES[] = {"bunkers_left"};
constexpr std::string_view MEAN_WIND_0_6KM_ALIASES[] = {"mean_wind_6km"};
constexpr std::string_view AVO_ALIASES[] = {"absolute_vorticity"};
constexpr std::string_view PVO_ALIASES[] = {"potential_vorticity"};
constexpr std::string_view DBZ_ALIASES[] = {"reflectivity"};
// Three aliases lead to maxdbz, the column maximum of dbz.
constexpr std::string_view MAXDBZ_ALIASES[] = {"max_reflectivity", "composite_reflectivity",
                                               "mdbz"};
constexpr std::string_view CTT_ALIASES[] = {"cloud_top_temperature"};
constexpr std::string_view CLOUDFRAC_ALIASES[] = {"cloud_fraction"};
// "helicity" is an alias of uhel, not of the storm-relative srh records, so a lookup of helicity
// returns uhel.
constexpr std::string_view UHEL_ALIASES[] = {"updraft_helicity", "helicity"};
constexpr std::string_view STP_ALIASES[] = {"significant_tornado_parameter"};
// stp_eff reaches stp_effective; plain stp chooses by layer_type, and stp_fixed has no alias.
constexpr std::string_view STP_EFFECTIVE_ALIASES[] = {"stp_eff"};
constexpr std::string_view SCP_ALIASES[] = {"supercell_composite_parameter"};
constexpr std::string_view EHI_ALIASES[] = {"energy_helicity_index"};
constexpr std::string_view CRITICAL_ANGLE_ALIASES[] = {"crit_angle"};
constexpr std::string_view SHIP_ALIASES[] = {"significant_hail_parameter"};
constexpr std::string_view BRI_ALIASES[] = {"bulk_richardson_number"};
constexpr std::string_view LAPSE_RATE_700_500_ALIASES[] = {"lr75"};
constexpr std::string_view LAPSE_RATE_0_3KM_ALIASES[] = {"lr03"};
constexpr std::string_view FREEZING_LEVEL_ALIASES[] = {"fzlev"};
// Both wb0 and wet_bulb_zero resolve to wet_bulb_0.
constexpr std::string_view WET_BULB_0_ALIASES[] = {"wb0", "wet_bulb_zero"};
constexpr std::string_view THETA_W_ALIASES[] = {"wet_bulb_potential_temperature"};
constexpr std::string_view FOSBERG_ALIASES[] = {"fwi", "fosberg_fire_weather_index"};
constexpr std::string_view HAINES_ALIASES[] = {"haines_index"};
constexpr std::string_view HDW_ALIASES[] = {"hot_dry_windy"};
constexpr std::string_view EFFECTIVE_INFLOW_ALIASES[] = {"eff_inflow", "effective_inflow_layer"};
constexpr std::string_view EFFECTIVE_CAPE_ALIASES[] = {"eff_cape"};
// Two spellings, srh_eff and eff_srh, both reach effective_srh.
constexpr std::string_view EFFECTIVE_SRH_ALIASES[] = {"srh_eff", "eff_srh"};
constexpr std::string_view EBWD_ALIASES[] = {"effective_bulk_wind_difference",
                                             "effective_bulk_shear"};
constexpr std::string_view BULK_SHEAR_ALIASES[] = {"shear"};
constexpr std::string_view LAPSE_RATE_ALIASES[] = {"lr"};

// Order matters: find_variable returns the first record whose name or alias matches, so a string
// repeated across records resolves to the earliest one. Each record's position is also its index
// in VARIABLE_REGISTRY. More than VARIABLE_COUNT initialisers fail to compile, and fewer leave
// value-initialised records that all_named rejects. Each compute entry must match ComputeFn, and
// the last field is is_3d: true for level fields such as dbz, false for column results such as
// maxdbz and slp.
constexpr std::array<VariableDef, VARIABLE_COUNT> RECORDS = {{
    {"pressure", NO_ALIASES, "Full model pressure", "hPa", compute_pressure, true},
    {"pres", PRES_ALIASES, "Full model pressure", "Pa", compute_pres, true},
    {"height", HEIGHT_ALIASES, "Model height MSL", "m", compute_height, true},
    {"height_agl", HEIGHT_AGL_ALIASES, "Model height AGL", "m", compute_height_agl, true},
    {"geopt", GEOPT_ALIASES, "Full geopotential", "m2/s2", compute_geopt, true},
    {"terrain", TERRAIN_ALIASES, "Terrain height", "m", compute_terrain, false},
    {"t2", T2_ALIASES, "2-m temperature", "K", compute_t2, false},
    {"tv2m", TV2M_ALIASES, "2-m virtual temperature", "K", compute_tv2m, false},
    {"temp", TEMP_ALIASES, "Temperature", "K", compute_temp, true},
    {"tc", TC_ALIASES, "Temperature in Celsius", "degC", compute_tc, true},
    {"theta", THETA_ALIASES, "Potential temperature", "K", compute_theta, true},
    {"ua", UA_ALIASES, "U-wind (destaggered)", "m/s", compute_ua, true},
    {"va", VA_ALIASES, "V-wind (destaggered)", "m/s", compute_va, true},
    {"wa", WA_ALIASES, "W-wind (destaggered)", "m/s", compute_wa, true},
    {"lat", LAT_ALIASES, "Latitude", "degrees", compute_lat, false},
    {"lon", LON_ALIASES, "Longitude", "degrees", compute_lon, false},
    {"theta_e", THETA_E_ALIASES, "Equivalent potential temperature", "K", compute_theta_e, true},
    {"tv", TV_ALIASES, "Virtual temperature", "K", compute_tv, true},
    {"twb", TWB_ALIASES, "Wet-bulb temperature", "K", compute_twb, true},
    {"td", TD_ALIASES, "Dewpoint temperature", "degC", compute_td, true},
    {"rh", RH_ALIASES, "Relative humidity", "%", compute_rh, true},
    {"slp", SLP_ALIASES, "Sea-level pressure", "hPa", compute_slp, false},
    {"omega", OMEGA_ALIASES, "Vertical velocity in pressure coordinates", "Pa/s", compute_omega,
     true},
    {"pw", PW_ALIASES, "Precipitable water", "mm", compute_pw, false},
    {"rh2m", RH2M_ALIASES, "2-m relative humidity", "%", compute_rh2m, false},
    {"dp2m", DP2M_ALIASES, "2-m dewpoint temperature", "degC", compute_dp2m, false},
    {"mixing_ratio", MIXING_RATIO_ALIASES, "Water vapor mixing ratio", "kg/kg",
     compute_mixing_ratio, true},
    {"specific_humidity", SPECIFIC_HUMIDITY_ALIASES, "Specific humidity", "kg/kg",
     compute_specific_humidity, true},
    {"sbcape", SBCAPE_ALIASES, "Surface-based CAPE", "J/kg", compute_sbcape, false},
    {"sbcin", SBCIN_ALIASES, "Surface-based CIN", "J/kg", compute_sbcin, false},
    {"mlcape", MLCAPE_ALIASES, "Mixed-layer CAPE", "J/kg", compute_mlcape, false},
    {"mlcin", MLCIN_ALIASES, "Mixed-layer CIN", "J/kg", compute_mlcin, false},
    {"mucape", MUCAPE_ALIASES, "Most-unstable CAPE", "J/kg", compute_mucape, false},
    {"mucin", MUCIN_ALIASES, "Most-unstable CIN", "J/kg", compute_mucin, false},
    {"lcl", LCL_ALIASES, "Lifted condensation level height AGL", "m", compute_lcl, false},
    {"lfc", LFC_ALIASES, "Level of free convection height AGL", "m", compute_lfc, false},
    {"el", EL_ALIASES, "Equilibrium level height AGL", "m", compute_el, false},
    {"cape2d", CAPE2D_ALIASES, "CAPE/CIN/LCL/LFC (backward-compat tuple)", "J/kg", compute_cape2d,
     false},
    {"cape3d", CAPE3D_ALIASES, "3-D CAPE field", "J/kg", compute_cape3d, true},
    {"wspd", WSPD_ALIASES, "Wind speed", "m/s", compute_wspd, true},
    {"wdir", WDIR_ALIASES, "Wind direction", "degrees", compute_wdir, true},
    {"uvmet", UVMET_ALIASES, "U/V wind rotated to earth coordinates", "m/s", compute_uvmet, true},
    {"uvmet10", UVMET10_ALIASES, "10-m U/V wind rotated to earth coordinates", "m/s",
     compute_uvmet10, false},
    {"wspd10", WSPD10_ALIASES, "10-m wind speed", "m/s", compute_wspd10, false},
    {"wdir10", WDIR10_ALIASES, "10-m wind direction", "degrees", compute_wdir10, false},
    {"srh1", SRH1_ALIASES, "0-1 km storm-relative helicity (Bunkers)", "m2/s2", compute_srh1,
     false},
    {"srh3", SRH3_ALIASES, "0-3 km storm-relative helicity (Bunkers)", "m2/s2", compute_srh3,
     false},
    {"srh", SRH_ALIASES, "Storm-relative helicity (configurable depth)", "m2/s2", compute_srh,
     false},
    {"shear_0_1km", SHEAR_0_1KM_ALIASES, "0-1 km bulk wind shear", "m/s", compute_shear_0_1km,
     false},
    {"shear_0_6km", SHEAR_0_6KM_ALIASES, "0-6 km bulk wind shear", "m/s", compute_shear_0_6km,
     false},
    {"bunkers_rm", BUNKERS_RM_ALIASES, "Bunkers right-moving supercell motion", "m/s",
     compute_bunkers_rm, false},
    {"bunkers_lm", BUNKERS_LM_ALIASES, "Bunkers left-moving supercell motion", "m/s",
     compute_bunkers_lm, false},
    {"mean_wind_0_6km", MEAN_WIND_0_6KM_ALIASES, "0-6 km mean wind", "m/s", compute_mean_wind_0_6km,
     false},
    {"avo", AVO_ALIASES, "Absolute vorticity", "s-1", compute_avo, true},
    {"pvo", PVO_ALIASES, "Potential vorticity", "PVU", compute_pvo, true},
    {"dbz", DBZ_ALIASES, "Simulated reflectivity", "dBZ", compute_dbz, true},
    {"maxdbz", MAXDBZ_ALIASES, "Maximum (composite) reflectivity", "dBZ", compute_maxdbz, false},
    {"ctt", CTT_ALIASES, "Cloud-top temperature", "degC", compute_ctt, false},
    {"cloudfrac", CLOUDFRAC_ALIASES, "Cloud fraction (low/mid/high)", "%", compute_cloudfrac,
     false},
    {"uhel", UHEL_ALIASES, "Updraft helicity", "m2/s2", compute_uhel, false},
    {"stp", STP_ALIASES, "Significant Tornado Parameter (fixed or effective via layer_type)",
     "dimensionless", compute_stp, false},
    {"stp_fixed", NO_ALIASES, "STP fixed-layer (Kestrand et al. 2003)", "dimensionless",
     compute_stp_fixed, false},
    {"stp_effective", STP_EFFECTIVE_ALIASES, "STP effective-layer", "dimensionless",
     compute_stp_effective, false},
    {"scp", SCP_ALIASES, "Supercell Composite Parameter (effective SRH + EBWD)", "dimensionless",
     compute_scp, false},
    {"ehi", EHI_ALIASES, "Energy-Helicity Index", "dimensionless", compute_ehi, false},
    {"critical_angle", CRITICAL_ANGLE_ALIASES, "Critical angle", "degrees", compute_critical_angle,
     false},
    {"ship", SHIP_ALIASES, "Significant Hail Parameter", "dimensionless", compute_ship, false},
    {"bri", BRI_ALIASES, "Bulk Richardson Number", "dimensionless", compute_bri, false},
    {"lapse_rate_700_500", LAPSE_RATE_700_500_ALIASES, "700-500 hPa lapse rate", "degC/km",
     compute_lapse_rate_700_500, false},
    {"lapse_rate_0_3km", LAPSE_RATE_0_3KM_ALIASES, "0-3 km AGL lapse rate", "degC/km",
     compute_lapse_rate_0_3km, false},
    {"freezing_level", FREEZING_LEVEL_ALIASES, "Freezing level height AGL", "m",
     compute_freezing_level, false},
    {"wet_bulb_0", WET_BULB_0_ALIASES, "Wet-bulb zero height AGL", "m", compute_wet_bulb_0, false},
    {"theta_w", THETA_W_ALIASES, "Wet-bulb potential temperature", "K", compute_theta_w, true},
    {"fosberg", FOSBERG_ALIASES, "Fosberg Fire Weather Index", "dimensionless", compute_fosberg,
     false},
    {"haines", HAINES_ALIASES, "Haines Index", "dimensionless", compute_haines, false},
    {"hdw", HDW_ALIASES, "Hot-Dry-Windy Index", "dimensionless", compute_hdw, false},
    {"cape", NO_ALIASES, "CAPE (configurable parcel_type or custom parcel, supports top_m)", "J/kg",
     compute_cape, false},
    {"cin", NO_ALIASES, "CIN (configurable parcel_type or custom parcel, supports top_m)", "J/kg",
     compute_cin, false},
    {"effective_inflow", EFFECTIVE_INFLOW_ALIASES, "Effective inflow layer base/top heights AGL",
     "m", compute_effective_inflow, false},
    {"effective_cape", EFFECTIVE_CAPE_ALIASES, "MUCAPE within effective inflow layer", "J/kg",
     compute_effective_cape, false},
    {"effective_srh", EFFECTIVE_SRH_ALIASES, "SRH over effective inflow layer (Bunkers)", "m2/s2",
     compute_effective_srh, false},
    {"ebwd", EBWD_ALIASES, "Effective bulk wind difference", "m/s", compute_ebwd, false},
    {"bulk_shear", BULK_SHEAR_ALIASES, "Bulk wind shear (configurable bottom_m / top_m)", "m/s",
     compute_bulk_shear, false},
    {"mean_wind", NO_ALIASES, "Mean wind (configurable bottom_m / top_m)", "m/s", compute_mean_wind,
     false},
    {"lapse_rate", LAPSE_RATE_ALIASES, "Lapse rate (configurable bottom_m / top_m, use_virtual)",
     "degC/km", compute_lapse_rate, false},
}};

// A short table would leave empty records at the end.
constexpr bool all_named(const std::array<VariableDef, VARIABLE_COUNT>& records) {
    // This runs during compilation for the static_assert below; a value-initialised trailing
    // record has an empty name and stops the loop with false.
    for (const VariableDef& r : records) {
        if (r.name.empty()) return false;
    }
    return true;
}
// Fails the build instead of letting a blank record reach find_variable.
static_assert(all_named(RECORDS));

}  // namespace

// Built at compile time, so lookups from other static initialisers never see it empty.
constinit const std::array<VariableDef, VARIABLE_COUNT> VARIABLE_REGISTRY = RECORDS;

// Linear search over all VARIABLE_COUNT records; each record checks its name first, then its
// aliases in listed order.
const VariableDef* find_variable(std::string_view name) {
    // A lower-cased copy of the request, so MDBZ and Mdbz both find maxdbz through the alias mdbz.
    const std::string key = to_lower_full(name);
    for (const VariableDef& def : VARIABLE_REGISTRY) {
        if (def.name == key) return &def;
        for (std::string_view alias : def.aliases) {
            if (alias == key) return &def;
        }
    }
    // No record matched, so callers must test for nullptr. A match instead points into
    // VARIABLE_REGISTRY, which lasts for the whole program.
    return nullptr;
}

}  // namespace tavrel
