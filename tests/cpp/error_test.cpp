/*
 * Pins the exact text of CoreError's display and debug forms for every kind, and checks that
 * Result holds either a value or an error.
 */
#include <gtest/gtest.h>

#include "error.hpp"

namespace tavrel {
namespace {

TEST(CoreError, DisplayPrefixesEveryVariant) {
    const std::pair<CoreError, const char*> cases[] = {
        {CoreError::NetCdf("m"), "NetCDF error: m"},
        {CoreError::VarNotFound("m"), "variable not found in WRF file: m"},
        {CoreError::AttrNotFound("m"), "global attribute not found: m"},
        {CoreError::AttrType("m"), "unexpected attribute type: m"},
        {CoreError::DimMismatch("m"), "dimension mismatch: m"},
        {CoreError::UnknownVar("m"), "unknown variable: m"},
        {CoreError::UnitConversion("m"), "unit conversion error: m"},
        {CoreError::InvalidParam("m"), "invalid parameter: m"},
        {CoreError::Compute("m"), "computation error: m"},
    };
    // Each display is a fixed prefix per kind, then a colon, a space and the message.
    for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
    // An empty message still keeps the prefix and its trailing space.
    EXPECT_EQ(CoreError::UnknownVar("").display(), "unknown variable: ");
}

TEST(CoreError, DebugNamesTheVariantAndQuotesTheMessage) {
    EXPECT_EQ(CoreError::VarNotFound("T").debug(), "VarNotFound(\"T\")");
    EXPECT_EQ(CoreError::NetCdf("a\"b\\c\nd\x01").debug(), "NetCdf(\"a\\\"b\\\\c\\nd\\u{1}\")");
    // Non-ASCII UTF-8 bytes pass through unescaped.
    EXPECT_EQ(CoreError::Compute("\xC3\xA9").debug(), "Compute(\"\xC3\xA9\")");
}

TEST(Result, CarriesValueOrError) {
    Result<int> ok = 3;
    // A CoreError converts implicitly to a failed Result, as an int does to a successful one.
    Result<int> bad = CoreError::NetCdf("x");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value(), 3);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind(), CoreError::Kind::NetCdf);
}

}  // namespace
}  // namespace tavrel
