// The options of one request, as the keyword options of the Python functions give them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tavrel {

// A storm motion given by the caller, earth-relative, m/s.
class StormMotion {
public:
    struct Scalar {
        double u;
        double v;
    };
    struct Fields {
        std::vector<double> u;  // ny * nx values, row-major
        std::vector<double> v;
    };

    StormMotion() = default;  // absent
    StormMotion(Scalar s) : value_(s) {}
    StormMotion(Fields f) : value_(std::move(f)) {}

    bool absent() const { return std::holds_alternative<std::monostate>(value_); }
    const Scalar* scalar() const { return std::get_if<Scalar>(&value_); }
    const Fields* fields() const { return std::get_if<Fields>(&value_); }

    // The (u, v) of column c; a c outside the fields is an internal fault.
    std::pair<double, double> at(std::size_t c) const;

private:
    std::variant<std::monostate, Scalar, Fields> value_;
};

struct ComputeOptions {
    std::optional<std::string> units;
    std::optional<std::string> parcel_type;
    StormMotion storm_motion;
    std::optional<double> top_m;
    std::optional<double> bottom_m;
    std::optional<double> depth_m;
    std::optional<double> parcel_pressure;
    std::optional<double> parcel_temperature;
    std::optional<double> parcel_dewpoint;
    std::optional<double> bottom_p;
    std::optional<double> top_p;
    std::optional<std::string> layer_type;
    std::optional<bool> use_virtual;
    std::optional<double> lake_interp;
    std::optional<bool> use_varint;
    std::optional<bool> use_liqskin;

    // A deep copy (texts and storm-motion arrays are copied, not shared).
    ComputeOptions clone() const { return *this; }
};

}  // namespace tavrel
