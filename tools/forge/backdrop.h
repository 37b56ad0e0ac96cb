// The background picture: a dusk landscape with a mountain, the sun setting
// over its saddle and a gridded plain, drawn procedurally and reduced to the
// demo's palette.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/forge/palette.h"

namespace kelva::forge {

constexpr int PICTURE_WIDTH = 640;
constexpr int PICTURE_HEIGHT = 480;

// 640 x 480 palette indices, row after row. The plain's horizon lies at row
// 165 and the mountain's crest falls from the upper left to it: the top-left
// 320 x 200 is the backdrop of the glass looks, and the glowing sky above the
// crest over the dark rock below it is what the metal reflects.
std::vector<uint8_t> make_picture(const Palette& palette);

}  // namespace kelva::forge
