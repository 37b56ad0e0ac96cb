// Caption renderer: Latin 8 x 16 characters and Johab Hangul syllables
// composed from component glyphs.
#pragma once
#include <cstdint>

namespace kelva {

constexpr int TEXT_SHADOW = 1;
constexpr int TEXT_SOLID = 2;
constexpr int TEXT_SHADED = 4;
constexpr int TEXT_TRANSLUCENT = 8;
constexpr int TEXT_CONDENSED = 16;

// Selection tables (Johab codes to glyph numbers and shape sets).
extern const uint8_t initial_index[32];
extern const uint8_t medial_index[32];
extern const uint8_t final_index[32];
extern const uint8_t medial_set_open[20];
extern const uint8_t medial_set_closed[20];
extern const uint8_t final_set[22];
extern const uint8_t initial_set_open[22];
extern const uint8_t initial_set_closed[22];

// Composes the syllable of first byte c and second byte d into 32 bytes of
// 16 x 16 glyph layout (cleared first).
void compose_syllable(uint8_t c, uint8_t d, uint8_t* syllable_bitmap);

void draw_text(int x, int y, const char* text, uint8_t* target, int colour, int tint, int style);

// The glyph drawers. offset: byte offset in target of the glyph's top-left
// pixel; each draws 16 rows, stepping by row_offset[1].
void plot_narrow(int offset, const uint8_t* glyph, uint8_t* target, int colour, int step);
// plot_narrow of the shadow (colour 0, one row down and one column right),
// then of the glyph itself, in one pass over the 17 rows the two cover:
// each row takes the shadow of the glyph row above it, then its own glyph
// row, as the two passes would give it.
void plot_narrow_shadowed(int offset, const uint8_t* glyph, uint8_t* target, int colour, int step);
void plot_narrow_condensed(int offset, const uint8_t* glyph, uint8_t* target, int colour, int step);
void shade_narrow(int offset, const uint8_t* glyph, uint8_t* target, int table_row);
void blend_narrow(int offset, const uint8_t* glyph, uint8_t* target, int table_row);
void plot_wide(int offset, const uint8_t* glyph, uint8_t* target, int colour, int step);
void plot_wide_condensed(int offset, const uint8_t* glyph, uint8_t* target, int colour, int step);
void shade_wide(int offset, const uint8_t* glyph, uint8_t* target, int table_row);
void blend_wide(int offset, const uint8_t* glyph, uint8_t* target, int table_row);

}  // namespace kelva
