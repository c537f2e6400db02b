/*
 * Gives one column's storm motion: a scalar serves every column, and fields are indexed by column
 * and bounds-checked.
 */
#include "options.hpp"

#include "error.hpp"

namespace tavrel {

std::pair<double, double> StormMotion::at(std::size_t c) const {
    if (const Scalar* s = scalar()) return {s->u, s->v};
    const Fields* f = fields();
    require(f != nullptr, "storm motion read while absent");
    require(c < f->u.size() && c < f->v.size(), "storm motion column outside its fields");
    return {f->u[c], f->v[c]};
}

}  // namespace tavrel
