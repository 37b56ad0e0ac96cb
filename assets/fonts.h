// Font files: Hangul component glyphs (16 x 16) and the Latin 8 x 16 font.
#pragma once
#include <cstdint>

#include "core/status.h"

namespace kelva {

// Glyph-major stores: glyph g, set s starts at g * (sets * 32) + s * 32.
inline uint8_t initial_glyphs[20 * 8 * 32];  // 5120
inline uint8_t medial_glyphs[22 * 4 * 32];   // 2816
inline uint8_t final_glyphs[28 * 4 * 32];    // 3584
inline uint8_t latin_glyphs[96 * 16];        // 1536, glyph g = code g + 32

constexpr int HANGUL_FONT_BYTES = 11520;
constexpr int LATIN_FONT_BYTES = 1536;

// The Hangul file is set-major and read one 32-byte glyph at a time; the Latin
// file in one read. A file that cannot be opened is a failure naming it; a
// short file leaves the glyphs wholly past its end as they were.
Status load_fonts(const char* hangul_file, const char* latin_file);

}  // namespace kelva
