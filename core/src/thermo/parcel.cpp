/*
 * Computes CAPE, CIN and the LCL and LFC heights of one lifted parcel, chooses that parcel, and
 * finds an equilibrium level. The public entry points copy the column into a ParcelWork with the
 * starting point at index 0, converting units when the guards fire. lift_working_profile then
 * works through a fixed order: it picks the parcel origin, derives its LCL and moist adiabat,
 * scans the levels for the last buoyant layer, lowers its top to an optional height, and
 * integrates CIN below the LCL and CAPE and CIN above it in log-pressure. Every call resizes and
 * overwrites the ParcelWork vectors, including the cached log-pressures that both environment
 * cursors read. find_el reads the caller's arrays directly.
 */
#include "thermo/parcel.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "error.hpp"
#include "thermo/formulas.hpp"
#include "thermo/log_p_cursor.hpp"

namespace tavrel::thermo {

namespace {

using Span = std::span<const double>;

// Marks an LFC that does not exist and scan values not yet set.
constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
// Subtracted from the starting and profile temperatures when the Kelvin guard fires, and used in
// find_el to bring the dry-adiabat virtual temperature back to °C.
constexpr double ZERO_C = 273.15;
constexpr double R_DRY = 287.058;  // J/(kg·K)
// A starting pressure above this, such as 101325, makes the whole profile Pa; a value in hPa such
// as 1013 stays below it.
constexpr double PA_GUARD = 2000.0;
// A starting temperature above this, such as 300, makes the whole profile Kelvin; any plausible
// Celsius value stays below it.
constexpr double KELVIN_GUARD = 150.0;
// next_level accepts a level only if it lies this far above the current pressure, so no step has
// zero thickness and every walk keeps rising.
constexpr double LEVEL_MARGIN = 0.01;  // hPa
constexpr double SUB_LAYER = 10.0;     // hPa
// Returned by next_level when no higher level remains.
constexpr std::size_t NONE = static_cast<std::size_t>(-1);
// Beyond 100,000 hPa between two levels the sub-layers thicken, so absurd pressures cannot
// make the integration run without end.
constexpr std::size_t MAX_SUB_LAYERS = 10000;

// The working profile of one call, as read-only views.
struct Profile {
    // find_el builds one of these with an empty height span; that works because moist_buoyancy
    // reads only p, t and td.
    Span p, t, td, z;
    std::size_t size() const { return p.size(); }
};

// A moist adiabat and its Wobus value W(θm), computed once per parcel.
struct MoistAdiabat {
    double theta_m;
    double wobus;
    // W depends only on theta_m, so it is computed once here and not at every pressure where the
    // adiabat is sampled.
    explicit MoistAdiabat(double theta) : theta_m(theta), wobus(wobus_correction(theta)) {}
    double temperature(double p) const { return moist_adiabat_temperature(p, theta_m, wobus); }
};

// Buoyancy (°C of virtual temperature) at level k of a parcel saturated on the moist adiabat.
double moist_buoyancy(const Profile& w, std::size_t k, const MoistAdiabat& adiabat) {
    // The parcel is saturated, so its mixing ratio is taken at its own temperature, while the
    // environment's comes from its dewpoint. A positive result means the parcel is warmer in
    // virtual temperature.
    const double tm = adiabat.temperature(w.p[k]);
    const double tv_parcel = virtual_temperature_c(tm, mixing_ratio_wobus(w.p[k], tm));
    const double tv_env = virtual_temperature_c(w.t[k], mixing_ratio_wobus(w.p[k], w.td[k]));
    return tv_parcel - tv_env;
}

// Pressure where buoyancy changes from b0 at p0 to b1 at p1, linear in pressure.
double zero_crossing(double p0, double p1, double b0, double b1) {
    // Solves b = 0 linearly. For example, p0 900, p1 850, b0 −1 and b1 1 give 900 + (−50·1)/2 =
    // 875.
    return p0 + ((p1 - p0) * (0.0 - b0)) / (b1 - b0);
}

// The first index j' ≥ j whose pressure is below p − 0.01 hPa, or NONE.
std::size_t next_level(Span p, std::size_t j, double below) {
    // The scan starts at the caller's last index and not at 0, so a walk up the profile passes
    // each level once. Pressures fall with the index, so the first match is the nearest level
    // above.
    for (std::size_t i = j; i < p.size(); ++i) {
        // For example, with below = 900 a level needs p < 899.99, so a level at exactly 900 is
        // skipped.
        if (p[i] < below - LEVEL_MARGIN) return i;
    }
    return NONE;
}

// Splits a layer of dp hPa into equal sub-layers no thicker than SUB_LAYER. A dp of 25 gives
// floor(2.5)+1 = 3 sub-layers of 8.33 hPa; a dp of 20 also gives 3, of 6.67 hPa each. A dp of 10
// or less, or NaN, gives 1.
std::size_t sub_layer_count(double dp) {
    if (!(dp > SUB_LAYER)) return 1;
    const double count = std::floor(dp / SUB_LAYER) + 1.0;
    return count < static_cast<double>(MAX_SUB_LAYERS) ? static_cast<std::size_t>(count)
                                                       : MAX_SUB_LAYERS;
}

// The buoyancy scan: LFC and EL pressures bounding the last buoyant layer from k0 up, or
// nothing when no level is buoyant.
struct BuoyantLayer {
    // Bottom pressure of the last buoyant layer.
    double lfc;
    // Pressure where that layer loses buoyancy, or the top profile pressure if the parcel is still
    // buoyant there.
    double el;
};

// Walks the levels from k0 to the top once. Each rise above zero buoyancy overwrites lfc and
// resets el to the top, and each fall back sets el, so after the loop both describe only the last
// buoyant layer.
std::optional<BuoyantLayer> scan_buoyancy(const Profile& w, std::size_t k0,
                                          const MoistAdiabat& adiabat) {
    const std::size_t top = w.size() - 1;
    bool previous_buoyant = false;
    bool found = false;
    double lfc = NAN_VALUE, el = NAN_VALUE;
    double b_previous = NAN_VALUE;
    bool have_previous = false;
    for (std::size_t k = k0; k <= top; ++k) {
        const double b = moist_buoyancy(w, k, adiabat);
        const bool buoyant = b > 0.0;
        if (buoyant && !previous_buoyant) {
            // Happens only on the first pass when k0 > 0: the crossing needs the buoyancy of the
            // level just below k0, which the loop has not visited.
            if (k > 0 && !have_previous) b_previous = moist_buoyancy(w, k - 1, adiabat);
            if (k == 0) {
                // A layer that is buoyant from level 0 has its bottom at the lowest pressure
                // level, with no crossing to interpolate.
                lfc = w.p[k];
            } else if (b_previous > 0.0) {
                // Buoyant below as well: the layer starts at the level below, not at a crossing
                // extrapolated beyond this pair.
                lfc = w.p[k - 1];
            } else {
                lfc = zero_crossing(w.p[k - 1], w.p[k], b_previous, b);
            }
            // This value is provisional and stays the top pressure unless a later non-buoyant
            // level closes the layer.
            el = w.p[top];
            previous_buoyant = true;
            found = true;
        } else if (!buoyant && previous_buoyant) {
            // Keeps zero_crossing away from a zero denominator; otherwise the crossing between the
            // buoyant and non-buoyant levels becomes the EL.
            el = b == b_previous ? w.p[k] : zero_crossing(w.p[k - 1], w.p[k], b_previous, b);
            previous_buoyant = false;
        }
        b_previous = b;
        have_previous = true;
    }
    // No level from k0 up had positive buoyancy.
    if (!found) return std::nullopt;
    return BuoyantLayer{lfc, el};
}

// Pressure at height top_m on the working profile (linear in height), or the top pressure.
double pressure_at_height(const Profile& w, double top_m) {
    // Uses the first consecutive pair in index order whose heights bracket top_m. For example,
    // heights 0 and 1000 m at 1000 and 900 hPa put 500 m at 950 hPa. A height outside every pair
    // falls through to the top pressure.
    for (std::size_t m = 0; m + 1 < w.size(); ++m) {
        if (w.z[m] <= top_m && top_m <= w.z[m + 1]) {
            // A pair of equal heights has no thickness to interpolate across.
            if (w.z[m + 1] == w.z[m]) return w.p[m];
            return w.p[m] + ((w.p[m + 1] - w.p[m]) * (top_m - w.z[m])) / (w.z[m + 1] - w.z[m]);
        }
    }
    return w.p[w.size() - 1];
}

// The lifted parcel, as the engine chose it.
struct Parcel {
    ParcelOrigin origin;
    // Used for the dry ascent below the LCL.
    double theta;  // K
    // The dry integration ends here and the moist integration starts here.
    double lcl_pressure;
    MoistAdiabat adiabat;
};

// Negative area of the dry ascent from the parcel to its LCL, walking the levels from k0.
double dry_cin(const Profile& w, LogPCursor& env, const Parcel& parcel, std::size_t k0) {
    // Below the LCL the parcel keeps the mixing ratio of its origin, so this single value serves
    // every step.
    const double w_parcel = mixing_ratio_wobus(parcel.origin.pressure, parcel.origin.dewpoint);
    double cin = 0.0;
    double p = parcel.origin.pressure;
    std::size_t j = k0;
    // Each step goes to the next level above p, clipped at the LCL, or straight to the LCL when no
    // level is left. p therefore falls by more than LEVEL_MARGIN or reaches the LCL, so the loop
    // ends. An origin at or above the LCL gives CIN 0.
    while (p > parcel.lcl_pressure) {
        const std::size_t next = next_level(w.p, j, p);
        const double p2 = next == NONE                      ? parcel.lcl_pressure
                          : w.p[next] > parcel.lcl_pressure ? w.p[next]
                                                            : parcel.lcl_pressure;
        // Temperatures at the arithmetic mid-pressure represent the whole layer.
        const double pm = (p + p2) / 2.0;
        const auto [te, tde] = env.at(pm);
        const double tpd = dry_adiabat_temperature(parcel.theta, pm);
        const double tv_parcel = virtual_temperature_c(tpd, w_parcel);
        const double tv_env = virtual_temperature_c(te, mixing_ratio_wobus(pm, tde));
        // For example, going from 1000 to 950 hPa with the parcel 1 °C cooler gives
        // 287.058·ln(1000/950)·(−1) ≈ −14.7 J/kg.
        const double area = (std::log(p / p2) * R_DRY) * (tv_parcel - tv_env);
        // Positive layers below the LCL are dropped; they are not added to CAPE.
        if (area < 0.0) cin += area;
        p = p2;
        if (next != NONE) j = next;
    }
    return cin;
}

// Positive and non-positive areas of the moist ascent from the LCL to the EL, in sub-layers of
// at most 10 hPa.
void moist_areas(const Profile& w, LogPCursor& env, const Parcel& parcel, double el, double& cape,
                 double& cin) {
    // The level search starts at the first level at or above the LCL. If there is none, j equals
    // the size and next_level returns NONE, so the ascent covers LCL to el as one layer.
    std::size_t j = w.size();
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (!(w.p[i] > parcel.lcl_pressure)) {
            j = i;
            break;
        }
    }
    double p = parcel.lcl_pressure;
    // An el at or below the LCL pressure, or NaN, leaves the moist areas at zero.
    while (p > el) {
        const std::size_t next = next_level(w.p, j, p);
        // A next level above el would overshoot, so the layer stops at el.
        const double p2 = (next == NONE || w.p[next] < el) ? el : w.p[next];
        const double dp = p - p2;
        const std::size_t nsub = sub_layer_count(dp);
        // For example, a 25 hPa layer starting at 900 is split at 891.67 and 883.33 on its way to
        // 875.
        const double sub = dp / static_cast<double>(nsub);
        for (std::size_t i = 0; i < nsub; ++i) {
            const double pa = p - static_cast<double>(i) * sub;
            const double pb = p - static_cast<double>(i + 1) * sub;
            const double pm = (pa + pb) / 2.0;
            const auto [te, tde] = env.at(pm);
            const double tpm = parcel.adiabat.temperature(pm);
            const double tv_parcel = virtual_temperature_c(tpm, mixing_ratio_wobus(pm, tpm));
            const double tv_env = virtual_temperature_c(te, mixing_ratio_wobus(pm, tde));
            const double area = (std::log(pa / pb) * R_DRY) * (tv_parcel - tv_env);
            // Zero and negative sub-layers go to CIN, so CIN also collects negative area between
            // the LFC and el.
            if (area > 0.0) {
                cape += area;
            } else {
                cin += area;
            }
        }
        p = p2;
        if (next != NONE) j = next;
    }
}

// Works on the profile already in work, with the starting point at index 0. Each step feeds the
// next: origin, LCL and adiabat, k0, the buoyancy scan, LFC and EL, log-pressures, dry CIN, and
// the moist areas.
ParcelResult lift_working_profile(ParcelWork& work, ParcelType type, double ml_depth,
                                  double mu_depth, std::optional<double> top_m) {
    const Profile w{work.pressure, work.temperature, work.dewpoint, work.height};
    // Placeholder values; each case below sets the origin, and theta, the LCL pressure and the
    // adiabat are overwritten right after.
    Parcel parcel{{}, 0.0, 0.0, MoistAdiabat(0.0)};
    switch (type) {
        case ParcelType::MixedLayer:
            // The parcel choosers receive the whole working profile, so the starting point counts
            // as their bottom level.
            parcel.origin = mixed_layer_parcel(w.p, w.t, w.td, ml_depth);
            break;
        case ParcelType::MostUnstable:
            parcel.origin = most_unstable_parcel(w.p, w.t, w.td, mu_depth);
            break;
        case ParcelType::SurfaceBased:
            // The surface-based parcel is the starting point itself.
            parcel.origin = {w.p[0], w.t[0], w.td[0]};
            break;
    }
    const auto [pp, tp, tdp] = parcel.origin;
    const double tlcl = lcl_temperature(tp, tdp);
    parcel.theta = theta_k(pp, tp);
    parcel.lcl_pressure = lcl_pressure(pp, tp, tlcl);
    parcel.adiabat = MoistAdiabat(moist_adiabat_theta(pp, tp, tdp));
    // The starting point has height 0, so this height and the LFC height are measured from it.
    const double lcl_height = interp_at_pressure(parcel.lcl_pressure, w.p, w.z);

    // k0 is the first level at or above the LCL. If no level reaches it, k0 stays 0 and the scan
    // covers every level.
    std::size_t k0 = 0;
    for (std::size_t k = 0; k < w.size(); ++k) {
        if (w.p[k] <= parcel.lcl_pressure) {
            k0 = k;
            break;
        }
    }

    const auto layer = scan_buoyancy(w, k0, parcel.adiabat);
    // When no level is buoyant, CAPE and CIN are 0 with no integration, and the LFC height is NaN.
    if (!layer) return {0.0, 0.0, lcl_height, NAN_VALUE};

    // The LFC is never placed below the LCL: a NaN or higher-pressure crossing becomes the LCL
    // pressure. For example, an lfc of 950 with the LCL at 900 gives 900.
    const double p_lfc = std::isnan(layer->lfc)             ? parcel.lcl_pressure
                         : layer->lfc < parcel.lcl_pressure ? layer->lfc
                                                            : parcel.lcl_pressure;
    const double lfc_height = interp_at_pressure(p_lfc, w.p, w.z);

    double el = layer->el;
    if (top_m) {
        const double p_top = pressure_at_height(w, *top_m);
        // The height limit only lowers the top. For example, an el of 250 with p_top 500 becomes
        // 500, while a limit above el leaves el as it is. A non-positive el is always replaced.
        if (el <= 0.0 || p_top > el) el = p_top;
    }

    // The log-pressures are stored in the reused work, so both cursors read them without
    // recomputing and no new allocation is needed when the size repeats.
    work.log_pressure.resize(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) work.log_pressure[i] = std::log(w.p[i]);
    const bool monotone = LogPCursor::never_rising(w.p);

    // Each integration gets its own cursor over the same arrays.
    LogPCursor below_lcl(w.p, work.log_pressure, w.t, w.td, monotone);
    double cin = dry_cin(w, below_lcl, parcel, k0);
    double cape = 0.0;
    LogPCursor above_lcl(w.p, work.log_pressure, w.t, w.td, monotone);
    // moist_areas adds to the cin that dry_cin returned, so the result sums negative area both
    // below and above the LCL.
    moist_areas(w, above_lcl, parcel, el, cape, cin);
    return {cape, cin, lcl_height, lfc_height};
}

// Copies the column behind the starting point, each dewpoint capped at its temperature.
void fill_working_profile(ParcelWork& work, Span pressure, Span temperature, Span dewpoint,
                          Span height, ParcelOrigin start, bool pascal, bool kelvin) {
    // Index 0 holds the starting point and every column level moves up by one. Pressures divide by
    // 100 when pascal is set (85000 becomes 850); heights are copied without conversion.
    const std::size_t n = pressure.size();
    // Only the first n values of the other arrays are read, so longer arrays are accepted.
    require(temperature.size() >= n && dewpoint.size() >= n && height.size() >= n,
            "parcel profile arrays shorter than its pressures");
    auto hpa = [&](double p) { return pascal ? p / 100.0 : p; };
    auto celsius = [&](double t) { return kelvin ? t - ZERO_C : t; };
    work.pressure.resize(n + 1);
    work.temperature.resize(n + 1);
    work.dewpoint.resize(n + 1);
    work.height.resize(n + 1);
    const double t0 = celsius(start.temperature);
    const double td0 = celsius(start.dewpoint);
    work.pressure[0] = hpa(start.pressure);
    work.temperature[0] = t0;
    // At the start the dewpoint gives way only to a lower temperature, so a NaN dewpoint stays
    // NaN.
    work.dewpoint[0] = t0 < td0 ? t0 : td0;
    // The starting point is taken as height 0.
    work.height[0] = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = celsius(temperature[i]);
        const double td = celsius(dewpoint[i]);
        work.pressure[i + 1] = hpa(pressure[i]);
        work.temperature[i + 1] = t;
        // At column levels a NaN dewpoint, or one above the temperature, fails the comparison and
        // takes the temperature.
        work.dewpoint[i + 1] = td <= t ? td : t;
        work.height[i + 1] = height[i];
    }
}

}  // namespace

