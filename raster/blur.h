// Motion-blur composite over the visible window.
#pragma once
#include <cstdint>

namespace kelva {

// frame[p] = blur_table[frame[p] * 256 + picture[p]] for rows 0..199, columns 0..319.
void blur_composite(const uint8_t* picture, uint8_t* frame);

}  // namespace kelva
