// The paced desktop program end to end on a private X server: grabs of its
// window seconds apart, each matched to the nearest of the scene's frames as
// kelva-render draws them, on the CPU path and through a renderer. The passes
// a second between them are printed as a figure, not checked:
// scripts/bench-pace.sh collects it. (The window is grabbed from the X
// server rather than saved with F12, whose file writing stalls the loop.)
#include <gtest/gtest.h>


#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop_helpers.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

using namespace std::chrono_literals;
using test::desktop::data_dir;
using test::desktop::decode_stb;
using test::desktop::Image;
using test::desktop::Program;
using test::desktop::screenshot;
using test::desktop::sdl_env;
using test::desktop::VirtualDisplay;
using test::desktop::wait_for_window;

// How far a 960 x 720 grab is from a 320 x 200 frame enlarged to it: the
// colour differences summed over every fourth pixel of every fourth row.
int64_t distance(const Image& grab, const Image& frame) {
    int64_t sum = 0;
    for (int y = 2; y < 720; y += 4)
        for (int x = 2; x < 960; x += 4) {
            const uint8_t* g = &grab.rgb[3 * (static_cast<size_t>(y) * 960 + x)];
            const uint8_t* f = &frame.rgb[3 * (static_cast<size_t>(y * 200 / 720) * 320 + x / 3)];
            for (int c = 0; c < 3; ++c) sum += std::abs(g[c] - f[c]);
        }
    return sum;
}

class DesktopPace : public ::testing::TestWithParam<const char*> {};

TEST_P(DesktopPace, TheWindowShowsTheScenesOwnPassesSecondsApart) {
    VirtualDisplay x(1280, 1024);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const std::string path = *GetParam() ? GetParam() : "cpu";
    std::string dir = data_dir("desktop_pace_" + path);
    auto env = sdl_env(x.name(), "none", dir + "/audio.raw");
    env["SDL_RENDER_DRIVER"] = GetParam();
    Program p(test::bin_dir() + "/kelva", dir, env, dir + "/stdout.txt");
    std::string window = wait_for_window(x, p);
    ASSERT_FALSE(window.empty()) << test::read_file(dir + "/stdout.txt");
    x.run("xdotool windowfocus " + window);
    std::this_thread::sleep_for(1s);

    // The scene's frames come round again every 128 passes, so the grabs are
    // 1.2 s apart (84 passes) and each is matched among the 127 frames after
    // the one before. The time of each grab, taken the same way, cancels
    // out in the differences.
    constexpr int GRABS = 6;
    std::vector<std::chrono::steady_clock::time_point> at;
    std::vector<Image> grabs;
    for (int i = 0; i < GRABS; ++i) {
        if (i > 0) std::this_thread::sleep_for(1200ms);
        at.push_back(std::chrono::steady_clock::now());
        grabs.push_back(screenshot(x, window, dir + "/grab" + std::to_string(i) + ".ppm"));
        ASSERT_EQ(grabs.back().width, 960);
        ASSERT_EQ(grabs.back().height, 720);
    }
    x.run("xdotool key Escape");
    std::optional<int> status = p.wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running ten seconds after Escape";
    EXPECT_EQ(*status, 0);

    const std::string frames = dir + "/frames";
    ASSERT_EQ(test::run_command(test::bin_dir() + "/kelva-render --data '" + dir +
                                "' --frames 1200 --png '" + frames + "'"),
              0);
    std::vector<Image> frame(1201);
    for (int f = 1; f <= 1200; ++f) {
        char file[32];
        std::snprintf(file, sizeof file, "/frame-%05d.png", f);
        frame[f] = decode_stb(frames + file);
        ASSERT_EQ(frame[f].width, 320);
    }
    std::vector<int> pass;
    for (int i = 0; i < GRABS; ++i) {
        const int from = pass.empty() ? 1 : pass.back() + 1;
        int best = 0;
        int64_t best_d = INT64_MAX, second_d = INT64_MAX;
        for (int f = from; f < from + 127 && f <= 1200; ++f) {
            const int64_t d = distance(grabs[i], frame[f]);
            if (d < best_d) second_d = best_d, best_d = d, best = f;
            else second_d = std::min(second_d, d);
        }
        ASSERT_GT(best, 0);
        // The grab is the scene's frame as the window enlarges it (within
        // the smoothing at pixel borders: 2 levels a colour on average, where
        // a black window or a wrong colour table is far off), and one frame
        // is nearest: the grab is of that pass.
        EXPECT_LT(best_d, int64_t{180} * 240 * 3 * 2) << "grab " << i << ": frame " << best;
        EXPECT_LT(best_d, second_d) << "grab " << i << ": frame " << best;
        pass.push_back(best);
    }
    const double seconds = std::chrono::duration<double>(at.back() - at.front()).count();
    std::printf("pace: desktop under Xvfb, %s: %.2f passes/s (%d passes in %.3f s)\n",
                *GetParam() ? "opengl renderer" : "CPU path", (pass.back() - pass.front()) / seconds,
                pass.back() - pass.front(), seconds);
}

INSTANTIATE_TEST_SUITE_P(Paths, DesktopPace, ::testing::Values("", "opengl"),
                         [](const auto& info) { return std::string(*info.param ? info.param : "cpu"); });

}  // namespace
}  // namespace kelva
