// The player's own keys through the desktop device: P or Pause, M, - and +
// (by what they mean in the keyboard's layout) never reach the key tables,
// and a pause ends with Escape, the window's close or a second P.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "platform/sdl/sdl_device.h"
#include "scene/keyboard.h"
#include "scene/scancodes.h"

namespace kelva {
namespace {

class PlayerKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        install_keyboard();
    }
    void TearDown() override {
        restore_keyboard();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    static void key(SDL_Scancode sc, SDL_Keycode sym, bool down, int repeat = 0) {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = static_cast<Uint8>(repeat);
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
    }
    static int tables_set() {
        int set = 0;
        for (int i = 0; i < 128; ++i) set += key_down[i] + key_hit[i];
        return set;
    }
    SdlDevice device_;  // no window: only its keyboard side is used
};

TEST_F(PlayerKeys, NoneReachesTheKeyTables) {
    struct Case {
        const char* name;
        SDL_Scancode scancode;
        SDL_Keycode sym;
        int presses;  // pause keys twice: paused and resumed within one pump
    } cases[] = {
        {"P", SDL_SCANCODE_P, SDLK_p, 2},
        {"Pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, 2},
        {"P where another layout puts it", SDL_SCANCODE_R, SDLK_p, 2},
        {"M", SDL_SCANCODE_M, SDLK_m, 1},
        {"M on an AZERTY keyboard", SDL_SCANCODE_SEMICOLON, SDLK_m, 1},
        {"minus", SDL_SCANCODE_MINUS, SDLK_MINUS, 3},
        {"keypad minus", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, 1},
        {"equals (unshifted +)", SDL_SCANCODE_EQUALS, SDLK_EQUALS, 1},
        {"plus of its own", SDL_SCANCODE_RIGHTBRACKET, SDLK_PLUS, 1},
        {"keypad plus", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install_keyboard();
        for (int i = 0; i < c.presses; ++i) {
            key(c.scancode, c.sym, true);
            key(c.scancode, c.sym, true, 1);  // its auto-repeat
            key(c.scancode, c.sym, false);
        }
        device_.pump_keys();
        EXPECT_FALSE(device_.paused());
        EXPECT_EQ(tables_set(), 0);
    }
    // The arrows still do, and a key that only shares a position with P.
    install_keyboard();
    key(SDL_SCANCODE_P, SDLK_r, true);
    key(SDL_SCANCODE_RIGHT, SDLK_RIGHT, true);
    device_.pump_keys();
    EXPECT_EQ(key_down[KEY_RIGHT], 1);
    EXPECT_EQ(key_down[set1_make(SDL_SCANCODE_P).bytes[0]], 1);
}

// A pause returns from pump_keys only once it is over: these events all
// arrive before the pump, so each case must end without waiting for more.
TEST_F(PlayerKeys, PauseEndsWithEscapeCloseOrASecondPress) {
    struct Case {
        const char* name;
        int ender;  // 0: P again, 1: Escape, 2: the window's close
        bool escape_hit;
    } cases[] = {{"second P", 0, false}, {"Escape", 1, true}, {"window closed", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install_keyboard();
        SdlDevice device;
        key(SDL_SCANCODE_P, SDLK_p, true);
        key(SDL_SCANCODE_P, SDLK_p, false);
        if (c.ender == 0) {
            key(SDL_SCANCODE_P, SDLK_p, true);
        } else if (c.ender == 1) {
            key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
        } else {
            SDL_Event e;
            SDL_zero(e);
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
        }
        device.pump_keys();
        EXPECT_FALSE(device.paused());
        EXPECT_EQ(key_hit[KEY_ESCAPE], c.escape_hit ? 1 : 0);
    }
}

}  // namespace
}  // namespace kelva
