// The shine figures on small hand-made frames.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tools/forge/shine.h"

namespace {

using namespace kelva::forge;

// A colour table whose entry i is grey level i / 4 (0..63), entry 16 included.
std::vector<uint8_t> greys() {
    std::vector<uint8_t> c(768);
    for (int i = 0; i < 256; ++i) c[3 * i] = c[3 * i + 1] = c[3 * i + 2] = static_cast<uint8_t>(i / 4);
    return c;
}

TEST(Shine, LuminanceOfTheWidenedDisplayColours) {
    const uint8_t black[3] = {0, 0, 0}, white[3] = {63, 63, 63}, green[3] = {0, 63, 0}, grey[3] = {32, 32, 32};
    EXPECT_DOUBLE_EQ(display_luminance(black), 0.0);
    EXPECT_NEAR(display_luminance(white), 1.0, 1e-12);
    EXPECT_NEAR(display_luminance(green), 0.7152, 1e-12);
    EXPECT_NEAR(display_luminance(grey), 130.0 / 255, 1e-12);  // 32 widens to 130
}

TEST(Shine, CountsOnlyObjectPixelsInsideTheBox) {
    const std::vector<uint8_t> colours = greys();
    std::vector<uint8_t> frame(64000, 255);  // white everywhere outside the box
    // Box 10..19 x 5..14: 100 pixels, 10 of them background (16), the rest
    // grey levels k = 0, 1, ..., 63, 0, 1, ... of index 4 k + 1 (never 16).
    int k = 0;
    for (int y = 5; y <= 14; ++y)
        for (int x = 10; x <= 19; ++x) frame[y * 320 + x] = (x == 10) ? 16 : static_cast<uint8_t>(4 * (k++ % 64) + 1);
    ShineMeter meter({10, 5, 19, 14});
    meter.add_frame(frame.data(), colours.data());
    const ShineFigures f = meter.figures();
    ASSERT_EQ(f.pixels, 90u);
    auto lum = [](int level) { return ((level << 2) | (level >> 4)) / 255.0; };
    // Levels present: 0..63, then 0..25 once more; sorted, rank ceil(p n).
    std::vector<int> levels;
    for (int i = 0; i < 90; ++i) levels.push_back(i % 64);
    std::sort(levels.begin(), levels.end());
    EXPECT_NEAR(f.median, lum(levels[44]), 1e-12);
    EXPECT_NEAR(f.p10, lum(levels[8]), 1e-12);
    EXPECT_NEAR(f.p90, lum(levels[80]), 1e-12);
    int above = 0, below = 0;
    for (int l : levels) above += lum(l) > 0.8, below += lum(l) < 0.2;
    EXPECT_NEAR(f.above80, above / 90.0, 1e-12);
    EXPECT_NEAR(f.below20, below / 90.0, 1e-12);
    EXPECT_NEAR(f.spread(), f.p90 - f.p10, 1e-12);
}

TEST(Shine, FramesAddUpAndAnEmptyRunGivesZeros) {
    const std::vector<uint8_t> colours = greys();
    ShineMeter empty({0, 0, 319, 199});
    EXPECT_EQ(empty.figures().pixels, 0u);
    EXPECT_EQ(empty.figures().median, 0.0);
    std::vector<uint8_t> dark(64000, 4), bright(64000, 252);  // levels 1 and 63
    ShineMeter meter({0, 0, 319, 199});
    meter.add_frame(dark.data(), colours.data());
    meter.add_frame(bright.data(), colours.data());
    meter.add_frame(bright.data(), colours.data());
    const ShineFigures f = meter.figures();
    EXPECT_EQ(f.pixels, 3u * 64000);
    EXPECT_NEAR(f.above80, 2.0 / 3, 1e-12);
    EXPECT_NEAR(f.below20, 1.0 / 3, 1e-12);
    EXPECT_NEAR(f.median, 1.0, 1e-12);
    EXPECT_NEAR(f.p10, 4.0 / 255, 1e-12);
    // A box reaching past the screen is cut to it.
    ShineMeter wide({-50, -50, 400, 300});
    wide.add_frame(dark.data(), colours.data());
    EXPECT_EQ(wide.figures().pixels, 64000u);
}

}  // namespace

// The glass figures on hand-made frames: the frame's luminance against the
// picture's, over the masked pixels only.
TEST(Shine, GlassCorrelationFollowsThePictureOverTheMaskOnly) {
    const std::vector<uint8_t> colours = greys();
    struct Case {
        const char* what;
        int (*frame_of)(int picture);  // frame index over picture index
        double correlation;
    };
    const Case cases[] = {
        {"lighter copy", [](int p) { return p + 40; }, 1.0},
        {"inverted", [](int p) { return 255 - p; }, -1.0},
        {"opaque", [](int) { return 128; }, 0.0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame(64000, 0), picture(64000, 0), mask(64000, 0);
        for (int i = 0; i < 64000; ++i) {
            const int p = (i * 7) % 200;
            picture[i] = static_cast<uint8_t>(p);
            mask[i] = (i % 3) == 0;
            // Outside the mask the frame says the opposite: it must not count.
            frame[i] = static_cast<uint8_t>(mask[i] ? c.frame_of(p) : 255 - p);
        }
        const GlassFigures f = glass_figures(frame.data(), picture.data(), mask.data(), colours.data());
        EXPECT_EQ(f.pixels, 21334u) << c.what;
        // Grey levels are i / 4, so a copy correlates a hair under 1.
        EXPECT_NEAR(f.correlation, c.correlation, 0.01) << c.what;
    }
    std::vector<uint8_t> none(64000, 0);
    const GlassFigures empty = glass_figures(none.data(), none.data(), none.data(), colours.data());
    EXPECT_EQ(empty.pixels, 0u);
    EXPECT_EQ(empty.correlation, 0.0);
}
