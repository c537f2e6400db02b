// The open WRF output file: grid sizes and spacings, times, and the per-time field cache.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "error.hpp"
#include "hdf5_reader/reader.hpp"
#include "options.hpp"

namespace tavrel {

// A cached field of one time index: shared, reference-counted and never written.
using SharedField = std::shared_ptr<const std::vector<double>>;

// The base fields that are read straight from file variables, for prefetching.
enum class BaseField {
    Theta,     // T
    Pressure,  // P, PB
    Geopt,     // PH, PHB
    Terrain,   // HGT
    Qvapor,
    Psfc,
    T2,
    Q2,
    U10,
    V10,
    Xlat,
    Xlong,
    Cosalpha,
    Sinalpha,
    U,
    V,
    W,
};

class TavrelFile {
public:
    static Result<TavrelFile> open(const std::string& path);

    // One text per row of `Times`.
    Result<std::vector<std::string>> times() const;

    const std::string& path() const { return path_; }
    const hdf5::Hdf5Reader& reader() const { return reader_; }
    std::uint64_t nx() const { return nx_; }
    std::uint64_t ny() const { return ny_; }
    std::uint64_t nz() const { return nz_; }
    std::uint64_t nt() const { return nt_; }
    std::uint64_t nx_stag() const { return nx_stag_; }
    std::uint64_t ny_stag() const { return ny_stag_; }
    std::uint64_t nz_stag() const { return nz_stag_; }
    double dx() const { return dx_; }
    double dy() const { return dy_; }

    // The grids that fields of the file lie on.
    enum class Grid { Surface, Mass, StaggeredX, StaggeredY, StaggeredZ };
    std::uint64_t grid_points(Grid grid) const;
    // Time step t of a file variable (the whole variable when it has no time axis), refused
    // with DimMismatch when its size is not that of one field of the grid.
    Result<std::vector<double>> read_grid_field(const std::string& variable, std::uint64_t t,
                                                Grid grid) const;

    // Empties the cache when t differs from the time it holds.
    void set_cache_time(std::uint64_t t) const;

    // Base fields of time t, read and derived once while the cache holds them.
    Result<SharedField> theta(std::uint64_t t) const;
    Result<SharedField> pressure_pa(std::uint64_t t) const;
    Result<SharedField> pressure_hpa(std::uint64_t t) const;
    Result<SharedField> temp(std::uint64_t t) const;
    Result<SharedField> temp_c(std::uint64_t t) const;
    Result<SharedField> geopt(std::uint64_t t) const;
    Result<SharedField> height_msl(std::uint64_t t) const;
    Result<SharedField> height_agl(std::uint64_t t) const;
    Result<SharedField> terrain(std::uint64_t t) const;
    Result<SharedField> q2(std::uint64_t t) const;
    Result<SharedField> t2(std::uint64_t t) const;
    Result<SharedField> u10(std::uint64_t t) const;
    Result<SharedField> v10(std::uint64_t t) const;
    Result<SharedField> psfc(std::uint64_t t) const;
    Result<SharedField> xlat(std::uint64_t t) const;
    Result<SharedField> xlong(std::uint64_t t) const;
    Result<SharedField> qvapor(std::uint64_t t) const;
    Result<SharedField> cosalpha(std::uint64_t t) const;
    Result<SharedField> sinalpha(std::uint64_t t) const;
    Result<SharedField> u_destag(std::uint64_t t) const;
    Result<SharedField> v_destag(std::uint64_t t) const;
    Result<SharedField> w_destag(std::uint64_t t) const;

    // Reads the file variables of the fields not yet cached concurrently on the worker pool
    // (workers run only the reader, into buffers of their own), then derives and caches the
    // fields here. Failures are not kept: the getter reads again and reports them.
    void prefetch(std::uint64_t t, std::initializer_list<BaseField> fields) const;

    // T2 and Q2 of time t, with small lakes refilled when lake_interp > 0.
    Result<std::vector<double>> t2_with_options(std::uint64_t t,
                                                const ComputeOptions& options) const;
    Result<std::vector<double>> q2_with_options(std::uint64_t t,
                                                const ComputeOptions& options) const;
    // Uncached reads of T2 and Q2 with the lakes of at most `area` km² refilled.
    Result<std::vector<double>> t2_lake_filled(std::uint64_t t, double area) const;
    Result<std::vector<double>> q2_lake_filled(std::uint64_t t, double area) const;
    // One flag per cell (1 = lake), cached per time and area.
    Result<std::vector<std::uint8_t>> lake_mask(std::uint64_t t, double area) const;

    // The cache itself, for fields kept under their own keys.
    std::optional<SharedField> cache_lookup(const std::string& key) const;
    void cache_store(const std::string& key, SharedField field) const;

private:
    // The getter protocol: a hit returns the cached field; a miss produces it with no lock
    // held, stores it and returns it.
    template <class Produce>
    Result<SharedField> cached(const char* stem, std::uint64_t t, Produce produce) const;
    // A base field read and derived on the calling thread.
    Result<SharedField> base_field(BaseField field, std::uint64_t t) const;
    // The field derived from the file variables of its recipe, read in the recipe's order.
    Result<std::vector<double>> derive(BaseField field, std::vector<std::vector<double>> raw) const;
    Result<std::vector<double>> lake_filled(const char* variable, std::uint64_t t,
                                            double area) const;

    struct Cache {
        std::mutex time_mutex;  // taken before field_mutex, never after
        std::optional<std::uint64_t> time;
        std::mutex field_mutex;
        std::unordered_map<std::string, SharedField> fields;
    };

    TavrelFile(std::string path, hdf5::Hdf5Reader reader)
        : path_(std::move(path)), reader_(std::move(reader)), cache_(std::make_unique<Cache>()) {}

    std::string path_;
    hdf5::Hdf5Reader reader_;
    std::uint64_t nx_ = 0, ny_ = 0, nz_ = 0, nt_ = 0;
    std::uint64_t nx_stag_ = 0, ny_stag_ = 0, nz_stag_ = 0;
    double dx_ = 1000.0, dy_ = 1000.0;
    std::unique_ptr<Cache> cache_;
};

}  // namespace tavrel
