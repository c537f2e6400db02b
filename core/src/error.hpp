// The one error type of the core, and the Result that carries it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace tavrel {

class CoreError {
public:
    enum class Kind : std::uint8_t {
        NetCdf,
        VarNotFound,
        AttrNotFound,
        AttrType,
        DimMismatch,
        UnknownVar,
        UnitConversion,
        InvalidParam,
        Compute,
    };

    CoreError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    static CoreError NetCdf(std::string m) { return {Kind::NetCdf, std::move(m)}; }
    static CoreError VarNotFound(std::string m) { return {Kind::VarNotFound, std::move(m)}; }
    static CoreError AttrNotFound(std::string m) { return {Kind::AttrNotFound, std::move(m)}; }
    static CoreError AttrType(std::string m) { return {Kind::AttrType, std::move(m)}; }
    static CoreError DimMismatch(std::string m) { return {Kind::DimMismatch, std::move(m)}; }
    static CoreError UnknownVar(std::string m) { return {Kind::UnknownVar, std::move(m)}; }
    static CoreError UnitConversion(std::string m) { return {Kind::UnitConversion, std::move(m)}; }
    static CoreError InvalidParam(std::string m) { return {Kind::InvalidParam, std::move(m)}; }
    static CoreError Compute(std::string m) { return {Kind::Compute, std::move(m)}; }

    // A NetCdf error carrying the text of an operating-system error number.
    static CoreError from_io(int errnum);

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }

    // "<prefix>: <message>", the text users see.
    std::string display() const;
    // "Variant(\"escaped message\")", used only inside internal-fault texts.
    std::string debug() const;

private:
    Kind kind_;
    std::string message_;
};

const char* kind_name(CoreError::Kind kind);

// A broken invariant of the current call. Unwinds to the Python boundary.
class InternalFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws InternalFault with the text when the condition does not hold.
inline void require(bool condition, const char* text) {
    if (!condition) throw InternalFault(text);
}

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(CoreError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    CoreError& error() & { return std::get<1>(v_); }
    CoreError&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, CoreError> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(CoreError error) : e_(std::in_place, std::move(error)) {}

    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    CoreError& error() & { return *e_; }
    CoreError&& error() && { return std::move(*e_); }

private:
    std::optional<CoreError> e_;
};

}  // namespace tavrel

#define TAVREL_CAT_(a, b) a##b
#define TAVREL_CAT(a, b) TAVREL_CAT_(a, b)

// TAVREL_TRY(auto x, expr): evaluates a Result, returns its error from the enclosing
// function, or binds its value to the declaration.
#define TAVREL_TRY(decl, expr) TAVREL_TRY_(TAVREL_CAT(tavrel_result_, __LINE__), decl, expr)
#define TAVREL_TRY_(tmp, decl, expr)              \
    auto tmp = (expr);                            \
    if (!tmp.ok()) return std::move(tmp).error(); \
    decl = std::move(tmp).value()

// TAVREL_CHECK(expr): returns the error of a Result<void> (or any Result) on failure.
#define TAVREL_CHECK(expr)                                                    \
    do {                                                                      \
        auto tavrel_checked_ = (expr);                                        \
        if (!tavrel_checked_.ok()) return std::move(tavrel_checked_).error(); \
    } while (0)
