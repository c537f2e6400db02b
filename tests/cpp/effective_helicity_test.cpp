/*
 * Checks that effective storm-relative helicity from layers found once by effective_layers equals
 * what compute_effective_srh gives when it finds the layers itself, both for the default storm
 * motion and for a fixed (4, 2) motion. It also checks that layers marked with status 2 give zero
 * in every column. Finally, srh_grid must reject a NaN depth and storm-motion fields whose size
 * does not fit the grid, both as invalid parameters.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "compute/effective.hpp"
#include "compute/effective_helicity.hpp"
#include "compute/helicity.hpp"
#include "file.hpp"
#include "support.hpp"

namespace tavrel {
namespace {

TEST(EffectiveHelicity, LayersFoundOnceGiveTheSameValues) {
    auto file = TavrelFile::open(test::fixture("winds_convective.nc"));
    ASSERT_TRUE(file.ok()) << file.error().display();
    const TavrelFile& f = file.value();
    ComputeOptions options;
    for (const StormMotion& motion : {StormMotion(), StormMotion(StormMotion::Scalar{4.0, 2.0})}) {
        options.storm_motion = motion;
        auto layers = effective_layers(f, 0, options);
        ASSERT_TRUE(layers.ok()) << layers.error().display();
        // effective_layers returns one layer per column, nx times ny in all.
        ASSERT_EQ(layers.value().size(), f.nx() * f.ny());
        auto shared = effective_srh_over_layers(f, 0, options, layers.value());
        auto alone = compute_effective_srh(f, 0, options);
        ASSERT_TRUE(shared.ok() && alone.ok());
        // Exact equality: sharing the layers must not change a single bit of any column's
        // helicity.
        EXPECT_EQ(shared.value(), alone.value());
        // Without a layer the helicity is 0, whatever the layer found.
        std::vector<thermo::EffectiveLayer> none = layers.value();
        for (thermo::EffectiveLayer& l : none) l.status = 2;
        auto zeros = effective_srh_over_layers(f, 0, options, none);
        ASSERT_TRUE(zeros.ok());
        EXPECT_EQ(zeros.value(), std::vector<double>(none.size(), 0.0));
    }
}

TEST(Helicity, NanDepthIsAnInvalidParameter) {
    auto file = TavrelFile::open(test::fixture("winds_convective.nc"));
    ASSERT_TRUE(file.ok());
    auto r = srh_grid(file.value(), 0, std::numeric_limits<double>::quiet_NaN(), StormMotion());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "invalid parameter: depth_m is NaN");
    // Fields of the wrong size from a caller other than the option parser.
    auto short_fields =
        srh_grid(file.value(), 0, 1000.0, StormMotion(StormMotion::Fields{{1.0}, {2.0}}));
    ASSERT_FALSE(short_fields.ok());
    EXPECT_EQ(short_fields.error().kind(), CoreError::Kind::InvalidParam);
}

}  // namespace
}  // namespace tavrel
