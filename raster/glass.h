// The translucent glass filler.
#pragma once
#include <cstdint>

namespace kelva {

// la, lb, lc: 16.16 light levels; integer part selects a translucency_table column.
void fill_glass_triangle(int xa, int ya, int xb, int yb, int xc, int yc, uint8_t* target, int la,
                         int lb, int lc);

}  // namespace kelva
