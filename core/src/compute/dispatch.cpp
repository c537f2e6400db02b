/*
 * Resolves a variable name to values for one time or for all times. compute_variable checks the
 * time index and sets the file's cache time. It then tries the computed registry, falling back to
 * a root dataset named as given or in upper case. Registry results take their shape from the grid,
 * with a leading count when they hold several stacked fields. Raw results take the dataset's shape
 * without its time axis. Both paths may convert units. compute_all_times calls compute_variable
 * for every time and stacks the equal-shaped results along a new leading axis.
 */
#include "compute/dispatch.hpp"

#include <algorithm>

#include "buffers.hpp"
#include "compute/registry.hpp"
#include "file.hpp"
#include "grid.hpp"
#include "text.hpp"
#include "units.hpp"

namespace tavrel {

namespace {

// Callers pass the upper-cased name, so the lookup ignores case. An unlisted name gives an empty
// view, meaning no known unit.
std::string_view raw_variable_units(const std::string& upper) {
    static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
        {"TSK", "K"},     {"SST", "K"},        {"LH", "W/m2"},     {"HFX", "W/m2"},
        {"GLW", "W/m2"},  {"OLR", "W/m2"},     {"SWDOWN", "W/m2"}, {"UST", "m/s"},
        {"U10", "m/s"},   {"V10", "m/s"},      {"PSFC", "Pa"},     {"PBLH", "m"},
        {"SNOWH", "m"},   {"RAINC", "mm"},     {"RAINNC", "mm"},   {"RAINSH", "mm"},
        {"SNOWNC", "mm"}, {"GRAUPELNC", "mm"},
    };
    for (const auto& [name, units] : kTable) {
        if (name == upper) return units;
    }
    return "";
}

// An empty shape gives 1. Overflow of any partial product gives nullopt instead of a wrapped
// count.
std::optional<std::uint64_t> product(const std::vector<std::uint64_t>& shape) {
    std::uint64_t p = 1;
    for (const std::uint64_t n : shape) {
        const auto next = checked_mul(p, n);
        if (!next) return std::nullopt;
        p = *next;
    }
    return p;
}

// Unlike the raw path, an unparsable unit or a failed conversion is returned as an error.
Result<void> convert_registry_units(std::vector<double>& values, std::string_view from,
                                    const std::string& requested) {
    TAVREL_TRY(Unit source, parse_unit(from));
    TAVREL_TRY(Unit target, parse_unit(requested));
    return convert_values(values, source, target);
}

Result<VarOutput> registry_path(const TavrelFile& file, const VariableDef& def, std::uint64_t t,
                                const ComputeOptions& options) {
    TAVREL_TRY(std::vector<double> values, def.compute(file, t, options));
    std::vector<std::uint64_t> base =
        def.is_3d ? std::vector<std::uint64_t>{file.nz(), file.ny(), file.nx()}
                  : std::vector<std::uint64_t>{file.ny(), file.nx()};
    std::string units(def.units);
    if (options.units) {
        TAVREL_CHECK(convert_registry_units(values, def.units, *options.units));
        units = *options.units;
    }
    const std::uint64_t n = values.size();
    const auto p = product(base);
    if (!p) return CoreError::DimMismatch("grid of '" + std::string(def.name) + "' is too large");
    std::vector<std::uint64_t> shape = base;
    // A grid with no points accepts only an empty result.
    if (*p == 0) {
        if (n != 0) {
            return CoreError::DimMismatch("'" + std::string(def.name) + "' has " +
                                          std::to_string(n) + " values but the grid has no points");
        }
    } else if (n != *p && n % *p == 0) {
        shape.insert(shape.begin(), n / *p);
    }
    return VarOutput{std::move(values), std::move(shape), std::move(units),
                     std::string(def.description)};
}

// The shape of a raw variable's values at one time: without its time axis when it has one.
Result<std::vector<std::uint64_t>> raw_shape(const TavrelFile& file, const std::string& dataset,
                                             std::size_t count) {
    const hdf5::Hdf5Reader& reader = file.reader();
    TAVREL_TRY(std::vector<std::uint64_t> shape, reader.dataset_shape(dataset));
    TAVREL_TRY(const bool timed, reader.has_time_axis(dataset));
    // The time axis is dropped only when it leads, equals the file's time count and is not the
    // sole axis.
    if (timed && shape.size() >= 2 && shape[0] == file.nt()) shape.erase(shape.begin());
    const auto p = product(shape);
    // When the remaining shape does not multiply out to the values read, a flat one-axis shape is
    // used.
    if (shape.empty() || !p || *p != count) shape = {count};
    return shape;
}

Result<VarOutput> raw_path(const TavrelFile& file, std::string_view requested, std::uint64_t t,
                           const ComputeOptions& options) {
    const std::string name(requested);
    const std::string upper = to_upper_full(name);
    const hdf5::LinkMap& links = file.reader().root_links();
    // "Not found" only for what the file lacks; a variable that is there but cannot be read
    // says why.
    const std::string* dataset = links.contains(name)    ? &name
                                 : links.contains(upper) ? &upper
                                                         : nullptr;
    if (dataset == nullptr) {
        return CoreError::UnknownVar(
            name + " (not in computed registry and not found as raw variable in file)");
    }
    TAVREL_TRY(std::vector<double> values, file.reader().read_time_slice_f64(*dataset, t));
    TAVREL_TRY(std::vector<std::uint64_t> shape, raw_shape(file, *dataset, values.size()));

    const std::string_view u0 = raw_variable_units(upper);
    std::string units(u0);
    if (options.units) {
        units = *options.units;
        // Raw variables carry no registry unit: convert where both ends are known, else label only.
        if (!u0.empty()) {
            auto from = parse_unit(u0);
            auto to = parse_unit(*options.units);
            if (from.ok() && to.ok()) (void)convert_values(values, from.value(), to.value()).ok();
        }
    }
    return VarOutput{std::move(values), std::move(shape), std::move(units),
                     "Raw WRF variable: " + name};
}

// The stack is reserved up front only when it plausibly fits memory; a damaged file's time
// count must not claim memory before its steps are computed.
void reserve_stack(std::vector<double>& stack, std::uint64_t nt, std::size_t per_step) {
    // On overflow nothing is reserved, and the stack still grows as steps are inserted.
    const auto total = checked_mul(nt, per_step);
    if (!total) return;
    if (*total <= physical_memory_bytes() / sizeof(double))
        stack.reserve(static_cast<std::size_t>(*total));
}

}  // namespace

