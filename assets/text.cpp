// Caption renderer: Latin 8 x 16 characters and Johab Hangul syllables.
#include "assets/text.h"

#include <cstddef>
#include <cstring>

#include "assets/fonts.h"
#include "core/state.h"
#include "raster/edge.h"

namespace kelva {

// Johab initial code -> initial consonant glyph (0: fill code or unassigned).
const uint8_t initial_index[32] = {
    0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
};

// Johab medial code -> vowel glyph (0: fill code or unassigned).
const uint8_t medial_index[32] = {
    0,  0,  0,  1,  2,  3,  4,  5,  0,  0,  6,  7,  8,  9,  10, 11,
    0,  0,  12, 13, 14, 15, 16, 17, 0,  0,  18, 19, 20, 21, 0,  0,
};

// Johab final code -> final consonant glyph (0: fill code or unassigned).
const uint8_t final_index[32] = {
    0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
    15, 16, 0,  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 0,  0,
};

// Vowel shape set by initial glyph: ㄱ and ㅋ (and no initial) use the
// narrower sets 0 / 2, every other consonant 1 / 3.
const uint8_t medial_set_open[20] = {
    0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1,
};
const uint8_t medial_set_closed[20] = {
    0, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 3, 3, 3,
};

// Final consonant shape set by vowel glyph.
const uint8_t final_set[22] = {
    0, 0, 2, 0, 2, 1, 2, 1, 2, 3, 0, 2, 1, 3, 3, 1, 2, 1, 3, 3, 1, 1,
};

// Initial consonant shape set by vowel glyph, without and with a final.
const uint8_t initial_set_open[22] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 3, 3, 1, 2, 4, 4, 4, 2, 1, 3, 0,
};
const uint8_t initial_set_closed[22] = {
    0, 5, 5, 5, 5, 5, 5, 5, 5, 6, 7, 7, 7, 6, 6, 7, 7, 7, 6, 6, 7, 5,
};

namespace {

constexpr int GLYPH_BYTES = 32;
constexpr int INITIAL_SETS = 8;
constexpr int MEDIAL_SETS = 4;
constexpr int FINAL_SETS = 4;

inline void or_glyph(uint8_t* dst, const uint8_t* src) {
    for (int i = 0; i < GLYPH_BYTES; ++i) dst[i] |= src[i];
}

}  // namespace

void compose_syllable(uint8_t c, uint8_t d, uint8_t* syllable_bitmap) {
    std::memset(syllable_bitmap, 0, GLYPH_BYTES);

    const int initial_code = (c >> 2) & 31;
    const int medial_code = ((c & 3) << 3) | (d >> 5);
    const int final_code = d & 31;

    const int ig = initial_index[initial_code];
    const int mg = medial_index[medial_code];
    const int fg = final_index[final_code];

    const int fs = final_set[mg];
    int ms, is;
    if (fg == 0) {
        ms = medial_set_open[ig];
        is = initial_set_open[mg];
    } else {
        ms = medial_set_closed[ig];
        is = initial_set_closed[mg];
    }

    or_glyph(syllable_bitmap, initial_glyphs + ig * (INITIAL_SETS * GLYPH_BYTES) + is * GLYPH_BYTES);
    or_glyph(syllable_bitmap, medial_glyphs + mg * (MEDIAL_SETS * GLYPH_BYTES) + ms * GLYPH_BYTES);
    if (fg != 0)
        or_glyph(syllable_bitmap, final_glyphs + fg * (FINAL_SETS * GLYPH_BYTES) + fs * GLYPH_BYTES);
}

