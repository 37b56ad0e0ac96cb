// Display operations of the scene, on top of the current Device.
#pragma once
#include <cstdint>

#include "core/status.h"

namespace kelva {

// A 6-bit colour-table component widened to 8 bits for today's displays and
// image files: 0 stays 0, 63 becomes 255 (only the low six bits of v count).
constexpr uint8_t widen_component(uint8_t v) {
    v &= 63;
    return static_cast<uint8_t>(v << 2 | v >> 4);
}

// Opaque 0xAARRGGBB of one colour-table entry, its 6-bit components widened.
constexpr uint32_t pack_argb(uint8_t red, uint8_t green, uint8_t blue) {
    return 0xFF000000u | uint32_t{widen_component(red)} << 16 |
           uint32_t{widen_component(green)} << 8 | uint32_t{widen_component(blue)};
}

// 0x13 or 3. Fails only when the device cannot open a display.
Status set_video_mode(int mode);
// Entries first..last (low 8 bits each) to the colour table, colour_offset
// added, each sum capped to 0..63.
void upload_palette(int first, int last, const uint8_t* palette);
// Rows 0..199, columns 0..319 of back_buffer to display memory, then shown.
void present_frame();

}  // namespace kelva
