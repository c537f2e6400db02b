#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "compute/cape.hpp"
#include "error.hpp"
#include "thermo/effective_layer.hpp"
#include "thermo/formulas.hpp"
#include "thermo/log_p_cursor.hpp"
#include "thermo/parcel.hpp"
#include "thermo/sounding.hpp"

namespace tavrel::thermo {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto SB = ParcelType::SurfaceBased;
constexpr auto ML = ParcelType::MixedLayer;
constexpr auto MU = ParcelType::MostUnstable;

// A column bottom-up: pressure hPa, temperature and dewpoint °C, height m AGL.
struct Column {
    std::vector<double> p, t, td, z;
};

// Heights from the hypsometric equation (dry), starting at 0 m at the first level.
void add_heights(Column& c) {
    c.z.assign(c.p.size(), 0.0);
    for (std::size_t k = 1; k < c.p.size(); ++k) {
        const double tm = (c.t[k - 1] + c.t[k]) / 2.0 + 273.15;
        c.z[k] = c.z[k - 1] + 287.0 * tm / 9.81 * std::log(c.p[k - 1] / c.p[k]);
    }
}

// Levels every 25 hPa from `bottom` to 100 hPa: temperature falling at about 6.5 K/km from t0
// up to a tropopause at 200 hPa, isothermal above; the dewpoint depression grows from d0 at the
// bottom to d0 + spread at 100 hPa.
Column standard_column(double bottom, double t0, double d0, double spread) {
    Column c;
    for (double p = bottom; p >= 100.0; p -= 25.0) {
        const double tk = (t0 + 273.15) * std::pow(std::max(p, 200.0) / bottom, 0.19);
        c.p.push_back(p);
        c.t.push_back(tk - 273.15);
        c.td.push_back(tk - 273.15 - (d0 + spread * (bottom - p) / (bottom - 100.0)));
    }
    add_heights(c);
    return c;
}

ParcelResult lift(const Column& c, ParcelType type = SB, std::optional<double> top_m = {}) {
    return parcel_cape_cin(c.p, c.t, c.td, c.z, c.p[0], c.t[0], c.td[0], type, 100.0, 300.0, top_m);
}

TEST(ParcelEngine, ConvectiveColumn) {
    const Column c = standard_column(1000.0, 30.0, 6.0, 30.0);
    const ParcelResult r = lift(c);
    EXPECT_GT(r.cape, 1000.0);
    EXPECT_LE(r.cin, 0.0);
    EXPECT_GT(r.lcl_height, 500.0);
    EXPECT_LT(r.lcl_height, 1200.0);
    EXPECT_GE(r.lfc_height, r.lcl_height);
    const auto el = find_el(c.p, c.t, c.td);
    ASSERT_TRUE(el.has_value());
    EXPECT_GT(el->pressure, 100.0);
    EXPECT_LT(el->pressure, 300.0);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same(const ParcelResult& a, const ParcelResult& b) {
    EXPECT_TRUE(same_bits(a.cape, b.cape)) << a.cape << " " << b.cape;
    EXPECT_TRUE(same_bits(a.cin, b.cin)) << a.cin << " " << b.cin;
    EXPECT_TRUE(same_bits(a.lcl_height, b.lcl_height)) << a.lcl_height << " " << b.lcl_height;
    EXPECT_TRUE(same_bits(a.lfc_height, b.lfc_height)) << a.lfc_height << " " << b.lfc_height;
}

std::vector<double> scaled(std::vector<double> v, double factor, double offset) {
    for (double& x : v) x = x * factor + offset;
    return v;
}

TEST(ParcelEngine, UnitGuardsLookAtTheStartingPointOnly) {
    const Column c = standard_column(1000.0, 30.0, 6.0, 30.0);
    ParcelWork work;
    // The guard converts when p0 > 2000 (Pa) or T0 > 150 (K), and then the whole profile.
    struct Case {
        double p0, t0;
        bool pascal, kelvin;
    };
    const Case cases[] = {{2000.0, 30.0, false, false},
                          {std::nextafter(2000.0, 3000.0), 30.0, true, false},
                          {1000.0, 150.0, false, false},
                          {1000.0, std::nextafter(150.0, 200.0), false, true},
                          {NaN, NaN, false, false}};
    for (const Case& k : cases) {
        const ParcelResult guarded = parcel_cape_cin(work, c.p, c.t, c.td, c.z, k.p0, k.t0, 20.0,
                                                     SB, 100.0, 300.0, std::nullopt);
        const double pf = k.pascal ? 0.01 : 1.0;
        const double tk = k.kelvin ? -273.15 : 0.0;
        ParcelWork other;
        const ParcelResult expected =
            lift_parcel(other, scaled(c.p, pf, 0.0), scaled(c.t, 1.0, tk), scaled(c.td, 1.0, tk),
                        c.z, {k.p0 * pf, k.t0 + tk, 20.0 + tk}, SB, 100.0, 300.0, std::nullopt);
        SCOPED_TRACE(k.p0);
        SCOPED_TRACE(k.t0);
        expect_same(guarded, expected);
    }
    // A column in Pa and K gives the hPa and °C results, to rounding.
    const ParcelResult base = lift(c);
    const ParcelResult si = parcel_cape_cin(
        scaled(c.p, 100.0, 0.0), scaled(c.t, 1.0, 273.15), scaled(c.td, 1.0, 273.15), c.z,
        c.p[0] * 100.0, c.t[0] + 273.15, c.td[0] + 273.15, SB, 100.0, 300.0, std::nullopt);
    EXPECT_NEAR(si.cape, base.cape, 1e-6 * base.cape);
    EXPECT_NEAR(si.cin, base.cin, 1e-6);
    EXPECT_NEAR(si.lcl_height, base.lcl_height, 1e-6);
    EXPECT_NEAR(si.lfc_height, base.lfc_height, 1e-6);
}

TEST(ParcelEngine, NeverBuoyantGivesNoCapeNoCinAndNoLfc) {
    // Warm and dry aloft: an isothermal column.
    Column c = standard_column(1000.0, 20.0, 15.0, 10.0);
    std::fill(c.t.begin(), c.t.end(), 20.0);
    std::fill(c.td.begin(), c.td.end(), -10.0);
    add_heights(c);
    const ParcelResult r = lift(c);
    EXPECT_EQ(r.cape, 0.0);
    EXPECT_EQ(r.cin, 0.0);
    EXPECT_GT(r.lcl_height, 1000.0);
    EXPECT_TRUE(std::isnan(r.lfc_height));
    EXPECT_FALSE(find_el(c.p, c.t, c.td).has_value());
}

// Buoyancy of a parcel saturated on the moist adiabat theta_m at level k of c.
double moist_buoyancy(const Column& c, std::size_t k, double theta_m) {
    const double tm = moist_adiabat_temperature(c.p[k], theta_m);
    return virtual_temperature_c(tm, mixing_ratio_wobus(c.p[k], tm)) -
           virtual_temperature_c(c.t[k], mixing_ratio_wobus(c.p[k], c.td[k]));
}

TEST(ParcelEngine, ParcelBuoyantFromItsLclHasItsLfcThere) {
    // The parcel (1000 hPa, 30 °C, 24 °C) condenses near 917 hPa. The environment is cold at
    // 925 hPa and only a little cooler than the parcel at 900 hPa, so the moist buoyancy is
    // positive at both, falling with height: a crossing extrapolated from that pair would put
    // the LFC far above the layer.
    Column c = standard_column(1000.0, 30.0, 6.0, 30.0);
    ASSERT_EQ(c.p[3], 925.0);
    c.td[0] = 24.0;
    c.t[3] = 18.0, c.td[3] = 14.0;
    c.t[4] = 21.0, c.td[4] = 15.0;
    for (std::size_t k = 5; k < c.p.size(); ++k) c.t[k] -= 3.0, c.td[k] -= 3.0;
    add_heights(c);
    const double theta_m = moist_adiabat_theta(c.p[0], c.t[0], c.td[0]);
    const double plcl = lcl_pressure(c.p[0], c.t[0], lcl_temperature(c.t[0], c.td[0]));
    ASSERT_GT(c.p[3], plcl);
    ASSERT_LE(c.p[4], plcl);
    const double b_below = moist_buoyancy(c, 3, theta_m), b_at = moist_buoyancy(c, 4, theta_m);
    ASSERT_GT(b_at, 0.0);
    ASSERT_GT(b_below, b_at);

    const ParcelResult r = lift(c);
    EXPECT_GT(r.cape, 1000.0);
    EXPECT_EQ(r.lfc_height, r.lcl_height);
}

TEST(ParcelEngine, TwoBuoyantLayers) {
    // A warm layer between 650 and 550 hPa caps the lower buoyant layer.
    Column c = standard_column(1000.0, 30.0, 6.0, 30.0);
    std::size_t k650 = 0;
    for (std::size_t k = 0; k < c.p.size(); ++k) {
        if (c.p[k] <= 650.0 && c.p[k] >= 550.0) c.t[k] += 9.0;
        if (c.p[k] == 675.0) k650 = k;
    }
    add_heights(c);
    const ParcelResult full = lift(c);
    const ParcelResult lower = lift(c, SB, c.z[k650]);
    const ParcelResult dry = lift(c, SB, 10.0);
    EXPECT_GT(full.lfc_height, c.z[k650 + 4]);  // the upper layer's base, above the warm layer
    EXPECT_GT(lower.cape, 0.0);                 // the lower layer's area counts
    EXPECT_GT(full.cape, lower.cape);
    EXPECT_LT(full.cin, lower.cin);  // the warm layer's negative area counts as CIN
    // top_m below the LCL leaves the dry CIN alone; the LCL and LFC stay where they are.
    EXPECT_EQ(dry.cape, 0.0);
    EXPECT_LE(dry.cin, 0.0);
    EXPECT_GE(dry.cin, lower.cin);
    EXPECT_EQ(dry.lcl_height, full.lcl_height);
    EXPECT_EQ(dry.lfc_height, full.lfc_height);
    // top_m above the top changes nothing.
    expect_same(lift(c, SB, 1e6), full);
}

TEST(ParcelEngine, ParcelChoice) {
    // Mixed layer deeper than the profile: the top end point takes the top level's values and
    // the pressure mean still reaches p0 - depth.
    const std::vector<double> p{1000.0, 950.0}, t{30.0, 26.0}, td{20.0, 18.0};
    const ParcelOrigin ml = mixed_layer_parcel(p, t, td, 100.0);
    const double theta =
        (theta_k(1000.0, 30.0) + 2.0 * theta_k(950.0, 26.0) + theta_k(900.0, 26.0)) / 4.0;
    EXPECT_EQ(ml.pressure, 1000.0);
    EXPECT_EQ(ml.temperature, dry_adiabat_temperature(theta, 1000.0));
    const double w =
        mixing_ratio_wobus((1000.0 + 2.0 * 950.0 + 900.0) / 4.0, (20.0 + 2.0 * 18.0 + 18.0) / 4.0);
    EXPECT_EQ(ml.dewpoint, temperature_at_mixing_ratio(w, 1000.0));

    // Most unstable: the moist level at 850 hPa wins, the moister one beyond the depth does
    // not count, and NaN never wins.
    const std::vector<double> mp{1000.0, 900.0, 850.0, 650.0}, mt{25.0, 20.0, 19.0, 10.0},
        mtd{10.0, NaN, 18.0, 10.0};
    const ParcelOrigin mu = most_unstable_parcel(mp, mt, mtd, 300.0);
    EXPECT_EQ(mu.pressure, 850.0);
    EXPECT_EQ(most_unstable_parcel(mp, mt, mtd, 100.0).pressure, 1000.0);
    const std::vector<double> nan3{NaN, NaN, NaN};
    EXPECT_EQ(
        most_unstable_parcel(std::vector<double>{900.0, 800.0, 700.0}, nan3, nan3, 300.0).pressure,
        900.0);

    // The engine lifts the chosen parcel.
    const Column c = standard_column(1000.0, 30.0, 6.0, 30.0);
    EXPECT_NE(lift(c, ML).cape, lift(c, SB).cape);
    EXPECT_GE(lift(c, MU).cape, lift(c, SB).cape);
    EXPECT_EQ(parcel_type_from("ml"), ML);
    EXPECT_EQ(parcel_type_from("mu"), MU);
    for (const char* other : {"sb", "", "ML", "mlx", "m"}) EXPECT_EQ(parcel_type_from(other), SB);
}

TEST(ParcelEngine, NanLevelsAndTinyProfiles) {
    const Column base = standard_column(1000.0, 30.0, 6.0, 30.0);
    for (std::vector<double> Column::*field : {&Column::p, &Column::t, &Column::td, &Column::z}) {
        Column c = base;
        (c.*field)[10] = NaN;
        const ParcelResult r = lift(c);
        EXPECT_TRUE(r.cape >= 0.0 && std::isfinite(r.cape));
        EXPECT_FALSE(r.cin > 0.0);
    }
    // One level, and none: the starting point alone.
    const std::vector<double> one{900.0}, t{20.0}, td{15.0}, z{100.0};
    const ParcelResult r1 = parcel_cape_cin(one, t, td, z, 1000.0, 25.0, 20.0, SB, 100, 300, {});
    EXPECT_EQ(r1.cape, 0.0);
    const std::vector<double> none;
    const ParcelResult r0 =
        parcel_cape_cin(none, none, none, none, 1000.0, 25.0, 20.0, ML, 100, 300, {});
    EXPECT_EQ(r0.cape, 0.0);
    EXPECT_THROW((void)parcel_cape_cin(one, none, none, none, 1000.0, 25.0, 20.0, SB, 100, 300, {}),
                 InternalFault);
}

TEST(LogPCursor, EqualsTheFullSearchForFallingPressures) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> step(0.0, 30.0);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<double> p{1013.0}, t{25.0}, td{20.0};
        for (int k = 0; k < 30; ++k) {
            p.push_back(trial % 5 == 0 && k % 7 == 3 ? p.back() : p.back() - step(rng));
            t.push_back(t.back() - step(rng) / 5.0);
            td.push_back(td.back() - step(rng) / 4.0);
        }
        std::vector<double> log_p;
        for (double x : p) log_p.push_back(std::log(x));
        ASSERT_TRUE(LogPCursor::never_rising(p));
        LogPCursor cursor(p, log_p, t, td, true);
        // Pressures asked from below the bottom to above the top, on levels and between them.
        std::vector<double> asks{1100.0, 1013.0};
        for (double x : p) asks.push_back(x);
        for (double x = 1020.0; x > p.back() - 20.0; x -= step(rng)) asks.push_back(x);
        std::sort(asks.begin(), asks.end(), std::greater<>());
        for (double x : asks) {
            const auto got = cursor.at(x), want = interp_log_p_pair(x, p, t, td);
            ASSERT_TRUE(same_bits(got.first, want.first) && same_bits(got.second, want.second))
                << trial << " " << x;
        }
        // A higher pressure again restarts the search.
        ASSERT_EQ(cursor.at(1000.0), interp_log_p_pair(1000.0, p, t, td));
    }
    std::vector<double> rising{900.0, 950.0, 800.0};
    EXPECT_FALSE(LogPCursor::never_rising(rising));
    EXPECT_FALSE(LogPCursor::never_rising(std::vector<double>{900.0, NaN, 800.0}));
}