namespace {

constexpr int GLYPH_ROWS = 16;
constexpr int TARGET_WIDTH = 640;
constexpr int TARGET_HEIGHT = 480;
constexpr int SHADE_ROWS = 32;        // shade_tables: 8192 bytes
constexpr int TRANSLUCENCY_ROWS = 256;  // translucency_table: 65536 bytes

// Glyph row bits as byte masks: entry b holds 0xFF for every column whose bit
// is set (bit 7 is the first column), 0 elsewhere. Eight columns for the full
// form, four (bits 7, 5, 3, 1) for the condensed one.
// `shifted` is the full form one column to the right (bits 7..1 to columns
// 1..7; bit 0's column is the ninth).
struct ColumnMasks {
    uint8_t full[256][8];
    uint8_t shifted[256][8];
    uint8_t condensed[256][4];
};
constexpr ColumnMasks make_column_masks() {
    ColumnMasks m{};
    for (int b = 0; b < 256; ++b) {
        for (int j = 0; j < 8; ++j) m.full[b][j] = (b & (0x80 >> j)) ? 0xFF : 0;
        for (int j = 1; j < 8; ++j) m.shifted[b][j] = m.full[b][j - 1];
        for (int j = 0; j < 4; ++j) m.condensed[b][j] = (b & (0x80 >> (2 * j))) ? 0xFF : 0;
    }
    return m;
}
constexpr ColumnMasks COLUMN_MASKS = make_column_masks();

// The columns of one glyph row byte set to c, the others kept: one load, a
// select through the byte masks and one store instead of a test per bit.
template <typename Word>
inline void plot_masked(uint8_t* p, const uint8_t* mask_bytes, uint8_t c) {
    Word mask, pixels;
    std::memcpy(&mask, mask_bytes, sizeof mask);
    std::memcpy(&pixels, p, sizeof pixels);
    const Word colour = static_cast<Word>(static_cast<Word>(~Word{0}) / 0xFF * c);
    pixels = static_cast<Word>((pixels & ~mask) | (colour & mask));
    std::memcpy(p, &pixels, sizeof pixels);
}

// One byte of glyph row, eight columns.
inline void plot8(uint8_t* p, unsigned b, uint8_t c) {
    if (b != 0) plot_masked<uint64_t>(p, COLUMN_MASKS.full[b], c);
}

// Every other column of one byte: bits 7, 5, 3, 1 to four columns.
inline void plot4(uint8_t* p, unsigned b, uint8_t c) {
    if ((b & 0xAA) != 0) plot_masked<uint32_t>(p, COLUMN_MASKS.condensed[b], c);
}

// Eight columns through a 256-byte table row.
inline void map8(uint8_t* p, unsigned b, const uint8_t* t) {
    if (b & 0x80) p[0] = t[p[0]];
    if (b & 0x40) p[1] = t[p[1]];
    if (b & 0x20) p[2] = t[p[2]];
    if (b & 0x10) p[3] = t[p[3]];
    if (b & 0x08) p[4] = t[p[4]];
    if (b & 0x04) p[5] = t[p[5]];
    if (b & 0x02) p[6] = t[p[6]];
    if (b & 0x01) p[7] = t[p[7]];
}

}  // namespace

void plot_narrow(int offset, const uint8_t* glyph, uint8_t* target, int colour, int step) {
    const int pitch = row_offset[1];
    uint8_t c = static_cast<uint8_t>(colour);
    const uint8_t st = static_cast<uint8_t>(step);
    for (int r = 0; r < GLYPH_ROWS; ++r) {
        plot8(target + offset, glyph[r], c);
        offset += pitch;
        c = static_cast<uint8_t>(c + st);
    }
}

