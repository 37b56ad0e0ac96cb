// kelva-render --gif read back by a real decoder (Pillow) and by a walk over
// the file's blocks: every frame equals its --raw frame, the delays keep real
// time and none is below 20 ms, the scale, the loop, the changed rectangles,
// local colour tables, and no file left behind by a failed run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "scene/display.h"
#include "tests/support/fixtures.h"
#include "tests/support/interrupt.h"
#include "tests/support/paths.h"
#include "tools/render/gif.h"

namespace kelva {
namespace {

struct GifFrame {
    int delay_cs = 0, disposal = 0, x = 0, y = 0, w = 0, h = 0;
    bool local_table = false;
    int pillow_ms = 0;
};

struct DecodedGif {
    int width = 0, height = 0;
    int loop = -1;  // -1: no loop block
    std::vector<GifFrame> frames;
    std::string rgb;  // every frame as Pillow composes it, 3 bytes a pixel
    const uint8_t* frame_rgb(size_t i) const {
        return reinterpret_cast<const uint8_t*>(rgb.data()) + i * width * height * 3;
    }
};

// Pillow's decoding and the block walk of tests/support/gif_dump.py.
bool decode_gif(const std::string& path, DecodedGif& gif) {
    const std::string rgb = path + ".rgb";
    std::string out;
    const int status = test::run_command("/usr/bin/python3 '" + test::source_dir() + "/tests/support/gif_dump.py' '" +
                                             path + "' '" + rgb + "'",
                                         &out);
    EXPECT_EQ(status, 0) << out;
    if (status != 0) return false;
    std::istringstream lines(out);
    std::string word;
    while (lines >> word) {
        if (word == "size") {
            lines >> gif.width >> gif.height;
        } else if (word == "loop") {
            lines >> gif.loop;
        } else if (word == "frame") {
            GifFrame f;
            int local = 0;
            lines >> f.delay_cs >> f.disposal >> f.x >> f.y >> f.w >> f.h >> local >> f.pillow_ms;
            f.local_table = local != 0;
            gif.frames.push_back(f);
        }
    }
    gif.rgb = test::read_file(rgb);
    EXPECT_EQ(gif.rgb.size(), gif.frames.size() * gif.width * gif.height * 3);
    return gif.rgb.size() == gif.frames.size() * gif.width * gif.height * 3;
}

// Pixels of `rgb` (scale x the 320 x 200 frame) that are not `pixels` in the
// widened `colours`, each pixel enlarged `scale` times.
int wrong_pixels(const uint8_t* rgb, const uint8_t* pixels, const uint8_t* colours, int scale) {
    int wrong = 0;
    const int w = 320 * scale;
    for (int y = 0; y < 200 * scale; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* c = colours + 3 * pixels[320 * (y / scale) + x / scale];
            const uint8_t* got = rgb + 3 * (static_cast<size_t>(y) * w + x);
            if (got[0] != widen_component(c[0]) || got[1] != widen_component(c[1]) ||
                got[2] != widen_component(c[2]))
                ++wrong;
        }
    return wrong;
}

// Centiseconds from the start to written frame j: j * every / rate s, rounded.
int clock_cs(int j, int every, int rate) { return (200 * j * every + rate) / (2 * rate); }

class Gif : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data_dir_ = test::make_temp_dir("gif-data");
        ASSERT_TRUE(test::write_fixture_data(data_dir_));
    }
    static int render(const std::string& args, std::string* out, const std::string& data = data_dir_) {
        return test::run_command(test::bin_dir() + "/kelva-render --data '" + data + "' " + args, out);
    }
    static std::vector<std::string> raw_frames(const std::string& path) {
        const std::string bytes = test::read_file(path);
        std::vector<std::string> frames;
        for (size_t at = 0; at + 64000 <= bytes.size(); at += 64000) frames.push_back(bytes.substr(at, 64000));
        return frames;
    }
    static const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
    static inline std::string data_dir_;
};

