// The two font files, made from GNU Unifont's hex file as installed by
// Debian's unifont package (read at run time; its glyphs are GPL-2+, so the
// made fonts stay out of the repository).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"

namespace kelva::forge {

// How closely the component font reproduces Unifont's precomposed syllables
// when they are composed with the caption renderer's selection rules.
struct FontFigures {
    int syllables = 0;           // 11172
    int exact = 0;               // composed bitmap equals Unifont's
    int open_total = 0;          // syllables without a final consonant (399)
    int open_exact = 0;
    double mean_difference = 0;  // differing pixels per syllable
};

// Builds "han.fnt" (11520 bytes, set-major file order: initial sets 0..7 of
// glyphs 0..19, medial sets 0..3 of glyphs 0..21, final sets 0..3 of glyphs
// 0..27, 32 bytes each, glyph 0 of every group blank) and "kelvaf.kv3"
// (1536 bytes: codes 32..127 from Unifont's 8 x 16 glyphs; 127, which Unifont
// draws as a 16 x 16 control picture, is left blank).
// figures may be null. The output depends on nothing but the hex file.
kelva::Status make_fonts(const std::string& unifont_hex, std::vector<uint8_t>& hangul,
                         std::vector<uint8_t>& latin, FontFigures* figures);

// A sheet to look at: Latin codes 32..127, the lone components and a spread of
// Hangul syllables, all drawn by the caption renderer from the given font
// bytes; black ink on white, RGB8 pixels, width x height. The glyph stores are
// put back as they were afterwards.
void font_sheet(const std::vector<uint8_t>& hangul, const std::vector<uint8_t>& latin,
                std::vector<uint8_t>& rgb, int& width, int& height);

}  // namespace kelva::forge