ParcelType parcel_type_from(std::string_view text) {
    if (text == "ml") return ParcelType::MixedLayer;
    if (text == "mu") return ParcelType::MostUnstable;
    return ParcelType::SurfaceBased;
}

ParcelResult lift_parcel(ParcelWork& work, Span pressure, Span temperature, Span dewpoint,
                         Span height, ParcelOrigin start, ParcelType type, double ml_depth,
                         double mu_depth, std::optional<double> top_m) {
    // No conversion: lift_parcel takes its inputs as hPa and °C.
    fill_working_profile(work, pressure, temperature, dewpoint, height, start, false, false);
    return lift_working_profile(work, type, ml_depth, mu_depth, top_m);
}

ParcelResult parcel_cape_cin(ParcelWork& work, Span pressure, Span temperature, Span dewpoint,
                             Span height, double p0, double t0, double td0, ParcelType type,
                             double ml_depth, double mu_depth, std::optional<double> top_m) {
    // Both guards look only at the starting point, and one decision converts the start and the
    // whole column together.
    const bool pascal = p0 > PA_GUARD;
    const bool kelvin = t0 > KELVIN_GUARD;
    fill_working_profile(work, pressure, temperature, dewpoint, height, {p0, t0, td0}, pascal,
                         kelvin);
    return lift_working_profile(work, type, ml_depth, mu_depth, top_m);
}

