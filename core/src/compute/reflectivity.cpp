/*
 * Turns model temperature, pressure, vapour and the rain, snow and graupel mixing ratios into
 * simulated reflectivity in dBZ. compute_dbz reads and size-checks the fields of one time, gathers
 * them by reference in a ReflectivityInputs and runs reflectivity_point on every grid point in
 * parallel. reflectivity_point derives the air density and picks fixed or variable intercepts and
 * dry or wet ice factors. It then adds the three species' reflectivity factors and converts the
 * sum to decibels. compute_maxdbz runs compute_dbz and keeps the largest non-NaN value down each
 * column.
 */
#include "compute/reflectivity.hpp"

#include <cmath>
#include <limits>

#include "elementwise.hpp"
#include "file.hpp"
#include "pool.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;

constexpr double FREEZING_K = 273.15;
constexpr double RD = 287.04;  // J/(kg K), for the air density
// 720·10^18·(1/(π·ρx))^1.75, times (ρx/ρw)²·0.224 for the ice species (ρ of water 1000, snow
// 100 and graupel 400 kg/m³; 0.224 the ratio of the dielectric factors of ice and water).
constexpr double RAIN_FACTOR = 546160414212904.06;
constexpr double SNOW_FACTOR = 68796799925278.76;
constexpr double GRAUPEL_FACTOR = 97293367502197.55;
constexpr double SNOW_FACTOR_WET = 307128571094994.44;  // without the 0.224
constexpr double GRAUPEL_FACTOR_WET = 434345390634810.44;
constexpr double RAIN_N0 = 8000000.0, SNOW_N0 = 20000000.0, GRAUPEL_N0 = 4000000.0;
constexpr double SMALLEST_AMOUNT = 1e-15;  // kg/kg
constexpr double Z_FLOOR = 0.001;          // -30 dBZ

double smaller(double a, double b) { return a < b ? a : b; }

// Reflectivity factor of one species: (amount·ρ)^1.75·factor / N0^0.75. Most points hold none
// of a species, and (±0)^1.75 is +0, so those skip both powers with the same result.
double species_z(double amount, double rho, double factor, double intercept) {
    const double content = amount * rho;
    if (content == 0.0) return 0.0;
    return (std::pow(content, 1.75) * factor) / std::pow(intercept, 0.75);
}

double snow_intercept(double t) {
    // The Celsius temperature is capped at -0.001, so at or above freezing the intercept stays
    // near 2·10^6. At 263.15 K, tc = -10 and exp(1.2)·2·10^6 ≈ 6.6·10^6. The 2·10^8 cap is reached
    // near -38 °C.
    const double tc = smaller(t - FREEZING_K, -0.001);  // NaN gives -0.001
    return smaller(std::exp(tc * -0.12) * 2000000.0, 200000000.0);
}

double graupel_intercept(double rho, double graupel) {
    // A graupel amount at or below SMALLEST_AMOUNT, or a NaN one, takes the largest intercept. Any
    // other amount is bounded below by floor_at at 10^4 and above by smaller at 5·10^7.
    if (!(graupel > SMALLEST_AMOUNT)) return 50000000.0;
    const double x = std::pow(1256.6370614359173 / (rho * graupel), 0.92) * 2.38;
    return smaller(floor_at(x, 10000.0), 50000000.0);
}

double rain_intercept(double rain) {
    if (!(rain > SMALLEST_AMOUNT)) return 10000000000.0;
    // A tanh step centred on 10^-4 kg/kg. Rain of 10^-4 gives 5.004·10^9, much more rain tends to
    // 8·10^6, and trace rain tends to 10^10, the same as the no-rain return.
    return std::tanh((0.0001 - rain) / 2.5e-5) * 4996000000.0 + 5004000000.0;
}

}  // namespace

