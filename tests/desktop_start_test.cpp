// The desktop program's start-up paths that end before the scene draws
// anything, and the music operations on their own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <SDL2/SDL.h>

#include <filesystem>
#include <map>

#include "platform/sdl/music.h"
#include "tests/desktop_helpers.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

using namespace std::chrono_literals;
using test::desktop::make_mod;
using test::desktop::Program;
using test::desktop::sdl_env;

struct Outcome {
    std::optional<int> status;
    std::string out;
    std::string err;
};

// The program in `dir` without any display (DISPLAY unset): anything that
// tried to open a window would end with the display message instead.
Outcome run_headless(const std::string& dir, const std::string& audio_driver,
                 const std::string& audio_file) {
    Program p(test::bin_dir() + "/kelva", dir, sdl_env("", audio_driver, audio_file),
              dir + "/stdout.txt");
    Outcome r;
    r.status = p.wait(20s);
    r.out = test::read_file(dir + "/stdout.txt");
    r.err = test::read_file(dir + "/stdout.txt.err");
    return r;
}

TEST(DesktopStart, ModuleThatIsMissingUnreadableOrOfAnotherKindIsRefusedBeforeAnyWindow) {
    std::string valid = make_mod();
    std::string other = valid;
    other.replace(1080, 4, "M!K!");
    std::string lower = valid;
    lower.replace(1080, 4, "m.k.");
    // A known signature on a file the player cannot take: patterns missing.
    std::string truncated = valid.substr(0, 1084);
    truncated[950] = 1;
    truncated[952] = 40;  // order 0 names pattern 40, none stored
    struct Case {
        const char* name;
        std::optional<std::string> mod;  // none: no file; "/": a directory; "|": a FIFO
    } cases[] = {
        {"missing", std::nullopt},
        {"other_signature", other},
        {"lower_case_signature", lower},
        {"too_short_for_a_signature", valid.substr(0, 1082)},
        {"empty", std::string()},
        {"directory", std::string("/")},
        {"fifo", std::string("|")},  // opening it would wait for a writer
        {"patterns_missing", truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = test::make_temp_dir(std::string("desktop_refuse_") + c.name);
        if (c.mod && *c.mod == "/")
            std::filesystem::create_directory(dir + "/kelva.mod");
        else if (c.mod && *c.mod == "|")
            ASSERT_EQ(::mkfifo((dir + "/kelva.mod").c_str(), 0600), 0);
        else if (c.mod)
            test::write_file(dir + "/kelva.mod", *c.mod);
        Outcome r = run_headless(dir, "disk", dir + "/audio.raw");
        ASSERT_TRUE(r.status.has_value()) << "still running";
        EXPECT_EQ(*r.status, 1);
        EXPECT_EQ(r.out, "Error loading file.\n");
        // The second line, on stderr: the file, where it was looked for, and
        // the two ways to point elsewhere.
        const std::string hint = "kelva: cannot load the music kelva.mod from " +
                                 std::filesystem::canonical(dir).string() +
                                 "; point at another data directory with --data DIR or KELVA_DATA.\n";
        EXPECT_NE(r.err.find(hint), std::string::npos) << r.err;
    }
}

TEST(DesktopStart, DeviceThatCannotStartReleasesTheModuleAndSkipsTheScene) {
    std::string dir = test::make_temp_dir("desktop_no_start");
    test::write_file(dir + "/kelva.mod", make_mod());
    // The disk driver is there, but its file cannot be created.
    Outcome r = run_headless(dir, "disk", dir + "/no/such/dir/audio.raw");
    ASSERT_TRUE(r.status.has_value()) << "still running";
    EXPECT_EQ(*r.status, 1);
    EXPECT_EQ(r.out, "Error initializing SB.\n");
}

// No graphical session as a terminal on a bare machine has it: DISPLAY,
// WAYLAND_DISPLAY and SDL_VIDEODRIVER all unset, where SDL falls back to a
// driver whose window nobody could see; a display named but not there; and a
// video driver the user asked for that cannot start.
TEST(DesktopStart, NoDisplayStopsTheMusicAndEndsWithOneLine) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
    } cases[] = {
        {"no_session", {{"XDG_RUNTIME_DIR", ""}}},
        {"display_not_there", {{"DISPLAY", ":9931"}}},
        {"x11_asked_for", {{"SDL_VIDEODRIVER", "x11"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = test::make_temp_dir(std::string("desktop_no_display_") + c.name);
        test::write_file(dir + "/kelva.mod", make_mod());
        auto env = sdl_env("", "disk", dir + "/audio.raw");
        for (const auto& [k, v] : c.env) env[k] = v;
        Program p(test::bin_dir() + "/kelva", dir, env, dir + "/stdout.txt");
        std::optional<int> status = p.wait(5s);
        ASSERT_TRUE(status.has_value()) << "still running after 5 s";
        EXPECT_EQ(*status, 1);
        std::string out = test::read_file(dir + "/stdout.txt");
        EXPECT_EQ(out.rfind("No display available: ", 0), 0u) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        // Nothing from a display library beside it: Wayland is not tried
        // without WAYLAND_DISPLAY (only the disk audio driver's own notes).
        std::string err = test::read_file(dir + "/stdout.txt.err");
        for (std::string line; !err.empty();) {
            line = err.substr(0, err.find('\n'));
            err.erase(0, line.size() + 1);
            EXPECT_EQ(line.rfind("CRITICAL: ", 0), 0u) << line;
        }
        // The music had started and stopped cleanly before the line.
        EXPECT_TRUE(std::filesystem::exists(dir + "/audio.raw"));
    }
}

// The music operations in this process, through SDL's disk driver.
class Music : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::make_temp_dir("desktop_music");
        SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
        SDL_setenv("SDL_DISKAUDIOFILE", (dir_ + "/audio.raw").c_str(), 1);
    }
    void TearDown() override { SDL_Quit(); }
    std::string dir_;
};

