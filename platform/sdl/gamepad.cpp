/*
 * Turns SDL controller input into two things: one-off actions from button events, and directions
 * polled from the current state. Device events keep the list of open controllers up to date, and
 * held() merges the state of those still attached. Events count only between a successful start()
 * and stop(), so the list is empty outside that span.
 */
#include "platform/sdl/gamepad.h"

#include <SDL2/SDL.h>

#include <algorithm>

namespace kelva {

PadDirections stick_directions(int x, int y) {
    PadDirections d;
    // The comparisons are strict: 12000 is still at rest, 12001 is right. The axes are tested
    // separately, so a diagonal sets two directions.
    d.left = x < -STICK_DEAD_ZONE;
    d.right = x > STICK_DEAD_ZONE;
    d.up = y < -STICK_DEAD_ZONE;
    d.down = y > STICK_DEAD_ZONE;
    return d;
}

Gamepads::~Gamepads() { stop(); }

void Gamepads::start() {
    if (started_) return;
    // Present controllers arrive as SDL_CONTROLLERDEVICEADDED events.
    started_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

void Gamepads::stop() {
    // Controllers are closed while their subsystem is still up. The emptied list and cleared flag
    // make a second call harmless, as when the destructor follows an explicit stop().
    for (SDL_GameController* c : open_) SDL_GameControllerClose(c);
    open_.clear();
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    started_ = false;
}

PadAction Gamepads::handle(const SDL_Event& event) {
    if (!started_) return PadAction::NONE;
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // `which` is a device index here; the same controller may be
            // announced twice (at start and by the hot-plug scan).
            SDL_GameController* c = SDL_GameControllerOpen(event.cdevice.which);
            if (c == nullptr) break;
            // SDL returns the same pointer for a controller already open and counts the extra
            // reference, so the list holds each controller once, with one reference.
            if (std::find(open_.begin(), open_.end(), c) != open_.end())
                SDL_GameControllerClose(c);  // the reference just taken
            else
                open_.push_back(c);
            break;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            // `which` is the instance id here.
            SDL_GameController* c = SDL_GameControllerFromInstanceID(event.cdevice.which);
            auto it = std::find(open_.begin(), open_.end(), c);
            // The lookup gives null for an id that is not open; only a listed controller is
            // closed, matching the one reference kept.
            if (c != nullptr && it != open_.end()) {
                open_.erase(it);
                SDL_GameControllerClose(c);
            }
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN:
            switch (event.cbutton.button) {
                case SDL_CONTROLLER_BUTTON_START: return PadAction::PAUSE;
                case SDL_CONTROLLER_BUTTON_BACK: return PadAction::QUIT;
                case SDL_CONTROLLER_BUTTON_A:
                case SDL_CONTROLLER_BUTTON_B: return PadAction::MUTE;
                default: break;
            }
            break;
        default:
            break;
    }
    return PadAction::NONE;
}

PadDirections Gamepads::held() const {
    PadDirections all;
    for (SDL_GameController* c : open_) {
        if (SDL_GameControllerGetAttached(c) != SDL_TRUE) continue;
        auto button = [c](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };
        PadDirections d = stick_directions(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX),
                                           SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        // Stick and d-pad add up across controllers, so opposite directions can both be true.
        all.left = all.left || d.left || button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        all.right = all.right || d.right || button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        all.up = all.up || d.up || button(SDL_CONTROLLER_BUTTON_DPAD_UP);
        all.down = all.down || d.down || button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    }
    return all;
}

}  // namespace kelva
