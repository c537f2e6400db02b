#include "file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "buffers.hpp"
#include "elementwise.hpp"
#include "grid.hpp"
#include "text.hpp"

namespace tavrel {

namespace {

// More rows than this in a `Times` without bytes per row describe no real run.
constexpr std::uint64_t kMaxEmptyTimeRows = 1u << 20;

struct GridDims {
    std::uint64_t nx, ny, nz, nt;
};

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

std::uint64_t plus_one(std::uint64_t n) {
    return n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1;
}

// Axis `axis` of a four-axis variable, else the unstaggered size plus one.
std::uint64_t staggered_size(const hdf5::Hdf5Reader& reader, const char* name, std::size_t axis,
                             std::uint64_t unstaggered) {
    auto shape = reader.dataset_shape(name);
    if (shape.ok() && shape.value().size() >= 4) return shape.value()[axis];
    return plus_one(unstaggered);
}

// Every field of the grid, staggered ones included, must be a buffer that memory can index.
Result<void> check_grid_size(const TavrelFile& file) {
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
    if (values.size() == needed) return values;
    return CoreError::DimMismatch("variable '" + variable + "' has " +
                                  std::to_string(values.size()) + " values where the grid needs " +
                                  std::to_string(needed));
}

// Destaggering onto a grid without points gives no values; the routines take only grids with
// points.
std::vector<double> destaggered_x(std::span<const double> v, std::uint64_t nz, std::uint64_t ny,
                                  std::uint64_t nxs) {
    if (nxs <= 1 || ny == 0) return {};
    return destagger_x(v, nz, ny, nxs);
}

std::vector<double> destaggered_y(std::span<const double> v, std::uint64_t nz, std::uint64_t nys,
                                  std::uint64_t nx) {
    if (nys <= 1 || nx == 0) return {};
    return destagger_y(v, nz, nys, nx);
}

std::vector<double> destaggered_z(std::span<const double> v, std::uint64_t nzs, std::uint64_t ny,
                                  std::uint64_t nx) {
    if (nzs == 0 || ny == 0 || nx == 0) return {};
    return destagger_z(v, nzs, ny, nx);
}

double attr_or_default(const hdf5::Hdf5Reader& reader, const char* name) {
    auto value = reader.global_attr_f64(name);
    return value.ok() ? value.value() : 1000.0;
}

std::string strip_trailing_nuls(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace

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
    file.nx_stag_ = staggered_size(file.reader_, "U", 3, dims.nx);
    file.ny_stag_ = staggered_size(file.reader_, "V", 2, dims.ny);
    file.nz_stag_ = staggered_size(file.reader_, "PH", 1, dims.nz);
    file.dx_ = attr_or_default(file.reader_, "DX");
    file.dy_ = attr_or_default(file.reader_, "DY");
    TAVREL_CHECK(check_grid_size(file));
    return file;
}

Result<std::vector<std::string>> TavrelFile::times() const {
    TAVREL_TRY(std::vector<std::uint64_t> shape, reader_.dataset_shape("Times"));
    TAVREL_TRY(hdf5::Bytes bytes, reader_.read_raw_bytes("Times"));
    if (shape.size() != 2) return CoreError::DimMismatch("Times variable has unexpected shape");
    const std::uint64_t rows = shape[0];
    const std::uint64_t length = shape[1];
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
        times.push_back(strip_trailing_nuls(utf8_lossy(row)));
    }
    return times;
}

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

std::optional<SharedField> TavrelFile::cache_lookup(const std::string& key) const {
    std::lock_guard lock(cache_->field_mutex);
    const auto it = cache_->fields.find(key);
    if (it == cache_->fields.end()) return std::nullopt;
    return it->second;
}

void TavrelFile::cache_store(const std::string& key, SharedField field) const {
    SharedField replaced;
    std::lock_guard lock(cache_->field_mutex);
    auto& slot = cache_->fields[key];
    replaced = std::move(slot);
    slot = std::move(field);
}

template <class Produce>
Result<SharedField> TavrelFile::cached(const char* stem, std::uint64_t t, Produce produce) const {
    const std::string key = std::string(stem) + "_" + std::to_string(t);
    if (auto hit = cache_lookup(key)) return std::move(*hit);
    TAVREL_TRY(std::vector<double> values, produce());
    auto field = std::make_shared<const std::vector<double>>(std::move(values));
    cache_store(key, field);
    return field;
}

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
    TAVREL_TRY(std::vector<double> values, reader_.read_time_slice_f64(variable, t));
    return fit_grid(variable, std::move(values), grid_points(grid));
}

