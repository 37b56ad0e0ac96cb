// The two colour-combination tables of the demo.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/forge/palette.h"
#include "tools/forge/sweep.h"

namespace kelva::forge {

// Entry a * 256 + b: pixel a seen through glass lit at column b. The glass runs
// from dim at light.column_min to a bright highlight at light.column_max
// (columns outside repeat the ends); for every a the brightness of the result
// never falls as b rises.
std::vector<uint8_t> build_translucency(const Palette& palette, const LightRange& light);

// Entry a * 256 + b: previous pixel a pulled a quarter of the way toward
// picture pixel b. Entry (b, b) is b, and every other entry is strictly closer
// to b (sum of component differences) by at least 3/16 of the distance, so
// repeating the blend reaches b in a few steps from any a.
std::vector<uint8_t> build_blur(const Palette& palette);

// Largest number of blends x <- table[x * 256 + b] that any a needs to reach
// b; -1 when some pair never gets there.
int blur_max_steps(const std::vector<uint8_t>& table);

}  // namespace kelva::forge
