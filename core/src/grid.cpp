/*
 * Grid helpers for row-major fields: overflow-checked size products, destaggering by averaging
 * neighbouring staggered points, terrain subtraction, and small-lake detection and filling. Lake
 * work runs in three steps. lake_threshold turns an area into a cell count. lake_cells labels
 * 8-connected water bodies from land-use indices and flags those below the count. fill_lakes
 * replaces each flagged cell by an inverse-distance mean of the non-lake cells on the square ring
 * at its Chebyshev distance from the nearest non-lake cell. Sizes and lengths are enforced with
 * require, and large loops are split over the worker pool.
 */
#include "grid.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "buffers.hpp"
#include "elementwise.hpp"
#include "error.hpp"
#include "pool.hpp"

namespace tavrel {

namespace {

// Left only on cells the search never reached, which happens when the mask has no non-lake cell at
// all.
constexpr std::int32_t kUnreached = std::numeric_limits<std::int32_t>::max();

// The eight neighbours of a cell inside the grid, rows -1, 0, 1 outer, columns inner.
template <class Visit>
void for_each_neighbour(std::size_t c, std::size_t ny, std::size_t nx, Visit visit) {
    // Edges are tested before an index is formed, so every visited index lies in the grid. On a
    // grid of at least 2 by 2, a corner cell gets 3 neighbours, an edge cell 5 and an inner cell
    // 8.
    const std::size_t j = c / nx;
    const std::size_t i = c % nx;
    for (int dj = -1; dj <= 1; ++dj) {
        for (int di = -1; di <= 1; ++di) {
            if (dj == 0 && di == 0) continue;
            if ((dj < 0 && j == 0) || (dj > 0 && j + 1 >= ny)) continue;
            if ((di < 0 && i == 0) || (di > 0 && i + 1 >= nx)) continue;
            visit((j + dj) * nx + (i + di));
        }
    }
}

bool is_water(double lu_index) {
    // The index is truncated toward zero by land_use_category, so 16.9 counts as 16; categories
    // 16, 17 and 21 are water.
    const std::int32_t category = land_use_category(lu_index);
    return category == 16 || category == 17 || category == 21;
}

std::vector<std::size_t> mask_indices(std::span<const std::uint8_t> mask) {
    std::vector<std::size_t> indices;
    for (std::size_t c = 0; c < mask.size(); ++c) {
        if (mask[c]) indices.push_back(c);
    }
    return indices;
}

// Chebyshev distance of every cell to the nearest non-lake cell.
std::vector<std::int32_t> distance_map(std::span<const std::uint8_t> mask, std::size_t ny,
                                       std::size_t nx) {
    // Breadth-first search starts from every non-lake cell at once. With unit steps, the first
    // value given to a cell is its final one. For example, a lake cell whose nearest non-lake cell
    // is two cells away diagonally gets 2.
    std::vector<std::int32_t> distance(mask.size(), kUnreached);
    std::deque<std::size_t> queue;
    for (std::size_t c = 0; c < mask.size(); ++c) {
        if (!mask[c]) {
            distance[c] = 0;
            queue.push_back(c);
        }
    }
    while (!queue.empty()) {
        const std::size_t c = queue.front();
        queue.pop_front();
        const std::int32_t d = distance[c] + 1;
        for_each_neighbour(c, ny, nx, [&](std::size_t n) {
            if (distance[n] > d) {
                distance[n] = d;
                queue.push_back(n);
            }
        });
    }
    return distance;
}

double lake_ring_mean(std::span<const double> field, std::span<const std::uint8_t> mask,
                      std::size_t c, std::int32_t radius, std::size_t ny, std::size_t nx) {
    // Radius 0 marks a non-lake cell and kUnreached a grid with no non-lake cell; both keep the
    // cell's own value.
    if (radius == 0 || radius == kUnreached) return field[c];
    const auto j = static_cast<std::int64_t>(c / nx);
    const auto i = static_cast<std::int64_t>(c % nx);
    const std::int64_t r = radius;
    double sum = 0.0;
    double weights = 0.0;
    for (std::int64_t k = -r; k <= r; ++k) {
        const std::int64_t row = j + k;
        if (row < 0 || row >= static_cast<std::int64_t>(ny)) continue;
        // The ring is the square border at Chebyshev distance r. Its top and bottom rows take
        // every column, and the rows between take only columns −r and +r, so r = 2 gives 5 + 5 +
        // 3·2 = 16 cells.
        const bool full_row = k == -r || k == r;
        const std::int64_t step = full_row ? 1 : 2 * r;
        for (std::int64_t o = -r; o <= r; o += step) {
            const std::int64_t col = i + o;
            if (col < 0 || col >= static_cast<std::int64_t>(nx)) continue;
            const std::size_t n =
                static_cast<std::size_t>(row) * nx + static_cast<std::size_t>(col);
            // Lake cells on the ring are skipped. The others weigh 1 / Euclidean offset, so at r =
            // 1 edge neighbours weigh 1 and corners about 0.707.
            if (mask[n]) continue;
            const double w = 1.0 / std::sqrt(static_cast<double>(k * k + o * o));
            sum += w * field[n];
            weights += w;
        }
    }
    return weights > 0.0 ? sum / weights : field[c];
}

}  // namespace

std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    // The compiler builtin reports wraparound, and any overflow gives an empty result.
    if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
}

