/*
 * Decodes bytes as UTF-8 with replacement, maps case and trims white space through ICU, and
 * formats numbers, byte lists and shapes as text. utf8_lossy and trim_unicode_space cast sizes to
 * int32_t for the ICU macros, so they reject texts of 0x7FFFFFFF bytes or more.
 */
#include "text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "error.hpp"

namespace tavrel {

namespace {

// U+FFFD in UTF-8, appended once for each invalid sequence.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

enum class Case { Lower, Upper };

std::string map_case(std::string_view text, Case which) {
    std::string out;
    // The sink appends ICU's output to out; the input size is only a capacity hint, since a full
    // mapping can lengthen the text.
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    const icu::StringPiece src(text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    if (which == Case::Lower) {
        // The empty locale name selects the root locale, options 0 are the defaults, and a null
        // Edits pointer records no edits.
        icu::CaseMap::utf8ToLower("", 0, src, sink, nullptr, status);
    } else {
        icu::CaseMap::utf8ToUpper("", 0, src, sink, nullptr, status);
    }
    if (U_FAILURE(status)) throw InternalFault("Unicode case mapping failed");
    return out;
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    require(bytes.size() < 0x7FFFFFFF, "text too long to decode");
    const auto n = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t i = 0; i < n;) {
        const std::int32_t start = i;
        UChar32 cp = 0;
        // U8_NEXT moves i past one whole character, or past the maximal invalid subpart with cp
        // negative; so the truncated sequence E2 82 followed by 'A' yields one U+FFFD and then
        // 'A', while valid characters are copied byte for byte.
        U8_NEXT(bytes.data(), i, n, cp);
        if (cp < 0) {
            out += kReplacement;
        } else {
            out.append(reinterpret_cast<const char*>(bytes.data() + start),
                       static_cast<std::size_t>(i - start));
        }
    }
    return out;
}

std::string to_lower_full(std::string_view text) { return map_case(text, Case::Lower); }

std::string to_upper_full(std::string_view text) { return map_case(text, Case::Upper); }

std::string trim_unicode_space(std::string_view text) {
    require(text.size() < 0x7FFFFFFF, "text too long to trim");
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto n = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < n) {
        std::int32_t next = begin;
        UChar32 cp = 0;
        U8_NEXT(s, next, n, cp);
        // An invalid sequence stops the trim just as a non-space character does, so malformed
        // bytes at the ends are kept.
        if (cp < 0 || !u_isUWhiteSpace(cp)) break;
        begin = next;
    }
    std::int32_t end = n;
    while (end > begin) {
        std::int32_t prev = end;
        UChar32 cp = 0;
        // Passing begin as the lower bound keeps the backward scan out of the trimmed prefix; an
        // all-space text ends with begin = end = n and yields an empty string.
        U8_PREV(s, begin, prev, cp);
        if (cp < 0 || !u_isUWhiteSpace(cp)) break;
        end = prev;
    }
    return std::string(
        text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string hex(std::uint64_t value) {
    char buf[24];
    // Sixteen hex digits and the terminator fit in the buffer.
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(value));
    return buf;
}

std::string byte_list(std::span<const std::uint8_t> bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(bytes[i]);
    }
    return out + "]";
}

std::string dims_list(std::span<const std::uint64_t> dims) {
    std::string out = "[";
    for (std::size_t i = 0; i < dims.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(dims[i]);
    }
    return out + "]";
}

}  // namespace tavrel

namespace tavrel {

std::string shortest_decimal(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    // Shortest round-trip digits in scientific form, then laid out positionally.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::string out;
    std::size_t pos = 0;
    // The sign goes to out first, so digits holds only the significand's digits.
    if (sci[0] == '-') {
        out = "-";
        pos = 1;
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < e; ++i) {
        if (sci[i] != '.') digits += sci[i];
    }
    const int exponent = std::stoi(sci.substr(e + 1));
    const int point = exponent + 1;  // digits before the decimal point
    // point is where the decimal point falls in digits: 0.001 gives 1e-03 and point −2, so "0."
    // plus two zeros and "1"; 1e21 gives point 22, so "1" padded with 21 zeros; 123.45 gives
    // 1.2345e+02 and point 3, split into "123.45".
    if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
               digits.substr(static_cast<std::size_t>(point));
    }
    if (out == "-0" && value == 0.0) return "-0";
    return out;
}

}  // namespace tavrel
