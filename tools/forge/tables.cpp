// Translucency and blur tables, by nearest palette colour under constraints
// that keep glass shading monotonic and every blur trail fading out.
#include "tools/forge/tables.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace kelva::forge {

namespace {

// Weighted squared distance from a target colour (6-bit scale) to entry j.
float colour_distance(const Palette& p, int j, float r, float g, float b) {
    const float dr = r - p[j * 3], dg = g - p[j * 3 + 1], db = b - p[j * 3 + 2];
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

int l1(const Palette& p, int a, int b) {
    return std::abs(p[a * 3] - p[b * 3]) + std::abs(p[a * 3 + 1] - p[b * 3 + 1]) +
           std::abs(p[a * 3 + 2] - p[b * 3 + 2]);
}

}  // namespace

std::vector<uint8_t> build_translucency(const Palette& p, const LightRange& light, const GlassLook& look) {
    std::vector<uint8_t> table(65536);
    const int low = light.column_min;
    const int span = std::max(1, light.column_max - light.column_min);
    for (int a = 0; a < 256; ++a) {
        const float ar = p[a * 3], ag = p[a * 3 + 1], ab = p[a * 3 + 2];
        int floor_brightness = 0;
        for (int b = 0; b < 256; ++b) {
            const float s = std::clamp(static_cast<float>(b - low) / span, 0.0f, 1.0f);
            // The glass mixes what lies behind with its own colour, which runs
            // from a deep aqua to white as the light rises, and grows more
            // opaque toward the highlight. A mix (rather than an added shine)
            // keeps glass laid over glass frame after frame, as over the
            // motion blur, from burning out to white.
            const float keep = look.keep - look.keep_drop * s * s;
            const float s4 = s * s * s * s;
            const float up = look.lift * (1 - s);
            const float gr = 2 + 28 * s + 33 * s4 + up, gg = 7 + 40 * s + 16 * s4 + up, gb = 12 + 44 * s + 7 * s4 + up;
            const float r = ar * keep + gr * (1 - keep);
            const float g = ag * keep + gg * (1 - keep);
            const float bl = ab * keep + gb * (1 - keep);
            int best = -1;
            float best_d = 0;
            for (int j = 0; j < 256; ++j) {
                if (brightness(&p[j * 3]) < floor_brightness) continue;
                const float d = colour_distance(p, j, r, g, bl);
                if (best < 0 || d < best_d) best = j, best_d = d;
            }
            // White is always bright enough, so there is always a choice.
            table[a * 256 + b] = static_cast<uint8_t>(best);
            floor_brightness = brightness(&p[best * 3]);
        }
    }
    return table;
}

GlassLook glass_look_for(const Palette& palette) { return palette == make_palette() ? GlassLook{} : PHOTO_GLASS; }

std::vector<uint8_t> build_blur(const Palette& p) {
    std::vector<uint8_t> table(65536);
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const int distance = l1(p, a, b);
            if (a == b || distance <= 6) {
                table[a * 256 + b] = static_cast<uint8_t>(b);
                continue;
            }
            const float r = p[a * 3] + (p[b * 3] - p[a * 3]) * 0.25f;
            const float g = p[a * 3 + 1] + (p[b * 3 + 1] - p[a * 3 + 1]) * 0.25f;
            const float bl = p[a * 3 + 2] + (p[b * 3 + 2] - p[a * 3 + 2]) * 0.25f;
            const int limit = distance * 13 / 16;
            int best = b;
            float best_d = colour_distance(p, b, r, g, bl);
            for (int j = 0; j < 256; ++j) {
                if (l1(p, j, b) > limit) continue;
                const float d = colour_distance(p, j, r, g, bl);
                if (d < best_d) best = j, best_d = d;
            }
            table[a * 256 + b] = static_cast<uint8_t>(best);
        }
    }
    return table;
}

int blur_max_steps(const std::vector<uint8_t>& table) {
    if (table.size() != 65536) return -1;
    int worst = 0;
    for (int b = 0; b < 256; ++b) {
        for (int a = 0; a < 256; ++a) {
            int x = a, steps = 0;
            while (x != b && steps <= 256) {
                x = table[x * 256 + b];
                ++steps;
            }
            if (x != b) return -1;
            worst = std::max(worst, steps);
        }
    }
    return worst;
}

}  // namespace kelva::forge