// Levels 0 (flat background), 1..15 (the picture redrawn only where the object
// was) and 16 (blur over all of it), tilted on the way.
constexpr const char* KEYS = "--keys right@3-30,up@10-20,right@40-41";

TEST_F(Gif, FramesTimingAndLoopAsPromised) {
    struct Case {
        const char* extra;  // beyond the keys
        int frames;         // presented
        int every, rate;
    };
    const Case cases[] = {
        {"", 49, 2, 70},             // 25 frames: 1, 3, ..., 49
        {"--every 3", 50, 3, 70},    // 17 frames: 1, 4, ..., 49
        {"--every 1 --fps 50", 12, 1, 50},  // 20 ms each
        {"--every 2 --fps 60", 13, 2, 60},
    };
    const std::vector<uint8_t> palette = test::fixture_palette();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        const std::string dir = test::make_temp_dir("gif-frames");
        std::string out;
        ASSERT_EQ(render(std::string(KEYS) + " " + c.extra + " --frames " + std::to_string(c.frames) + " --gif " +
                             dir + "/clip.gif --raw " + dir + "/f.raw",
                         &out),
                  0)
            << out;
        const auto raw = raw_frames(dir + "/f.raw");
        ASSERT_EQ(static_cast<int>(raw.size()), c.frames);
        DecodedGif gif;
        ASSERT_TRUE(decode_gif(dir + "/clip.gif", gif));
        EXPECT_EQ(gif.width, 320);
        EXPECT_EQ(gif.height, 200);
        EXPECT_EQ(gif.loop, 0) << "loops for ever";
        const int written = (c.frames + c.every - 1) / c.every;
        ASSERT_EQ(static_cast<int>(gif.frames.size()), written);
        int total_cs = 0;
        for (int j = 0; j < written; ++j) {
            SCOPED_TRACE("GIF frame " + std::to_string(j) + ", pass " + std::to_string(1 + j * c.every));
            const GifFrame& f = gif.frames[j];
            EXPECT_EQ(wrong_pixels(gif.frame_rgb(j), bytes(raw[j * c.every]), palette.data(), 1), 0);
            EXPECT_GE(f.delay_cs, 2) << "browsers show less than 20 ms as 100 ms";
            EXPECT_EQ(f.delay_cs, clock_cs(j + 1, c.every, c.rate) - clock_cs(j, c.every, c.rate));
            EXPECT_EQ(f.pillow_ms, 10 * f.delay_cs);
            EXPECT_EQ(f.disposal, 1) << "each frame stays for the next to draw over";
            EXPECT_FALSE(f.local_table) << "the colours never change in these runs";
            total_cs += f.delay_cs;
        }
        // The clip lasts its passes in real time, to the centisecond.
        EXPECT_EQ(total_cs, (200 * written * c.every + c.rate) / (2 * c.rate));
        if (c.every == 2 && c.rate == 70) {
            // One 20 ms and six 30 ms in every seven frames.
            const int pattern[7] = {3, 3, 3, 2, 3, 3, 3};
            for (int j = 0; j < written; ++j) EXPECT_EQ(gif.frames[j].delay_cs, pattern[j % 7]) << j;
        }
    }
}

