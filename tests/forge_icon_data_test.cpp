// kelva-forge icon: the menu icon drawn from the data files' object.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scene/display.h"
#include "tests/support/fixtures.h"
#include "tests/support/paths.h"
#include "tools/forge/icon.h"

namespace kelva {
namespace {

using forge::IconImage;

// A decoded PNG: `rgba` holds four bytes per pixel whatever the file stores, while `channels`
// keeps the file's own count.
struct Png {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> rgba;
};

// A file that cannot be opened gives the zero size and no pixels, so callers assert the size
// before they index `rgba`.
Png read_png(const std::string& path) {
    Png png;
    uint8_t* p = stbi_load(path.c_str(), &png.width, &png.height, &png.channels, 4);
    if (p != nullptr) {
        png.rgba.assign(p, p + static_cast<size_t>(png.width) * png.height * 4);
        stbi_image_free(p);
    }
    return png;
}

// The icon's own pixels are the first frame's, where the object is: the
// level-0 metal at the starting angles, through the real renderer.
TEST(Icon, OpaquePixelsAreTheFirstFramesObjectAndTheRestIsTransparent) {
    IconImage source;
    const Status s = forge::draw_icon_source(test::forged_data_dir(), source);
    ASSERT_TRUE(s.ok) << s.message;
    const std::string dir = test::make_temp_dir("icon_frame");
    // The reference comes from the separate kelva-render program, so the in-process drawing is
    // held against a full frame written to disk and read back.
    ASSERT_EQ(test::run_command(test::bin_dir() + "/kelva-render --data '" + test::forged_data_dir() +
                                "' --frames 1 --png '" + dir + "'"),
              0);
    const Png frame = read_png(dir + "/frame-00001.png");
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 200);

    // A tiny or empty square would let the loops below pass with little or nothing compared.
    ASSERT_GT(source.side, 16);
    int opaque = 0, touching_edge = 0;
    for (int y = 0; y < source.side; ++y)
        for (int x = 0; x < source.side; ++x) {
            const uint8_t* p = &source.rgba[(static_cast<size_t>(y) * source.side + x) * 4];
            // Coverage is all or nothing at this stage; partial alpha first appears when the icon
            // is scaled.
            ASSERT_TRUE(p[3] == 0 || p[3] == 255) << x << "," << y;
            if (p[3] == 0) continue;
            ++opaque;
            if (x == 0 || y == 0 || x == source.side - 1 || y == source.side - 1) ++touching_edge;
            // screen_x and screen_y are the square's top left corner on the 320 x 200 frame. The
            // bounds are asserted before `f` is indexed, and just for opaque pixels, so
            // transparent parts of the square may hang over the screen's edge.
            const int sx = source.screen_x + x, sy = source.screen_y + y;
            ASSERT_TRUE(sx >= 0 && sx < 320 && sy >= 0 && sy < 200);
            const uint8_t* f = &frame.rgba[(static_cast<size_t>(sy) * 320 + sx) * 4];
            ASSERT_EQ(std::vector<uint8_t>(p, p + 3), std::vector<uint8_t>(f, f + 3)) << x << "," << y;
        }
    // The object fills much of its square and keeps a margin round it.
    EXPECT_GT(opaque, source.side * source.side / 3);
    EXPECT_EQ(touching_edge, 0);
}

TEST(Icon, EveryHicolorSizeIsWrittenAndTheSameOnEveryRun) {
    const std::string first = test::make_temp_dir("icon_first");
    const std::string second = test::make_temp_dir("icon_second");
    // Two runs into separate directories, compared byte for byte further down, so the PNG encoding
    // has to repeat itself as well as the drawing.
    for (const std::string& out : {first, second}) {
        std::string output;
        ASSERT_EQ(test::run_command(test::bin_dir() + "/kelva-forge icon --data '" + test::forged_data_dir() +
                                        "' --out '" + out + "'",
                                    &output),
                  0)
            << output;
    }
    for (int side : forge::ICON_SIZES) {
        SCOPED_TRACE(side);
        const std::string name = "/" + std::to_string(side) + "x" + std::to_string(side) + "/apps/kelva.png";
        const std::string bytes = test::read_file(first + name);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, test::read_file(second + name));
        const Png png = read_png(first + name);
        ASSERT_EQ(png.width, side);
        ASSERT_EQ(png.height, side);
        // This is the count stored in the file; `rgba` would have an alpha byte even for a file
        // without one.
        EXPECT_EQ(png.channels, 4);
        // Transparent corners, an opaque middle.
        EXPECT_EQ(png.rgba[3], 0);
        // The last pixel's alpha: for side 16, (16 * 16 - 1) * 4 + 3 = 1023, the final byte of the
        // buffer.
        EXPECT_EQ(png.rgba[(static_cast<size_t>(side) * side - 1) * 4 + 3], 0);
        EXPECT_EQ(png.rgba[(static_cast<size_t>(side / 2) * side + side / 2) * 4 + 3], 255);
    }
}

