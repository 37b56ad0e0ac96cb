// kelva-render end to end on the fixture data set: frame counts, the three
// looks, captions, PNG colours, command-line errors and missing files.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

using test::fixture_picture_pixel;

// Runs the kelva-render program as a separate process and judges it by exit status, printed text
// and the files it writes. The fixture data set is written once for the suite and shared by the
// tests, except where one needs a damaged copy. Frames come back through --raw as 64000 palette
// indices each, 320 x 200 row by row, and are checked against known index ranges, the fixture
// picture and the fixture font. PNG output is checked against the raw frames of the same run.
class Render : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data_dir_ = test::make_temp_dir("render-data");
        ASSERT_TRUE(test::write_fixture_data(data_dir_));
    }
    // Runs kelva-render with `args` on the fixture data; output to *out.
    static int render(const std::string& args, std::string* out, const std::string& data = data_dir_) {
        // args stays unquoted so that one string can carry several options. The default for data
        // is evaluated at each call, so it sees the directory chosen in SetUpTestSuite.
        return test::run_command(test::bin_dir() + "/kelva-render --data '" + data + "' " + args, out);
    }
    static std::vector<std::vector<uint8_t>> raw_frames(const std::string& path) {
        const std::string bytes = test::read_file(path);
        // A fatal assertion cannot be used in a function that returns a value, so a bad size is
        // only recorded here; the loop below then skips an incomplete last frame.
        EXPECT_EQ(bytes.size() % 64000, 0u);
        std::vector<std::vector<uint8_t>> frames;
        for (size_t at = 0; at + 64000 <= bytes.size(); at += 64000)
            frames.emplace_back(bytes.begin() + at, bytes.begin() + at + 64000);
        return frames;
    }
    static inline std::string data_dir_;
};

TEST_F(Render, FrameCounts) {
    struct Case {
        const char* args;
        int frames;
    };
    // The pass that sees Escape presents no frame, so esc@5 gives 4 and esc@1 gives 0. When
    // --frames is given too, whichever ends first wins: 10 with esc@4 gives 3, 2 with esc@9 gives
    // 2.
    const Case cases[] = {
        {"--keys esc@5", 4},
        {"--keys esc@1", 0},
        {"--keys right@2-3,esc@3-9", 2},
        {"--frames 3", 3},
        {"--frames 0", 0},
        {"--frames 10 --keys esc@4", 3},
        {"--frames 2 --keys esc@9", 2},
        {"--keys right@1-6", 6},  // no Escape, no --frames: the list's last pass
        {"", 1},
    };
    const std::string raw = test::make_temp_dir("render-counts") + "/frames.raw";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        ASSERT_EQ(render(std::string(c.args) + " --raw " + raw, &out), 0) << out;
        EXPECT_EQ(out, "kelva-render: " + std::to_string(c.frames) + " frames\n");
        // All cases write to the same path, so this also shows that a shorter run replaces the
        // longer file before it.
        EXPECT_EQ(test::read_file(raw).size(), 64000u * c.frames);
    }
}

// Distance of a pixel from the screen centre, where the mesh is placed.
int distance_squared(int x, int y) { return (x - 160) * (x - 160) + (y - 100) * (y - 100); }

bool in_caption(int x, int y) {
    // Each box spans 8 columns per character plus 2, and 18 rows per line. The first covers two
    // lines, at y 20 and 40, and is wide enough for the 17 characters of the longest caption; the
    // second holds the 9 of "Code Quib".
    return (x >= 20 && x < 20 + 17 * 8 + 2 && y >= 20 && y < 58) ||
           (x >= 210 && x < 210 + 9 * 8 + 2 && y >= 166 && y < 184);
}

