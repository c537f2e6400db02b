/*
 * Implements single-point thermodynamics in Wobus and Bolton forms, and linear and log-pressure
 * interpolation over bottom-up profiles. moist_adiabat_theta lifts a parcel dry to its LCL and
 * turns the LCL state into the adiabat's constant θm through the Wobus function;
 * moist_adiabat_temperature inverts that by a secant search, and the wet-bulb functions chain the
 * two. Vapour pressure and mixing ratio use the Wobus polynomial, and dewpoints from model mixing
 * ratios use Bolton's formula.
 */
#include "thermo/formulas.hpp"

#include <cmath>
#include <limits>

#include "elementwise.hpp"
#include "error.hpp"

namespace tavrel::thermo {

namespace {

// Offset between °C and K; every function takes °C and converts where a formula needs kelvin.
constexpr double ZERO_C = 273.15;
constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

// ((p·p)·p)·p
double fourth_power(double p) { return ((p * p) * p) * p; }

// Polynomials of the Wobus function, Horner's rule from the highest power down.
double wobus_p1(double x) {
    double p = -3.8598073e-10;
    p = p * x + -3.2607217e-8;
    p = p * x + -9.671989e-7;
    p = p * x + 0.00014714143;
    p = p * x + -0.0088416605;
    return p * x + 1.0;
}

double wobus_p2(double x) {
    double p = 1.668828e-16;
    p = p * x + -1.2588129e-13;
    p = p * x + 3.9401551e-11;
    p = p * x + -6.1059365e-9;
    p = p * x + 4.9618922e-7;
    p = p * x + -1.3603273e-5;
    p = p * x + 0.0036182989;
    return p * x + 1.0;
}

double vapor_pressure_polynomial(double t) {
    double p = -3.0994571e-20;
    p = p * t + 1.1112018e-17;
    p = p * t + -1.789232e-15;
    p = p * t + 2.1874425e-13;
    p = p * t + -2.988388e-11;
    p = p * t + 4.388418e-9;
    p = p * t + -6.111796e-7;
    p = p * t + 7.8736169e-5;
    p = p * t + -0.009082695;
    return p * t + 0.99999683;
}

}  // namespace

double theta_k(double p, double t) { return std::pow(1000.0 / p, KAPPA) * (t + ZERO_C); }

double dry_adiabat_temperature(double theta, double p) {
    return theta * std::pow(p / 1000.0, KAPPA) - ZERO_C;
}

double lcl_temperature(double t, double td) {
    const double s = t - td;
    const double inner = (-0.00219 + 1.173e-5 * s) - 5.2e-6 * t;
    const double factor = (1.2185 + 0.001278 * t) + s * inner;
    return t - s * factor;
}

double lcl_pressure(double p, double t, double tlcl) {
    // Inverts the dry adiabat: the LCL pressure is 1000 hPa times (LCL temperature in K over the
    // parcel's θ) to the power 1/κ.
    return 1000.0 * std::pow((tlcl + ZERO_C) / theta_k(p, t), INV_KAPPA);
}

double wobus_correction(double t) {
    const double x = t - 20.0;
    if (x <= 0.0) return 15.13 / fourth_power(wobus_p1(x));
    return (0.96 * x + 29.93 / fourth_power(wobus_p2(x))) - 14.8;
}

double moist_adiabat_theta(double p, double t, double td) {
    const double tlcl = lcl_temperature(t, td);
    const double plcl = lcl_pressure(p, t, tlcl);
    const double theta_lcl = (tlcl + ZERO_C) * std::pow(1000.0 / plcl, KAPPA) - ZERO_C;
    // θm is the LCL potential temperature shifted by W(Tlcl) − W(θ_lcl), all in °C.
    return (theta_lcl - wobus_correction(theta_lcl)) + wobus_correction(tlcl);
}

double moist_adiabat_temperature(double p, double theta_m) {
    return moist_adiabat_temperature(p, theta_m, wobus_correction(theta_m));
}

double moist_adiabat_temperature(double p, double theta_m, double wobus_theta_m) {
    // θm is the temperature of its adiabat at 1000 hPa; at any other pressure, higher ones
    // included, the search converges as it does aloft.
    if (p == 1000.0) return theta_m;
    const double k = std::pow(p / 1000.0, KAPPA);
    // Starting guess: the dry-adiabat temperature at p of θm, with error e = W(t) − W(θm).
    double t = (theta_m + ZERO_C) * k - ZERO_C;
    double e = wobus_correction(t) - wobus_theta_m;
    if (std::fabs(e) < 0.001) return t - e;
    double s = 1.0;
    for (int i = 1; i <= 7; ++i) {
        const double t_next = t - s * e;
        const double theta = (t_next + ZERO_C) / k - ZERO_C;
        const double e_next =
            ((theta - wobus_correction(theta)) + wobus_correction(t_next)) - theta_m;
        // Secant slope of the error against temperature from the last two iterates; the next step
        // is t − s·e.
        s = (t_next - t) / (e_next - e);
        t = t_next;
        e = e_next;
        // Stops once |e| < 0.001 or after the seventh step; either way the result is one more
        // secant step from the last iterate.
        if (std::fabs(e) < 0.001 || i == 7) break;
    }
    return t - s * e;
}

double vapor_pressure_wobus(double t) {
    const double p = vapor_pressure_polynomial(t);
    const double p2 = p * p;
    const double p4 = p2 * p2;
    return 6.1078 / (p4 * p4);
}

double mixing_ratio_wobus(double p, double t) {
    const double x = 0.02 * ((t - 12.5) + 7500.0 / p);
    const double e = vapor_pressure_wobus(t) * ((1.0 + 4.5e-6 * p) + 0.0014 * (x * x));
    // 621.97·e/(p − e) is the mixing ratio in g/kg.
    return (621.97 * e) / (p - e);
}

double virtual_temperature_c(double t, double w) {
    return (t + ZERO_C) * (1.0 + (0.61 * w) / 1000.0) - ZERO_C;
}

double theta_e_parcel(double p, double t, double td) {
    const double tlcl = lcl_temperature(t, td);
    const double plcl = lcl_pressure(p, t, tlcl);
    const double tlcl_k = tlcl + ZERO_C;
    const double theta_lcl_k = std::pow(1000.0 / plcl, KAPPA) * tlcl_k;
    const double w = mixing_ratio_wobus(p, td);
    // w/1000 converts g/kg to kg/kg, and the latent heat 2500 − 2.37·Tlcl in kJ/kg times 1000
    // gives J/kg, divided by cp = 1005.7 J/(kg K) times the LCL temperature in K.
    const double exponent = (((w / 1000.0) * (2500.0 - 2.37 * tlcl)) * 1000.0) / (1005.7 * tlcl_k);
    return theta_lcl_k * std::exp(exponent) - ZERO_C;
}

double temperature_at_mixing_ratio(double w, double p) {
    // w·p/(622 + w) is the vapour pressure in hPa of air with mixing ratio w, so x is its base-10
    // logarithm.
    const double x = std::log10((w * p) / (622.0 + w));
    const double d = std::pow(10.0, 0.0915 * x) - 1.2035;
    const double tk = (std::pow(10.0, 0.0498646455 * x + 2.4082965) - 7.07475) + 38.9114 * (d * d);
    return tk - ZERO_C;
}

double dewpoint_from_qvapor(double p, double qv, DewpointForm form) {
    // Flooring qv keeps e positive, so zero or negative mixing ratios still give a finite
    // dewpoint.
    const double q = floor_at(qv, 1e-10);
    const double e = (p * q) / (q + 0.622);
    const double l = form == DewpointForm::Ratio ? std::log(floor_at(e / 6.112, 1e-10))
                                                 : std::log(floor_at(e, 1e-10) / 6.112);
    // Inverts Bolton's saturation formula: with l = ln(e/6.112), Td = 243.5·l/(17.67 − l).
    return (243.5 * l) / (17.67 - l);
}

double interp_at_pressure(double x, std::span<const double> pressures,
                          std::span<const double> values) {
    const std::size_t n = pressures.size();
    require(n > 0 && values.size() >= n, "interp_at_pressure: index out of range");
    // Takes the first pair with pressures[i] ≥ x ≥ pressures[i+1]; for levels at 1000 and 900 hPa,
    // x = 950 lands halfway between their values.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double p0 = pressures[i], p1 = pressures[i + 1];
        if (p0 >= x && x >= p1) {
            // Equal pressures would divide by zero, so the lower level's value is used.
            if (p1 == p0) return values[i];
            return values[i] + ((values[i + 1] - values[i]) * (x - p0)) / (p1 - p0);
        }
    }
    // Outside the profile the nearest end's value is returned; a NaN x fails every comparison and
    // falls through to NaN.
    if (x > pressures[0]) return values[0];
    if (x < pressures[n - 1]) return values.back();
    return NAN_VALUE;
}