TEST_F(Gif, OnlyTheChangedRectangleIsStored) {
    const std::string dir = test::make_temp_dir("gif-rect");
    std::string out;
    // Frames 1..3 at level 0, 4..17 at 1..14, then 15 and 16.
    ASSERT_EQ(render("--keys right@4-40 --frames 39 --gif " + dir + "/clip.gif --raw " + dir + "/f.raw", &out), 0)
        << out;
    const auto raw = raw_frames(dir + "/f.raw");
    DecodedGif gif;
    ASSERT_TRUE(decode_gif(dir + "/clip.gif", gif));
    ASSERT_EQ(gif.frames.size(), 20u);
    EXPECT_EQ(gif.frames[0].w * gif.frames[0].h, 64000) << "the first frame is whole";
    for (size_t j = 1; j < gif.frames.size(); ++j) {
        SCOPED_TRACE("GIF frame " + std::to_string(j));
        const GifFrame& f = gif.frames[j];
        // The rectangle holds every pixel that changed since the previous
        // written frame, and nothing outside it changed.
        const std::string& now = raw[2 * j];
        const std::string& before = raw[2 * (j - 1)];
        int left = 320, top = 200, right = -1, bottom = -1;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                if (now[320 * y + x] != before[320 * y + x]) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0) << "the object turns in every frame";
        EXPECT_EQ(f.x, left);
        EXPECT_EQ(f.y, top);
        EXPECT_EQ(f.w, right - left + 1);
        EXPECT_EQ(f.h, bottom - top + 1);
        // Levels 1..15 redraw the picture only where the object was (from
        // GIF frame 3 on both this frame and the one before are at such levels).
        const int level = std::min(16, std::max(0, 2 * static_cast<int>(j) - 2));
        if (level >= 4 && level <= 15) {
            EXPECT_LT(f.w * f.h, 64000 / 4);
        }
    }
    // The composed frames stay exact, outside the rectangles included.
    const std::vector<uint8_t> palette = test::fixture_palette();
    for (size_t j = 0; j < gif.frames.size(); ++j)
        EXPECT_EQ(wrong_pixels(gif.frame_rgb(j), bytes(raw[2 * j]), palette.data(), 1), 0) << j;
}

TEST_F(Gif, ScaleEnlargesByNearestNeighbour) {
    const std::vector<uint8_t> palette = test::fixture_palette();
    for (int scale : {2, 4}) {
        SCOPED_TRACE(scale);
        const std::string dir = test::make_temp_dir("gif-scale");
        std::string out;
        ASSERT_EQ(render("--keys right@2-12 --frames 9 --scale " + std::to_string(scale) + " --gif " + dir +
                             "/clip.gif --raw " + dir + "/f.raw",
                         &out),
                  0)
            << out;
        const auto raw = raw_frames(dir + "/f.raw");
        DecodedGif gif;
        ASSERT_TRUE(decode_gif(dir + "/clip.gif", gif));
        EXPECT_EQ(gif.width, 320 * scale);
        EXPECT_EQ(gif.height, 200 * scale);
        ASSERT_EQ(gif.frames.size(), 5u);
        for (size_t j = 0; j < gif.frames.size(); ++j) {
            EXPECT_EQ(wrong_pixels(gif.frame_rgb(j), bytes(raw[2 * j]), palette.data(), scale), 0) << j;
            EXPECT_EQ(gif.frames[j].x % scale, 0);
            EXPECT_EQ(gif.frames[j].w % scale, 0);
        }
    }
}

// Nothing in the scene's key paths changes the colours once set up, so the
// writer itself gets frames whose colour table moves (as a colour offset
// would move it) and back.
TEST(GifWriter, ColoursThatDifferGetALocalTable) {
    const std::string dir = test::make_temp_dir("gif-local");
    const std::string path = dir + "/local.gif";
    std::vector<uint8_t> base = test::fixture_palette();
    std::vector<uint8_t> darker = base;
    for (uint8_t& v : darker) v = static_cast<uint8_t>(v > 20 ? v - 20 : 0);
    std::vector<uint8_t> pixels(64000);
    for (int p = 0; p < 64000; ++p) pixels[p] = static_cast<uint8_t>((p % 320) / 8 + 32 * ((p / 320) / 25));
    struct Step {
        const std::vector<uint8_t>* colours;
        int changed_pixel;  // -1: none
        bool local;
        bool whole;  // the whole frame is stored
    };
    const Step steps[] = {
        {&base, -1, false, true},      // the first frame: global table
        {&darker, -1, true, true},     // same indices, other colours
        {&darker, 320 * 50 + 7, true, false},  // one pixel changes, colours as before
        {&base, -1, false, true},      // back to the global colours
        {&base, 320 * 199 + 319, false, false},
    };
    std::vector<std::vector<uint8_t>> shown;
    {
        render::GifWriter writer;
        ASSERT_TRUE(writer.open(path, 1, 2, 70));
        for (const Step& s : steps) {
            if (s.changed_pixel >= 0) pixels[s.changed_pixel] ^= 0x55;
            ASSERT_TRUE(writer.add(pixels.data(), s.colours->data()));
            shown.push_back(pixels);
        }
        EXPECT_FALSE(std::filesystem::exists(path)) << "the name appears only when finished";
        ASSERT_TRUE(writer.finish());
    }
    DecodedGif gif;
    ASSERT_TRUE(decode_gif(path, gif));
    ASSERT_EQ(gif.frames.size(), std::size(steps));
    for (size_t j = 0; j < std::size(steps); ++j) {
        SCOPED_TRACE(j);
        const GifFrame& f = gif.frames[j];
        EXPECT_EQ(f.local_table, steps[j].local);
        EXPECT_EQ(f.w * f.h == 64000, steps[j].whole) << f.w << "x" << f.h;
        if (steps[j].changed_pixel >= 0 && !steps[j].whole) {
            EXPECT_EQ(f.w * f.h, 1);
            EXPECT_EQ(f.y * 320 + f.x, steps[j].changed_pixel);
        }
        EXPECT_EQ(wrong_pixels(gif.frame_rgb(j), shown[j].data(), steps[j].colours->data(), 1), 0);
    }
}