// The first character's body and the glyph numbers of a caption (fixture font).
void expect_caption(const std::vector<uint8_t>& f, int x, int y, const std::string& text, int colour) {
    SCOPED_TRACE(text);
    for (size_t i = 0; i < text.size(); ++i) {
        // Glyphs are numbered from the space character, so 'M' (77) is glyph 45. Spaces, glyph 0,
        // are not checked.
        const int g = static_cast<uint8_t>(text[i]) - 32;
        if (g == 0) continue;
        const int left = x + 8 * static_cast<int>(i);
        EXPECT_EQ(f[320 * (y + 2) + left + 1], colour);
        EXPECT_EQ(f[320 * (y + 13) + left + 6], colour);
        int read = 0;
        // Row 15 of a fixture glyph spells its own number in binary, leftmost pixel highest: glyph
        // 45 is 00101101, so columns 2, 4, 5 and 7 are set. The background in this row must not
        // contain the caption colour, or it would be read as extra bits.
        for (int c = 0; c < 8; ++c)
            if (f[320 * (y + 15) + left + c] == colour) read |= 0x80 >> c;
        EXPECT_EQ(read, g) << "char " << i;
    }
}

TEST_F(Render, TheThreeLooks) {
    // Levels: frames 1..9 at 0, 10..24 at 1..15, 25.. at 16.
    const std::string raw = test::make_temp_dir("render-looks") + "/frames.raw";
    std::string out;
    ASSERT_EQ(render("--keys right@10-30 --frames 40 --raw " + raw, &out), 0) << out;
    const auto frames = raw_frames(raw);
    ASSERT_EQ(frames.size(), 40u);
    struct Look {
        int frame;
        const char* first;
        const char* second;
    };
    // Frames 1 and 9 are the first and last at level 0, frame 17 is at level 8 and frame 40 at
    // level 16. The last look has no second caption.
    const Look looks[] = {{1, "Metal Randering", "Reflection"},
                          {9, "Metal Randering", "Reflection"},
                          {17, "Glass Randering", "Metrial Morph"},
                          {40, "Glass Motion Blur", nullptr}};
    for (const Look& look : looks) {
        SCOPED_TRACE("frame " + std::to_string(look.frame));
        const std::vector<uint8_t>& f = frames[look.frame - 1];
        const bool metal = look.frame < 10;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const int p = f[320 * y + x];
                // Pixels between radius 15 and 66 are left unchecked, because whether the mesh
                // covers them depends on its angle.
                if (distance_squared(x, y) < 15 * 15) {
                    // Inside the outline at any angle: reflection texels at
                    // level 0, glass above.
                    if (metal) {
                        ASSERT_TRUE(p >= 32 && p < 96) << x << "," << y << " = " << p;
                    } else {
                        ASSERT_GE(p, 128) << x << "," << y;
                    }
                } else if (distance_squared(x, y) > 66 * 66 && !in_caption(x, y)) {
                    // Away from mesh and captions the background must be exact: flat index 16 in
                    // the metal look, the picture itself in the other two.
                    ASSERT_EQ(p, metal ? 16 : fixture_picture_pixel(x, y)) << x << "," << y;
                }
            }
        expect_caption(f, 20, 20, look.first, 255);
        if (look.second != nullptr) expect_caption(f, 20, 40, look.second, 255);
        expect_caption(f, 210, 166, "Code Quib", 112);
    }
    // At level 16 the old second caption fades into the picture.
    const int x = 21, y = 42;
    // This is a body pixel of the second caption's first letter, still 255 in frame 24. Frame 25
    // is the first blurred one, so it holds one blend of 255 with the picture; by frame 40 further
    // blending must have changed it again.
    EXPECT_EQ(frames[24][320 * y + x], test::fixture_blur(255, fixture_picture_pixel(x, y)));
    EXPECT_NE(frames[39][320 * y + x], frames[24][320 * y + x]);
}

