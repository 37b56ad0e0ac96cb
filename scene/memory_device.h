// A device without a screen of its own: display memory and the colour table
// are plain memory, key bytes come from a key script, and a frame limit ends
// the run. The headless and the browser devices build on it, and the bench
// runs on it.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "core/status.h"
#include "scene/device.h"
#include "scene/key_list.h"

namespace kelva {

class MemoryDevice : public Device {
public:
    MemoryDevice();

    // Events are delivered in the given order within a pass; the script is
    // sorted by pass (stably) and replaces any earlier one.
    void set_key_script(std::vector<KeyEvent> events) { script_.set(std::move(events)); }
    // Once `frames` frames have been presented, the next pump_keys hands an
    // Escape make code to the keyboard, which ends the frame loop (0: before
    // the first frame). Negative: no limit, the default.
    void set_frame_limit(int frames) { frame_limit_ = frames; }
    bool frame_limit_reached() const { return frame_limit_ >= 0 && frames_presented_ >= frame_limit_; }

    // Clears display memory; 0x13 also turns the colour table black.
    Status set_mode(int mode) override;
    // Keeps the low 6 bits of each component; entries outside 0..255 are ignored.
    void set_colour(int entry, uint8_t red, uint8_t green, uint8_t blue) override;
    uint8_t* display_memory() override { return screen_.data(); }
    // Counts the frame.
    void show() override;
    // Counts the pass, hands the script's bytes for it to the keyboard, then
    // Escape when the frame limit is reached.
    void pump_keys() override;

    int mode() const { return mode_; }
    int frames_presented() const { return frames_presented_; }
    int passes() const { return passes_; }
    const uint8_t* screen() const { return screen_.data(); }
    const uint8_t* colours() const { return colours_.data(); }

protected:
    // Passes and frames count from 0 again and the script starts over.
    void restart_counts();

private:
    std::vector<uint8_t> screen_;
    std::vector<uint8_t> colours_;
    KeyScript script_;
    int mode_ = 3;
    int frames_presented_ = 0;
    int passes_ = 0;
    int frame_limit_ = -1;
};

}  // namespace kelva
