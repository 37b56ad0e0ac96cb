// Motion-blur composite: the previous frame pulled toward the picture.
#include "raster/blur.h"

#include <cstring>

#include "core/state.h"

namespace kelva {

namespace {

constexpr int WORD = 8;        // SCREEN_WIDTH is a whole number of words
constexpr int BLOCK = 4 * WORD;  // and of blocks
static_assert(SCREEN_WIDTH % BLOCK == 0);

// True when entry (b, b) of the table is b for every b: a pixel that already
// equals the picture then stays as it is, and runs of such pixels can be
// skipped. A table of one's own need not have this, so it is checked on every
// call (256 reads; nothing cached that could go stale when the table changes).
bool equal_pixels_stay(const uint8_t* table) {
    for (int b = 0; b < 256; ++b)
        if (table[b * 257] != b) return false;
    return true;
}

void blend_pixels(const uint8_t* table, const uint8_t* src, uint8_t* dst, int count) {
    for (int x = 0; x < count; ++x) dst[x] = table[(dst[x] << 8) + src[x]];
}

}  // namespace

void blur_composite(const uint8_t* picture_in, uint8_t* frame) {
    const uint8_t* table = blur_table;
    const bool skip_equal = equal_pixels_stay(table);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const uint8_t* src = picture_in + y * IMAGE_WIDTH;
        uint8_t* dst = frame + y * IMAGE_WIDTH;
        if (!skip_equal) {
            blend_pixels(table, src, dst, SCREEN_WIDTH);
            continue;
        }
        // Blocks of four words, then words: one equal to the picture's is
        // left alone.
        for (int x = 0; x < SCREEN_WIDTH; x += BLOCK) {
            uint64_t a[4], b[4];
            std::memcpy(a, dst + x, BLOCK);
            std::memcpy(b, src + x, BLOCK);
            if (((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) == 0) continue;
            for (int w = 0; w < 4; ++w)
                if (a[w] != b[w]) blend_pixels(table, src + x + w * WORD, dst + x + w * WORD, WORD);
        }
    }
}

}  // namespace kelva