TEST(Sounding, ColumnWithSurface) {
    // Two levels of a 3-column grid; column 1.
    const std::vector<double> p{900, 901, 902, 800, 801, 802};
    const std::vector<double> t{10, 11, 12, 5, 6, 7};
    const std::vector<double> qv{0.005, 0.006, NaN, 0.004, 0.5, 0.004};
    const std::vector<double> z{100, 110, 120, 1000, 1010, 1020};
    const Sounding s = column_with_surface(p, t, qv, z, 95000.0, 290.0, NaN, 2, 3, 1);
    EXPECT_EQ(s.pressure, (std::vector<double>{950.0, 901, 801}));
    EXPECT_EQ(s.temperature, (std::vector<double>{290.0 - 273.15, 11, 6}));
    EXPECT_EQ(s.height, (std::vector<double>{0, 110, 1010}));
    EXPECT_EQ(s.dewpoint[0], dewpoint_from_qvapor(950.0, NaN, DewpointForm::VaporPressure));
    EXPECT_EQ(s.dewpoint[1], dewpoint_from_qvapor(901.0, 0.006, DewpointForm::VaporPressure));
    EXPECT_EQ(s.dewpoint[2], 6.0);  // supersaturated: capped at the temperature
    const Sounding nan_t = column_with_surface(p, t, qv, z, 95000.0, NaN, 0.01, 2, 3, 1);
    EXPECT_EQ(nan_t.dewpoint[0], dewpoint_from_qvapor(950.0, 0.01, DewpointForm::VaporPressure));
    EXPECT_THROW((void)column_with_surface(p, t, qv, z, 95000.0, 290.0, 0.01, 2, 3, 3),
                 InternalFault);
    EXPECT_EQ(column_with_surface(p, t, qv, z, 95000.0, 290.0, 0.01, 0, 3, 7).pressure.size(), 1u);
}

