// The desktop program end to end on a private X server: the forged data set,
// the music through SDL's disk driver, keys from xdotool, the window's
// picture from a screenshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <unordered_map>


#include <algorithm>

#include "scene/window_look.h"
#include "tests/desktop_helpers.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

using namespace std::chrono_literals;
using test::desktop::data_dir;
using test::desktop::decode_stb;
using test::desktop::Image;
using test::desktop::Program;
using test::desktop::read_ppm;
using test::desktop::screenshot;
using test::desktop::sdl_env;
using test::desktop::VirtualDisplay;
using test::desktop::wait_for_window;
using test::desktop::window_geometry;

// How many pixels in the centre fifth of the two images differ.
int centre_changes(const Image& a, const Image& b) {
    int changed = 0;
    for (int y = a.height * 2 / 5; y < a.height * 3 / 5; ++y)
        for (int x = a.width * 2 / 5; x < a.width * 3 / 5; ++x)
            changed += a.at(x, y) != b.at(x, y);
    return changed;
}

TEST(DesktopRun, MusicPictureMeshAndKeysUntilEscape) {
    VirtualDisplay x(1280, 1024);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    std::string dir = data_dir("desktop_run");
    std::string audio = dir + "/audio.raw";
    Program p(test::bin_dir() + "/kelva", dir, sdl_env(x.name(), "disk", audio),
              dir + "/stdout.txt");
    std::string window = wait_for_window(x, p);
    ASSERT_FALSE(window.empty()) << test::read_file(dir + "/stdout.txt");
    EXPECT_EQ(window_geometry(x, window), std::make_pair(960, 720));
    x.run("xdotool windowfocus " + window);

    std::this_thread::sleep_for(300ms);
    // Right held for a second: through every look to glass over motion blur.
    x.run("xdotool keydown Right sleep 1 keyup Right");
    Image first = screenshot(x, window, dir + "/first.ppm");
    std::this_thread::sleep_for(250ms);
    Image second = screenshot(x, window, dir + "/second.ppm");
    ASSERT_EQ(first.width, 960);
    ASSERT_EQ(first.height, 720);
    ASSERT_EQ(second.width, 960);

    // The picture: many colours, none of them filling the window.
    std::unordered_map<uint32_t, int> counts;
    int dark = 0;
    for (int y = 0; y < first.height; ++y)
        for (int x2 = 0; x2 < first.width; ++x2) {
            uint32_t c = first.at(x2, y);
            ++counts[c];
            int r = c >> 16, g = c >> 8 & 255, b = c & 255;
            dark += r + g + b < 24;
        }
    const int pixels = first.width * first.height;
    int most = 0;
    for (const auto& [c, n] : counts) most = std::max(most, n);
    EXPECT_GT(counts.size(), 200u);
    EXPECT_LT(most, pixels / 2);
    EXPECT_LT(dark, pixels / 2);
    // The mesh: it spins in the middle, so the middle moves between frames.
    EXPECT_GT(centre_changes(first, second), 500);

    x.run("xdotool key Escape");
    std::optional<int> status = p.wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running ten seconds after Escape";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(test::read_file(dir + "/stdout.txt"), "");

    // The music went to the disk driver: 16-bit stereo, not silence.
    std::string sound = test::read_file(audio);
    ASSERT_GT(sound.size(), 11111u * 4 / 2) << "less than half a second of sound";
    int loud = 0;
    std::set<int16_t> levels;
    for (size_t i = 0; i + 1 < sound.size(); i += 2) {
        int16_t s = static_cast<int16_t>(static_cast<uint8_t>(sound[i]) |
                                         static_cast<uint8_t>(sound[i + 1]) << 8);
        loud += s > 256 || s < -256;
        levels.insert(s);
    }
    EXPECT_GT(loud, 1000);
    EXPECT_GT(levels.size(), 8u);
}

TEST(DesktopRun, WithoutSoundTheSceneRunsSilentlyAndNeverNeedsTheModule) {
    VirtualDisplay x(1280, 1024);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    std::string dir = data_dir("desktop_silent", "kelva.mod");
    Program p(test::bin_dir() + "/kelva", dir, sdl_env(x.name(), "none", dir + "/audio.raw"),
              dir + "/stdout.txt");
    std::string window = wait_for_window(x, p);
    ASSERT_FALSE(window.empty()) << test::read_file(dir + "/stdout.txt");
    x.run("xdotool windowfocus " + window);
    std::this_thread::sleep_for(300ms);
    x.run("xdotool key Escape");
    std::optional<int> status = p.wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running ten seconds after Escape";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(test::read_file(dir + "/stdout.txt"), "SB not found.\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/audio.raw"));
}

