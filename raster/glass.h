// The translucent glass filler.
#pragma once
#include <cstdint>
#include <vector>

namespace kelva {

// Highest light level whose integer part is still a table column (255.99...).
constexpr int32_t LIGHT_MAX = (255 << 16) | 0xFFFF;

// la, lb, lc: 16.16 light levels; integer part selects a translucency_table column.
// The filler in its fastest form on this processor.
void fill_glass_triangle(int xa, int ya, int xb, int yb, int xc, int yc, uint8_t* target, int la,
                         int lb, int lc);

// The glass filler's rule, for any triangle: the rows between the long edge
// and the short ones, each span's pixels one by one. Every fast form gives
// its bytes.
void fill_glass_rule(int xa, int ya, int xb, int yb, int xc, int yc, uint8_t* target, int la,
                     int lb, int lc);

// The rule's pixels: `count` pixels from p on, pixel i becoming
// translucency_table[p[i] * 256 + level_i / 65536] with level_i = level +
// i * step (32-bit wrap), every level_i in 0 .. LIGHT_MAX.
void blend_pixels(uint8_t* p, int32_t count, int32_t level, int32_t step);

// The filler as compiled for one instruction set, for tests that hold every
// set the processor runs against the plain forms. span: `count` (1 .. 640)
// pixels from row[left] on, inside the target's 640-pixel row, the level at
// pixel i being level + i * step (32-bit wrap) and every one of them in
// 0 .. 255.99 (16.16); each pixel p becomes translucency_table[p * 256 +
// level / 65536].
struct GlassTarget {
    const char* name;
    void (*fill)(int, int, int, int, int, int, uint8_t*, int, int, int);
    void (*span)(uint8_t* row, int32_t left, int32_t count, int32_t level, int32_t step);
};
// Every target this build has and the processor runs (one, "plain", where
// the build has no SIMD).
std::vector<GlassTarget> glass_targets();

}  // namespace kelva