Sounding sounding_of(const Column& c) { return {c.p, c.t, c.td, c.z}; }

bool qualifies(const Column& c, std::size_t b) {
    const std::vector<double> p(c.p.begin() + b, c.p.end()), t(c.t.begin() + b, c.t.end()),
        td(c.td.begin() + b, c.td.end()), z(c.z.begin() + b, c.z.end());
    const ParcelResult r = parcel_cape_cin(p, t, td, z, p[0], t[0], td[0], SB, 100, 300, {});
    return r.cape >= 100.0 && r.cin >= -250.0;
}

TEST(EffectiveLayer, LowestRunOfQualifyingLevels) {
    // Moist at the bottom two points, a very dry level, then moist again: the upper run would
    // qualify but lies above the first run's end and is never examined.
    Column c = standard_column(1000.0, 30.0, 4.0, 30.0);
    c.td[2] = c.t[2] - 40.0;
    c.td[3] = c.t[3] - 1.0;
    add_heights(c);
    ASSERT_TRUE(qualifies(c, 0) && qualifies(c, 1) && !qualifies(c, 2) && qualifies(c, 3));
    const EffectiveLayer layer = find_effective_layer(sounding_of(c));
    EXPECT_EQ(layer.base_index, 0u);
    EXPECT_EQ(layer.base_height, 0.0);
    EXPECT_EQ(layer.top_height, c.z[1]);
    EXPECT_EQ(layer.status, 1u);
    EXPECT_GT(layer.el_height, 8000.0);
    const ParcelResult r0 = lift(c);
    EXPECT_GE(layer.max_cape, r0.cape);

    // A single-level run: base = top.
    c.td[1] = c.t[1] - 40.0;
    add_heights(c);
    const EffectiveLayer single = find_effective_layer(sounding_of(c));
    EXPECT_EQ(single.status, 1u);
    EXPECT_EQ(single.base_height, single.top_height);

    // No qualifying level, or fewer than two points.
    Column stable = standard_column(1000.0, 20.0, 15.0, 10.0);
    std::fill(stable.t.begin(), stable.t.end(), 20.0);
    EXPECT_EQ(find_effective_layer(sounding_of(stable)).status, 2u);
    EXPECT_EQ(find_effective_layer(Sounding{{1000}, {30}, {25}, {0}}).status, 2u);
}

}  // namespace
}  // namespace tavrel::thermo

