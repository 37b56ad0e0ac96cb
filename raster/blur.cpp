// Motion-blur composite: the previous frame pulled toward the picture.
#include "raster/blur.h"

#include "core/state.h"

namespace kelva {

void blur_composite(const uint8_t* picture_in, uint8_t* frame) {
    const uint8_t* table = blur_table;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const uint8_t* src = picture_in + y * IMAGE_WIDTH;
        uint8_t* dst = frame + y * IMAGE_WIDTH;
        for (int x = 0; x < SCREEN_WIDTH; ++x) dst[x] = table[(dst[x] << 8) + src[x]];
    }
}

}  // namespace kelva
