// Game controllers through SDL's game controller API, plugged in and out
// while the demo runs: the d-pad and the left stick (with a dead zone) as
// the arrow keys, Start pauses, Back ends the demo like Escape, A or B
// switches the sound off and on.
#pragma once
#include <vector>

struct _SDL_GameController;
union SDL_Event;

namespace kelva {

// The four arrow directions a controller holds.
struct PadDirections {
    bool left = false, right = false, up = false, down = false;
    bool operator==(const PadDirections&) const = default;
};

// The left stick beyond this (of 32767) counts as a direction.
constexpr int STICK_DEAD_ZONE = 12000;

// The directions of a stick at x, y (SDL's axis values, y down).
PadDirections stick_directions(int x, int y);

// What a button press asks for.
enum class PadAction { NONE, PAUSE, QUIT, MUTE };

class Gamepads {
public:
    Gamepads() = default;
    ~Gamepads();
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    // Starts SDL's controller subsystem; without it there are no controllers
    // and the demo runs on the keyboard alone.
    void start();
    // Closes every controller and ends the subsystem.
    void stop();
    // A controller event: a controller added is opened, one removed closed;
    // a button press gives its action. Other events give NONE.
    PadAction handle(const SDL_Event& event);
    // The directions held now, on any open controller.
    PadDirections held() const;

private:
    std::vector<_SDL_GameController*> open_;
    bool started_ = false;
};

}  // namespace kelva
