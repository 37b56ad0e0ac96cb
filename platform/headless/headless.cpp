// Headless device.
#include "platform/headless/headless.h"

#include "scene/keyboard.h"

namespace kelva {

Status HeadlessDevice::set_mode(int mode) {
    if (mode == 0x13 && display_unavailable_) return Status::failure("no display available");
    mode_history_.push_back(mode);
    return MemoryDevice::set_mode(mode);
}

void HeadlessDevice::show() {
    MemoryDevice::show();
    if (frame_callback_) frame_callback_(screen(), colours());
}

void HeadlessDevice::pump_keys() {
    MemoryDevice::pump_keys();
    // One Escape, whether the limit or the request ends the run.
    if (stop_requested_ && !frame_limit_reached()) keyboard_handler(KEY_ESCAPE);
}

}  // namespace kelva