TEST(DesktopRun, OnASmallScreenTheWindowIsTheLargest4To3ThatFits) {
    VirtualDisplay x(800, 500);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    std::string dir = data_dir("desktop_small");
    Program p(test::bin_dir() + "/kelva", dir, sdl_env(x.name(), "none", dir + "/audio.raw"),
              dir + "/stdout.txt");
    std::string window = wait_for_window(x, p);
    ASSERT_FALSE(window.empty()) << test::read_file(dir + "/stdout.txt");
    EXPECT_EQ(window_geometry(x, window), std::make_pair(664, 498));

    // Resized to a wide shape: the picture stays 4:3 between black bars.
    x.run("xdotool windowsize " + window + " 700 300");
    std::this_thread::sleep_for(500ms);
    Image shot = screenshot(x, window, dir + "/wide.ppm");
    ASSERT_EQ(shot.width, 700);
    ASSERT_EQ(shot.height, 300);
    auto column_black = [&](int col) {
        for (int y = 0; y < shot.height; ++y)
            if (shot.at(col, y) != 0) return false;
        return true;
    };
    EXPECT_TRUE(column_black(0));                 // left bar
    EXPECT_TRUE(column_black(699));               // right bar
    EXPECT_TRUE(column_black((700 - 400) / 2 - 2));
    EXPECT_FALSE(column_black(350));              // the picture: 400 wide, centred

    x.run("xdotool windowfocus " + window + " key Escape");
    std::optional<int> status = p.wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

// Decoded with ImageMagick into 8-bit RGB.
Image decode_png(const std::string& png_path) {
    const std::string ppm = png_path + ".ppm";
    test::run_command("convert '" + png_path + "' -depth 8 ppm:'" + ppm + "'");
    return read_ppm(test::read_file(ppm));
}

// Standard output once it holds `lines` lines (what it holds after `limit`).
std::string wait_for_lines(const std::string& path, size_t lines, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    std::string out;
    while (true) {
        out = test::read_file(path);
        if (static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) >= lines ||
            std::chrono::steady_clock::now() >= until)
            return out;
        std::this_thread::sleep_for(50ms);
    }
}