namespace {

// One row of plot_narrow_shadowed: `solid_bits` in ink, `shadow_bits` one
// column to the right in colour 0 below them.
inline void plot_shadowed_row(uint8_t* p, unsigned solid_bits, unsigned shadow_bits, uint64_t ink) {
    uint64_t solid, shadow, pixels;
    std::memcpy(&solid, COLUMN_MASKS.full[solid_bits], sizeof solid);
    std::memcpy(&shadow, COLUMN_MASKS.shifted[shadow_bits], sizeof shadow);
    std::memcpy(&pixels, p, sizeof pixels);
    pixels = (pixels & ~(solid | shadow)) | (ink & solid);
    std::memcpy(p, &pixels, sizeof pixels);
    if (shadow_bits & 1) p[8] = 0;
}

// plot_narrow_shadowed's rows; without Stepped the colour is the same on
// every row, so its eight copies are made once.
template <bool Stepped>
inline void plot_shadowed_rows(uint8_t* p, const uint8_t* glyph, int pitch, uint8_t c,
                               uint8_t st) {
    uint64_t ink = ~uint64_t{0} / 0xFF * c;
    unsigned above = 0;  // the glyph row whose shadow falls on this row
    for (int r = 0; r <= GLYPH_ROWS; ++r) {
        const unsigned b = r < GLYPH_ROWS ? glyph[r] : 0;  // the last row has only the shadow
        if (Stepped) ink = ~uint64_t{0} / 0xFF * c;
        if ((b | above) != 0) plot_shadowed_row(p, b, above, ink);
        above = b;
        p += pitch;
        if (Stepped) c = static_cast<uint8_t>(c + st);
    }
}

}  // namespace

void plot_narrow_shadowed(int offset, const uint8_t* glyph, uint8_t* target, int colour, int step) {
    const uint8_t c = static_cast<uint8_t>(colour);
    const uint8_t st = static_cast<uint8_t>(step);
    if (st == 0)
        plot_shadowed_rows<false>(target + offset, glyph, row_offset[1], c, st);
    else
        plot_shadowed_rows<true>(target + offset, glyph, row_offset[1], c, st);
}

void plot_narrow_condensed(int offset, const uint8_t* glyph, uint8_t* target, int colour, int step) {
    const int pitch = row_offset[1];
    uint8_t c = static_cast<uint8_t>(colour);
    const uint8_t st = static_cast<uint8_t>(step);
    for (int r = 0; r < GLYPH_ROWS; ++r) {
        plot4(target + offset, glyph[r], c);
        offset += pitch;
        c = static_cast<uint8_t>(c + st);
    }
}

void shade_narrow(int offset, const uint8_t* glyph, uint8_t* target, int table_row) {
    const int pitch = row_offset[1];
    const uint8_t* t = shade_tables + table_row;
    for (int r = 0; r < GLYPH_ROWS; ++r) {
        map8(target + offset, glyph[r], t);
        offset += pitch;
    }
}

void blend_narrow(int offset, const uint8_t* glyph, uint8_t* target, int table_row) {
    const int pitch = row_offset[1];
    const uint8_t* t = translucency_table + table_row;
    for (int r = 0; r < GLYPH_ROWS; ++r) {
        map8(target + offset, glyph[r], t);
        offset += pitch;
    }
}

void plot_wide(int offset, const uint8_t* glyph, uint8_t* target, int colour, int step) {
    const int pitch = row_offset[1];
    uint8_t c = static_cast<uint8_t>(colour);
    const uint8_t st = static_cast<uint8_t>(step);
    for (int r = 0; r < GLYPH_ROWS; ++r) {
        uint8_t* p = target + offset;
        plot8(p, glyph[2 * r], c);
        plot8(p + 8, glyph[2 * r + 1], c);
        offset += pitch;
        c = static_cast<uint8_t>(c + st);
    }
}

void plot_wide_condensed(int offset, const uint8_t* glyph, uint8_t* target, int colour, int step) {
    const int pitch = row_offset[1];
    uint8_t c = static_cast<uint8_t>(colour);
    const uint8_t st = static_cast<uint8_t>(step);
    for (int r = 0; r < GLYPH_ROWS; ++r) {
        uint8_t* p = target + offset;
        plot4(p, glyph[2 * r], c);
        plot4(p + 4, glyph[2 * r + 1], c);
        offset += pitch;
        c = static_cast<uint8_t>(c + st);
    }
}

