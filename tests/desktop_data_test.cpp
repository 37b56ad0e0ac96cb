// The desktop program end to end on a private X server: the forged data set,
// the music through SDL's disk driver, keys from xdotool, the window's
// picture from a screenshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <unordered_map>

#include "tests/desktop_helpers.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

using namespace std::chrono_literals;
using test::desktop::Image;
using test::desktop::Program;
using test::desktop::read_ppm;
using test::desktop::sdl_env;
using test::desktop::VirtualDisplay;

// A directory holding the forged files (all but `leave_out`).
std::string data_dir(const std::string& name, const std::string& leave_out = "") {
    namespace fs = std::filesystem;
    std::string dir = test::make_temp_dir(name);
    for (const auto& entry : fs::directory_iterator(test::forged_data_dir()))
        if (entry.path().filename() != leave_out)
            fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename());
    return dir;
}

// The program's window, once it is mapped (empty after `limit`).
std::string wait_for_window(const VirtualDisplay& x, Program& p) {
    auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until && p.running()) {
        std::string out;
        if (x.run("xdotool search --onlyvisible --name '^kelva$'", &out) == 0 && !out.empty())
            return out.substr(0, out.find('\n'));
        std::this_thread::sleep_for(100ms);
        p.wait(0ms);
    }
    return {};
}

std::pair<int, int> window_geometry(const VirtualDisplay& x, const std::string& window) {
    std::string out;
    x.run("xdotool getwindowgeometry --shell " + window, &out);
    int w = 0, h = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("WIDTH=", 0) == 0) w = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) h = std::stoi(line.substr(7));
    }
    return {w, h};
}

Image screenshot(const VirtualDisplay& x, const std::string& window, const std::string& path) {
    x.run("import -window " + window + " -depth 8 ppm:" + path);
    return read_ppm(test::read_file(path));
}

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
    std::optional<int> status = p.wait(2s);
    ASSERT_TRUE(status.has_value()) << "still running two seconds after Escape";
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
    std::optional<int> status = p.wait(2s);
    ASSERT_TRUE(status.has_value()) << "still running two seconds after Escape";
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
    std::optional<int> status = p.wait(2s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

// A driver without a screen is still there for whoever names it.
TEST(DesktopRun, OffscreenDriverAskedForByNameRuns) {
    std::string dir = data_dir("desktop_offscreen");
    auto env = sdl_env("", "none", dir + "/audio.raw");
    env["SDL_VIDEODRIVER"] = "offscreen";
    Program p(test::bin_dir() + "/kelva", dir, env, dir + "/stdout.txt");
    EXPECT_FALSE(p.wait(1500ms).has_value()) << test::read_file(dir + "/stdout.txt");
}

}  // namespace
}  // namespace kelva