// F12 and Print Screen while the demo runs: each a new PNG in the pictures
// folder, named on standard output, past a file already there; the picture
// is one of the frames the scene draws (kelva-render's, frame for frame),
// enlarged the way the window shows it; and the demo goes on to Escape.
TEST(DesktopRun, ScreenshotKeysSaveTheFrameAsTheWindowShowsIt) {
    VirtualDisplay x(1280, 1024);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    std::string dir = data_dir("desktop_screenshot");
    const std::string folder = dir + "/pictures/kelva";
    std::filesystem::create_directories(folder);
    test::write_file(folder + "/kelva-0001.png", "an older shot");
    auto env = sdl_env(x.name(), "none", dir + "/audio.raw");
    env["XDG_PICTURES_DIR"] = dir + "/pictures";
    Program p(test::bin_dir() + "/kelva", dir, env, dir + "/stdout.txt");
    std::string window = wait_for_window(x, p);
    ASSERT_FALSE(window.empty()) << test::read_file(dir + "/stdout.txt");
    x.run("xdotool windowfocus " + window);
    std::this_thread::sleep_for(500ms);
    x.run("xdotool key F12");
    std::string out = wait_for_lines(dir + "/stdout.txt", 2, 5s);
    x.run("xdotool key Print");
    out = wait_for_lines(dir + "/stdout.txt", 3, 5s);
    // The folder turns into a file: the next key fails in one line, and the
    // demo goes on to Escape.
    const std::string kept = dir + "/kept";
    std::filesystem::rename(folder, kept);
    test::write_file(folder, "not a folder");
    x.run("xdotool key F12");
    out = wait_for_lines(dir + "/stdout.txt", 4, 5s);
    x.run("xdotool key Escape");
    std::optional<int> status = p.wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running ten seconds after Escape";
    EXPECT_EQ(*status, 0);
    const std::string shots = std::filesystem::canonical(dir).string() + "/pictures/kelva";
    EXPECT_EQ(out, "SB not found.\nScreenshot saved: " + shots + "/kelva-0002.png\n" +
                       "Screenshot saved: " + shots + "/kelva-0003.png\n" +
                       "Screenshot not saved: " + folder + ": Not a directory.\n");
    EXPECT_EQ(test::read_file(kept + "/kelva-0001.png"), "an older shot");

    Image shot = decode_png(kept + "/kelva-0002.png");
    ASSERT_EQ(shot.width, 1280);
    ASSERT_EQ(shot.height, 960);
    // Back to 320 x 200 from the middle of each pixel's block: k = 4 across
    // (no smoothing), and per row of the frame a window row that is its own.
    std::vector<int> row_of(200, -1);
    const std::vector<ScaleTap> down = scale_taps(960, 200, prescale_factor(1280, 960, 0));
    for (int y = 0; y < 960; ++y)
        if (down[y].first == down[y].second && row_of[down[y].first] < 0) row_of[down[y].first] = y;
    std::vector<uint8_t> small(64000 * 3);
    for (int y = 0; y < 200; ++y) {
        ASSERT_GE(row_of[y], 0);
        for (int x2 = 0; x2 < 320; ++x2) {
            const uint32_t c = shot.at(4 * x2 + 1, row_of[y]);
            small[3 * (320 * y + x2)] = static_cast<uint8_t>(c >> 16);
            small[3 * (320 * y + x2) + 1] = static_cast<uint8_t>(c >> 8);
            small[3 * (320 * y + x2) + 2] = static_cast<uint8_t>(c);
        }
    }
    // The same frames headless, and the one the key caught among them.
    const std::string frames = dir + "/frames";
    ASSERT_EQ(test::run_command(test::bin_dir() + "/kelva-render --data '" + dir +
                                "' --frames 600 --png '" + frames + "'"),
              0);
    int best = 0, best_frame = 0;
    for (int f = 1; f <= 600; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05d.png", f);
        Image frame = decode_stb(frames + name);
        if (frame.width != 320 || frame.height != 200) break;
        int same = 0;
        for (size_t i = 0; i < 64000; ++i)
            same += std::equal(&small[3 * i], &small[3 * i] + 3, &frame.rgb[3 * i]);
        if (same > best) best = same, best_frame = f;
        if (same == 64000) break;
    }
    EXPECT_EQ(best, 64000) << "closest: frame " << best_frame;
}

// A driver without a screen is still there for whoever names it.
TEST(DesktopRun, OffscreenDriverAskedForByNameRuns) {
    std::string dir = data_dir("desktop_offscreen");
    auto env = sdl_env("", "none", dir + "/audio.raw");
    env["SDL_VIDEODRIVER"] = "offscreen";
    Program p(test::bin_dir() + "/kelva", dir, env, dir + "/stdout.txt");
    EXPECT_FALSE(p.wait(1500ms).has_value()) << test::read_file(dir + "/stdout.txt");
}

// A picture of another kind under the picture's name (a large PNG, renamed)
// is refused in set-up with one line; read as coded pixels, its noise would
// have filled the picture and the demo run on it.
TEST(DesktopRun, PictureOfAnotherKindEndsWithOneLine) {
    if (test::run_command("command -v convert >/dev/null") != 0) GTEST_SKIP() << "no convert";
    std::string dir = data_dir("desktop_png_picture");
    ASSERT_EQ(test::run_command("convert -seed 1 -size 640x480 xc: +noise Random 'PNG:" + dir + "/kelvap.kv3'"), 0);
    auto env = sdl_env("", "disk", dir + "/audio.raw");
    env["SDL_VIDEODRIVER"] = "offscreen";
    Program p(test::bin_dir() + "/kelva", dir, env, dir + "/stdout.txt");
    const std::optional<int> status = p.wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running: " << test::read_file(dir + "/stdout.txt");
    EXPECT_EQ(*status, 255);
    EXPECT_EQ(test::read_file(dir + "/stdout.txt"),
              "kelvap.kv3: damaged picture: not an 8-bit run-length coded PCX "
              "(header bytes 0, 2, 3 are 89 4E 47, not 0A 01 08)\n");
}

}  // namespace
}  // namespace kelva
