#include "platform/sdl/palette_lut.h"

#include <cstring>

namespace kelva {

void PaletteLut::clear() {
    const uint32_t black = pack_argb(0, 0, 0);
    for (uint32_t& e : entries_) e = black;
}

void PaletteLut::convert(const uint8_t* src, size_t src_pitch, int width, int rows, void* dst,
                         size_t dst_pitch) const {
    auto* out_row = static_cast<uint8_t*>(dst);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = src + y * src_pitch;
        // The destination pitch need not be a multiple of 4 in principle;
        // copy through memcpy to stay aligned-access safe.
        uint32_t* out = reinterpret_cast<uint32_t*>(out_row);
        if (reinterpret_cast<uintptr_t>(out) % alignof(uint32_t) == 0) {
            for (int x = 0; x < width; ++x) out[x] = entries_[in[x]];
        } else {
            for (int x = 0; x < width; ++x) {
                uint32_t p = entries_[in[x]];
                std::memcpy(out_row + 4 * x, &p, 4);
            }
        }
        out_row += dst_pitch;
    }
}

}  // namespace kelva
