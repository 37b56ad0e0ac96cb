// Game controllers end to end: the desktop program runs in a child process
// of this test on a private X server, and a virtual controller (SDL's
// virtual joystick, attached inside that process once the window is up, as
// a controller plugged in) holds right on the d-pad and presses Back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/state.h"
#include "platform/sdl/program.h"
#include "tests/desktop_helpers.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

using namespace std::chrono_literals;
using test::desktop::data_dir;
using test::desktop::sdl_env;
using test::desktop::VirtualDisplay;

// A virtual game controller with every standard button and axis, button i
// being SDL_GameControllerButton i. Its device index, or -1.
int attach_controller() {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = "kelva test pad";
    return SDL_JoystickAttachVirtualEx(&desc);
}

struct Case {
    const char* name;
    bool hold_right;  // d-pad right held from plugging in until Back
    bool stick_right; // the left stick pushed right instead
    bool replug;      // plugged in, out and in again first
};

// In the child: the program with a controller driver thread beside it. The
// exit status is the program's; morph_level at the end goes to `level_file`.
[[noreturn]] void run_child(const VirtualDisplay& x, const std::string& dir, const Case& c) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : sdl_env(x.name(), "dummy", "")) {
        if (v.empty())
            unsetenv(k.c_str());
        else
            setenv(k.c_str(), v.c_str(), 1);
    }
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) _exit(125);
    std::thread driver([&x, c] {
        // Until the window is up: the controller arrives while the demo runs.
        for (int i = 0; i < 200; ++i) {
            if (x.run("xdotool search --onlyvisible --name '^kelva$' >/dev/null") == 0) break;
            std::this_thread::sleep_for(100ms);
        }
        std::this_thread::sleep_for(300ms);
        int index = attach_controller();
        if (c.replug) {
            std::this_thread::sleep_for(300ms);
            SDL_JoystickDetachVirtual(index);
            std::this_thread::sleep_for(300ms);
            index = attach_controller();
        }
        SDL_Joystick* pad = SDL_JoystickOpen(index);
        if (pad == nullptr) return;
        std::this_thread::sleep_for(300ms);
        if (c.hold_right) SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
        if (c.stick_right) SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 30000);
        std::this_thread::sleep_for(1s);
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_BACK, 1);
    });
    const int status = run_desktop();
    driver.join();
    std::ofstream(dir + "/level.txt") << morph_level;
    std::fflush(nullptr);
    _exit(status);
}

TEST(DesktopGamepad, DpadAndStickMorphAndBackEndsTheDemoWithControllersPluggedInWhileItRuns) {
    VirtualDisplay x(1280, 1024);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const Case cases[] = {
        {"dpad_right", true, false, false},
        {"stick_right", false, true, false},
        {"nothing_held", false, false, false},
        {"plugged_again", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = data_dir(std::string("desktop_pad_") + c.name);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) run_child(x, dir, c);
        int st = 0;
        // Bounded: a child still running after a minute is killed.
        bool ended = false;
        for (int i = 0; i < 600 && !ended; ++i) {
            ended = waitpid(pid, &st, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(100ms);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
        }
        ASSERT_TRUE(ended) << "Back did not end the demo";
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 0);
        const int level = std::atoi(test::read_file(dir + "/level.txt").c_str());
        if (c.hold_right || c.stick_right)
            EXPECT_GT(level, 0) << "right on the controller did not raise the level";
        else
            EXPECT_EQ(level, 0);
    }
}

}  // namespace
}  // namespace kelva
