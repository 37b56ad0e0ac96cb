// A display and keyboard without a screen: frames go to a callback, key bytes
// come from a script (scene/key_list.h). Used by kelva-render, the tests and
// the benchmarks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/status.h"
#include "scene/device.h"
#include "scene/key_list.h"

namespace kelva {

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
    KeyScript script_;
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