ParcelResult parcel_cape_cin(Span pressure, Span temperature, Span dewpoint, Span height, double p0,
                             double t0, double td0, ParcelType type, double ml_depth,
                             double mu_depth, std::optional<double> top_m) {
    // The vectors are allocated for this call alone and freed when it returns.
    ParcelWork work;
    return parcel_cape_cin(work, pressure, temperature, dewpoint, height, p0, t0, td0, type,
                           ml_depth, mu_depth, top_m);
}

ParcelOrigin mixed_layer_parcel(Span pressure, Span temperature, Span dewpoint, double depth) {
    const std::size_t n = pressure.size();
    require(n > 0 && temperature.size() >= n && dewpoint.size() >= n,
            "mixed_layer_parcel: index out of range");
    const double p_bottom = pressure[0];
    const double p_top = p_bottom - depth;
    // The top edge is interpolated, so it counts even when it falls between levels.
    const auto [t_top, td_top] = interp_log_p_pair(p_top, pressure, temperature, dewpoint);

    double theta_sum = theta_k(p_bottom, temperature[0]);
    double dewpoint_sum = dewpoint[0];
    double pressure_sum = p_bottom;
    // Trapezoid weights: the bottom and top edges count once each (2 together) and each interior
    // level twice. For example, levels 1000, 950 and 900 with depth 100 give p_top 900, one
    // interior level and weight 4, so the mean pressure is (1000+1900+900)/4 = 950.
    double weight = 2.0;
    for (std::size_t i = 1; i < n; ++i) {
        // Pressures fall with the index, so once a level reaches the top every later level is
        // above it too. The top edge is added separately below.
        if (pressure[i] <= p_top) break;
        if (!(pressure[i] > p_top)) continue;  // a level without a pressure takes no part
        theta_sum += 2.0 * theta_k(pressure[i], temperature[i]);
        dewpoint_sum += 2.0 * dewpoint[i];
        pressure_sum += 2.0 * pressure[i];
        weight += 2.0;
    }
    theta_sum += theta_k(p_top, t_top);
    dewpoint_sum += td_top;
    pressure_sum += p_top;

    const double theta_mean = theta_sum / weight;
    const double mean_pressure = pressure_sum / weight;
    const double mean_dewpoint = dewpoint_sum / weight;
    // The mean θ is brought down the dry adiabat to the bottom pressure.
    const double t = dry_adiabat_temperature(theta_mean, p_bottom);
    // The dewpoint keeps the mixing ratio of the mean pressure and mean dewpoint, expressed at the
    // bottom pressure.
    const double td =
        temperature_at_mixing_ratio(mixing_ratio_wobus(mean_pressure, mean_dewpoint), p_bottom);
    return {p_bottom, t, td};
}

