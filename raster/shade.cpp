// Palette fade and the darkening rows of shade_tables.
#include "raster/shade.h"

#include <cstdlib>

#include "core/arith.h"
#include "core/state.h"

namespace kelva {

namespace {

constexpr int SHADE_ROWS = 32;
constexpr int SHADE_BUILT_ROWS = 16;

// One faded component: offset added, negatives to 0, scaled in sixty-fourths,
// kept within 0..63. The product wraps as 32-bit; the lower bound only matters
// when a huge offset makes it wrap negative.
uint8_t fade_component(int32_t value, int32_t offset, int32_t scale) {
    int32_t c = wrap_add(value, offset);
    if (c < 0) c = 0;
    c = wrap_mul(c, scale) >> 6;
    if (c > 63) c = 63;
    if (c < 0) c = 0;
    return static_cast<uint8_t>(c);
}

}  // namespace

void fade_palette(int first, int last, int scale, int grey, const uint8_t* source,
                  uint8_t* destination) {
    first &= 0xFF;
    last &= 0xFF;
    scale &= 0xFF;
    grey &= 0xFF;
    for (int n = first; n <= last; ++n) {
        int32_t r = source[n * 3];
        int32_t g = source[n * 3 + 1];
        int32_t b = source[n * 3 + 2];
        if (grey != 0) {
            // Weights add up to 64, so white stays white.
            r = g = b = (19 * r + 38 * g + 7 * b) >> 6;
        }
        destination[n * 3] = fade_component(r, colour_offset[0], scale);
        destination[n * 3 + 1] = fade_component(g, colour_offset[1], scale);
        destination[n * 3 + 2] = fade_component(b, colour_offset[2], scale);
    }
}

void build_shade_table(const uint8_t* palette_in, const uint8_t* faded, int row) {
    // Only the 32 rows of the table exist; any other row number writes nothing.
    if (row < 0 || row >= SHADE_ROWS) return;
    uint8_t* out = shade_tables + row * 256;
    for (int i = 0; i < 256; ++i) {
        const int fr = faded[i * 3], fg = faded[i * 3 + 1], fb = faded[i * 3 + 2];
        int best = 255;  // larger than any distance between 0..63 colours
        int chosen = 0;
        for (int j = 0; j < 256; ++j) {
            const int d = std::abs(fr - palette_in[j * 3]) + std::abs(fg - palette_in[j * 3 + 1]) +
                          std::abs(fb - palette_in[j * 3 + 2]);
            if (d < best) {  // strict: the lowest index wins a tie
                best = d;
                chosen = j;
            }
            if (best == 0) break;
        }
        out[i] = static_cast<uint8_t>(chosen);
    }
}

void build_shade_tables() {
    if (palette == nullptr || faded_palette == nullptr || shade_tables == nullptr) return;
    for (int k = 0; k < SHADE_BUILT_ROWS; ++k) {
        colour_offset[0] = colour_offset[1] = colour_offset[2] = -4 * k;
        fade_palette(0, 255, 64, 0, palette, faded_palette);
        build_shade_table(palette, faded_palette, k);
    }
}

}  // namespace kelva
