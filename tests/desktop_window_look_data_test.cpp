// The real window, drawn on the CPU and handed to the X server a few
// rectangles at a time: whenever it is read back, it must be exactly the
// look of one whole frame of the run (the same frames a headless run makes
// without keys), at its first size and after being resized twice. A
// rectangle left out, or one drawn from a stale frame, leaves pixels of an
// earlier frame that no single frame's look has.
#include <gtest/gtest.h>

#include <vector>

#include "scene/display.h"
#include "scene/frame_scaler.h"
#include "scene/window_look.h"
#include "tests/desktop_helpers.h"
#include "tests/support/paths.h"
#include "tests/support/recorded_frames.h"

namespace kelva {
namespace {

using namespace std::chrono_literals;
using test::desktop::data_dir;
using test::desktop::Image;
using test::desktop::Program;
using test::desktop::screenshot;
using test::desktop::sdl_env;
using test::desktop::VirtualDisplay;
using test::desktop::wait_for_window;
using test::desktop::window_geometry;
using test::desktop::WindowManager;

using Frame = test::RecordedFrame;

int whose_look(const Image& img, const std::vector<Frame>& frames) {
    const Rect dest = picture_rect(img.width, img.height);
    const int k = prescale_factor(dest.w, dest.h, 0);
    const std::vector<ScaleTap> across = scale_taps(dest.w, 320, k), down = scale_taps(dest.h, 200, k);
    struct Sample {
        int x, y, source;
    };
    std::vector<Sample> samples;
    for (int y = 0; y < dest.h; y += 7)
        for (int x = 0; x < dest.w; x += 5) {
            const ScaleTap& a = across[x];
            const ScaleTap& d = down[y];
            if ((a.first == a.second || a.weight == 0) && (d.first == d.second || d.weight == 0))
                samples.push_back({dest.x + x, dest.y + y, 320 * d.first + a.first});
        }
    FrameScaler scaler;
    std::vector<uint8_t> look(static_cast<size_t>(img.width) * img.height * 3);
    for (size_t f = 0; f < frames.size(); ++f) {
        bool maybe = true;
        for (const Sample& s : samples)
            if ((frames[f].colours[frames[f].indices[s.source]] & 0xFFFFFF) != img.at(s.x, s.y)) {
                maybe = false;
                break;
            }
        if (!maybe) continue;
        scaler.draw(frames[f].indices.data(), frames[f].colours, RGB24, look.data(),
                    static_cast<size_t>(img.width) * 3, img.width, img.height);
        if (look == img.rgb) return static_cast<int>(f);
    }
    return -1;
}

TEST(DesktopWindowLook, IsAlwaysOneWholeFrameAtEverySize) {
    // 15 s of frames: more than the test takes to reach its last read-back.
    const std::vector<Frame> frames = test::record_frames("", 70 * 15);
    ASSERT_EQ(frames.size(), 70u * 15);
    VirtualDisplay x(1280, 1024);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    WindowManager wm(x);
    ASSERT_TRUE(wm.ok()) << "openbox did not start";
    const std::string dir = data_dir("desktop_window_look");
    Program program(test::bin_dir() + "/kelva", dir, sdl_env(x.name(), "none", dir + "/audio.raw"),
                    dir + "/stdout.txt");
    const std::string window = wait_for_window(x, program);
    ASSERT_FALSE(window.empty()) << test::read_file(dir + "/stdout.txt");

    const std::pair<int, int> sizes[] = {{960, 720}, {701, 533}, {1000, 500}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        if (w != 960) x.run("xdotool windowsize " + window + " " + std::to_string(w) + " " + std::to_string(h));
        auto until = std::chrono::steady_clock::now() + 5s;
        while (window_geometry(x, window) != std::make_pair(w, h) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        ASSERT_EQ(window_geometry(x, window), std::make_pair(w, h));
        std::this_thread::sleep_for(500ms);  // frames drawn in parts since the new size
        // A read-back can fall between two rectangles of one frame: the
        // window must show one whole frame at one of a few tries.
        int frame = -1;
        for (int attempt = 0; attempt < 5 && frame < 0; ++attempt) {
            const Image img = screenshot(x, window, dir + "/window.ppm");
            ASSERT_EQ(img.width, w);
            ASSERT_EQ(img.height, h);
            frame = whose_look(img, frames);
        }
        ASSERT_GE(frame, 0) << "the window is no single frame's look";
    }
    ASSERT_TRUE(program.running());
}

}  // namespace
}  // namespace kelva
