// The demo's 256 colours: eight hue ramps of 32 entries, each from near black
// to bright, so every shade row darkens a colour along its own ramp.
#pragma once
#include <array>
#include <cstdint>

namespace kelva::forge {

// 256 x (r, g, b), 6-bit components (0..63), as the demo holds them.
using Palette = std::array<uint8_t, 768>;

// Entry 0 black, 16 a dark night blue (the flat background of level 0), 112 a
// warm gold (the credit line), 255 white. No two entries are the same colour.
Palette make_palette();

// The 8-bit components the picture file carries: each 6-bit value v as
// v * 4 + v / 16, which the loader's shift by 2 turns back into v.
std::array<uint8_t, 768> palette_bytes(const Palette& palette);

// Brightness used by the tables: 19 r + 38 g + 7 b (the grey weights).
inline int brightness(const uint8_t* rgb) { return 19 * rgb[0] + 38 * rgb[1] + 7 * rgb[2]; }

}  // namespace kelva::forge
