#include "text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

#include "error.hpp"

namespace tavrel {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

enum class Case { Lower, Upper };

std::string map_case(std::string_view text, Case which) {
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    const icu::StringPiece src(text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    if (which == Case::Lower) {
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

std::string to_lower_full(std::string_view text) {
    return map_case(text, Case::Lower);
}

std::string to_upper_full(std::string_view text) {
    return map_case(text, Case::Upper);
}

std::string trim_unicode_space(std::string_view text) {
    require(text.size() < 0x7FFFFFFF, "text too long to trim");
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto n = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < n) {
        std::int32_t next = begin;
        UChar32 cp = 0;
        U8_NEXT(s, next, n, cp);
        if (cp < 0 || !u_isUWhiteSpace(cp)) break;
        begin = next;
    }
    std::int32_t end = n;
    while (end > begin) {
        std::int32_t prev = end;
        UChar32 cp = 0;
        U8_PREV(s, begin, prev, cp);
        if (cp < 0 || !u_isUWhiteSpace(cp)) break;
        end = prev;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin),
                                   static_cast<std::size_t>(end - begin)));
}

std::string hex(std::uint64_t value) {
    char buf[24];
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