namespace tavrel {
namespace {

// A grid of nx x ny copies of one column, each shifted a little, with PSFC, T2 and Q2.
struct Grid {
    std::size_t nx, ny, nz;
    std::vector<double> p_pa, t, qv, z, psfc, t2, q2;
};

Grid make_grid(std::size_t nx, std::size_t ny) {
    const auto c = thermo::standard_column(1000.0, 30.0, 6.0, 30.0);
    Grid g{nx, ny, c.p.size(), {}, {}, {}, {}, {}, {}, {}};
    const std::size_t n = nx * ny;
    for (auto* v : {&g.p_pa, &g.t, &g.qv, &g.z}) v->resize(g.nz * n);
    for (std::size_t k = 0; k < g.nz; ++k) {
        for (std::size_t col = 0; col < n; ++col) {
            const std::size_t at = col + k * n;
            const double p = c.p[k] - 5.0;
            g.p_pa[at] = p * 100.0;
            g.t[at] = c.t[k] + 0.3 * static_cast<double>(col);
            const double e = 6.112 * std::exp(17.67 * c.td[k] / (c.td[k] + 243.5));
            g.qv[at] = 0.622 * e / (p - e);
            g.z[at] = c.z[k] + 40.0;
        }
    }
    for (std::size_t col = 0; col < n; ++col) {
        g.psfc.push_back(100000.0);
        g.t2.push_back(303.15 + 0.3 * static_cast<double>(col));
        g.q2.push_back(0.016);
    }
    return g;
}

ParcelFields grid_run(const Grid& g, const char* type) {
    return parcel_grid(g.p_pa, g.t, g.qv, g.z, g.psfc, g.t2, g.q2, g.nx, g.ny, g.nz, type);
}

TEST(ParcelGrid, ColumnsStoredEitherWayUp) {
    const Grid g = make_grid(3, 2);
    const ParcelFields up = grid_run(g, "sb");
    ASSERT_EQ(up.cape.size(), 6u);
    for (std::size_t c = 0; c < 6; ++c) EXPECT_GT(up.cape[c], 500.0) << c;
    EXPECT_NE(up.cape[5], up.cape[0]);

    Grid flipped = g;
    for (auto field : {&Grid::p_pa, &Grid::t, &Grid::qv, &Grid::z}) {
        for (std::size_t k = 0; k < g.nz; ++k) {
            for (std::size_t c = 0; c < 6; ++c) {
                (flipped.*field)[c + k * 6] = (g.*field)[c + (g.nz - 1 - k) * 6];
            }
        }
    }
    const ParcelFields down = grid_run(flipped, "sb");
    EXPECT_EQ(down.cape, up.cape);
    EXPECT_EQ(down.cin, up.cin);
    EXPECT_EQ(down.lcl_height, up.lcl_height);

    // The grid's mixed-layer parcels differ from the surface ones; the type text is exact.
    EXPECT_NE(grid_run(g, "ml").cape, up.cape);
    EXPECT_EQ(grid_run(g, "ML").cape, up.cape);

    const Grid empty{0, 3, g.nz, {}, {}, {}, {}, {}, {}, {}};
    const ParcelFields none = grid_run(empty, "ml");
    EXPECT_TRUE(none.cape.empty() && none.cin.empty() && none.lcl_height.empty() &&
                none.lfc_height.empty());
    Grid short_q2 = g;
    short_q2.q2.pop_back();
    EXPECT_THROW((void)grid_run(short_q2, "sb"), InternalFault);
}

}  // namespace
}  // namespace tavrel