std::size_t grid_count(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    const auto ab = checked_mul(a, b);
    const auto abc = ab ? checked_mul(*ab, c) : std::nullopt;
    // Both an overflowing product and a byte count of doubles beyond size_t fail the require.
    require(abc.has_value() && *abc <= std::numeric_limits<std::size_t>::max() / sizeof(double),
            "grid size overflows");
    return static_cast<std::size_t>(*abc);
}

namespace {

// body(row) for rows 0 … rows − 1 of `width` values each, over the worker pool for large fields.
template <class Body>
void row_loop(std::size_t rows, std::size_t width, Body body) {
    // Fields under POOL_MIN_ELEMENTS values run serially on the calling thread; larger ones hand
    // row ranges to run_pieces.
    if (rows * width < POOL_MIN_ELEMENTS) {
        for (std::size_t row = 0; row < rows; ++row) body(row);
        return;
    }
    detail::run_pieces(rows, [&](std::size_t begin, std::size_t end) {
        for (std::size_t row = begin; row < end; ++row) body(row);
    });
}

}  // namespace

std::vector<double> destagger_x(std::span<const double> values, std::uint64_t nz, std::uint64_t ny,
                                std::uint64_t nxs) {
    require(nxs >= 1, "staggered size of 0");
    // Each output row has one value fewer: o[i] is the mean of in[i] and in[i + 1], so the row 1,
    // 3, 7 gives 2, 5.
    const std::size_t nx = nxs - 1;
    require(grid_count(ny, nx) != 0, "destaggering onto an empty plane");
    require(values.size() >= grid_count(nz, ny, nxs), "field shorter than its staggered grid");
    std::vector<double> out = field_buffer(grid_count(nz, ny, nx));
    row_loop(nz * ny, nx, [&](std::size_t row) {
        const double* in = values.data() + row * nxs;
        double* o = out.data() + row * nx;
        for (std::size_t i = 0; i < nx; ++i) o[i] = (in[i] + in[i + 1]) * 0.5;
    });
    return out;
}

std::vector<double> destagger_y(std::span<const double> values, std::uint64_t nz, std::uint64_t nys,
                                std::uint64_t nx) {
    require(nys >= 1, "staggered size of 0");
    const std::size_t ny = nys - 1;
    require(grid_count(ny, nx) != 0, "destaggering onto an empty plane");
    require(values.size() >= grid_count(nz, nys, nx), "field shorter than its staggered grid");
    std::vector<double> out = field_buffer(grid_count(nz, ny, nx));
    row_loop(nz * ny, nx, [&](std::size_t row) {
        // row counts pairs of level k and output row j; output row j averages staggered rows j and
        // j + 1 of level k, which lie nx apart.
        const std::size_t k = row / ny, j = row % ny;
        const double* a = values.data() + (k * nys + j) * nx;
        const double* b = a + nx;
        double* o = out.data() + row * nx;
        for (std::size_t i = 0; i < nx; ++i) o[i] = (a[i] + b[i]) * 0.5;
    });
    return out;
}

std::vector<double> destagger_z(std::span<const double> values, std::uint64_t nzs, std::uint64_t ny,
                                std::uint64_t nx) {
    require(nzs >= 1, "staggered size of 0");
    const std::size_t plane = grid_count(ny, nx);
    require(plane != 0, "destaggering onto an empty plane");
    require(values.size() >= grid_count(nzs, ny, nx), "field shorter than its staggered grid");
    // Output level k averages staggered levels k and k + 1, which lie one plane apart, so flat
    // indexing works: out[g] is the mean of values[g] and values[g + plane].
    const std::size_t nz = nzs - 1;
    std::vector<double> out = field_buffer(grid_count(nz, ny, nx));
    element_loop(out.size(), [&](std::size_t begin, std::size_t end) {
        const double* a = values.data();
        const double* b = a + plane;
        for (std::size_t g = begin; g < end; ++g) out[g] = (a[g] + b[g]) * 0.5;
    });
    return out;
}