TEST_F(Gif, CommandLineErrors) {
    struct Case {
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        {"--gif x.gif --every 1", "--every 1 at 70 passes a second gives GIF delays under 20 ms"},
        {"--gif x.gif --every 2 --fps 70 --every 1", "GIF delays under 20 ms"},
        {"--gif x.gif --scale 5", "--scale: \"5\""},
        {"--gif x.gif --scale 0", "--scale: \"0\""},
        {"--scale 2", "--scale needs --gif"},
        {"--gif", "--gif needs a value"},
        {"--gif=", "--gif needs a file name"},
        {"--fps 30", "--fps needs --video or --gif"},
        {"--gif x.gif --fps 0", "--fps: \"0\""},
        {"--gif x.gif --fps 71", "--fps: \"71\""},
        {"--every 2", "--every needs --png"},
        {"--gif x.gif --seconds 1 --frames 3", "--seconds and --frames cannot both be given"},
        {"--gif x.gif --seconds 1e3", "--seconds: \"1e3\""},
        {"--gif x.gif --seconds -1", "--seconds: \"-1\""},
        {"--bench --gif x.gif", "--bench takes no other option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(render(c.args, &out), 2);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_FALSE(std::filesystem::exists("x.gif"));
    }
    std::string out;
    ASSERT_EQ(render("--help", &out), 0);
    for (const char* word : {"--gif FILE", "--scale K", "20 ms", "30 ms", "100 ms", "--fps N", "--seconds S"})
        EXPECT_NE(out.find(word), std::string::npos) << word;
}

TEST_F(Gif, SecondsCountPassesAtTheClipRate) {
    const std::string dir = test::make_temp_dir("gif-seconds");
    std::string out;
    ASSERT_EQ(render("--seconds 0.5 --gif " + dir + "/a.gif", &out), 0) << out;
    EXPECT_NE(out.find("kelva-render: 35 frames"), std::string::npos) << out;
    ASSERT_EQ(render("--seconds 0.5 --fps 60 --gif " + dir + "/b.gif", &out), 0) << out;
    EXPECT_NE(out.find("kelva-render: 30 frames"), std::string::npos) << out;
}

TEST_F(Gif, AFailedOrInterruptedRunLeavesNothingAndKeepsTheOldFile) {
    const std::string dir = test::make_temp_dir("gif-fail");
    const std::string gif = dir + "/clip.gif";
    test::write_file(gif, "an older clip");
    // A data file missing: the scene fails after the GIF was started.
    const std::string broken = test::make_temp_dir("gif-fail-data");
    ASSERT_TRUE(test::write_fixture_data(broken));
    std::filesystem::remove(broken + "/kelva0.kv3");
    std::string out;
    EXPECT_NE(render("--frames 5 --gif " + gif, &out, broken), 0);
    EXPECT_NE(out.find("kelva0"), std::string::npos) << out;
    EXPECT_EQ(test::read_file(gif), "an older clip");
    EXPECT_EQ(test::list_dir(dir), std::vector<std::string>{"clip.gif"});
    // Nowhere to write, and a directory in the way.
    EXPECT_EQ(render("--frames 5 --gif " + dir + "/none/clip.gif", &out), 1);
    EXPECT_NE(out.find(dir + "/none/clip.gif"), std::string::npos) << out;
    std::filesystem::create_directory(dir + "/d.gif");
    EXPECT_EQ(render("--frames 5 --gif " + dir + "/d.gif", &out), 1);
    EXPECT_NE(out.find("is a directory"), std::string::npos) << out;
    // No frame presented: no GIF.
    EXPECT_EQ(render("--keys esc@1 --gif " + gif, &out), 1);
    EXPECT_NE(out.find("no frame"), std::string::npos) << out;
    EXPECT_EQ(test::list_dir(dir), (std::vector<std::string>{"clip.gif", "d.gif"}));

    // Ctrl+C in the middle of a long run; once the temporary file exists the
    // run is under way.
    bool started = false;
    const int status = test::interrupt_render(
        {"--data", data_dir_, "--keys", "right@1-8", "--frames", "1000000", "--gif", gif},
        [&] { return test::list_dir(dir).size() == 3; }, 200, &started);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(started);
    ASSERT_TRUE(WIFEXITED(status)) << "ends on its own after cleaning up";
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_EQ(test::read_file(gif), "an older clip");
    EXPECT_EQ(test::list_dir(dir), (std::vector<std::string>{"clip.gif", "d.gif"}));
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

// --aspect 4:3: 320k x 240k, output row Y showing frame row Y * 5 / 6 (every
// fifth row twice) in exactly the frame's colours, over changed rectangles too.
TEST_F(Gif, AspectFourThreeRepeatsRowsWithExactIndices) {
    const std::vector<uint8_t> palette = test::fixture_palette();
    for (int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const std::string dir = test::make_temp_dir("gif-aspect");
        std::string out;
        ASSERT_EQ(render(std::string(KEYS) + " --frames 25 --aspect 4:3 --scale " + std::to_string(scale) +
                             " --gif " + dir + "/clip.gif --raw " + dir + "/f.raw",
                         &out),
                  0)
            << out;
        const auto raw = raw_frames(dir + "/f.raw");
        DecodedGif gif;
        ASSERT_TRUE(decode_gif(dir + "/clip.gif", gif));
        ASSERT_EQ(gif.width, 320 * scale);
        ASSERT_EQ(gif.height, 240 * scale);
        ASSERT_EQ(gif.frames.size(), 13u);
        for (size_t j = 0; j < gif.frames.size(); ++j) {
            const uint8_t* rgb = gif.frame_rgb(j);
            const uint8_t* pixels = bytes(raw[2 * j]);
            int wrong = 0;
            for (int y = 0; y < gif.height; ++y)
                for (int x = 0; x < gif.width; ++x) {
                    const uint8_t* c = palette.data() + 3 * pixels[320 * ((y / scale) * 5 / 6) + x / scale];
                    const uint8_t* got = rgb + 3 * (static_cast<size_t>(y) * gif.width + x);
                    wrong += got[0] != widen_component(c[0]) || got[1] != widen_component(c[1]) ||
                             got[2] != widen_component(c[2]);
                }
            EXPECT_EQ(wrong, 0) << "GIF frame " << j;
        }
    }
    std::string out;
    EXPECT_EQ(render("--frames 2 --aspect 4:3", &out), 2) << out;
    EXPECT_NE(out.find("--aspect needs --gif"), std::string::npos) << out;
    EXPECT_EQ(render("--frames 2 --aspect 3:2 --gif /tmp/never.gif", &out), 2) << out;
}

}  // namespace
}  // namespace kelva