std::pair<double, double> interp_log_p_pair(double p, std::span<const double> pressures,
                                            std::span<const double> temperatures,
                                            std::span<const double> dewpoints) {
    const std::size_t n = pressures.size();
    require(n > 0 && temperatures.size() >= n && dewpoints.size() >= n,
            "interp_log_p_pair: index out of range");
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (pressures[i] >= p && p >= pressures[i + 1]) {
            return interp_log_p_between(p, i, std::log(pressures[i]), std::log(pressures[i + 1]),
                                        temperatures, dewpoints);
        }
    }
    // Unlike interp_at_pressure, every unbracketed p, including one above the bottom pressure or
    // NaN, takes the top level's values.
    return {temperatures.back(), dewpoints.back()};
}

std::pair<double, double> interp_log_p_between(double p, std::size_t i, double log_lower,
                                               double log_upper,
                                               std::span<const double> temperatures,
                                               std::span<const double> dewpoints) {
    const double a = log_lower, b = log_upper;
    // Equal logarithms would divide by zero, so level i's values are returned.
    if (b == a) return {temperatures[i], dewpoints[i]};
    const double f = (std::log(p) - a) / (b - a);
    return {temperatures[i] + (temperatures[i + 1] - temperatures[i]) * f,
            dewpoints[i] + (dewpoints[i + 1] - dewpoints[i]) * f};
}

double wet_bulb_temperature(double p, double t, double td) {
    return moist_adiabat_temperature(p, moist_adiabat_theta(p, t, td));
}

double theta_w_point(double p, double t, double td) {
    return moist_adiabat_theta(p, t, td) + ZERO_C;
}

double saturation_vapor_pressure_bolton(double t) {
    return std::exp((t * 17.67) / (t + 243.5)) * 6.112;
}

double vapor_pressure_from_mixing_ratio(double p, double q) { return (p * q) / (q + 0.622); }

double wet_bulb_from_qvapor(double p, double t, double qv) {
    return wet_bulb_temperature(p, t, dewpoint_from_qvapor(p, qv, DewpointForm::Ratio));
}

}  // namespace tavrel::thermo
