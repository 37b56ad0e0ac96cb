// The sound output going away while the demo runs (a headset unplugged): the
// whole desktop program in this process, on a private X server, with its
// music through SDL's disk driver. The removal arrives as the event SDL
// sends for it, pushed from another thread, as the keys that end the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/sdl/program.h"
#include "tests/desktop_helpers.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

using namespace std::chrono_literals;
using test::desktop::data_dir;
using test::desktop::Image;
using test::desktop::screenshot;
using test::desktop::VirtualDisplay;

// The X and OpenGL driver libraries, and SDL for a thread it did not start,
// keep allocations for the life of the process: not leak-checked while this
// lives, on the thread that makes it. The program's own code is leak-checked
// by the other tests.
struct DriverAllocations {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler disabler;
#endif
};

long file_size(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

void push_removed(SDL_AudioDeviceID which, bool capture) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_AUDIODEVICEREMOVED;
    e.adevice.which = which;
    e.adevice.iscapture = capture ? 1 : 0;
    SDL_PushEvent(&e);
}

void push_key(SDL_Scancode sc, bool down) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
}

TEST(SoundLoss, TheSceneGoesOnSilentlyAndEscapeStillEndsIt) {
    VirtualDisplay x(1280, 1024);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const std::string dir = data_dir("desktop_sound_loss");
    const std::string audio = dir + "/audio.raw";
    setenv("DISPLAY", x.name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_RENDER_DRIVER");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", audio.c_str(), 1);
    ASSERT_EQ(chdir(dir.c_str()), 0);

    // What the other thread saw, checked once the program has ended.
    std::atomic<bool> played{false}, other_removals_ignored{false}, went_quiet{false},
        scene_went_on{false}, window{false};
    std::thread user([&] {
        [[maybe_unused]] DriverAllocations not_leak_checked;  // SDL's own data for this thread
        auto until = std::chrono::steady_clock::now() + 20s;
        std::string id;
        while (std::chrono::steady_clock::now() < until && id.empty()) {
            x.run("xdotool search --onlyvisible --name '^kelva$'", &id);
            if (file_size(audio) < 16000) id.clear();  // and the music under way
            std::this_thread::sleep_for(100ms);
        }
        window = !id.empty();
        id = id.substr(0, id.find('\n'));
        // The open output: the one device SDL reports playing.
        SDL_AudioDeviceID playing = 0;
        for (SDL_AudioDeviceID d = 1; d < 32 && playing == 0; ++d)
            if (SDL_GetAudioDeviceStatus(d) == SDL_AUDIO_PLAYING) playing = d;
        played = playing != 0;
        if (window && played) {
            // Another device, and a recording one under the same number: no change.
            push_removed(playing + 1, false);
            push_removed(playing, true);
            // Growth within a few seconds: the music still plays.
            const long before = file_size(audio);
            for (auto end = std::chrono::steady_clock::now() + 5s;
                 !other_removals_ignored && std::chrono::steady_clock::now() < end;) {
                std::this_thread::sleep_for(50ms);
                other_removals_ignored = file_size(audio) > before;
            }

            // After its own removal the file stops growing: wait until it has
            // stood still for 300 ms (however slowly the event is taken), then
            // it must stay so while the picture goes on.
            push_removed(playing, false);
            long last = file_size(audio);
            auto still_since = std::chrono::steady_clock::now();
            for (auto end = still_since + 10s; std::chrono::steady_clock::now() < end;) {
                std::this_thread::sleep_for(50ms);
                const long now = file_size(audio);
                if (now != last) {
                    last = now;
                    still_since = std::chrono::steady_clock::now();
                } else if (std::chrono::steady_clock::now() - still_since >= 300ms) {
                    break;
                }
            }
            Image first = screenshot(x, id, dir + "/first.ppm");
            std::this_thread::sleep_for(500ms);
            Image second = screenshot(x, id, dir + "/second.ppm");
            went_quiet = file_size(audio) == last;
            scene_went_on = first.width == 960 && second.width == 960 && first.rgb != second.rgb;
        }
        push_key(SDL_SCANCODE_ESCAPE, true);
        push_key(SDL_SCANCODE_ESCAPE, false);
    });

    testing::internal::CaptureStdout();
    [[maybe_unused]] DriverAllocations not_leak_checked;
    const int status = run_desktop();
    const std::string out = testing::internal::GetCapturedStdout();
    user.join();

    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");
    ASSERT_TRUE(window) << "no window with the music playing";
    ASSERT_TRUE(played) << "no audio device playing";
    EXPECT_TRUE(other_removals_ignored) << "the music stopped for another device's removal";
    EXPECT_TRUE(went_quiet) << "the music still played after its output went away";
    EXPECT_TRUE(scene_went_on) << "the picture stood still after the sound went away";
}

}  // namespace
}  // namespace kelva
