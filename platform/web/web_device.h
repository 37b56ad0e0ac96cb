// The browser's display and keyboard. The page's script draws display memory
// in the colour table's colours after each pass and hands key bytes in; in
// test mode the keys come from a key list and every frame is kept.
#pragma once
#include <cstdint>
#include <vector>

#include "core/status.h"
#include "scene/device.h"
#include "scene/key_list.h"

namespace kelva::web {

class WebDevice : public Device {
public:
    WebDevice();

    // Key bytes from the page, handed to the keyboard at the next pump_keys.
    void queue_key(uint8_t byte);
    // Test mode: the script's bytes at their passes (counted from the next
    // set-up), an Escape make code once `frame_limit` frames were presented
    // (negative: none), and every presented frame kept when `record` is set.
    void start_script(std::vector<KeyEvent> events, int frame_limit, bool record);
    // Back to keys from the page only; kept frames are dropped.
    void end_script();
    // Passes and frames counted from the next set-up (set_mode(0x13)).
    int passes() const { return passes_; }
    int frames_presented() const { return frames_presented_; }
    const std::vector<uint8_t>& recorded() const { return recorded_; }

    int mode() const { return mode_; }
    const uint8_t* colours() const { return colours_.data(); }
    // Bumped on every change of the colour table, so that the page rebuilds
    // its colour look-up only when needed.
    uint32_t colour_version() const { return colour_version_; }

    Status set_mode(int mode) override;
    void set_colour(int entry, uint8_t red, uint8_t green, uint8_t blue) override;
    uint8_t* display_memory() override { return screen_.data(); }
    void show() override;
    void pump_keys() override;

private:
    std::vector<uint8_t> screen_;
    std::vector<uint8_t> colours_;
    std::vector<uint8_t> queued_;
    KeyScript script_;
    std::vector<uint8_t> recorded_;
    int frame_limit_ = -1;
    bool record_ = false;
    int passes_ = 0;
    int frames_presented_ = 0;
    int mode_ = 3;
    uint32_t colour_version_ = 0;
};

}  // namespace kelva::web
