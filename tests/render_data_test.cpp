// kelva-render on the forged data set: every look and tilt runs cleanly.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/paths.h"

namespace kelva {
namespace {

TEST(RenderForged, EveryLookAndTilt) {
    const std::string raw = test::make_temp_dir("render-forged") + "/frames.raw";
    std::string out;
    const int status = test::run_command(test::bin_dir() + "/kelva-render --data '" + test::forged_data_dir() +
                                             "' --keys right@1-20,up@25-60,down@61-140,left@141-160 --frames 170 --raw " +
                                             raw,
                                         &out);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out, "kelva-render: 170 frames\n");
    const std::string frames = test::read_file(raw);
    ASSERT_EQ(frames.size(), 170u * 64000);
    // Successive frames differ: the object spins in every one.
    for (int f = 1; f < 170; ++f)
        EXPECT_NE(frames.compare(64000 * (f - 1), 64000, frames, 64000 * f, 64000), 0) << "frame " << f + 1;
}

}  // namespace
}  // namespace kelva
