// The memory device.
#include "scene/memory_device.h"

#include <algorithm>

#include "scene/keyboard.h"

namespace kelva {

// Keeps the picture and colour table in plain memory and numbers each pump_keys call as a pass for
// the key script, while show counts the frames that the limit is checked against.
MemoryDevice::MemoryDevice() : screen_(64000, 0), colours_(768, 0) {}

Status MemoryDevice::set_mode(int mode) {
    mode_ = mode;
    // A mode switch clears display memory; the colour table starts black.
    std::fill(screen_.begin(), screen_.end(), 0);
    if (mode == 0x13) std::fill(colours_.begin(), colours_.end(), 0);
    return Status::success();
}

void MemoryDevice::set_colour(int entry, uint8_t red, uint8_t green, uint8_t blue) {
    if (entry < 0 || entry > 255) return;
    colours_[3 * entry] = red & 63;
    colours_[3 * entry + 1] = green & 63;
    colours_[3 * entry + 2] = blue & 63;
}

void MemoryDevice::show() { ++frames_presented_; }

void MemoryDevice::pump_keys() {
    // Counted first, because script passes start at 1.
    ++passes_;
    script_.deliver(passes_);
    if (frame_limit_reached()) keyboard_handler(KEY_ESCAPE);
}

// The frame limit, mode, screen and colours stay as they are.
void MemoryDevice::restart_counts() {
    passes_ = 0;
    frames_presented_ = 0;
    script_.restart();
}

}  // namespace kelva
