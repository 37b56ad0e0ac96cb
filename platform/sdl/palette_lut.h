// The display's colour table as packed ARGB8888 pixels: 256 entries of three
// 6-bit components, widened to 8 bits so that 0 stays 0 and 63 becomes 255
// (pack_argb, scene/display.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "scene/display.h"

namespace kelva {

class PaletteLut {
public:
    PaletteLut() { clear(); }
    // Every entry black.
    void clear();
    void set(int entry, uint8_t red, uint8_t green, uint8_t blue) {
        entries_[entry & 255] = pack_argb(red, green, blue);
    }
    uint32_t operator[](int entry) const { return entries_[entry & 255]; }
    const uint32_t* entries() const { return entries_; }
    // `rows` rows of `width` indices, `src_pitch` bytes apart, to pixels
    // `dst_pitch` bytes apart.
    void convert(const uint8_t* src, size_t src_pitch, int width, int rows, void* dst,
                 size_t dst_pitch) const;

private:
    uint32_t entries_[256];
};

}  // namespace kelva
