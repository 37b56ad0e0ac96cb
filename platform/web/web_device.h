// The browser's display and keyboard. The page's script draws display memory
// in the colour table's colours after each pass and hands key bytes in; in
// test mode the keys come from a key list and every frame is kept.
#pragma once
#include <cstdint>
#include <vector>

#include "core/status.h"
#include "scene/key_list.h"
#include "scene/memory_device.h"

namespace kelva::web {

class WebDevice : public MemoryDevice {
public:
    // Key bytes from the page, handed to the keyboard at the next pump_keys,
    // before the script's.
    void queue_key(uint8_t byte);
    // Test mode: the script's bytes at their passes (counted from the next
    // set-up), an Escape make code once `frame_limit` frames were presented
    // (negative: none), and every presented frame kept when `record` is set.
    void start_script(std::vector<KeyEvent> events, int frame_limit, bool record);
    // Back to keys from the page only; kept frames are dropped.
    void end_script();
    const std::vector<uint8_t>& recorded() const { return recorded_; }

    // Bumped on every change of the colour table, so that the page rebuilds
    // its colour look-up only when needed.
    uint32_t colour_version() const { return colour_version_; }

    // Set-up (0x13) also starts passes, frames and the script over, and drops
    // the keys queued before it.
    Status set_mode(int mode) override;
    void set_colour(int entry, uint8_t red, uint8_t green, uint8_t blue) override;
    void show() override;
    void pump_keys() override;

private:
    std::vector<uint8_t> queued_;
    std::vector<uint8_t> recorded_;
    bool record_ = false;
    uint32_t colour_version_ = 0;
};

}  // namespace kelva::web