Result<VarOutput> compute_variable(const TavrelFile& file, std::string_view name,
                                   std::optional<std::uint64_t> timeidx,
                                   const ComputeOptions& options) {
    // An omitted time index means the first time.
    const std::uint64_t t = timeidx.value_or(0);
    if (t >= file.nt()) {
        return CoreError::InvalidParam("timeidx " + std::to_string(t) + " out of range (file has " +
                                       std::to_string(file.nt()) + " times)");
    }
    file.set_cache_time(t);
    // A registry name takes precedence over a raw dataset with the same name.
    if (const VariableDef* def = find_variable(name)) return registry_path(file, *def, t, options);
    return raw_path(file, name, t, options);
}

Result<VarOutput> compute_all_times(const TavrelFile& file, std::string_view name,
                                    const ComputeOptions& options) {
    if (file.nt() == 0) {
        return CoreError::InvalidParam("cannot stack ALL_TIMES for a file with zero timesteps");
    }
    // The first step fixes the shape, units and description that every later step is compared
    // against.
    TAVREL_TRY(VarOutput first, compute_variable(file, name, 0, options));
    std::vector<double> stack;
    reserve_stack(stack, file.nt(), first.data.size());
    stack.insert(stack.end(), first.data.begin(), first.data.end());
    for (std::uint64_t t = 1; t < file.nt(); ++t) {
        TAVREL_TRY(VarOutput step, compute_variable(file, name, t, options));
        if (step.shape != first.shape) {
            return CoreError::DimMismatch("shape mismatch for ALL_TIMES on '" + std::string(name) +
                                          "': " + dims_list(first.shape) + " at t=0 vs " +
                                          dims_list(step.shape) + " at t=" + std::to_string(t));
        }
        stack.insert(stack.end(), step.data.begin(), step.data.end());
    }
    std::vector<std::uint64_t> shape = first.shape;
    // The time count becomes the leading axis: 4 times of {10,20} give {4,10,20}.
    shape.insert(shape.begin(), file.nt());
    return VarOutput{std::move(stack), std::move(shape), std::move(first.units),
                     std::move(first.description)};
}

}  // namespace tavrel
