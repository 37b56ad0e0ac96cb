// SDL events through the desktop device into the key tables: set-1 bytes
// with their prefixes, auto-repeat as make codes, window close as Escape,
// and Alt+Return kept for the fullscreen toggle.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "platform/sdl/sdl_device.h"
#include "scene/keyboard.h"

namespace kelva {
namespace {

class DeviceEvents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        install_keyboard();
    }
    void TearDown() override {
        restore_keyboard();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    static void key(SDL_Scancode sc, bool down, int repeat = 0, Uint16 mod = KMOD_NONE) {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = static_cast<Uint8>(repeat);
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    SdlDevice device_;  // no window: only its keyboard side is used
};

TEST_F(DeviceEvents, CursorAndKeypadArrowsReachTheSameEntries) {
    key(SDL_SCANCODE_RIGHT, true);
    key(SDL_SCANCODE_KP_4, true);
    device_.pump_keys();
    EXPECT_EQ(key_down[KEY_RIGHT], 1);
    EXPECT_EQ(key_hit[KEY_RIGHT], 1);
    EXPECT_EQ(key_down[KEY_LEFT], 1);
    key(SDL_SCANCODE_RIGHT, false);
    key(SDL_SCANCODE_KP_4, false);
    device_.pump_keys();
    EXPECT_EQ(key_down[KEY_RIGHT], 0);
    EXPECT_EQ(key_down[KEY_LEFT], 0);
    EXPECT_EQ(key_hit[KEY_RIGHT], 1);  // stays until the next install
    EXPECT_EQ(key_hit[KEY_ESCAPE], 0);
}

TEST_F(DeviceEvents, AutoRepeatArrivesAsTheMakeCodeAgain) {
    key(SDL_SCANCODE_UP, true);
    device_.pump_keys();
    install_keyboard();  // held from before: not held until its next make code
    EXPECT_EQ(key_down[KEY_UP], 0);
    key(SDL_SCANCODE_UP, true, 1);
    device_.pump_keys();
    EXPECT_EQ(key_down[KEY_UP], 1);
    EXPECT_EQ(key_hit[KEY_UP], 1);
}

TEST_F(DeviceEvents, ClosingTheWindowCountsAsEscape) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    device_.pump_keys();
    EXPECT_EQ(key_hit[KEY_ESCAPE], 1);

    install_keyboard();
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    device_.pump_keys();
    EXPECT_EQ(key_hit[KEY_ESCAPE], 1);
}

TEST_F(DeviceEvents, AltReturnIsKeptFromTheKeyboardHandlerWithItsRepeats) {
    constexpr int RETURN = 0x1C, ALT = 0x38;
    key(SDL_SCANCODE_LALT, true);
    key(SDL_SCANCODE_RETURN, true, 0, KMOD_LALT);
    key(SDL_SCANCODE_RETURN, true, 1, KMOD_LALT);
    key(SDL_SCANCODE_RETURN, true, 1, KMOD_NONE);  // Alt let go first, Return still repeating
    device_.pump_keys();
    EXPECT_EQ(key_hit[ALT], 1);
    EXPECT_EQ(key_hit[RETURN], 0);
    key(SDL_SCANCODE_RETURN, false, 0, KMOD_LALT);
    key(SDL_SCANCODE_LALT, false);
    device_.pump_keys();
    EXPECT_EQ(key_hit[RETURN], 0);
    // A plain Return afterwards is a key like any other.
    key(SDL_SCANCODE_RETURN, true);
    device_.pump_keys();
    EXPECT_EQ(key_hit[RETURN], 1);
    EXPECT_EQ(key_down[RETURN], 1);
}

}  // namespace
}  // namespace kelva
