#include "platform/web/web_device.h"

#include <algorithm>

#include "scene/keyboard.h"

namespace kelva::web {

WebDevice::WebDevice() : screen_(64000, 0), colours_(768, 0) {}

void WebDevice::queue_key(uint8_t byte) { queued_.push_back(byte); }

void WebDevice::start_script(std::vector<KeyEvent> events, int frame_limit, bool record) {
    script_.set(std::move(events));
    frame_limit_ = frame_limit;
    record_ = record;
    recorded_.clear();
    queued_.clear();
}

void WebDevice::end_script() {
    script_.clear();
    frame_limit_ = -1;
    record_ = false;
    recorded_ = {};
}

Status WebDevice::set_mode(int mode) {
    mode_ = mode;
    // A mode switch clears display memory; the colour table starts black.
    std::fill(screen_.begin(), screen_.end(), 0);
    if (mode == 0x13) {
        std::fill(colours_.begin(), colours_.end(), 0);
        ++colour_version_;
        passes_ = 0;
        frames_presented_ = 0;
        script_.restart();
        // Keys pressed before the scene was there are not its keys.
        queued_.clear();
    }
    return Status::success();
}

void WebDevice::set_colour(int entry, uint8_t red, uint8_t green, uint8_t blue) {
    if (entry < 0 || entry > 255) return;
    colours_[3 * entry] = red & 63;
    colours_[3 * entry + 1] = green & 63;
    colours_[3 * entry + 2] = blue & 63;
    ++colour_version_;
}

void WebDevice::show() {
    ++frames_presented_;
    if (record_) recorded_.insert(recorded_.end(), screen_.begin(), screen_.end());
}

void WebDevice::pump_keys() {
    ++passes_;
    for (uint8_t byte : queued_) keyboard_handler(byte);
    queued_.clear();
    script_.deliver(passes_);
    if (frame_limit_ >= 0 && frames_presented_ >= frame_limit_) keyboard_handler(KEY_ESCAPE);
}

}  // namespace kelva::web
