// The background picture: a dusk landscape with a low sun, hills and a
// gridded plain, drawn procedurally and reduced to the demo's palette.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/forge/palette.h"

namespace kelva::forge {

constexpr int PICTURE_WIDTH = 640;
constexpr int PICTURE_HEIGHT = 480;

// 640 x 480 palette indices, row after row. The horizon lies at row 118: the
// top-left 320 x 200 is the backdrop of the glass looks, and the sky above a
// darker plain in the left 512 columns is what the metal reflects.
std::vector<uint8_t> make_picture(const Palette& palette);

}  // namespace kelva::forge
