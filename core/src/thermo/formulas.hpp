// Thermodynamic formulas of one parcel or one column: LCL, the Wobus moist adiabat, vapour
// pressure and mixing ratio, virtual temperature, θe, dewpoints and profile interpolation.
//
// Units: pressure hPa; temperature, dewpoint and the moist-adiabat constant °C; mixing ratio
// g/kg (except dewpoint_from_qvapor, which takes the model's kg/kg). Profiles run bottom-up,
// pressure falling with the index. Pure functions: nothing here keeps state or allocates.
#pragma once

#include <cstddef>
#include <span>
#include <utility>

namespace tavrel::thermo {

// Exponent of every potential-temperature conversion here, and its reciprocal in double
// precision (for the LCL pressure).
inline constexpr double KAPPA = 0.28571426;
inline constexpr double INV_KAPPA = 3.5000003150000283;

// Potential temperature (K) of T (°C) at p.
double theta_k(double p, double t);
// Temperature (°C) at p of a dry parcel of potential temperature theta (K).
double dry_adiabat_temperature(double theta, double p);

// LCL temperature (°C) from temperature and dewpoint.
double lcl_temperature(double t, double td);
// LCL pressure (hPa) of a parcel at (p, T) whose LCL temperature is tlcl.
double lcl_pressure(double p, double t, double tlcl);

// The Wobus function W(t) (°C).
double wobus_correction(double t);
// Constant θm (°C) of the moist adiabat through the parcel's LCL.
double moist_adiabat_theta(double p, double t, double td);
// Temperature (°C) at p on the moist adiabat θm: a secant search of at most seven steps.
double moist_adiabat_temperature(double p, double theta_m);
// The same search given wobus_theta_m = W(θm), which is constant along the adiabat: callers that
// follow one parcel compute it once.
double moist_adiabat_temperature(double p, double theta_m, double wobus_theta_m);

// Saturation vapour pressure (hPa) over water, Wobus polynomial.
double vapor_pressure_wobus(double t);
// Saturation mixing ratio (g/kg) at T, or the mixing ratio of air whose dewpoint is T.
double mixing_ratio_wobus(double p, double t);
// Virtual temperature (°C) of air at T (°C) with mixing ratio w (g/kg).
double virtual_temperature_c(double t, double w);
// Equivalent potential temperature (°C) of a parcel, through its LCL.
double theta_e_parcel(double p, double t, double td);
// Temperature (°C) at which the mixing ratio w (g/kg) saturates at p.
double temperature_at_mixing_ratio(double w, double p);

// Which quantity is floored at 1e-10 before the logarithm of the Bolton dewpoint.
enum class DewpointForm {
    Ratio,          // e / 6.112
    VaporPressure,  // e
};
// Dewpoint (°C) from p (hPa) and the model's mixing ratio qv (kg/kg).
double dewpoint_from_qvapor(double p, double qv, DewpointForm form);

// Value at pressure x, linear in pressure between the first bracketing pair of levels.
double interp_at_pressure(double x, std::span<const double> pressures,
                          std::span<const double> values);
// (temperature, dewpoint) at p, linear in ln p between the first bracketing pair of levels;
// outside the profile, the top level's values.
std::pair<double, double> interp_log_p_pair(double p, std::span<const double> pressures,
                                            std::span<const double> temperatures,
                                            std::span<const double> dewpoints);

// interp_log_p_pair between levels i and i + 1 (the bracketing pair), given the logarithms of
// their pressures.
std::pair<double, double> interp_log_p_between(double p, std::size_t i, double log_lower,
                                               double log_upper,
                                               std::span<const double> temperatures,
                                               std::span<const double> dewpoints);

// Wet-bulb temperature (°C): dry to the LCL, then back down the moist adiabat to p.
double wet_bulb_temperature(double p, double t, double td);
// Wet-bulb potential temperature (K).
double theta_w_point(double p, double t, double td);

// Bolton (1980) vapour pressures, hPa: saturation over water at T (°C), and the vapour
// pressure of air at p (hPa) with the mixing ratio q (kg/kg, taken as given).
double saturation_vapor_pressure_bolton(double t);
double vapor_pressure_from_mixing_ratio(double p, double q);
// Wet-bulb temperature (°C) at p (hPa) and T (°C), the dewpoint taken from the model's mixing
// ratio qv (kg/kg) with the floor on e / 6.112.
double wet_bulb_from_qvapor(double p, double t, double qv);

}  // namespace tavrel::thermo