// Fields read straight from one file variable.
#define TAVREL_RAW_GETTER(getter, stem, variable, grid)                                   \
    Result<SharedField> TavrelFile::getter(std::uint64_t t) const {                       \
        return cached(stem, t, [&] { return read_grid_field(variable, t, Grid::grid); }); \
    }

TAVREL_RAW_GETTER(terrain, "terrain", "HGT", Surface)
TAVREL_RAW_GETTER(q2, "q2", "Q2", Surface)
TAVREL_RAW_GETTER(t2, "t2", "T2", Surface)
TAVREL_RAW_GETTER(u10, "u10", "U10", Surface)
TAVREL_RAW_GETTER(v10, "v10", "V10", Surface)
TAVREL_RAW_GETTER(psfc, "psfc", "PSFC", Surface)
TAVREL_RAW_GETTER(xlat, "xlat", "XLAT", Surface)
TAVREL_RAW_GETTER(xlong, "xlong", "XLONG", Surface)
TAVREL_RAW_GETTER(qvapor, "qvapor", "QVAPOR", Mass)
TAVREL_RAW_GETTER(cosalpha, "cosalpha", "COSALPHA", Surface)
TAVREL_RAW_GETTER(sinalpha, "sinalpha", "SINALPHA", Surface)
#undef TAVREL_RAW_GETTER

Result<SharedField> TavrelFile::theta(std::uint64_t t) const {
    return cached("theta", t, [&]() -> Result<std::vector<double>> {
        TAVREL_TRY(std::vector<double> pert, read_grid_field("T", t, Grid::Mass));
        return elementwise([](double x) { return x + 300.0; }, pert);
    });
}

Result<SharedField> TavrelFile::pressure_pa(std::uint64_t t) const {
    return cached("pressure", t, [&]() -> Result<std::vector<double>> {
        TAVREL_TRY(std::vector<double> p, read_grid_field("P", t, Grid::Mass));
        TAVREL_TRY(std::vector<double> pb, read_grid_field("PB", t, Grid::Mass));
        return elementwise([](double a, double b) { return a + b; }, p, pb);
    });
}

Result<SharedField> TavrelFile::pressure_hpa(std::uint64_t t) const {
    return cached("pressure_hpa", t, [&]() -> Result<std::vector<double>> {
        TAVREL_TRY(SharedField p, pressure_pa(t));
        return elementwise([](double x) { return x / 100.0; }, *p);
    });
}

Result<SharedField> TavrelFile::temp(std::uint64_t t) const {
    return cached("temp", t, [&]() -> Result<std::vector<double>> {
        TAVREL_TRY(SharedField th, theta(t));
        TAVREL_TRY(SharedField p, pressure_pa(t));
        return elementwise(
            [](double theta, double pressure) {
                return std::pow(pressure / 100000.0, 0.2857142857) * theta;
            },
            *th, *p);
    });
}

Result<SharedField> TavrelFile::temp_c(std::uint64_t t) const {
    return cached("temp_c", t, [&]() -> Result<std::vector<double>> {
        TAVREL_TRY(SharedField tk, temp(t));
        return elementwise([](double x) { return x + (-273.15); }, *tk);
    });
}