// --web: the page's icons, flat under OUT, from the same drawing.
TEST(Icon, WebIconsAreWrittenFlatAtThePagesSizes) {
    const std::string out = test::make_temp_dir("icon_web");
    std::string output;
    ASSERT_EQ(test::run_command(test::bin_dir() + "/kelva-forge icon --web --data '" + test::forged_data_dir() +
                                    "' --out '" + out + "'",
                                &output),
              0)
        << output;
    for (int side : forge::WEB_ICON_SIZES) {
        SCOPED_TRACE(side);
        const std::string path = out + "/kelva-" + std::to_string(side) + ".png";
        EXPECT_NE(output.find(path), std::string::npos) << output;
        const Png png = read_png(path);
        ASSERT_EQ(png.width, side);
        ASSERT_EQ(png.height, side);
        EXPECT_EQ(png.rgba[3], 0);
        EXPECT_EQ(png.rgba[(static_cast<size_t>(side / 2) * side + side / 2) * 4 + 3], 255);
    }
    // Sized folders belong to the other layout; --web replaces it and does not add to it.
    EXPECT_FALSE(std::filesystem::exists(out + "/32x32"));
}

// The icon follows the data: another object and picture give another icon,
// whose colours all come from that picture's env map.
TEST(Icon, FollowsTheObjectAndPictureOfTheDataDirectory) {
    const std::string dir = test::make_temp_dir("icon_fixture");
    ASSERT_TRUE(test::write_fixture_data(dir));
    IconImage fixture, forged;
    ASSERT_TRUE(forge::draw_icon_source(dir, fixture).ok);
    ASSERT_TRUE(forge::draw_icon_source(test::forged_data_dir(), forged).ok);
    EXPECT_NE(fixture.rgba, forged.rgba);
    const std::vector<uint8_t> palette = test::fixture_palette();
    int opaque = 0;
    for (size_t i = 0; i < fixture.rgba.size(); i += 4) {
        if (fixture.rgba[i + 3] == 0) continue;
        ++opaque;
        bool from_picture = false;
        // Entries 32 to 95 are the ones an opaque pixel may come from. The palette's components
        // are widened first, as the icon's are 8-bit; one matching entry is enough, so duplicate
        // colours do no harm.
        for (int index = 32; index < 96 && !from_picture; ++index) {
            bool same = true;
            for (int c = 0; c < 3; ++c)
                same = same && fixture.rgba[i + c] == widen_component(palette[index * 3 + c]);
            from_picture = same;
        }
        ASSERT_TRUE(from_picture) << "pixel " << i / 4;
    }
    // Without this a fully transparent icon would pass, since the loop skips such pixels.
    EXPECT_GT(opaque, 0);
}

