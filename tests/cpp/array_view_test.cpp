/*
 * Tests array_view_for and shape_error_text. array_view_for turns a count of values and a shape
 * into an ArrayView of dims and byte strides, or into a ShapeErrorKind. The cases cover row-major
 * strides for 2 to 4 axes, all-zero strides when any axis is empty, and one flat axis for any
 * other axis count. They also cover counts that do not match the shape's product and products that
 * overflow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "../../src/array_view.hpp"

namespace tavrel {
namespace {

using Shape = std::vector<std::uint64_t>;

// EXPECT only records the failure. std::get then throws std::bad_variant_access, which the test
// framework reports as a failure of the test.
ArrayView view_of(std::size_t count, const Shape& shape) {
    auto result = array_view_for(count, shape);
    EXPECT_TRUE(std::holds_alternative<ArrayView>(result));
    return std::get<ArrayView>(result);
}

// dims and strides are longer than ndim; only their first ndim entries belong to the view.
std::vector<std::int64_t> dims(const ArrayView& v) {
    return {v.dims.begin(), v.dims.begin() + v.ndim};
}
std::vector<std::int64_t> strides(const ArrayView& v) {
    return {v.strides.begin(), v.strides.begin() + v.ndim};
}

TEST(ArrayView, TwoToFourAxesKeepTheirShapeRowMajor) {
    const ArrayView two = view_of(12, {3, 4});
    EXPECT_EQ(dims(two), (std::vector<std::int64_t>{3, 4}));
    // For 8-byte values in shape {3, 4} the last stride is 8 and the first is 4*8 = 32. For {2, 3,
    // 4, 5} the strides are 8, then 5*8 = 40, then 4*40 = 160, then 3*160 = 480.
    EXPECT_EQ(strides(two), (std::vector<std::int64_t>{32, 8}));
    const ArrayView four = view_of(120, {2, 3, 4, 5});
    EXPECT_EQ(strides(four), (std::vector<std::int64_t>{480, 160, 40, 8}));
}

TEST(ArrayView, AnEmptyAxisMakesEveryStrideZero) {
    const ArrayView v = view_of(0, {3, 0, 4});
    EXPECT_EQ(dims(v), (std::vector<std::int64_t>{3, 0, 4}));
    EXPECT_EQ(strides(v), (std::vector<std::int64_t>{0, 0, 0}));
}

TEST(ArrayView, OtherAxisCountsAreFlatWhateverTheShapeSays) {
    // The shape's product is not checked here: {1, 2, 3, 4, 5} has product 120, yet 6 values still
    // give dims {6}.
    for (const Shape& shape : {Shape{}, Shape{7}, Shape{1, 2, 3, 4, 5}, Shape{9, 9, 9, 9, 9}}) {
        const ArrayView v = view_of(6, shape);
        EXPECT_EQ(dims(v), (std::vector<std::int64_t>{6}));
        EXPECT_EQ(strides(v), (std::vector<std::int64_t>{8}));
    }
    // A flat view of zero values gets stride 0, the same as the empty-axis case.
    EXPECT_EQ(strides(view_of(0, {})), (std::vector<std::int64_t>{0}));
}

TEST(ArrayView, ValuesThatDoNotFitTheShape) {
    constexpr auto kBig = std::numeric_limits<std::uint64_t>::max() / 2;
    const struct {
        std::size_t count;
        Shape shape;
        ShapeErrorKind kind;
    } cases[] = {
        {13, {3, 4}, ShapeErrorKind::IncompatibleShape},
        {1, {3, 0}, ShapeErrorKind::IncompatibleShape},
        {11, {3, 4}, ShapeErrorKind::OutOfBounds},
        {0, {1, 1}, ShapeErrorKind::OutOfBounds},
        {12, {kBig, 4}, ShapeErrorKind::Overflow},
        {12, {1ULL << 62, 2}, ShapeErrorKind::Overflow},  // beyond the largest signed value
        {0, {kBig, 0, 4}, ShapeErrorKind::Overflow},      // empty axes are left out, not excused
    };
    for (const auto& c : cases) {
        auto result = array_view_for(c.count, c.shape);
        ASSERT_TRUE(std::holds_alternative<ShapeErrorKind>(result)) << c.count;
        EXPECT_EQ(std::get<ShapeErrorKind>(result), c.kind) << c.count;
    }
}

TEST(ArrayView, ShapeErrorTexts) {
    EXPECT_EQ(shape_error_text(ShapeErrorKind::IncompatibleShape),
              "ShapeError/IncompatibleShape: incompatible shapes");
    EXPECT_EQ(shape_error_text(ShapeErrorKind::OutOfBounds),
              "ShapeError/OutOfBounds: out of bounds indexing");
    EXPECT_EQ(shape_error_text(ShapeErrorKind::Overflow),
              "ShapeError/Overflow: arithmetic overflow");
    EXPECT_EQ(shape_error_text(ShapeErrorKind::IncompatibleLayout),
              "ShapeError/IncompatibleLayout: incompatible memory layout");
    EXPECT_EQ(shape_error_text(ShapeErrorKind::RangeLimited),
              "ShapeError/RangeLimited: the shape does not fit in type limits");
    EXPECT_EQ(shape_error_text(ShapeErrorKind::Unsupported),
              "ShapeError/Unsupported: unsupported operation");
}

}  // namespace
}  // namespace tavrel
