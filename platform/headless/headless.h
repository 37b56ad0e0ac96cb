// A display and keyboard without a screen: frames go to a callback, key bytes
// come from a script. Used by kelva-render, the tests and the benchmarks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/status.h"
#include "scene/device.h"

namespace kelva {

// One key byte handed to keyboard_handler at the start of pass `pass`
// (passes count from 1: the n-th call of pump_keys).
struct KeyEvent {
    int pass = 1;
    uint8_t byte = 0;
    bool operator==(const KeyEvent&) const = default;
};

// Parses a key list: comma-separated items NAME@A-B (held from pass A through
// pass B) or NAME@A (pass A only), NAME one of esc, left, right, up, down.
// The make code comes just before pass A reads the keys, the break code
// (make + 0x80) just before pass B + 1. A >= 1, B >= A. An empty list holds
// no events. Appends the events sorted by pass, break codes before make codes
// within a pass; on a malformed item returns a failure saying what is wrong
// and leaves `events` as it was.
Status parse_key_list(const std::string& list, std::vector<KeyEvent>& events);

// Highest pass number that a parsed list refers to (0 when empty).
int last_key_pass(const std::vector<KeyEvent>& events);

class HeadlessDevice : public Device {
public:
    // Called from show() with the 64000 bytes of display memory and the
    // 768-byte colour table (6-bit components).
    using FrameCallback = std::function<void(const uint8_t* pixels, const uint8_t* colours)>;

    HeadlessDevice();

    void set_frame_callback(FrameCallback callback) { frame_callback_ = std::move(callback); }
    // Events are delivered in the given order within a pass; the script is
    // sorted by pass (stably) and replaces any earlier one.
    void set_key_script(std::vector<KeyEvent> events);
    // Once `frames` frames have been presented, the next pump_keys hands an
    // Escape make code to the keyboard, which ends the frame loop (0: before
    // the first frame). Negative: no limit, the default.
    void set_frame_limit(int frames) { frame_limit_ = frames; }
    // Ends the run at the next pump_keys the same way (e.g. after an output
    // error inside the frame callback).
    void request_stop() { stop_requested_ = true; }
    // Makes set_mode(0x13) fail, as a machine without a display would.
    void set_display_unavailable(bool unavailable) { display_unavailable_ = unavailable; }

    Status set_mode(int mode) override;
    void set_colour(int entry, uint8_t red, uint8_t green, uint8_t blue) override;
    uint8_t* display_memory() override { return screen_.data(); }
    void show() override;
    void pump_keys() override;

    int mode() const { return mode_; }
    const std::vector<int>& mode_history() const { return mode_history_; }
    int frames_presented() const { return frames_presented_; }
    int passes() const { return passes_; }
    const uint8_t* screen() const { return screen_.data(); }
    const uint8_t* colours() const { return colours_.data(); }

private:
    std::vector<uint8_t> screen_;
    std::vector<uint8_t> colours_;
    std::vector<KeyEvent> script_;
    size_t next_event_ = 0;
    FrameCallback frame_callback_;
    std::vector<int> mode_history_;
    int mode_ = 3;
    int frames_presented_ = 0;
    int passes_ = 0;
    int frame_limit_ = -1;
    bool stop_requested_ = false;
    bool display_unavailable_ = false;
};

}  // namespace kelva