// Gives side * side pixels of one colour, which the tests then use as they are or repaint in
// places. The screen position is not set.
IconImage uniform(int side, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    IconImage img;
    img.side = side;
    for (int i = 0; i < side * side; ++i) img.rgba.insert(img.rgba.end(), {r, g, b, a});
    return img;
}

TEST(IconScale, AreaAveragingKeepsColoursAndSpreadsCoverage) {
    // Uniform stays uniform at any size, up or down.
    for (int side : {1, 3, 16, 37, 256}) {
        SCOPED_TRACE(side);
        const IconImage out = forge::scale_icon(uniform(37, 200, 100, 50, 255), side);
        ASSERT_EQ(out.rgba.size(), static_cast<size_t>(side) * side * 4);
        for (size_t i = 0; i < out.rgba.size(); i += 4)
            ASSERT_EQ(std::vector<uint8_t>(out.rgba.begin() + i, out.rgba.begin() + i + 4),
                      (std::vector<uint8_t>{200, 100, 50, 255}));
    }
    // Left column opaque red, the other two transparent black: shrunk to one
    // pixel, a third covered and still pure red (transparent black does not
    // darken it).
    IconImage thirds = uniform(3, 0, 0, 0, 0);
    for (int y = 0; y < 3; ++y) {
        uint8_t* p = &thirds.rgba[(static_cast<size_t>(y) * 3) * 4];
        p[0] = 255;
        p[3] = 255;
    }
    // Three of nine pixels are covered, so alpha is 255 * 3 / 9 = 85. Red is averaged by alpha
    // weight and stays 255; a plain average would give 85 there too.
    const IconImage one = forge::scale_icon(thirds, 1);
    EXPECT_EQ(one.rgba, (std::vector<uint8_t>{255, 0, 0, 85}));
    // Doubling repeats each pixel as a 2 x 2 block.
    IconImage checks = uniform(2, 0, 0, 0, 255);
    checks.rgba[0] = checks.rgba[12] = 255;  // top left and bottom right white-ish red
    // Just red is compared, as it is the one channel that differs between the pixels. Output (3,
    // 2) reads source (1, 1), byte 12, so 255 is expected.
    const IconImage doubled = forge::scale_icon(checks, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(doubled.rgba[(static_cast<size_t>(y) * 4 + x) * 4], checks.rgba[((y / 2) * 2 + x / 2) * 4])
                << x << "," << y;
}

// Exit status 0 goes with help, 2 with a malformed command line and 1 with data that cannot be
// used. The text must match as well, so that a failure for another reason does not pass.
TEST(IconCommand, RefusesBadArgumentsAndMissingData) {
    struct Case {
        const char* args;
        int status;
        const char* says;
    } cases[] = {
        {"icon --help", 0, "usage: kelva-forge icon"},
        {"icon --bogus", 2, "icon: unexpected argument --bogus"},
        {"icon --data", 2, "--data needs a directory"},
        {"icon --data /nonexistent/kelva", 1, "cannot enter data directory /nonexistent/kelva"},
    };
    const std::string out = test::make_temp_dir("icon_refused");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string output;
        // None of these cases passes --out, so they run from inside the scratch directory to keep
        // there anything written relative to the working directory.
        EXPECT_EQ(test::run_command("cd '" + out + "' && " + test::bin_dir() + "/kelva-forge " + c.args, &output),
                  c.status);
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
    // A data directory without the object: set-up's own message, nothing written.
    const std::string partial = test::make_temp_dir("icon_partial");
    ASSERT_TRUE(test::write_fixture_data(partial));
    // Complete fixture data first, then one file taken away, so that the missing object is the
    // sole cause of the refusal.
    std::filesystem::remove(partial + "/kelva0.kv3");
    std::string output;
    EXPECT_EQ(test::run_command(test::bin_dir() + "/kelva-forge icon --data '" + partial + "' --out '" + out + "'",
                                &output),
              1);
    EXPECT_NE(output.find("kelva0.kv3"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(out + "/16x16"));
}

}  // namespace
}  // namespace kelva