void shade_wide(int offset, const uint8_t* glyph, uint8_t* target, int table_row) {
    const int pitch = row_offset[1];
    const uint8_t* t = shade_tables + table_row;
    for (int r = 0; r < GLYPH_ROWS; ++r) {
        uint8_t* p = target + offset;
        map8(p, glyph[2 * r], t);
        map8(p + 8, glyph[2 * r + 1], t);
        offset += pitch;
    }
}

void blend_wide(int offset, const uint8_t* glyph, uint8_t* target, int table_row) {
    const int pitch = row_offset[1];
    const uint8_t* t = translucency_table + table_row;
    for (int r = 0; r < GLYPH_ROWS; ++r) {
        uint8_t* p = target + offset;
        map8(p, glyph[2 * r], t);
        map8(p + 8, glyph[2 * r + 1], t);
        offset += pitch;
    }
}

namespace {

using PlotDrawer = void (*)(int, const uint8_t*, uint8_t*, int, int);
using MapDrawer = void (*)(int, const uint8_t*, uint8_t*, int);

// The drawer family of one glyph width.
struct Family {
    PlotDrawer plot, plot_condensed;
    MapDrawer shade, blend;
    int width;          // columns of the full form
    int bytes_per_row;  // 1 (8 x 16) or 2 (16 x 16)
};

constexpr Family NARROW{plot_narrow, plot_narrow_condensed, shade_narrow, blend_narrow, 8, 1};
constexpr Family WIDE{plot_wide, plot_wide_condensed, shade_wide, blend_wide, 16, 2};

// The styles of one call, with the table styles already checked against
// their tables.
struct Styles {
    bool shadow, solid, shaded, translucent, condensed;
    int colour, tint;
    int left_edge;   // first column drawn relative to the pen; 1 when only the shadow is drawn
    int right_edge;  // last column drawn relative to the pen, -1 when nothing is
};

Styles styles_for(int colour, int tint, int style, const Family& f) {
    Styles s{};
    s.shadow = (style & TEXT_SHADOW) != 0;
    s.solid = (style & TEXT_SOLID) != 0;
    s.shaded = (style & TEXT_SHADED) != 0 && shade_tables != nullptr && tint >= 0 &&
               tint < SHADE_ROWS;
    s.translucent = (style & TEXT_TRANSLUCENT) != 0 && translucency_table != nullptr &&
                    tint >= 0 && tint < TRANSLUCENCY_ROWS;
    s.condensed = (style & TEXT_CONDENSED) != 0;
    s.colour = colour;
    s.tint = tint;
    const bool full = s.solid || s.shaded || s.translucent;
    s.right_edge = -1;
    if (s.condensed) s.right_edge = f.width / 2 - 1;
    if (full) s.right_edge = f.width - 1;
    if (s.shadow) s.right_edge = f.width;
    s.left_edge = (full || s.condensed) ? 0 : 1;
    return s;
}

// Slow path for a glyph that lies partly outside the target's columns:
// draws one style pixel by pixel, leaving out the columns outside 0..639.
void draw_clipped(const uint8_t* glyph, const Family& f, bool condensed, long long column, int row,
                  uint8_t* target, int colour, int step, const uint8_t* table) {
    const int columns = condensed ? f.width / 2 : f.width;
    const int bit_step = condensed ? 2 : 1;
    int offset = row_offset[row];
    uint8_t c = static_cast<uint8_t>(colour);
    const uint8_t st = static_cast<uint8_t>(step);
    for (int r = 0; r < GLYPH_ROWS; ++r) {
        const uint8_t* bits = glyph + r * f.bytes_per_row;
        for (int j = 0; j < columns; ++j) {
            const long long x = column + j;
            if (x < 0 || x >= TARGET_WIDTH) continue;
            const int bit = j * bit_step;
            if ((bits[bit >> 3] & (0x80 >> (bit & 7))) == 0) continue;
            uint8_t& p = target[offset + static_cast<int>(x)];
            p = table != nullptr ? table[p] : c;
        }
        offset += row_offset[1];
        c = static_cast<uint8_t>(c + st);
    }
}

// All styles of one character, in their fixed order, at pen column `pen`.
void draw_glyph(const uint8_t* glyph, const Family& f, const Styles& s, long long pen, int y,
                uint8_t* target) {
    if (s.right_edge < 0) return;
    const long long first = pen + s.left_edge;
    const long long last = pen + s.right_edge;
    if (last < 0 || first >= TARGET_WIDTH) return;

    if (first >= 0 && last < TARGET_WIDTH) {
        const int base = row_offset[y] + static_cast<int>(pen);
        const int shadow_base = row_offset[y + 1] + static_cast<int>(pen) + 1;
        const bool one_pass = s.shadow && s.solid && f.bytes_per_row == 1 &&
                              shadow_base == base + row_offset[1] + 1;
        if (one_pass) {
            plot_narrow_shadowed(base, glyph, target, s.colour, s.tint);
        } else {
            if (s.shadow) f.plot(shadow_base, glyph, target, 0, 0);
            if (s.solid) f.plot(base, glyph, target, s.colour, s.tint);
        }
        if (s.shaded) f.shade(base, glyph, target, s.tint * 256);
        if (s.translucent) f.blend(base, glyph, target, s.tint * 256);
        if (s.condensed) f.plot_condensed(base, glyph, target, s.colour, s.tint);
        return;
    }

    if (s.shadow) draw_clipped(glyph, f, false, pen + 1, y + 1, target, 0, 0, nullptr);
    if (s.solid) draw_clipped(glyph, f, false, pen, y, target, s.colour, s.tint, nullptr);
    if (s.shaded)
        draw_clipped(glyph, f, false, pen, y, target, 0, 0, shade_tables + s.tint * 256);
    if (s.translucent)
        draw_clipped(glyph, f, false, pen, y, target, 0, 0, translucency_table + s.tint * 256);
    if (s.condensed) draw_clipped(glyph, f, true, pen, y, target, s.colour, s.tint, nullptr);
}

}  // namespace