TEST_F(Music, ChannelCountComesFromTheLoadedModule) {
    struct Case {
        const char* signature;
        int channels;
    } cases[] = {{"M.K.", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        std::string file = dir_ + "/m.mod";
        test::write_file(file, make_mod(c.signature, c.channels));
        Module* m = load_module(file.c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->channels, c.channels);
        free_module(m);
    }
    EXPECT_EQ(load_module((dir_ + "/none.mod").c_str()), nullptr);
    free_module(nullptr);  // accepted and ignored
}

TEST_F(Music, PlaysInTheBackgroundUntilStopped) {
    uint16_t port = 1;
    uint8_t irq = 1, dma = 1;
    ASSERT_EQ(detect_sound_device(&port, &irq, &dma), 0);
    EXPECT_EQ(port, 0);  // nothing to carry on this platform
    std::string file = dir_ + "/m.mod";
    test::write_file(file, make_mod());
    Module* m = load_module(file.c_str());
    ASSERT_NE(m, nullptr);

    // Only self-running playback, only with the module's own channel count.
    EXPECT_NE(start_playback(m, m->channels, 11111, port, irq, dma, 1), 0);
    EXPECT_NE(start_playback(m, m->channels + 2, 11111, port, irq, dma, 0), 0);
    EXPECT_NE(start_playback(nullptr, 4, 11111, port, irq, dma, 0), 0);

    ASSERT_EQ(start_playback(m, m->channels, 11111, port, irq, dma, 0), 0);
    EXPECT_NE(start_playback(m, m->channels, 11111, port, irq, dma, 0), 0);  // already playing
    std::this_thread::sleep_for(300ms);  // the program's thread does nothing meanwhile
    stop_playback();
    stop_playback();  // a second stop is harmless
    free_module(m);

    std::string sound = test::read_file(dir_ + "/audio.raw");
    ASSERT_GT(sound.size(), 2000u);
    int loud = 0;
    for (size_t i = 0; i + 1 < sound.size(); i += 2) {
        int16_t s = static_cast<int16_t>(static_cast<uint8_t>(sound[i]) |
                                         static_cast<uint8_t>(sound[i + 1]) << 8);
        if (s > 1000 || s < -1000) ++loud;
    }
    EXPECT_GT(loud, 500);
}

TEST_F(Music, NoOutputIsReportedAsNoDevice) {
    SDL_setenv("SDL_AUDIODRIVER", "none", 1);
    uint16_t port;
    uint8_t irq, dma;
    EXPECT_NE(detect_sound_device(&port, &irq, &dma), 0);
}

}  // namespace
}  // namespace kelva
