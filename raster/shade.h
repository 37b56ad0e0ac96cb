// Shade tables and palette fade. shade_tables, translucency_table and
// blur_table themselves are buffers of the scene (shell/scene.h).
#pragma once
#include <cstdint>

namespace kelva {

// Entries first..last of source, grey-weighted if asked, plus colour_offset,
// negative to 0, times scale >> 6, capped at 63, into destination.
void fade_palette(int first, int last, int scale, int grey, const uint8_t* source,
                  uint8_t* destination);
// Row `row` of shade_tables: each faded colour's nearest palette entry
// (sum of absolute differences, lowest index on ties).
void build_shade_table(const uint8_t* palette, const uint8_t* faded, int row);
// Rows 0..15 of shade_tables from `palette`, darkened by 4 k per row, using
// faded_palette as scratch; leaves colour_offset at -60, -60, -60.
void build_shade_tables();

}  // namespace kelva
