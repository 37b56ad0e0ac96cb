// The player's keys end to end on a private X server: P pauses (the picture
// holds, its note in the corner, the music silent) and P resumes, M mutes
// and unmutes, - and + step the volume; --window sizes the window and
// --fullscreen fills the screen under a window manager.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sdl/note.h"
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

// The disk driver's output from byte `from` on (signed 16-bit samples):
// their mean loudness, 0 for silence.
double level_since(const std::string& audio, size_t from) {
    std::string bytes = test::read_file(audio);
    double sum = 0;
    size_t n = 0;
    for (size_t i = from & ~size_t{1}; i + 1 < bytes.size(); i += 2, ++n) {
        int16_t s = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                         static_cast<uint8_t>(bytes[i + 1]) << 8);
        sum += std::abs(static_cast<int>(s));
    }
    return n == 0 ? 0 : sum / static_cast<double>(n);
}
size_t size_of(const std::string& path) {
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<size_t>(n);
}

// The note for `text` is in the image: its box's colour at the box's corner
// and its text's colour on every lit cell.
bool note_shown(const Image& img, const std::string& text) {
    NoteLayout n = note_layout(text, img.width, img.height);
    if (n.box.w == 0 || img.at(n.box.x, n.box.y) != NOTE_BOX_COLOUR) return false;
    for (const Rect& c : n.cells)
        if (img.at(c.x, c.y) != NOTE_TEXT_COLOUR) return false;
    return true;
}

// How many pixels below the note's corner (its lower three quarters) differ.
int picture_changes(const Image& a, const Image& b) {
    int changed = 0;
    for (int y = a.height / 4; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) changed += a.at(x, y) != b.at(x, y);
    return changed;
}

class Controls : public ::testing::TestWithParam<const char*> {};

