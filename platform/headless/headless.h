// A display and keyboard without a screen: frames go to a callback, key bytes
// come from a script (scene/memory_device.h). Used by kelva-render, the forge,
// the tests and the benchmarks.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/status.h"
#include "scene/memory_device.h"

namespace kelva {

class HeadlessDevice : public MemoryDevice {
public:
    // Called from show() with the 64000 bytes of display memory and the
    // 768-byte colour table (6-bit components).
    using FrameCallback = std::function<void(const uint8_t* pixels, const uint8_t* colours)>;

    void set_frame_callback(FrameCallback callback) { frame_callback_ = std::move(callback); }
    // Ends the run at the next pump_keys the way the frame limit does (e.g.
    // after an output error inside the frame callback).
    void request_stop() { stop_requested_ = true; }
    // Makes set_mode(0x13) fail, as a machine without a display would.
    void set_display_unavailable(bool unavailable) { display_unavailable_ = unavailable; }

    Status set_mode(int mode) override;
    void show() override;
    void pump_keys() override;

    // Every mode set, in order.
    const std::vector<int>& mode_history() const { return mode_history_; }

private:
    FrameCallback frame_callback_;
    std::vector<int> mode_history_;
    bool stop_requested_ = false;
    bool display_unavailable_ = false;
};

}  // namespace kelva
