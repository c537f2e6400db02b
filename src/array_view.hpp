// The n-dimensional view that a result is handed over with: its dimensions and byte strides
// over the flat float64 buffer, checked against the number of values. No Python here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <variant>

namespace tavrel {

enum class ShapeErrorKind {
    IncompatibleShape,
    IncompatibleLayout,
    RangeLimited,
    OutOfBounds,
    Overflow,
    Unsupported,
};

inline const char* shape_error_name(ShapeErrorKind kind) {
    switch (kind) {
        case ShapeErrorKind::IncompatibleShape:
            return "IncompatibleShape";
        case ShapeErrorKind::IncompatibleLayout:
            return "IncompatibleLayout";
        case ShapeErrorKind::RangeLimited:
            return "RangeLimited";
        case ShapeErrorKind::OutOfBounds:
            return "OutOfBounds";
        case ShapeErrorKind::Overflow:
            return "Overflow";
        case ShapeErrorKind::Unsupported:
            return "Unsupported";
    }
    return "";
}

inline const char* shape_error_description(ShapeErrorKind kind) {
    switch (kind) {
        case ShapeErrorKind::IncompatibleShape:
            return "incompatible shapes";
        case ShapeErrorKind::IncompatibleLayout:
            return "incompatible memory layout";
        case ShapeErrorKind::RangeLimited:
            return "the shape does not fit in type limits";
        case ShapeErrorKind::OutOfBounds:
            return "out of bounds indexing";
        case ShapeErrorKind::Overflow:
            return "arithmetic overflow";
        case ShapeErrorKind::Unsupported:
            return "unsupported operation";
    }
    return "";
}

// "ShapeError/<kind>: <description>"
inline std::string shape_error_text(ShapeErrorKind kind) {
    return std::string("ShapeError/") + shape_error_name(kind) + ": " +
           shape_error_description(kind);
}

struct ArrayView {
    int ndim = 1;
    std::array<std::int64_t, 4> dims{};
    std::array<std::int64_t, 4> strides{};  // bytes
};

inline ArrayView flat_view(std::size_t count) {
    ArrayView view;
    view.dims[0] = static_cast<std::int64_t>(count);
    view.strides[0] = count == 0 ? 0 : static_cast<std::int64_t>(sizeof(double));
    return view;
}

// Row-major over exactly `count` values; every stride is 0 when an axis is empty.
inline std::variant<ArrayView, ShapeErrorKind> shaped_view(std::size_t count,
                                                           std::span<const std::uint64_t> shape) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t product = 1;
    bool empty = false;
    for (const std::uint64_t size : shape) {
        if (size == 0) {
            empty = true;
            continue;
        }
        if (__builtin_mul_overflow(product, size, &product) || product > kMax) {
            return ShapeErrorKind::Overflow;
        }
    }
    const std::uint64_t needed = empty ? 0 : product;
    if (count < needed) return ShapeErrorKind::OutOfBounds;
    if (count > needed) return ShapeErrorKind::IncompatibleShape;

    ArrayView view;
    view.ndim = static_cast<int>(shape.size());
    // No overflow: the sizes multiply to the number of values the buffer holds.
    std::int64_t stride = empty ? 0 : static_cast<std::int64_t>(sizeof(double));
    for (std::size_t i = shape.size(); i-- > 0;) {
        view.dims[i] = static_cast<std::int64_t>(shape[i]);
        view.strides[i] = stride;
        stride *= static_cast<std::int64_t>(shape[i]);
    }
    return view;
}

// Two to four axes keep their shape; any other result is handed over flat.
inline std::variant<ArrayView, ShapeErrorKind> array_view_for(
    std::size_t count, std::span<const std::uint64_t> shape) {
    if (shape.size() >= 2 && shape.size() <= 4) return shaped_view(count, shape);
    return flat_view(count);
}

}  // namespace tavrel
