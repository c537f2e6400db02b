/*
 * Computes wind speed, wind direction and earth-rotated wind components for one time, on the model
 * levels or at 10 m. Each public entry picks a Height and hands off to speed, direction or
 * components. Speed uses the grid-relative winds as read and never reads the angle fields.
 * Direction and components go through rotated_inputs, which reads the winds, then the sine and
 * cosine of the rotation angle, and checks the sizes. They then compute every element on the pool,
 * taking the angle of element i from horizontal point i % n2d.
 */
#include "compute/earth_winds.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "buffers.hpp"
#include "compute/wind_columns.hpp"
#include "file.hpp"
#include "pool.hpp"
#include "winds/earth.hpp"

namespace tavrel {

namespace {

using Values = std::vector<double>;

// The grid winds of one time with the rotation angle of every horizontal point.
struct GridWinds {
    // sin_a and cos_a hold exactly n2d values each, as rotated_inputs checks; u and v may hold one
    // value per point on every level.
    SharedField u, v, sin_a, cos_a;
    std::size_t n2d;
    // The shorter of u and v bounds every loop, so no element past either field is read.
    std::size_t size() const { return std::min(u->size(), v->size()); }
};

// Levels reads the destaggered level winds; TenMetres reads U10 and V10 and prefetches nothing.
enum class Height { Levels, TenMetres };

// The grid winds, read first (u before v); the file variables of the angles are read with them
// when the winds are to be rotated.
Result<std::pair<SharedField, SharedField>> grid_winds(const TavrelFile& f, std::uint64_t t,
                                                       Height height, bool rotated) {
    // The angle fields join the prefetch only when the winds will be rotated, so speed never
    // fetches them.
    if (height == Height::Levels && rotated) {
        f.prefetch(t, {BaseField::U, BaseField::V, BaseField::Sinalpha, BaseField::Cosalpha});
    } else if (height == Height::Levels) {
        f.prefetch(t, {BaseField::U, BaseField::V});
    }
    TAVREL_TRY(SharedField u, height == Height::Levels ? f.u_destag(t) : f.u10(t));
    TAVREL_TRY(SharedField v, height == Height::Levels ? f.v_destag(t) : f.v10(t));
    return std::pair{std::move(u), std::move(v)};
}

Result<GridWinds> rotated_inputs(const TavrelFile& f, std::uint64_t t, Height height) {
    TAVREL_TRY(auto uv, grid_winds(f, t, height, true));
    auto& [u, v] = uv;
    TAVREL_TRY(SharedField sin_a, f.sinalpha(t));
    TAVREL_TRY(SharedField cos_a, f.cosalpha(t));
    // One horizontal plane of nx·ny points; the angle of each point serves every level above it.
    const std::size_t n2d = f.nx() * f.ny();
    TAVREL_CHECK(check_size(*sin_a, n2d, "SINALPHA"));
    TAVREL_CHECK(check_size(*cos_a, n2d, "COSALPHA"));
    GridWinds w{u, v, sin_a, cos_a, n2d};
    // The loops below take i % n2d, so a grid of no columns is refused here rather than dividing
    // by zero.
    if (w.size() > 0 && n2d == 0) return CoreError::DimMismatch("winds on a grid of no columns");
    return w;
}

// out[i] = op(earth u, earth v) of element i, on the pool (each element on its own).
template <class Op>
Values earth_elementwise(const GridWinds& w, Op op) {
    Values out = field_buffer(w.size());
    const double* u = w.u->data();
    const double* v = w.v->data();
    const double* s = w.sin_a->data();
    const double* c = w.cos_a->data();
    parallel_map_into(std::span<double>(out), no_scratch, [&](NoScratch&, std::size_t i) {
        // Point k of the plane under element i, for level-major winds. With nx = 3 and ny = 2, n2d
        // is 6, and i = 14 gives k = 2 on level 2.
        const std::size_t k = i % w.n2d;
        return op(winds::earth_u(u[i], v[i], s[k], c[k]), winds::earth_v(u[i], v[i], s[k], c[k]));
    });
    return out;
}

// The earth u values, then the earth v values.
Values earth_components(const GridWinds& w) {
    const std::size_t n = w.size();
    // The first u->size() slots hold earth u and the next v->size() slots hold earth v. Slots past
    // the shorter field's length in either half are 0.
    Values out = field_buffer(w.u->size() + w.v->size());
    const double* u = w.u->data();
    const double* v = w.v->data();
    const double* s = w.sin_a->data();
    const double* c = w.cos_a->data();
    const std::size_t ue_size = w.u->size();
    parallel_map_into(std::span<double>(out), no_scratch, [&](NoScratch&, std::size_t i) {
        const bool is_u = i < ue_size;
        // e is the element's index within its own half. With u of size 10 and v of size 8, n is 8.
        // Then i = 9 gives e = 9, which is at least n and so yields 0, while i = 12 gives e = 2 in
        // the v half.
        const std::size_t e = is_u ? i : i - ue_size;
        if (e >= n) return 0.0;  // beyond the shorter of the two fields
        const std::size_t k = e % w.n2d;
        return is_u ? winds::earth_u(u[e], v[e], s[k], c[k])
                    : winds::earth_v(u[e], v[e], s[k], c[k]);
    });
    return out;
}

Result<Values> speed(const TavrelFile& f, std::uint64_t t, Height height) {
    TAVREL_TRY(auto uv, grid_winds(f, t, height, false));
    const auto& [u, v] = uv;
    const std::size_t n = std::min(u->size(), v->size());
    Values out = field_buffer(n);
    const double* pu = u->data();
    const double* pv = v->data();
    parallel_map_into(std::span<double>(out), no_scratch,
                      [&](NoScratch&, std::size_t i) { return winds::wind_speed(pu[i], pv[i]); });
    return out;
}

Result<Values> direction(const TavrelFile& f, std::uint64_t t, Height height) {
    TAVREL_TRY(GridWinds w, rotated_inputs(f, t, height));
    // Each element is the direction of its earth-rotated wind, not of the grid-relative one.
    return earth_elementwise(w, winds::wind_direction);
}

Result<Values> components(const TavrelFile& f, std::uint64_t t, Height height) {
    TAVREL_TRY(GridWinds w, rotated_inputs(f, t, height));
    return earth_components(w);
}

}  // namespace

Result<Values> compute_wspd(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return speed(f, t, Height::Levels);
}
Result<Values> compute_wdir(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return direction(f, t, Height::Levels);
}
Result<Values> compute_uvmet(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return components(f, t, Height::Levels);
}
Result<Values> compute_uvmet10(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return components(f, t, Height::TenMetres);
}
Result<Values> compute_wspd10(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return speed(f, t, Height::TenMetres);
}
Result<Values> compute_wdir10(const TavrelFile& f, std::uint64_t t, const ComputeOptions&) {
    return direction(f, t, Height::TenMetres);
}

}  // namespace tavrel