TEST_F(Render, PngFramesInDisplayColours) {
    const std::string dir = test::make_temp_dir("render-png");
    const std::string png = dir + "/png";  // created by the tool
    std::string out;
    // --every 2 thins out only the PNG files, leaving frames 1, 3 and 5; the raw file still
    // receives all five and serves as the reference.
    ASSERT_EQ(render("--keys right@2-9 --frames 5 --png " + png + " --every 2 --raw " + dir + "/f.raw", &out), 0)
        << out;
    const auto frames = raw_frames(dir + "/f.raw");
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_FALSE(std::filesystem::exists(png + "/frame-00002.png"));
    EXPECT_FALSE(std::filesystem::exists(png + "/frame-00004.png"));
    const std::vector<uint8_t> palette = test::fixture_palette();
    for (int n : {1, 3, 5}) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05d.png", n);
        SCOPED_TRACE(name);
        int w = 0, h = 0, channels = 0;
        // Asking for 3 channels makes the decoder return 3 bytes a pixel whatever the file stores.
        uint8_t* rgb = stbi_load((png + name).c_str(), &w, &h, &channels, 3);
        ASSERT_NE(rgb, nullptr);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 200);
        int wrong = 0;
        for (int p = 0; p < 64000; ++p)
            for (int k = 0; k < 3; ++k) {
                const int v = palette[3 * frames[n - 1][p] + k];
                // Palette components have 6 bits. Repeating the top two bits at the bottom
                // stretches them to the full 8-bit range, so 63 becomes 255 and 0 stays 0.
                // Mismatches are counted to give one failure instead of thousands.
                if (rgb[3 * p + k] != (v << 2 | v >> 4)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        if (n == 1) {
            // Index 16 is (16, 4, 16): widened to (65, 16, 65).
            EXPECT_EQ(rgb[0], 65);
            EXPECT_EQ(rgb[1], 16);
            EXPECT_EQ(rgb[2], 65);
        }
        stbi_image_free(rgb);
    }
}

TEST_F(Render, CommandLineErrors) {
    struct Case {
        const char* args;
        const char* says;
    };
    // --bench is refused with other options on either side of it, and even an empty --keys= counts
    // as one.
    const Case cases[] = {
        {"--bogus", "unknown option \"--bogus\""},
        {"frames", "unknown option \"frames\""},
        {"--frames", "--frames needs a value"},
        {"--frames x", "--frames: \"x\""},
        {"--frames -1", "--frames: \"-1\""},
        {"--every 2", "--every needs --png"},
        {"--png /tmp/x --every 0", "--every: \"0\""},
        {"--keys esc@0", "--keys: key list item \"esc@0\""},
        {"--keys jump@1", "unknown key \"jump\""},
        {"--bench --frames 3", "--bench takes no other option"},
        {"--bench --keys=", "--bench takes no other option"},
        {"--bench --scale 2", "--bench takes no other option"},
        {"--every 2 --png /tmp/x --bench", "--bench takes no other option"},
        {"--help=yes", "--help takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        // Status 2 together with the usage text marks a command-line error; a data directory that
        // cannot be used, tried further down, gives 1.
        EXPECT_EQ(render(c.args, &out), 2);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_NE(out.find("usage: kelva-render"), std::string::npos) << out;
    }
    std::string out;
    EXPECT_EQ(test::run_command(test::bin_dir() + "/kelva-render --help", &out), 0);
    EXPECT_NE(out.find("--keys LIST"), std::string::npos);
    EXPECT_NE(out.find("--bench"), std::string::npos);
    EXPECT_EQ(render("", &out, "/nonexistent/kelva-data"), 1);
    EXPECT_NE(out.find("/nonexistent/kelva-data"), std::string::npos) << out;
}

TEST_F(Render, MissingFiles) {
    const char* files[] = {"kelvap.kv3", "kelva0.kv3", "kelvat.kv3", "kelvat2.kv3", "kelvaf.kv3", "han.fnt"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        // Each round starts from a fresh, complete data set, so the removed file is the only one
        // missing.
        const std::string dir = test::make_temp_dir("render-missing");
        ASSERT_TRUE(test::write_fixture_data(dir));
        std::filesystem::remove(dir + "/" + file);
        std::string out;
        const int status = render("--frames 1", &out, dir);
        // The palette file has its own fixed message, with a leading newline, and status 255; for
        // the others it is enough to fail and name the file.
        if (std::string(file) == "kelvap.kv3") {
            EXPECT_EQ(out, "\nkelvap.kv3 not found!\n");
            EXPECT_EQ(status, 255);
        } else {
            EXPECT_NE(status, 0);
            EXPECT_NE(out.find(file), std::string::npos) << out;
            // The first newline must also be the last character. Empty output would satisfy this
            // as well, since npos equals 0 - 1 in size_t, but the search for the file name above
            // rules that out.
            EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
        }
    }
}

}  // namespace
}  // namespace kelva
