// The desktop program under a real window manager (openbox on a private X
// server): Alt+Enter to fullscreen and back, closing through the manager,
// and a window resized to a wide shape.
#include <gtest/gtest.h>

#include "tests/desktop_helpers.h"
#include "tests/support/paths.h"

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

constexpr int SCREEN_W = 1280, SCREEN_H = 1024;

// The demo running in a window that openbox manages, drawn by whatever the
// program picks itself (here, without a GPU: on the CPU) or by an OpenGL
// renderer asked for by name.
class UnderWindowManager : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
        ASSERT_TRUE(wm_.ok()) << "openbox did not start";
        dir_ = data_dir("desktop_wm");
        auto env = sdl_env(x_.name(), "none", dir_ + "/audio.raw");
        env["SDL_RENDER_DRIVER"] = GetParam();
        program_.emplace(test::bin_dir() + "/kelva", dir_, env, dir_ + "/stdout.txt");
        window_ = wait_for_window(x_, *program_);
        ASSERT_FALSE(window_.empty()) << test::read_file(dir_ + "/stdout.txt");
        x_.run("xdotool windowactivate --sync " + window_);
    }
    // The window's size once it is `want` (what it is after five seconds).
    std::pair<int, int> wait_for_size(std::pair<int, int> want) {
        auto until = std::chrono::steady_clock::now() + 5s;
        std::pair<int, int> size = window_geometry(x_, window_);
        while (size != want && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
            size = window_geometry(x_, window_);
        }
        std::this_thread::sleep_for(200ms);  // a few frames at the new size
        return size;
    }
    void escape_and_expect_exit() {
        x_.run("xdotool windowactivate --sync " + window_ + " key Escape");
        std::optional<int> status = program_->wait(10s);
        ASSERT_TRUE(status.has_value()) << "still running ten seconds after Escape";
        EXPECT_EQ(*status, 0);
    }

    VirtualDisplay x_{SCREEN_W, SCREEN_H};
    WindowManager wm_{x_};
    std::string dir_;
    std::optional<Program> program_;
    std::string window_;
};

bool row_black(const Image& img, int y, int x0, int x1) {
    for (int x = x0; x < x1; ++x)
        if (img.at(x, y) != 0) return false;
    return true;
}
bool column_black(const Image& img, int x, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
        if (img.at(x, y) != 0) return false;
    return true;
}

TEST_P(UnderWindowManager, AltEnterFillsTheScreenAt4To3WithBarsAndAgainRestoresTheWindow) {
    EXPECT_EQ(window_geometry(x_, window_), std::make_pair(960, 720));
    x_.run("xdotool key alt+Return");
    ASSERT_EQ(wait_for_size({SCREEN_W, SCREEN_H}), std::make_pair(SCREEN_W, SCREEN_H));

    // The whole screen: 1280 x 960 picture, 32 rows of black above and below.
    Image shot = screenshot(x_, "root", dir_ + "/full.ppm");
    ASSERT_EQ(shot.width, SCREEN_W);
    ASSERT_EQ(shot.height, SCREEN_H);
    const int bar = (SCREEN_H - 960) / 2;
    int black_bar_rows = 0;
    for (int y = 0; y < bar; ++y) black_bar_rows += row_black(shot, y, 0, SCREEN_W);
    for (int y = SCREEN_H - bar; y < SCREEN_H; ++y) black_bar_rows += row_black(shot, y, 0, SCREEN_W);
    EXPECT_EQ(black_bar_rows, 2 * bar);
    // The picture reaches every edge of its rectangle.
    EXPECT_FALSE(row_black(shot, bar, 0, SCREEN_W));
    EXPECT_FALSE(row_black(shot, SCREEN_H - bar - 1, 0, SCREEN_W));
    EXPECT_FALSE(column_black(shot, 0, bar, SCREEN_H - bar));
    EXPECT_FALSE(column_black(shot, SCREEN_W - 1, bar, SCREEN_H - bar));

    x_.run("xdotool key alt+Return");
    EXPECT_EQ(wait_for_size({960, 720}), std::make_pair(960, 720));
    Image window = screenshot(x_, window_, dir_ + "/window.ppm");
    ASSERT_EQ(window.width, 960);
    EXPECT_FALSE(row_black(window, 0, 0, 960));  // 4:3 again: no bars
    EXPECT_FALSE(column_black(window, 0, 0, 720));
    escape_and_expect_exit();
}

TEST_P(UnderWindowManager, ClosingThroughTheWindowManagerEndsTheDemoAtOnce) {
    std::this_thread::sleep_for(300ms);
    // WM_DELETE_WINDOW, as the close button sends it.
    ASSERT_EQ(x_.run("wmctrl -c kelva"), 0);
    std::optional<int> status = program_->wait(2s);
    ASSERT_TRUE(status.has_value()) << "still running two seconds after the close request";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(test::read_file(dir_ + "/stdout.txt"), "SB not found.\n");
}

TEST_P(UnderWindowManager, ResizedWideThePictureStays4To3InTheMiddle) {
    ASSERT_EQ(x_.run("wmctrl -r kelva -e 0,-1,-1,1200,500"), 0);
    ASSERT_EQ(wait_for_size({1200, 500}), std::make_pair(1200, 500));
    Image shot = screenshot(x_, window_, dir_ + "/wide.ppm");
    ASSERT_EQ(shot.width, 1200);
    ASSERT_EQ(shot.height, 500);
    // 667 x 500 (4:3 rounded) from column 266 to 932.
    const int left = (1200 - 667) / 2, right = left + 667;
    int bar_columns = 0;
    for (int x = 0; x < left; ++x) bar_columns += column_black(shot, x, 0, 500);
    for (int x = right; x < 1200; ++x) bar_columns += column_black(shot, x, 0, 500);
    EXPECT_EQ(bar_columns, 1200 - 667);
    EXPECT_FALSE(column_black(shot, left, 0, 500));
    EXPECT_FALSE(column_black(shot, right - 1, 0, 500));
    EXPECT_FALSE(row_black(shot, 0, left, right));
    EXPECT_FALSE(row_black(shot, 499, left, right));
    escape_and_expect_exit();
}

INSTANTIATE_TEST_SUITE_P(Desktop, UnderWindowManager, ::testing::Values("", "opengl"),
                         [](const auto& info) {
                             return std::string(*info.param ? info.param : "chosen");
                         });

}  // namespace
}  // namespace kelva