std::vector<double> subtract_terrain(std::span<const double> heights,
                                     std::span<const double> terrain, std::uint64_t nx,
                                     std::uint64_t ny) {
    const std::size_t plane = grid_count(nx, ny);
    require(plane != 0, "terrain of an empty grid");
    require(terrain.size() >= plane, "terrain shorter than its grid");
    std::vector<double> out = field_buffer(heights.size());
    // heights may hold any number of values, since planes rounds up and the last partial plane
    // uses only its first n terrain values. For example, plane 4 and 10 heights give 3 planes, the
    // last of 2 values.
    const std::size_t planes = (heights.size() + plane - 1) / plane;
    row_loop(planes, plane, [&](std::size_t k) {
        const std::size_t start = k * plane;
        const std::size_t n = std::min(plane, heights.size() - start);
        for (std::size_t c = 0; c < n; ++c) out[start + c] = heights[start + c] - terrain[c];
    });
    return out;
}

std::int32_t land_use_category(double value) {
    // NaN maps to 0 and values beyond the int32 range clamp to its limits, so the cast stays
    // defined; other values truncate toward zero.
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

std::uint64_t lake_threshold(double area_km2, double dx, double dy) {
    // For example, area 2 with dx = dy = 1000 gives 2 cells, and area 2.5 truncates to 2.
    const double cell_area = (dx * dy) / 1000000.0;
    const double cells = area_km2 / cell_area;
    if (!(cells > 0.0)) return 0;  // negative, zero or NaN
    // This constant is 2^64; counts at or above it saturate instead of reaching an undefined cast.
    if (cells >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(cells);
}

std::vector<std::uint8_t> lake_cells(std::span<const double> lu_index, std::uint64_t ny,
                                     std::uint64_t nx, std::uint64_t threshold) {
    const std::size_t cells = grid_count(ny, nx);
    require(lu_index.size() >= cells, "LU_INDEX shorter than its grid");
    // Labels are 32-bit with 0 meaning unlabelled, so the cell count must stay below the uint32
    // maximum.
    require(cells < std::numeric_limits<std::uint32_t>::max(), "grid too large for lake labelling");
    std::vector<std::uint32_t> label(cells, 0);
    // size[0] is a placeholder, so label b indexes size[b]; each new body takes the next label.
    std::vector<std::uint64_t> size{0};
    std::vector<std::size_t> stack;
    for (std::size_t c = 0; c < cells; ++c) {
        if (label[c] != 0 || !is_water(lu_index[c])) continue;
        const auto body = static_cast<std::uint32_t>(size.size());
        std::uint64_t count = 0;
        stack.push_back(c);
        // A cell may be pushed more than once, but the label check on pop counts it only once.
        while (!stack.empty()) {
            const std::size_t cell = stack.back();
            stack.pop_back();
            if (label[cell] != 0) continue;
            label[cell] = body;
            ++count;
            for_each_neighbour(cell, ny, nx, [&](std::size_t n) {
                if (label[n] == 0 && is_water(lu_index[n])) stack.push_back(n);
            });
        }
        size.push_back(count);
    }
    std::vector<std::uint8_t> mask(cells, 0);
    for (std::size_t c = 0; c < cells; ++c) {
        mask[c] =
            label[c] != 0 && size[label[c]] < threshold;  // a body of the threshold is no lake
    }
    return mask;
}

std::vector<double> fill_lakes(std::span<const double> field,
                               std::span<const std::uint8_t> lake_mask, std::uint64_t ny,
                               std::uint64_t nx) {
    require(lake_mask.size() == grid_count(ny, nx), "lake mask does not match its grid");
    require(field.size() >= lake_mask.size(), "field shorter than its lake mask");
    std::vector<double> out = field_copy(field);
    const std::vector<std::size_t> lakes = mask_indices(lake_mask);
    // An empty mask returns the copy unchanged, skipping the distance map.
    if (lakes.empty()) return out;
    // Distances are measured to the nearest non-lake cell, which may be water in a body too large
    // to be flagged.
    const std::vector<std::int32_t> distance = distance_map(lake_mask, ny, nx);
    std::vector<double> filled(lakes.size());
    for (std::size_t n = 0; n < lakes.size(); ++n) {
        // Each value is read from the unmodified input field, then all are written into out in the
        // loop below.
        filled[n] = lake_ring_mean(field, lake_mask, lakes[n], distance[lakes[n]], ny, nx);
    }
    for (std::size_t n = 0; n < lakes.size(); ++n) out[lakes[n]] = filled[n];
    return out;
}

}  // namespace tavrel
