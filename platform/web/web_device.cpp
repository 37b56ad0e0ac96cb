/*
 * Adds page keys and frame capture to the in-memory device. Page keys wait in queued_ until
 * pump_keys delivers them and then lets the base class pump its own, while start_script and
 * end_script switch capture and the base class's script and frame limit together.
 */
#include "platform/web/web_device.h"

#include <utility>

#include "scene/keyboard.h"

namespace kelva::web {

void WebDevice::queue_key(uint8_t byte) { queued_.push_back(byte); }

void WebDevice::start_script(std::vector<KeyEvent> events, int frame_limit, bool record) {
    set_key_script(std::move(events));
    set_frame_limit(frame_limit);
    record_ = record;
    recorded_.clear();
    queued_.clear();
}

void WebDevice::end_script() {
    set_key_script({});
    set_frame_limit(-1);
    record_ = false;
    recorded_ = {};
}

Status WebDevice::set_mode(int mode) {
    const Status s = MemoryDevice::set_mode(mode);
    // The resets below run whatever status the base class returned.
    if (mode == 0x13) {
        ++colour_version_;
        restart_counts();
        // Keys pressed before the scene was there are not its keys.
        queued_.clear();
    }
    return s;
}

void WebDevice::set_colour(int entry, uint8_t red, uint8_t green, uint8_t blue) {
    MemoryDevice::set_colour(entry, red, green, blue);
    ++colour_version_;
}

void WebDevice::show() {
    MemoryDevice::show();
    // Frames lie back to back, so the third starts at byte 128000.
    if (record_) recorded_.insert(recorded_.end(), screen(), screen() + 64000);
}

void WebDevice::pump_keys() {
    for (uint8_t byte : queued_) keyboard_handler(byte);
    queued_.clear();
    MemoryDevice::pump_keys();
}

}  // namespace kelva::web