double reflectivity_point(const ReflectivityInputs& in, std::size_t g) {
    const double t = in.temp_k[g];
    const double p = in.pressure_pa[g];
    const double q = floor_at(in.qvapor[g], 0.0);
    const double r = floor_at(in.qrain.at(g), 0.0);
    const double gr = floor_at(in.qgraup.at(g), 0.0);
    // Air density is p/(RD·Tv), with the virtual temperature written from the vapour mixing ratio;
    // with q = 0 the bracket reduces to t.
    const double rho = p / ((((q + 0.622) * t) / ((q + 1.0) * 0.622)) * RD);

    double rain = r, snow = floor_at(in.qsnow.at(g), 0.0);
    // Without QSNOW, cold rain moves wholly into snow, so rain_intercept below then sees zero rain
    // and returns its no-rain value.
    if (!in.qsnow.present() && t < FREEZING_K) {
        rain = 0.0;
        snow = r;
    }
    // Above freezing and with the liquid-skin switch on, snow and graupel use the factors without
    // the ice dielectric ratio.
    const bool wet = in.use_liqskin && t > FREEZING_K;
    const double snow_factor = wet ? SNOW_FACTOR_WET : SNOW_FACTOR;
    const double graupel_factor = wet ? GRAUPEL_FACTOR_WET : GRAUPEL_FACTOR;

    double n0_rain = RAIN_N0, n0_snow = SNOW_N0, n0_graupel = GRAUPEL_N0;
    if (in.use_varint) {
        n0_snow = snow_intercept(t);
        n0_graupel = graupel_intercept(rho, gr);
        n0_rain = rain_intercept(rain);
    }
    const double z_snow = species_z(snow, rho, snow_factor, n0_snow);
    const double z_rain = species_z(rain, rho, RAIN_FACTOR, n0_rain);
    const double z_graupel = species_z(gr, rho, graupel_factor, n0_graupel);
    double z = (z_snow + z_rain) + z_graupel;
    if (z < Z_FLOOR) z = Z_FLOOR;  // a NaN passes
    // For example, z = 1000 gives 30 dBZ, and the floor makes -30 the lowest finite result.
    return std::log10(z) * 10.0;
}

Result<Values> compute_dbz(const TavrelFile& f, std::uint64_t t, const ComputeOptions& options) {
    TAVREL_TRY(const GridSize g, grid_size(f));
    f.prefetch(t, {BaseField::Theta, BaseField::Pressure, BaseField::Qvapor});
    TAVREL_TRY(SharedField tk, sized(f.temp(t), g.points, "T"));
    TAVREL_TRY(SharedField p, sized(f.pressure_pa(t), g.points, "P and PB"));
    TAVREL_TRY(SharedField qv, sized(f.qvapor(t), g.points, "QVAPOR"));
    // Each hydrometeor field may be absent; reflectivity_point asks QSNOW whether it is present()
    // before using it.
    TAVREL_TRY(const OptionalField qrain, read_optional_field(f, "QRAIN", t, g));
    TAVREL_TRY(const OptionalField qsnow, read_optional_field(f, "QSNOW", t, g));
    TAVREL_TRY(const OptionalField qgraup, read_optional_field(f, "QGRAUP", t, g));
    // in holds spans and references into tk, p, qv and the optional fields, so those locals must
    // outlive the parallel_field call. Both switches default to off.
    const ReflectivityInputs in{*tk,
                                *p,
                                *qv,
                                qrain,
                                qsnow,
                                qgraup,
                                options.use_varint.value_or(false),
                                options.use_liqskin.value_or(false)};
    return parallel_field(g.points, [&](std::size_t i) { return reflectivity_point(in, i); });
}

Result<Values> compute_maxdbz(const TavrelFile& f, std::uint64_t t, const ComputeOptions& options) {
    TAVREL_TRY(const GridSize g, grid_size(f));
    TAVREL_TRY(const Values dbz, compute_dbz(f, t, options));
    // Fields are stored level by level, so level k of column c sits at c + k·columns, and one
    // value comes out per column.
    return parallel_map<double>(g.columns, no_scratch, [&](NoScratch, std::size_t c) {
        // The search starts at -inf; with nz 0 no level is visited and -inf is returned.
        double most = -std::numeric_limits<double>::infinity();
        bool any_value = false;
        for (std::size_t k = 0; k < g.nz; ++k) {
            const double v = dbz[c + k * g.columns];
            if (std::isnan(v)) continue;
            any_value = true;
            if (v > most) most = v;
        }
        // A column whose every level is NaN has no maximum: a missing value, not the -inf the
        // search starts from.
        return g.nz > 0 && !any_value ? std::numeric_limits<double>::quiet_NaN() : most;
    });
}

}  // namespace tavrel