Result<SharedField> TavrelFile::geopt(std::uint64_t t) const {
    return cached("geopt", t, [&]() -> Result<std::vector<double>> {
        TAVREL_TRY(std::vector<double> ph, read_grid_field("PH", t, Grid::StaggeredZ));
        TAVREL_TRY(std::vector<double> phb, read_grid_field("PHB", t, Grid::StaggeredZ));
        const auto full = elementwise([](double a, double b) { return a + b; }, ph, phb);
        return destaggered_z(full, nz_stag_, ny_, nx_);
    });
}

Result<SharedField> TavrelFile::height_msl(std::uint64_t t) const {
    return cached("height_msl", t, [&]() -> Result<std::vector<double>> {
        TAVREL_TRY(SharedField phi, geopt(t));
        return elementwise([](double x) { return x / 9.80665; }, *phi);
    });
}

Result<SharedField> TavrelFile::height_agl(std::uint64_t t) const {
    return cached("height_agl", t, [&]() -> Result<std::vector<double>> {
        TAVREL_TRY(SharedField z, height_msl(t));
        TAVREL_TRY(SharedField ter, terrain(t));
        if (z->empty()) return std::vector<double>{};
        return subtract_terrain(*z, *ter, nx_, ny_);
    });
}

Result<SharedField> TavrelFile::u_destag(std::uint64_t t) const {
    return cached("u_destag", t, [&]() -> Result<std::vector<double>> {
        TAVREL_TRY(std::vector<double> u, read_grid_field("U", t, Grid::StaggeredX));
        return destaggered_x(u, nz_, ny_, nx_stag_);
    });
}

Result<SharedField> TavrelFile::v_destag(std::uint64_t t) const {
    return cached("v_destag", t, [&]() -> Result<std::vector<double>> {
        TAVREL_TRY(std::vector<double> v, read_grid_field("V", t, Grid::StaggeredY));
        return destaggered_y(v, nz_, ny_stag_, nx_);
    });
}

Result<SharedField> TavrelFile::w_destag(std::uint64_t t) const {
    return cached("w_destag", t, [&]() -> Result<std::vector<double>> {
        TAVREL_TRY(std::vector<double> w, read_grid_field("W", t, Grid::StaggeredZ));
        return destaggered_z(w, nz_stag_, ny_, nx_);
    });
}

// Lakes ---------------------------------------------------------------------------------

Result<std::vector<double>> TavrelFile::t2_with_options(std::uint64_t t,
                                                        const ComputeOptions& options) const {
    if (options.lake_interp && *options.lake_interp > 0.0)
        return t2_lake_filled(t, *options.lake_interp);
    TAVREL_TRY(SharedField field, t2(t));
    return field_copy(*field);
}

Result<std::vector<double>> TavrelFile::q2_with_options(std::uint64_t t,
                                                        const ComputeOptions& options) const {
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
    TAVREL_TRY(std::vector<double> values, read_grid_field(variable, t, Grid::Surface));
    if (area <= 0.0) return values;
    TAVREL_TRY(std::vector<std::uint8_t> mask, lake_mask(t, area));
    return fill_lakes(values, mask, ny_, nx_);
}

Result<std::vector<std::uint8_t>> TavrelFile::lake_mask(std::uint64_t t, double area) const {
    const std::string key = "lake_mask_" + std::to_string(t) + "_" + shortest_decimal(area);
    if (auto hit = cache_lookup(key)) {
        const std::vector<double>& stored = **hit;
        std::vector<std::uint8_t> mask(stored.size());
        for (std::size_t c = 0; c < stored.size(); ++c) mask[c] = stored[c] > 0.5;
        return mask;
    }
    TAVREL_TRY(std::vector<double> lu_index, read_grid_field("LU_INDEX", t, Grid::Surface));
    std::vector<std::uint8_t> mask = lake_cells(lu_index, ny_, nx_, lake_threshold(area, dx_, dy_));
    std::vector<double> stored(mask.size());
    for (std::size_t c = 0; c < mask.size(); ++c) stored[c] = mask[c] ? 1.0 : 0.0;
    cache_store(key, std::make_shared<const std::vector<double>>(std::move(stored)));
    return mask;
}

}  // namespace tavrel
