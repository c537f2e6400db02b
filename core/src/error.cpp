/*
 * These functions produce the text forms of a CoreError: display puts a prefix for its kind before
 * the message for users, kind_name gives the bare variant name, and debug wraps an escaped message
 * in that name. from_io builds a NetCdf error from an operating-system error number.
 */
#include "error.hpp"

#include <cstdio>
#include <cstring>

#include <unicode/utf8.h>

namespace tavrel {

namespace {

const char* display_prefix(CoreError::Kind kind) {
    switch (kind) {
        case CoreError::Kind::NetCdf:
            return "NetCDF error: ";
        case CoreError::Kind::VarNotFound:
            return "variable not found in WRF file: ";
        case CoreError::Kind::AttrNotFound:
            return "global attribute not found: ";
        case CoreError::Kind::AttrType:
            return "unexpected attribute type: ";
        case CoreError::Kind::DimMismatch:
            return "dimension mismatch: ";
        case CoreError::Kind::UnknownVar:
            return "unknown variable: ";
        case CoreError::Kind::UnitConversion:
            return "unit conversion error: ";
        case CoreError::Kind::InvalidParam:
            return "invalid parameter: ";
        case CoreError::Kind::Compute:
            return "computation error: ";
    }
    // Each Kind has a case that returns, so this is reached only by a value outside the
    // enumeration.
    return "";
}

// The callers' formats produce at most a few characters: a two-digit byte or a control code point
// below 0xA0.
std::string hex_escape(const char* format, std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

}  // namespace

const char* kind_name(CoreError::Kind kind) {
    switch (kind) {
        case CoreError::Kind::NetCdf:
            return "NetCdf";
        case CoreError::Kind::VarNotFound:
            return "VarNotFound";
        case CoreError::Kind::AttrNotFound:
            return "AttrNotFound";
        case CoreError::Kind::AttrType:
            return "AttrType";
        case CoreError::Kind::DimMismatch:
            return "DimMismatch";
        case CoreError::Kind::UnknownVar:
            return "UnknownVar";
        case CoreError::Kind::UnitConversion:
            return "UnitConversion";
        case CoreError::Kind::InvalidParam:
            return "InvalidParam";
        case CoreError::Kind::Compute:
            return "Compute";
    }
    return "";
}

CoreError CoreError::from_io(int errnum) {
    // For errnum 2 the message is the C library's text for that number, followed by " (os error
    // 2)".
    return NetCdf(std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) +
                  ")");
}

std::string CoreError::display() const { return display_prefix(kind_) + message_; }

std::string CoreError::debug() const {
    std::string out = kind_name(kind_);
    out += "(\"";
    const auto* s = reinterpret_cast<const std::uint8_t*>(message_.data());
    const auto n = static_cast<std::int32_t>(message_.size());
    for (std::int32_t i = 0; i < n;) {
        const std::int32_t start = i;
        UChar32 cp = 0;
        // ICU's U8_NEXT moves i past one code point and sets cp negative when the bytes at start
        // are not well-formed UTF-8.
        U8_NEXT(s, i, n, cp);
        if (cp < 0) {  // messages are UTF-8; a stray byte is shown by value
            // Every byte the malformed sequence took up is written on its own, so a lone 0xFF byte
            // prints as \xff.
            for (std::int32_t k = start; k < i; ++k) out += hex_escape("\\x%02x", s[k]);
            continue;
        }
        switch (cp) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case 0:
                out += "\\0";
                break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
                    out += hex_escape("\\u{%x}", static_cast<std::uint32_t>(cp));
                } else {
                    // Any other code point is copied as its original bytes, from start up to i,
                    // rather than re-encoded.
                    out.append(message_, static_cast<std::size_t>(start),
                               static_cast<std::size_t>(i - start));
                }
        }
    }
    out += "\")";
    return out;
}

}  // namespace tavrel