ParcelOrigin most_unstable_parcel(Span pressure, Span temperature, Span dewpoint, double depth) {
    const std::size_t n = pressure.size();
    require(n > 0 && temperature.size() >= n && dewpoint.size() >= n,
            "most_unstable_parcel: index out of range");
    // Levels down to p_limit are searched, inclusive; the loop stops at the first level above it.
    const double p_limit = pressure[0] - depth;
    // If no θe exceeds this starting mark, for example when all are NaN, level 0 is returned.
    double best = -999.0;
    std::size_t best_index = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (pressure[i] < p_limit) break;
        const double theta_e = theta_e_parcel(pressure[i], temperature[i], dewpoint[i]);
        // The strict comparison keeps the lowest of equal maxima.
        if (theta_e > best) {
            best = theta_e;
            best_index = i;
        }
    }
    return {pressure[best_index], temperature[best_index], dewpoint[best_index]};
}

std::optional<EquilibriumLevel> find_el(Span pressure, Span temperature, Span dewpoint) {
    const std::size_t n = pressure.size();
    require(n > 0 && temperature.size() >= n && dewpoint.size() >= n,
            "find_el: index out of range");
    const double p0 = pressure[0], t0 = temperature[0], td0 = dewpoint[0];
    const double tlcl = lcl_temperature(t0, td0);
    const double plcl = lcl_pressure(p0, t0, tlcl);
    const double theta = theta_k(p0, t0);
    const MoistAdiabat adiabat(moist_adiabat_theta(p0, t0, td0));
    const double w0 = mixing_ratio_wobus(p0, td0);
    const Profile w{pressure, temperature, dewpoint, {}};

    // Below the LCL the parcel follows the dry adiabat, with its starting mixing ratio w0 in the
    // virtual correction; at or above the LCL it follows the saturated moist adiabat.
    auto buoyancy = [&](std::size_t i) {
        if (pressure[i] > plcl) {
            const double tv_parcel =
                (theta * std::pow(pressure[i] / 1000.0, KAPPA)) * (1.0 + (0.61 * w0) / 1000.0) -
                ZERO_C;
            const double tv_env =
                virtual_temperature_c(temperature[i], mixing_ratio_wobus(pressure[i], dewpoint[i]));
            return tv_parcel - tv_env;
        }
        return moist_buoyancy(w, i, adiabat);
    };

    std::optional<EquilibriumLevel> el;
    bool seen_buoyant = false;
    // With a single level the loop never runs and no EL is returned.
    double b_lower = n > 1 ? buoyancy(0) : NAN_VALUE;
    for (std::size_t j = 0; j + 1 < n; ++j) {
        const double b_upper = buoyancy(j + 1);
        // Only pairs whose upper level is at or above the LCL are tested; the lower level may
        // still lie below it, with dry-adiabat buoyancy.
        if (!(pressure[j + 1] > plcl)) {
            if (b_upper > 0.0) {
                seen_buoyant = true;
            } else if (seen_buoyant && b_upper <= 0.0 && b_lower > 0.0) {
                // For example, b_lower 2 and b_upper −1 give f = 2/3, so between 300 and 250 hPa
                // the EL is at 266.7 hPa. The temperature is interpolated with the same fraction.
                const double f = (0.0 - b_lower) / (b_upper - b_lower);
                // A later crossing overwrites this one, so the highest crossing wins.
                el = EquilibriumLevel{pressure[j] + f * (pressure[j + 1] - pressure[j]),
                                      temperature[j] + f * (temperature[j + 1] - temperature[j])};
            }
        }
        b_lower = b_upper;
    }
    return el;
}

}  // namespace tavrel::thermo
