// The small interface the scene needs from a display and a keyboard. The
// memory device (scene/memory_device.h) with the headless and browser devices
// on it, and the SDL2 device (desktop) implement it; the scene, the geometry
// pass and the frame loop are the same for all.
#pragma once
#include <cstdint>

#include "core/status.h"

namespace kelva {

class Device {
public:
    virtual ~Device() = default;
    // 0x13: open the 320 x 200 indexed surface, every pixel index 0 and the
    // colour table black until the first frame. 3: back to text mode (close).
    virtual Status set_mode(int mode) = 0;
    // One colour-table entry, three 6-bit components (0..63).
    virtual void set_colour(int entry, uint8_t red, uint8_t green, uint8_t blue) = 0;
    // 64000 bytes, 320 per row, that present_frame copies the visible window into.
    virtual uint8_t* display_memory() = 0;
    // Puts display memory on the screen (called by present_frame after the copy).
    virtual void show() = 0;
    // Hands pending key bytes (PC scan code set 1) to keyboard_handler. The
    // frame loop calls it once at the start of every pass, before it reads the
    // key tables.
    virtual void pump_keys() = 0;
};

// The device the scene talks to; set by the program before run_scene.
inline Device* device = nullptr;

}  // namespace kelva
