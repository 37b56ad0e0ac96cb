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
// `look` shapes the glass: how much of what lies behind it keeps (at the dim
// end, and how much less at the highlight). The defaults are the forged set's
// glass; a photo's palette wants clearer glass, or the picture behind is lost.
// `lift` brightens the glass's own colour toward its dim end (in 6-bit steps),
// so that the darkened metal under it (levels 1 to 15) still shows.
struct GlassLook {
    float keep = 0.62f, keep_drop = 0.22f, lift = 0;
};
constexpr GlassLook PHOTO_GLASS{0.80f, 0.22f, 16};
std::vector<uint8_t> build_translucency(const Palette& palette, const LightRange& light, const GlassLook& look = {});

// The glass for a picture's palette: the forged set's own for the forge's
// palette, PHOTO_GLASS for any other.
GlassLook glass_look_for(const Palette& palette);

// Entry a * 256 + b: previous pixel a pulled a quarter of the way toward
// picture pixel b. Entry (b, b) is b, and every other entry is strictly closer
// to b (sum of component differences) by at least 3/16 of the distance, so
// repeating the blend reaches b in a few steps from any a.
std::vector<uint8_t> build_blur(const Palette& palette);

// Largest number of blends x <- table[x * 256 + b] that any a needs to reach
// b; -1 when some pair never gets there.
int blur_max_steps(const std::vector<uint8_t>& table);

}  // namespace kelva::forge
