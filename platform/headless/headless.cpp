// Headless device.
#include "platform/headless/headless.h"

#include <algorithm>

#include "scene/keyboard.h"

namespace kelva {

HeadlessDevice::HeadlessDevice() : screen_(64000, 0), colours_(768, 0) {}

void HeadlessDevice::set_key_script(std::vector<KeyEvent> events) { script_.set(std::move(events)); }

Status HeadlessDevice::set_mode(int mode) {
    if (mode == 0x13 && display_unavailable_) return Status::failure("no display available");
    mode_ = mode;
    mode_history_.push_back(mode);
    // A mode switch clears display memory; the colour table starts black.
    std::fill(screen_.begin(), screen_.end(), 0);
    if (mode == 0x13) std::fill(colours_.begin(), colours_.end(), 0);
    return Status::success();
}

void HeadlessDevice::set_colour(int entry, uint8_t red, uint8_t green, uint8_t blue) {
    if (entry < 0 || entry > 255) return;
    colours_[3 * entry] = red & 63;
    colours_[3 * entry + 1] = green & 63;
    colours_[3 * entry + 2] = blue & 63;
}

void HeadlessDevice::show() {
    ++frames_presented_;
    if (frame_callback_) frame_callback_(screen_.data(), colours_.data());
}

void HeadlessDevice::pump_keys() {
    ++passes_;
    script_.deliver(passes_);
    if (stop_requested_ || (frame_limit_ >= 0 && frames_presented_ >= frame_limit_))
        keyboard_handler(KEY_ESCAPE);
}

}  // namespace kelva
