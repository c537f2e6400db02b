#include "compute/moisture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "compute/grid_inputs.hpp"
#include "elementwise.hpp"
#include "file.hpp"
#include "pool.hpp"
#include "thermo/formulas.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;
constexpr double ZERO_C = 273.15;

// Op(p, T, qv) at every point, with pressure (hPa), temperature (°C) and QVAPOR read in that
// order; as many values as the shortest field, computed on the worker pool.
template <double (*Op)(double, double, double)>
Result<Values> pointwise_on_pool(const TavrelFile& f, std::uint64_t t) {
    f.prefetch(t, {BaseField::Pressure, BaseField::Theta, BaseField::Qvapor});
    TAVREL_TRY(SharedField p, f.pressure_hpa(t));
    TAVREL_TRY(SharedField tc, f.temp_c(t));
    TAVREL_TRY(SharedField qv, f.qvapor(t));
    const Values &pv = *p, &tv = *tc, &qvv = *qv;
    const std::size_t n = std::min({pv.size(), tv.size(), qvv.size()});
    return parallel_field(n, [&](std::size_t i) { return Op(pv[i], tv[i], qvv[i]); });
}

// The dewpoint of the mixing ratio, at most the air temperature: WRF leaves some cloud points
// supersaturated, and a dewpoint above the temperature would put the wet bulb above it too (as
// theta_e holds the humidity at 100 %).
double capped_dewpoint(double p, double t, double qv) {
    const double td = thermo::dewpoint_from_qvapor(p, qv, thermo::DewpointForm::Ratio);
    return clamp_keep_nan(td, -std::numeric_limits<double>::infinity(), t);
}

double twb_point(double p, double t, double qv) {
    const double td = capped_dewpoint(p, t, qv);
    // Saturated air is its own wet bulb, which the search along the moist adiabat would only
    // come near.
    if (td == t) return t + ZERO_C;
    return thermo::wet_bulb_temperature(p, t, td) + ZERO_C;
}

double theta_w_value(double p, double t, double qv) {
    return thermo::theta_w_point(p, t, capped_dewpoint(p, t, qv));
}

// The two columns of one pool piece, reused for all of its columns.
struct ColumnPair {
    Values qvapor;
    Values pressure;
};

}  // namespace

double precipitable_water_column(std::span<double> q, std::span<double> p) {
    require(p.size() == q.size(), "precipitable_water_column: columns of unequal length");
    const std::size_t nz = p.size();
    // The sum starts at the level of highest pressure whichever way the column is stored.
    if (nz >= 2 && p[nz - 1] > p[0]) {
        std::reverse(q.begin(), q.end());
        std::reverse(p.begin(), p.end());
    }
    double sum = 0.0;
    for (std::size_t i = 1; i < nz; ++i) {
        sum = sum +
              ((floor_at(q[i], 0.0) + floor_at(q[i - 1], 0.0)) * 0.5) * std::fabs(p[i - 1] - p[i]);
    }
    return sum / 9.80665;
}

double theta_e_point(double p, double t, double qv) {
    const double q = floor_at(qv, 0.0);
    const double tk = t + ZERO_C;
    // With e = r = 0 the moisture factors are 1 and θe is θ; the general form would take the
    // logarithm of zero.
    if (q == 0.0) return std::pow(1000.0 / p, thermo::KAPPA) * tk;
    const double es = thermo::saturation_vapor_pressure_bolton(t);
    const double rh =
        clamp_keep_nan((thermo::vapor_pressure_from_mixing_ratio(p, q) / es) * 100.0, 0.0, 100.0);
    const double l = std::log((es * (rh / 100.0)) / 6.112);
    const double td = (l * 243.5) / (17.67 - l);
    const double tdk = td + ZERO_C;
    const double tl = 1.0 / (std::log(tk / tdk) / 800.0 + 1.0 / (tdk - 56.0)) + 56.0;
    const double e = thermo::saturation_vapor_pressure_bolton(td);
    const double r = (e * 0.62197) / (p - e);
    const double f1 = std::pow(1000.0 / (p - e), thermo::KAPPA);
    const double f2 = std::pow(tk / tl, r * 0.28);
    const double f3 = std::exp(((r * 0.448) + 1.0) * (((3036.0 / tl) - 1.78) * r));
    return f3 * (f2 * (f1 * tk));
}

Result<Values> compute_pw(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    TAVREL_TRY(const GridSize g, grid_size(f));
    f.prefetch(t, {BaseField::Qvapor, BaseField::Pressure});
    TAVREL_TRY(SharedField qv, sized(f.qvapor(t), g.points, "QVAPOR"));
    TAVREL_TRY(SharedField p, sized(f.pressure_pa(t), g.points, "P and PB"));
    const Values& q_field = *qv;
    const Values& p_field = *p;
    return parallel_map<double>(
        g.columns,
        [&] {
            return ColumnPair{Values(g.nz), Values(g.nz)};
        },
        [&](ColumnPair& column, std::size_t c) {
            for (std::size_t k = 0; k < g.nz; ++k) {
                column.qvapor[k] = level(q_field, g, c, k);
                column.pressure[k] = level(p_field, g, c, k);
            }
            return precipitable_water_column(column.qvapor, column.pressure);
        });
}

Result<Values> compute_theta_e(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return pointwise_on_pool<theta_e_point>(f, t);
}

Result<Values> compute_twb(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return pointwise_on_pool<twb_point>(f, t);
}

Result<Values> compute_theta_w(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return pointwise_on_pool<theta_w_value>(f, t);
}

}  // namespace tavrel
