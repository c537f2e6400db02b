/*
 * Pins the grid helpers one by one. They cover destaggering as the mean of neighbours along x, y
 * or z, terrain subtraction per column, and land-use categories. Lake thresholds truncate and
 * saturate, and lake masks join cells across corners. Lake cells are filled with an
 * inverse-distance mean, mask keys get their shortest decimal text, and size products are checked
 * for overflow. Bad shapes and overflowing sizes are thrown as InternalFault, not returned as
 * errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "error.hpp"
#include "grid.hpp"
#include "text.hpp"

namespace tavrel {
namespace {

TEST(Destagger, MeansOfNeighboursAlongEachAxis) {
    // With nz 1, ny 1 and a staggered nx of 3, the results are (1+3)/2 = 2 and (3+7)/2 = 5.
    EXPECT_EQ(destagger_x(std::vector<double>{1, 3, 7}, 1, 1, 3), (std::vector<double>{2, 5}));
    // Two rows of a y-staggered grid with nx = 2.
    EXPECT_EQ(destagger_y(std::vector<double>{1, 2, 3, 6}, 1, 2, 2), (std::vector<double>{2, 4}));
    // Two staggered levels of a plane of nx = 2 pair values one plane apart: (1+5)/2 = 3 and
    // (2+8)/2 = 5.
    EXPECT_EQ(destagger_z(std::vector<double>{1, 2, 5, 8}, 2, 1, 2), (std::vector<double>{3, 5}));
    // One staggered level leaves no level between, so the result is empty; x with a staggered size
    // of 1, by contrast, throws.
    EXPECT_TRUE(destagger_z(std::vector<double>{1, 2}, 1, 1, 2).empty());
    // Values beyond the staggered shape are ignored.
    EXPECT_EQ(destagger_x(std::vector<double>{1, 3, 7, 100}, 1, 1, 3), (std::vector<double>{2, 5}));
}

TEST(Destagger, OutsideItsLimitsIsAnInternalFault) {
    const std::vector<double> few{1, 2, 3};
    EXPECT_THROW(destagger_x(few, 1, 1, 0), InternalFault);                    // staggered size 0
    EXPECT_THROW(destagger_x(few, 1, 1, 1), InternalFault);                    // empty output plane
    EXPECT_THROW(destagger_x(few, 2, 1, 3), InternalFault);                    // input too short
    EXPECT_THROW(destagger_z(few, 2, 1ull << 40, 1ull << 40), InternalFault);  // size overflows
}

TEST(SubtractTerrain, SubtractsTheColumnAtEveryLevel) {
    const std::vector<double> heights{10, 20, 30, 40, 110, 120, 130, 140};
    const std::vector<double> terrain{1, 2, 3, 4};
    // Each column's terrain comes off both levels, so 110 - 1 = 109 on the second level.
    EXPECT_EQ(subtract_terrain(heights, terrain, 2, 2),
              (std::vector<double>{9, 18, 27, 36, 109, 118, 127, 136}));
    // Terrain must hold ny times nx = 4 values.
    EXPECT_THROW(subtract_terrain(heights, std::vector<double>{1, 2}, 2, 2), InternalFault);
}

TEST(Lakes, LandUseCategories) {
    // Values truncate toward zero, NaN gives 0, and values beyond the int32 range saturate at its
    // limits.
    const std::pair<double, std::int32_t> cases[] = {
        {16.9, 16},
        {15.9, 15},
        {-3.7, -3},
        {std::nan(""), 0},
        {1e300, std::numeric_limits<std::int32_t>::max()},
        {-1e300, std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& [value, category] : cases)
        EXPECT_EQ(land_use_category(value), category) << value;
}

TEST(Lakes, ThresholdTruncatesAndSaturates) {
    // An area of 2.0 over cells of 1000 m by 1000 m gives 2 cells, and 2.9 truncates to 2; areas
    // under one cell, negative areas and NaN all give 0.
    EXPECT_EQ(lake_threshold(2.0, 1000.0, 1000.0), 2u);
    EXPECT_EQ(lake_threshold(2.9, 1000.0, 1000.0), 2u);
    EXPECT_EQ(lake_threshold(0.5, 1000.0, 1000.0), 0u);
    EXPECT_EQ(lake_threshold(-1.0, 1000.0, 1000.0), 0u);
    EXPECT_EQ(lake_threshold(std::nan(""), 1000.0, 1000.0), 0u);
    // A zero cell size saturates at the largest uint64.
    EXPECT_EQ(lake_threshold(1.0, 0.0, 1000.0), std::numeric_limits<std::uint64_t>::max());
}

TEST(Lakes, WaterBodiesJoinAcrossCorners) {
    // 3 x 3 grid: two water cells touching at a corner, one of category 21.
    const std::vector<double> lu{16, 5, 5, 5, 21, 5, 5, 5, 5};
    // A body is marked only when it has fewer cells than the threshold. The 16 and 21 cells join
    // at a corner into a body of 2, which is dropped at 2 and kept at 3; a threshold of 0 marks
    // nothing.
    EXPECT_EQ(lake_cells(lu, 3, 3, 2), (std::vector<std::uint8_t>(9, 0)));
    EXPECT_EQ(lake_cells(lu, 3, 3, 3), (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(lake_cells(lu, 3, 3, 0), (std::vector<std::uint8_t>(9, 0)));
    // Categories 18 and 22 are land; no wrap-around at the edges.
    const std::vector<double> edges{17, 18, 22, 17};
    // In one row of 4, cells 0 and 3 are each bodies of 1 and stay apart, so both are marked at
    // threshold 2.
    EXPECT_EQ(lake_cells(edges, 1, 4, 2), (std::vector<std::uint8_t>{1, 0, 0, 1}));
    // The land-use field must hold ny times nx values.
    EXPECT_THROW(lake_cells(std::vector<double>{16}, 3, 3, 2), InternalFault);
}

TEST(Lakes, FillUsesTheInverseDistanceRingMean) {
    // A single lake cell in the middle of a 3 x 3 grid.
    const std::vector<double> field{1, 2, 3, 4, 99, 6, 7, 8, 9};
    std::vector<std::uint8_t> mask(9, 0);
    mask[4] = 1;
    const double diag = 1.0 / std::sqrt(2.0);
    double sum = 0.0, weights = 0.0;
    // Each weight is the inverse of a neighbour's distance: 1 for the four edge neighbours,
    // 1/sqrt(2) for the diagonals, and none for the lake cell itself.
    const double w[] = {diag, 1, diag, 1, 0, 1, diag, 1, diag};
    for (int c = 0; c < 9; ++c) {
        if (c == 4) continue;
        sum += w[c] * field[c];
        weights += w[c];
    }
    const auto filled = fill_lakes(field, mask, 3, 3);
    EXPECT_EQ(filled[4], sum / weights);
    // Cells outside the mask keep their values.
    EXPECT_EQ(filled[0], 1.0);
}

TEST(Lakes, FillAtTheEdgeAndWithoutLand) {
    const std::vector<double> field{10, 20, 30, 40};
    std::vector<std::uint8_t> corner{1, 0, 0, 0};
    const double diag = 1.0 / std::sqrt(2.0);
    // Corner (0,0) of a 2 x 2 grid has only two edge neighbours and one diagonal: (20 + 30 +
    // 40/sqrt(2)) / (2 + 1/sqrt(2)).
    const double expected = ((1.0 * 20) + (1.0 * 30) + (diag * 40)) / (1.0 + 1.0 + diag);
    const auto filled = fill_lakes(field, corner, 2, 2);
    EXPECT_DOUBLE_EQ(filled[0], expected);
    // With every cell in the mask there is no land to average, so the field comes back unchanged,
    // as it does with an empty mask.
    EXPECT_EQ(fill_lakes(field, std::vector<std::uint8_t>(4, 1), 2, 2), field);
    EXPECT_EQ(fill_lakes(field, std::vector<std::uint8_t>(4, 0), 2, 2), field);
    EXPECT_THROW(fill_lakes(std::vector<double>{1}, corner, 2, 2), InternalFault);
}

TEST(Lakes, MaskKeysUseTheShortestDecimal) {
    const std::pair<double, const char*> cases[] = {
        {25.0, "25"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {1e21, "1000000000000000000000"},
        {1.5e-7, "0.00000015"},
        {-2.25, "-2.25"},
        {123456.789, "123456.789"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(shortest_decimal(value), text);
}

TEST(CheckedSizes, ProductsThatOverflowAreCaught) {
    // 2^32 * 2^31 = 2^63 still fits; 2^32 * 2^32 = 2^64 does not, so the result is empty.
    EXPECT_EQ(checked_mul(1ull << 32, 1ull << 31), 1ull << 63);
    EXPECT_FALSE(checked_mul(1ull << 32, 1ull << 32).has_value());
    // grid_count throws where the product overflows, instead of returning an empty value.
    EXPECT_THROW(grid_count(1ull << 40, 1ull << 40), InternalFault);
}

}  // namespace
}  // namespace tavrel