void draw_text(int x, int y, const char* text, uint8_t* target, int colour, int tint, int style) {
    // All or nothing, from y alone. Rows y .. y + 16 (the shadow's last row)
    // must also lie inside the 480 rows of the target.
    if (y < clip_window.top || static_cast<long long>(y) > static_cast<long long>(clip_window.bottom) - 16)
        return;
    if (y < 0 || y + GLYPH_ROWS >= TARGET_HEIGHT) return;

    const Styles narrow = styles_for(colour, tint, style, NARROW);
    const Styles wide = styles_for(colour, tint, style, WIDE);
    const bool condensed = (style & TEXT_CONDENSED) != 0;
    const int narrow_advance = condensed ? 4 : 8;
    const int wide_advance = condensed ? 8 : 16;

    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    long long pen = x;
    for (size_t i = 0; bytes[i] != 0;) {
        const uint8_t c = bytes[i];
        if (c < 0x80) {
            // Codes 1..31 have no glyph: they only move the pen.
            if (c >= 32) draw_glyph(latin_glyphs + (c - 32) * 16, NARROW, narrow, pen, y, target);
            pen += narrow_advance;
            i += 1;
        } else {
            // A lead byte at the end pairs with the terminating zero and ends the string.
            const uint8_t d = bytes[i + 1];
            if (wide.right_edge >= 0) {
                uint8_t syllable_bitmap[32];
                compose_syllable(c, d, syllable_bitmap);
                draw_glyph(syllable_bitmap, WIDE, wide, pen, y, target);
            }
            pen += wide_advance;
            if (d == 0) break;
            i += 2;
        }
    }
}

}  // namespace kelva
