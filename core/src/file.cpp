/*
 * Opens a gridded HDF5 output file, records its grid sizes, staggered sizes and spacings, and
 * serves per-time fields from a cache shared under keys built from a stem and a time index. Each
 * getter goes through cached(). On a hit it returns the stored shared vector. On a miss it reads
 * the variables of a recipe, refuses any slice whose size differs from its grid, derives the field
 * and stores it. Derived getters such as temp and height_agl build on base getters and may first
 * call prefetch so that their inputs are read together on the worker pool. set_cache_time empties
 * the cache whenever the time index changes, and lake filling reads surface fields uncached while
 * keeping its lake masks in the same cache.
 */
#include "file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "buffers.hpp"
#include "elementwise.hpp"
#include "grid.hpp"
#include "pool.hpp"
#include "text.hpp"

namespace tavrel {

namespace {

// More rows than this in a `Times` without bytes per row describe no real run.
constexpr std::uint64_t kMaxEmptyTimeRows = 1u << 20;

// Holds sizes taken from T's shape, stored as x, y, z and time, the reverse of the shape's own
// order.
struct GridDims {
    std::uint64_t nx, ny, nz, nt;
};

// A missing T gives VarNotFound and a shape of fewer than four axes gives DimMismatch; axes past
// the fourth are ignored. For example, the shape [24, 40, 100, 120] gives nx 120, ny 100, nz 40
// and nt 24.
Result<GridDims> grid_dims(const hdf5::Hdf5Reader& reader) {
    if (!reader.root_links().contains("T")) {
        return CoreError::VarNotFound("Cannot determine grid dimensions: variable 'T' not found");
    }
    // A T that is there but cannot be read says why.
    TAVREL_TRY(std::vector<std::uint64_t> s, reader.dataset_shape("T"));
    if (s.size() < 4) {
        return CoreError::DimMismatch("T has " + std::to_string(s.size()) +
                                      "-D shape, expected 4-D [Time, nz, ny, nx]");
    }
    return GridDims{s[3], s[2], s[1], s[0]};
}

// Saturates at the largest uint64, so a staggered size guessed from an unstaggered size never
// wraps to zero.
std::uint64_t plus_one(std::uint64_t n) {
    return n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1;
}

// Axis `axis` of a four-axis variable, else the unstaggered size plus one.
std::uint64_t staggered_size(const hdf5::Hdf5Reader& reader, const char* name, std::size_t axis,
                             std::uint64_t unstaggered) {
    // When the variable is absent, unreadable or has fewer than four axes, the size falls back to
    // unstaggered + 1, so nx 120 gives nx_stag 121.
    auto shape = reader.dataset_shape(name);
    if (shape.ok() && shape.value().size() >= 4) return shape.value()[axis];
    return plus_one(unstaggered);
}

// Every field of the grid, staggered ones included, must be a buffer that memory can index.
Result<void> check_grid_size(const TavrelFile& file) {
    // Each axis takes the larger of its plain and staggered size, so one bound covers every grid.
    // Once checked_mul overflows, the optional stays empty. The product must also fit in size_t as
    // a byte count of doubles, and that check is what lets grid_points multiply without checks.
    const std::uint64_t sizes[] = {std::max(file.nz(), file.nz_stag()),
                                   std::max(file.ny(), file.ny_stag()),
                                   std::max(file.nx(), file.nx_stag())};
    std::optional<std::uint64_t> points = 1;
    for (const std::uint64_t n : sizes) {
        if (points) points = checked_mul(*points, n);
    }
    if (!points || *points > std::numeric_limits<std::size_t>::max() / sizeof(double)) {
        return CoreError::DimMismatch("grid of " + dims_list(sizes) +
                                      " points is too large to index");
    }
    return {};
}

// The dataset's values hold one field of the grid or the read is refused.
Result<std::vector<double>> fit_grid(const std::string& variable, std::vector<double> values,
                                     std::uint64_t needed) {
    // Only an exact size passes: a slice with more or fewer values than the grid needs is refused,
    // never truncated or padded.
    if (values.size() == needed) return values;
    // The same words as the size checks of the compute functions.
    return CoreError::DimMismatch(variable + " has " + std::to_string(values.size()) +
                                  " values, the grid needs " + std::to_string(needed));
}

// Destaggering onto a grid without points gives no values; the routines take only grids with
// points.
std::vector<double> destaggered_x(std::span<const double> v, std::uint64_t nz, std::uint64_t ny,
                                  std::uint64_t nxs) {
    // A staggered x size of 0 or 1 leaves no unstaggered columns, and ny 0 leaves no rows. Both
    // cases return an empty vector instead of reaching the require checks of destagger_x, which
    // would reject them.
    if (nxs <= 1 || ny == 0) return {};
    return destagger_x(v, nz, ny, nxs);
}

std::vector<double> destaggered_y(std::span<const double> v, std::uint64_t nz, std::uint64_t nys,
                                  std::uint64_t nx) {
    // A staggered y size of 0 or 1, or nx 0, gives an empty vector before destagger_y's require
    // checks.
    if (nys <= 1 || nx == 0) return {};
    return destagger_y(v, nz, nys, nx);
}

std::vector<double> destaggered_z(std::span<const double> v, std::uint64_t nzs, std::uint64_t ny,
                                  std::uint64_t nx) {
    // nzs 1 is let through: destagger_z then yields zero levels and an empty vector without
    // failing a check.
    if (nzs == 0 || ny == 0 || nx == 0) return {};
    return destagger_z(v, nzs, ny, nx);
}

// A global attribute that is absent or unreadable gives 1000.0, the same value dx_ and dy_ start
// with.
double attr_or_default(const hdf5::Hdf5Reader& reader, const char* name) {
    auto value = reader.global_attr_f64(name);
    return value.ok() ? value.value() : 1000.0;
}

// Only trailing NUL bytes go, so a fixed-width row padded with NULs becomes its text, and NULs
// inside the text stay.
std::string strip_trailing_nuls(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace

// The steps run in order. The time dimension is set on the reader before the reader moves into the
// file, the staggered sizes are probed through file.reader_ after that move, and the size check
// runs last, once every size is known. Any failure returns its error and no file.
Result<TavrelFile> TavrelFile::open(const std::string& path) {
    TAVREL_TRY(hdf5::Hdf5Reader reader, hdf5::Hdf5Reader::open(path));
    TAVREL_TRY(GridDims dims, grid_dims(reader));
    // Fields whose dimension scales name another first dimension than T's hold no times.
    TAVREL_TRY(std::optional<std::string> time_dimension, reader.first_dimension("T"));
    reader.set_time_dimension(std::move(time_dimension));
    TavrelFile file(path, std::move(reader));
    file.nx_ = dims.nx;
    file.ny_ = dims.ny;
    file.nz_ = dims.nz;
    file.nt_ = dims.nt;
    // Axis 3 of U, axis 2 of V and axis 1 of PH, with the time axis counted as axis 0.
    file.nx_stag_ = staggered_size(file.reader_, "U", 3, dims.nx);
    file.ny_stag_ = staggered_size(file.reader_, "V", 2, dims.ny);
    file.nz_stag_ = staggered_size(file.reader_, "PH", 1, dims.nz);
    file.dx_ = attr_or_default(file.reader_, "DX");
    file.dy_ = attr_or_default(file.reader_, "DY");
    TAVREL_CHECK(check_grid_size(file));
    return file;
}

Result<std::vector<std::string>> TavrelFile::times() const {
    // Both the shape and the raw bytes are read before the shape is checked, so a read failure is
    // reported ahead of a bad shape.
    TAVREL_TRY(std::vector<std::uint64_t> shape, reader_.dataset_shape("Times"));
    TAVREL_TRY(hdf5::Bytes bytes, reader_.read_raw_bytes("Times"));
    if (shape.size() != 2) return CoreError::DimMismatch("Times variable has unexpected shape");
    const std::uint64_t rows = shape[0];
    const std::uint64_t length = shape[1];
    // With zero-length rows, no byte count bounds the number of rows, so the count is capped; each
    // such row yields an empty string.
    if (length == 0 && rows > kMaxEmptyTimeRows) {
        return CoreError::DimMismatch("Times variable has unexpected shape");
    }
    // Rows past the last complete one in the stored bytes are not listed.
    const std::uint64_t complete =
        length == 0 ? rows : std::min<std::uint64_t>(rows, bytes.size() / length);
    std::vector<std::string> times;
    times.reserve(static_cast<std::size_t>(complete));
    for (std::uint64_t i = 0; i < complete; ++i) {
        const std::span<const std::uint8_t> row(bytes.data() + i * length,
                                                static_cast<std::size_t>(length));
        // Each row is decoded by utf8_lossy and then has its NUL padding stripped.
        times.push_back(strip_trailing_nuls(utf8_lossy(row)));
    }
    return times;
}

// time_mutex is held for the whole call, so two callers cannot both see a stale time and both
// clear. An empty time, as after construction, never equals t, so the first call always clears and
// records t. The old map is destroyed when released leaves scope, with only time_mutex held.
void TavrelFile::set_cache_time(std::uint64_t t) const {
    std::lock_guard time_lock(cache_->time_mutex);
    if (cache_->time == t) return;
    std::unordered_map<std::string, SharedField> released;
    {
        std::lock_guard field_lock(cache_->field_mutex);
        released.swap(cache_->fields);
    }
    cache_->time = t;
    // The cache's references go here, after the lock; fields in use elsewhere stay valid.
}

// Returns a copy of the shared pointer, so the caller's field outlives a later clear or
// replacement of its entry.
std::optional<SharedField> TavrelFile::cache_lookup(const std::string& key) const {
    std::lock_guard lock(cache_->field_mutex);
    const auto it = cache_->fields.find(key);
    if (it == cache_->fields.end()) return std::nullopt;
    return it->second;
}

// replaced is declared before the lock, so it is destroyed after the lock is released. Any last
// reference to the overwritten field is dropped outside field_mutex.
void TavrelFile::cache_store(const std::string& key, SharedField field) const {
    SharedField replaced;
    std::lock_guard lock(cache_->field_mutex);
    auto& slot = cache_->fields[key];
    replaced = std::move(slot);
    slot = std::move(field);
}

namespace {

// How a base field comes from the file: its cache stem and the variables it is derived from.
struct Recipe {
    BaseField field;
    // The key prefix: stem theta at time 5 gives the key theta_5.
    const char* stem;
    // Only the first count entries are read; a one-variable recipe leaves the second pointer null.
    std::array<const char*, 2> variables;
    std::size_t count;
    TavrelFile::Grid grid;  // of every variable of the recipe
};

// Indexed by BaseField value, as the static_assert below checks entry by entry, so recipe()
// indexes without searching.
constexpr std::array<Recipe, 17> RECIPES = {{
    {BaseField::Theta, "theta", {"T"}, 1, TavrelFile::Grid::Mass},
    {BaseField::Pressure, "pressure", {"P", "PB"}, 2, TavrelFile::Grid::Mass},
    {BaseField::Geopt, "geopt", {"PH", "PHB"}, 2, TavrelFile::Grid::StaggeredZ},
    {BaseField::Terrain, "terrain", {"HGT"}, 1, TavrelFile::Grid::Surface},
    {BaseField::Qvapor, "qvapor", {"QVAPOR"}, 1, TavrelFile::Grid::Mass},
    {BaseField::Psfc, "psfc", {"PSFC"}, 1, TavrelFile::Grid::Surface},
    {BaseField::T2, "t2", {"T2"}, 1, TavrelFile::Grid::Surface},
    {BaseField::Q2, "q2", {"Q2"}, 1, TavrelFile::Grid::Surface},
    {BaseField::U10, "u10", {"U10"}, 1, TavrelFile::Grid::Surface},
    {BaseField::V10, "v10", {"V10"}, 1, TavrelFile::Grid::Surface},
    {BaseField::Xlat, "xlat", {"XLAT"}, 1, TavrelFile::Grid::Surface},
    {BaseField::Xlong, "xlong", {"XLONG"}, 1, TavrelFile::Grid::Surface},
    {BaseField::Cosalpha, "cosalpha", {"COSALPHA"}, 1, TavrelFile::Grid::Surface},
    {BaseField::Sinalpha, "sinalpha", {"SINALPHA"}, 1, TavrelFile::Grid::Surface},
    {BaseField::U, "u_destag", {"U"}, 1, TavrelFile::Grid::StaggeredX},
    {BaseField::V, "v_destag", {"V"}, 1, TavrelFile::Grid::StaggeredY},
    {BaseField::W, "w_destag", {"W"}, 1, TavrelFile::Grid::StaggeredZ},
}};

constexpr bool recipes_in_enum_order() {
    for (std::size_t i = 0; i < RECIPES.size(); ++i) {
        if (static_cast<std::size_t>(RECIPES[i].field) != i) return false;
    }
    return true;
}
static_assert(recipes_in_enum_order());

const Recipe& recipe(BaseField field) { return RECIPES[static_cast<std::size_t>(field)]; }

std::string cache_key(const char* stem, std::uint64_t t) {
    return std::string(stem) + "_" + std::to_string(t);
}

using Read = std::optional<Result<std::vector<double>>>;

// Time slice t of each variable; several are read at once on the worker pool.
std::vector<Read> read_slices(const hdf5::Hdf5Reader& reader, std::span<const char* const> names,
                              std::uint64_t t) {
    // Each call reads one name into its own Result; no scratch state is used or shared.
    const auto read = [&](NoScratch&, std::size_t i) {
        return Read(reader.read_time_slice_f64(names[i], t));
    };
    // A single name is read on the calling thread, without the pool.
    if (names.size() == 1) {
        std::vector<Read> one;
        NoScratch none;
        one.push_back(read(none, 0));
        return one;
    }
    return parallel_map<Read>(names.size(), no_scratch, read);
}

// The reads of one recipe, from reads[first] on, each refused unless it fits the grid.
Result<std::vector<std::vector<double>>> recipe_inputs(const TavrelFile& file, const Recipe& r,
                                                       std::vector<Read>& reads,
                                                       std::size_t first) {
    std::vector<std::vector<double>> raw;
    // Consumes reads[first] to reads[first + count − 1] in recipe order, moving the values out.
    // The first failed read or wrong-sized slice ends the loop with its error.
    for (std::size_t v = 0; v < r.count; ++v) {
        Read& read = reads[first + v];
        if (!read->ok()) return std::move(*read).error();
        TAVREL_TRY(std::vector<double> values,
                   fit_grid(r.variables[v], std::move(*read).value(), file.grid_points(r.grid)));
        raw.push_back(std::move(values));
    }
    return raw;
}

}  // namespace

template <class Produce>
Result<SharedField> TavrelFile::cached(const char* stem, std::uint64_t t, Produce produce) const {
    // No lock is held while producing, so two threads that miss the same key can both produce it;
    // the later store replaces the earlier. A failed produce stores nothing, so the next call
    // tries again.
    const std::string key = cache_key(stem, t);
    if (auto hit = cache_lookup(key)) return std::move(*hit);
    TAVREL_TRY(std::vector<double> values, produce());
    auto field = std::make_shared<const std::vector<double>>(std::move(values));
    cache_store(key, field);
    return field;
}

// For example, nz 40, ny 100 and nx_stag 121 give 484000 points for StaggeredX. The final return 0
// is reached only by a value outside the enum.
std::uint64_t TavrelFile::grid_points(Grid grid) const {
    // The sizes were checked at opening: no product overflows.
    switch (grid) {
        case Grid::Surface:
            return ny_ * nx_;
        case Grid::Mass:
            return nz_ * ny_ * nx_;
        case Grid::StaggeredX:
            return nz_ * ny_ * nx_stag_;
        case Grid::StaggeredY:
            return nz_ * ny_stag_ * nx_;
        case Grid::StaggeredZ:
            return nz_stag_ * ny_ * nx_;
    }
    return 0;
}

Result<std::vector<double>> TavrelFile::read_grid_field(const std::string& variable,
                                                        std::uint64_t t, Grid grid) const {
    // Bypasses the cache, so every call reads the file again.
    TAVREL_TRY(std::vector<double> values, reader_.read_time_slice_f64(variable, t));
    return fit_grid(variable, std::move(values), grid_points(grid));
}

Result<std::vector<double>> TavrelFile::derive(BaseField field,
                                               std::vector<std::vector<double>> raw) const {
    // Adds the second variable into the first and frees the second's storage; this gives P + PB
    // and PH + PHB.
    const auto sum_into_first = [&] {
        add_in_place(raw[0], raw[1]);
        raw[1] = {};
    };
    switch (field) {
        case BaseField::Theta:
            // Theta adds 300 to every value of T.
            transform_in_place(raw[0], [](double x) { return x + 300.0; });
            break;
        case BaseField::Pressure:
            sum_into_first();
            break;
        case BaseField::Geopt:
            sum_into_first();
            // The sum is made on the staggered levels, then adjacent levels are averaged, giving
            // nz_stag_ − 1 levels.
            return destaggered_z(raw[0], nz_stag_, ny_, nx_);
        case BaseField::U:
            return destaggered_x(raw[0], nz_, ny_, nx_stag_);
        case BaseField::V:
            return destaggered_y(raw[0], nz_, ny_stag_, nx_);
        case BaseField::W:
            return destaggered_z(raw[0], nz_stag_, ny_, nx_);
        // Every other recipe returns its single variable unchanged.
        default:
            break;
    }
    return std::move(raw[0]);
}

Result<SharedField> TavrelFile::base_field(BaseField field, std::uint64_t t) const {
    // read_slices spreads a two-variable recipe such as P and PB over the worker pool; the
    // derivation itself runs on this thread.
    const Recipe& r = recipe(field);
    return cached(r.stem, t, [&]() -> Result<std::vector<double>> {
        std::vector<Read> reads = read_slices(reader_, std::span(r.variables.data(), r.count), t);
        TAVREL_TRY(std::vector<std::vector<double>> raw, recipe_inputs(*this, r, reads, 0));
        return derive(field, std::move(raw));
    });
}

void TavrelFile::prefetch(std::uint64_t t, std::initializer_list<BaseField> fields) const {
    // Collects the recipes not yet cached at t, skipping duplicates in the list. Their names are
    // appended in recipe order, so each recipe's reads sit side by side in reads.
    std::vector<const Recipe*> missing;
    std::vector<const char*> names;
    for (BaseField field : fields) {
        const Recipe& r = recipe(field);
        if (cache_lookup(cache_key(r.stem, t))) continue;
        if (std::find(missing.begin(), missing.end(), &r) != missing.end()) continue;
        missing.push_back(&r);
        names.insert(names.end(), r.variables.begin(), r.variables.begin() + r.count);
    }
    // For example, {Theta, Pressure} with theta already cached leaves P and PB, two names, so they
    // are still read together.
    if (names.size() < 2) return;  // nothing to overlap: the getter reads it
    std::vector<Read> reads = read_slices(reader_, names, t);
    std::size_t next = 0;
    // next advances by each recipe's count even when that recipe fails, so later recipes stay
    // aligned with their reads.
    for (const Recipe* r : missing) {
        auto raw = recipe_inputs(*this, *r, reads, next);
        next += r->count;
        if (!raw.ok()) continue;
        auto values = derive(r->field, std::move(raw).value());
        if (!values.ok()) continue;
        // A store here may replace a field stored meanwhile by another thread under the same key.
        cache_store(cache_key(r->stem, t),
                    std::make_shared<const std::vector<double>>(std::move(values).value()));
    }
}

// Fields read straight from one file variable.
#define TAVREL_BASE_GETTER(getter, field) \
    Result<SharedField> TavrelFile::getter(std::uint64_t t) const { return base_field(field, t); }

TAVREL_BASE_GETTER(theta, BaseField::Theta)
TAVREL_BASE_GETTER(pressure_pa, BaseField::Pressure)
TAVREL_BASE_GETTER(geopt, BaseField::Geopt)
TAVREL_BASE_GETTER(terrain, BaseField::Terrain)
TAVREL_BASE_GETTER(q2, BaseField::Q2)
TAVREL_BASE_GETTER(t2, BaseField::T2)
TAVREL_BASE_GETTER(u10, BaseField::U10)
TAVREL_BASE_GETTER(v10, BaseField::V10)
TAVREL_BASE_GETTER(psfc, BaseField::Psfc)
TAVREL_BASE_GETTER(xlat, BaseField::Xlat)
TAVREL_BASE_GETTER(xlong, BaseField::Xlong)
TAVREL_BASE_GETTER(qvapor, BaseField::Qvapor)
TAVREL_BASE_GETTER(cosalpha, BaseField::Cosalpha)
TAVREL_BASE_GETTER(sinalpha, BaseField::Sinalpha)
TAVREL_BASE_GETTER(u_destag, BaseField::U)
TAVREL_BASE_GETTER(v_destag, BaseField::V)
TAVREL_BASE_GETTER(w_destag, BaseField::W)
#undef TAVREL_BASE_GETTER

Result<SharedField> TavrelFile::pressure_hpa(std::uint64_t t) const {
    // Caches under its own stem, so both the Pa and the hPa fields can stay cached for one time.
    return cached("pressure_hpa", t, [&]() -> Result<std::vector<double>> {
        TAVREL_TRY(SharedField p, pressure_pa(t));
        return elementwise([](double x) { return x / 100.0; }, *p);
    });
}

Result<SharedField> TavrelFile::temp(std::uint64_t t) const {
    return cached("temp", t, [&]() -> Result<std::vector<double>> {
        // Prefetch lets T, P and PB be read together. The getters below then hit the cache, or
        // read again and report the error when prefetch left a field uncached.
        prefetch(t, {BaseField::Theta, BaseField::Pressure});
        TAVREL_TRY(SharedField th, theta(t));
        TAVREL_TRY(SharedField p, pressure_pa(t));
        return elementwise(
            [](double theta, double pressure) {
                // For example, theta 300 and pressure 85000 give 0.85^0.2857142857 · 300, about
                // 286.4.
                return std::pow(pressure / 100000.0, 0.2857142857) * theta;
            },
            *th, *p);
    });
}

Result<SharedField> TavrelFile::temp_c(std::uint64_t t) const {
    return cached("temp_c", t, [&]() -> Result<std::vector<double>> {
        TAVREL_TRY(SharedField tk, temp(t));
        // Subtracts 273.15 from the field computed by temp, sharing its cache entry.
        return elementwise([](double x) { return x + (-273.15); }, *tk);
    });
}

Result<SharedField> TavrelFile::height_msl(std::uint64_t t) const {
    return cached("height_msl", t, [&]() -> Result<std::vector<double>> {
        TAVREL_TRY(SharedField phi, geopt(t));
        // Works on the destaggered geopotential, so the result has nz levels, not nz_stag.
        return elementwise([](double x) { return x / 9.80665; }, *phi);
    });
}

Result<SharedField> TavrelFile::height_agl(std::uint64_t t) const {
    return cached("height_agl", t, [&]() -> Result<std::vector<double>> {
        // Lets PH, PHB and HGT be read together before the two getters below.
        prefetch(t, {BaseField::Geopt, BaseField::Terrain});
        TAVREL_TRY(SharedField z, height_msl(t));
        TAVREL_TRY(SharedField ter, terrain(t));
        // An empty height field returns empty here instead of reaching subtract_terrain, which
        // requires a plane with points.
        if (z->empty()) return std::vector<double>{};
        // The one ny·nx terrain plane is subtracted from every level.
        return subtract_terrain(*z, *ter, nx_, ny_);
    });
}

// Lakes ---------------------------------------------------------------------------------

Result<std::vector<double>> TavrelFile::t2_with_options(std::uint64_t t,
                                                        const ComputeOptions& options) const {
    // An unset, zero or negative lake_interp gives a copy of the cached T2, so the caller may
    // modify the result without touching the cache.
    if (options.lake_interp && *options.lake_interp > 0.0)
        return t2_lake_filled(t, *options.lake_interp);
    TAVREL_TRY(SharedField field, t2(t));
    return field_copy(*field);
}

Result<std::vector<double>> TavrelFile::q2_with_options(std::uint64_t t,
                                                        const ComputeOptions& options) const {
    // Same choice as for T2: a positive lake_interp refills lakes, otherwise the cached Q2 is
    // copied.
    if (options.lake_interp && *options.lake_interp > 0.0)
        return q2_lake_filled(t, *options.lake_interp);
    TAVREL_TRY(SharedField field, q2(t));
    return field_copy(*field);
}

Result<std::vector<double>> TavrelFile::t2_lake_filled(std::uint64_t t, double area) const {
    return lake_filled("T2", t, area);
}

Result<std::vector<double>> TavrelFile::q2_lake_filled(std::uint64_t t, double area) const {
    return lake_filled("Q2", t, area);
}

Result<std::vector<double>> TavrelFile::lake_filled(const char* variable, std::uint64_t t,
                                                    double area) const {
    // A non-positive area returns the field as read, without reading LU_INDEX.
    TAVREL_TRY(std::vector<double> values, read_grid_field(variable, t, Grid::Surface));
    if (area <= 0.0) return values;
    TAVREL_TRY(std::vector<std::uint8_t> mask, lake_mask(t, area));
    return fill_lakes(values, mask, ny_, nx_);
}

Result<std::vector<std::uint8_t>> TavrelFile::lake_mask(std::uint64_t t, double area) const {
    // The area enters the key in its shortest decimal form, so area 2.5 at time 3 gives
    // lake_mask_3_2.5 and each area keeps its own mask.
    const std::string key = "lake_mask_" + std::to_string(t) + "_" + shortest_decimal(area);
    if (auto hit = cache_lookup(key)) {
        // The cache holds only vectors of doubles, so the mask is stored as 0.0 and 1.0 and turned
        // back into flags by comparing with 0.5.
        const std::vector<double>& stored = **hit;
        std::vector<std::uint8_t> mask(stored.size());
        for (std::size_t c = 0; c < stored.size(); ++c) mask[c] = stored[c] > 0.5;
        return mask;
    }
    TAVREL_TRY(std::vector<double> lu_index, read_grid_field("LU_INDEX", t, Grid::Surface));
    // lake_threshold turns the area into a cell count from dx_ and dy_; water bodies smaller than
    // that count are flagged.
    std::vector<std::uint8_t> mask = lake_cells(lu_index, ny_, nx_, lake_threshold(area, dx_, dy_));
    std::vector<double> stored(mask.size());
    for (std::size_t c = 0; c < mask.size(); ++c) stored[c] = mask[c] ? 1.0 : 0.0;
    cache_store(key, std::make_shared<const std::vector<double>>(std::move(stored)));
    return mask;
}

}  // namespace tavrel