TEST_P(Controls, PauseHoldsPictureAndMusicMuteSilencesAndTheNotesShowOutsideTheFrame) {
    VirtualDisplay x(1280, 1024);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const std::string dir = data_dir("desktop_controls");
    const std::string audio = dir + "/audio.raw";
    auto env = sdl_env(x.name(), "disk", audio);
    env["SDL_RENDER_DRIVER"] = GetParam();
    Program p(test::bin_dir() + "/kelva", dir, env, dir + "/stdout.txt", {"--window", "640x480"});
    const std::string window = wait_for_window(x, p);
    ASSERT_FALSE(window.empty()) << test::read_file(dir + "/stdout.txt.err");
    EXPECT_EQ(window_geometry(x, window), std::make_pair(640, 480));
    x.run("xdotool windowfocus " + window);
    std::this_thread::sleep_for(500ms);
    ASSERT_GT(level_since(audio, 0), 0) << "no music before the keys";

    x.run("xdotool key p");
    std::this_thread::sleep_for(400ms);
    const size_t paused_at = size_of(audio);
    const Image held1 = screenshot(x, window, dir + "/held1.ppm");
    std::this_thread::sleep_for(400ms);
    const Image held2 = screenshot(x, window, dir + "/held2.ppm");
    ASSERT_EQ(held1.width, 640);
    EXPECT_EQ(picture_changes(held1, held2), 0) << "the picture moved while paused";
    EXPECT_TRUE(note_shown(held1, "paused"));
    EXPECT_EQ(level_since(audio, paused_at), 0) << "music while paused";

    x.run("xdotool key p");
    std::this_thread::sleep_for(400ms);
    const size_t resumed_at = size_of(audio);
    const Image moving1 = screenshot(x, window, dir + "/moving1.ppm");
    std::this_thread::sleep_for(250ms);
    const Image moving2 = screenshot(x, window, dir + "/moving2.ppm");
    EXPECT_GT(picture_changes(moving1, moving2), 0) << "still held after the second P";
    EXPECT_FALSE(note_shown(moving1, "paused"));
    EXPECT_GT(level_since(audio, resumed_at), 0) << "no music after resuming";

    x.run("xdotool key m");
    std::this_thread::sleep_for(400ms);
    const size_t muted_at = size_of(audio);
    EXPECT_TRUE(note_shown(screenshot(x, window, dir + "/muted.ppm"), "muted"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(level_since(audio, muted_at), 0) << "music while muted";

    x.run("xdotool key m");
    std::this_thread::sleep_for(400ms);
    const size_t unmuted_at = size_of(audio);
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(level_since(audio, unmuted_at), 0) << "no music after unmuting";

    // Ten steps down in two goes: 50%, then none at all; one up gives sound again.
    struct Step {
        const char* keys;
        const char* note;
        bool sound;
    } steps[] = {
        {"minus minus minus minus minus", "volume 50%", true},
        {"minus minus minus minus minus minus", "volume 0%", false},
        {"plus", "volume 10%", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.note);
        x.run(std::string("xdotool key ") + step.keys);
        std::this_thread::sleep_for(400ms);
        EXPECT_TRUE(note_shown(screenshot(x, window, dir + "/volume.ppm"), step.note));
        const size_t at = size_of(audio);
        std::this_thread::sleep_for(300ms);
        const double level = level_since(audio, at);
        if (step.sound)
            EXPECT_GT(level, 0);
        else
            EXPECT_EQ(level, 0);
    }

    x.run("xdotool key Escape");
    std::optional<int> status = p.wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running after Escape";
    EXPECT_EQ(*status, 0);
}

// The two ways the window is drawn: the CPU's own (no GPU here) and SDL's
// OpenGL renderer asked for by name.
INSTANTIATE_TEST_SUITE_P(Desktop, Controls, ::testing::Values("", "opengl"),
                         [](const auto& info) { return std::string(*info.param ? info.param : "cpu"); });

TEST(DesktopFullscreen, OptionStartsFullscreenUnderAWindowManager) {
    VirtualDisplay x(1280, 1024);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    WindowManager wm(x);
    ASSERT_TRUE(wm.ok()) << "openbox did not start";
    const std::string dir = data_dir("desktop_fullscreen");
    Program p(test::bin_dir() + "/kelva", dir, sdl_env(x.name(), "dummy", ""), dir + "/stdout.txt",
              {"--fullscreen", "--mute"});
    const std::string window = wait_for_window(x, p);
    ASSERT_FALSE(window.empty()) << test::read_file(dir + "/stdout.txt.err");
    std::pair<int, int> size;
    for (int i = 0; i < 50 && size != std::make_pair(1280, 1024); ++i) {
        std::this_thread::sleep_for(100ms);
        size = window_geometry(x, window);
    }
    EXPECT_EQ(size, std::make_pair(1280, 1024));
    x.run("xdotool windowactivate --sync " + window + " key Escape");
    std::optional<int> status = p.wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

// A data file of the scene's that fails gets the same second line as the
// module: the file, the directory searched, and how to point elsewhere.
TEST(DesktopDataHint, SceneFileThatFailsIsNamedWithTheDirectory) {
    VirtualDisplay x(640, 480);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    for (const char* missing : {"kelvap.kv3", "kelvat2.kv3", "han.fnt"}) {
        SCOPED_TRACE(missing);
        const std::string dir = data_dir(std::string("desktop_hint_") + missing, missing);
        Program p(test::bin_dir() + "/kelva", dir, sdl_env(x.name(), "dummy", ""), dir + "/stdout.txt");
        std::optional<int> status = p.wait(20s);
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_NE(*status, 0);
        const std::string err = test::read_file(dir + "/stdout.txt.err");
        EXPECT_NE(err.find(std::string("kelva: ") + missing + " is not usable in " +
                           std::filesystem::canonical(dir).string() +
                           "; point at another data directory with --data DIR or KELVA_DATA.\n"),
                  std::string::npos)
            << test::read_file(dir + "/stdout.txt") << err;
    }
}

}  // namespace
}  // namespace kelva
