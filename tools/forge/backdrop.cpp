// Procedural dusk scene. Colours are worked out in floating point on the
// demo's 0..63 scale, then reduced to palette indices with a 4 x 4 ordered
// dither through a nearest-colour cube. All noise comes from an integer hash,
// so the picture is the same on every run.
#include "tools/forge/backdrop.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelva::forge {

namespace {

constexpr int W = PICTURE_WIDTH;
constexpr int H = PICTURE_HEIGHT;
constexpr float HORIZON = 165.0f;
constexpr float CREST_Y = 110.0f, CREST_SLOPE = 0.4f;  // the crest line at the sun's column
constexpr float SUN_X = 96.0f, SUN_Y = 99.0f, SUN_R = 15.0f;
constexpr float PLANET_X = 176.0f, PLANET_Y = 74.0f;

struct Rgb {
    float r, g, b;
};
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
Rgb mix(Rgb a, Rgb b, float t) { return a * (1 - t) + b * t; }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float smooth(float e0, float e1, float x) {
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}
float hash01(int x, int y, uint32_t seed) {
    return static_cast<float>(hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) >> 8) /
           16777216.0f;
}

// Smooth value noise in 1 and 2 dimensions, and sums of octaves.
float noise1(float x, uint32_t seed) {
    const float f = std::floor(x);
    const int i = static_cast<int>(f);
    const float t = x - f, s = t * t * (3 - 2 * t);
    return hash01(i, 0, seed) * (1 - s) + hash01(i + 1, 0, seed) * s;
}
float noise2(float x, float y, uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = hash01(ix, iy, seed), b = hash01(ix + 1, iy, seed);
    const float c = hash01(ix, iy + 1, seed), d = hash01(ix + 1, iy + 1, seed);
    return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}
float ridge1(float x, uint32_t seed) {
    float sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < 5; ++o) {
        sum += (1 - std::fabs(noise1(x, seed + o) * 2 - 1)) * amp;
        norm += amp;
        amp *= 0.5f;
        x *= 2.03f;
    }
    return sum / norm;
}
float fbm2(float x, float y, uint32_t seed) {
    float sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < 4; ++o) {
        sum += noise2(x, y, seed + o) * amp;
        norm += amp;
        amp *= 0.5f;
        x *= 2.1f;
        y *= 2.1f;
    }
    return sum / norm;
}

// The crest of the mountain: it falls from the upper left to the plain's
// horizon on the right, with a saddle where the sun is setting. The metal
// mirrors this line as its horizon: what lies above and right of it shows
// on the object's upper part, what lies below and left on its lower part.
float crest(float x) {
    const float slope = CREST_Y + CREST_SLOPE * (x - SUN_X);
    const float rough = 9.0f * ridge1(x / 38.0f + 5.0f, 21) - 4.0f;
    const float notch = 1.0f - std::fabs(x - SUN_X) / 36.0f;
    const float saddle = notch > 0 ? 22.0f * std::pow(notch, 1.6f) : 0.0f;
    return slope - rough + saddle;
}

Rgb sky(float x, float y) {
    // Night blue overhead through violet to rose; near the crest the sky
    // glows pale gold from the sun behind the mountain.
    struct Stop {
        float y;
        Rgb c;
    };
    static const Stop stops[] = {
        {0, {3, 6, 24}}, {50, {9, 14, 40}}, {100, {22, 27, 54}}, {140, {44, 36, 52}}, {HORIZON, {60, 46, 46}},
    };
    constexpr int STOPS = sizeof stops / sizeof stops[0];
    Rgb c = stops[0].c;
    for (int i = 1; i < STOPS; ++i) {
        if (y <= stops[i].y) {
            c = mix(stops[i - 1].c, stops[i].c, smooth(stops[i - 1].y, stops[i].y, y));
            break;
        }
        c = stops[i].c;
    }
    // The afterglow: strongest just above the crest, fading upward.
    const float above = std::max(0.0f, crest(x) - y);
    const float glow = std::exp(-above / 26.0f) * smooth(40, 110, y);
    c = mix(c, Rgb{63, 54, 40}, glow * 0.88f);
    const float dx = x - SUN_X, dy = y - SUN_Y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // Glow around the sun: a tight halo and a wide warm wash.
    c = c + Rgb{63, 46, 20} * (0.85f * std::exp(-d * d / (2 * 22.0f * 22.0f)));
    c = c + Rgb{40, 16, 10} * (0.35f * std::exp(-d / 110.0f));
    // Streaks of cloud, lit gold from the sun's side.
    const float n = fbm2(x / 90.0f, y / 5.0f, 11);
    const float band = smooth(40, 70, y) * (1 - smooth(110, 140, y));
    const float cloud = smooth(0.56f, 0.76f, n) * band;
    const float lit = 0.35f + 0.65f * std::exp(-std::fabs(dx) / 150.0f);
    c = mix(c, Rgb{63, 44, 36} * lit + Rgb{16, 10, 26} * (1 - lit), cloud * 0.55f);
    // The evening star, bright enough to glint in the metal.
    const float px = x - PLANET_X, py = y - PLANET_Y;
    const float p2 = px * px + py * py;
    c = c + Rgb{63, 63, 60} * (std::exp(-p2 / 2.2f) + 0.25f * std::exp(-p2 / 30.0f));
    // Stars, fading out toward the glow and near the sun.
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const float star = hash01(ix, iy, 3);
    const float fade = (1 - smooth(20, 90, y)) * smooth(40, 110, d) * (1 - glow);
    if (star > 0.9965f) c = c + Rgb{44, 46, 52} * (fade * (star - 0.9965f) / 0.0035f);
    return c;
}

// The mountain's face: dusky rock in the shadow of the sun, strata and
// gullies in it, a hot rim of light along the crest.
Rgb mountain(float x, float y) {
    const float below = y - crest(x);
    const float dx = x - SUN_X;
    const float n = fbm2(x / 14.0f + y / 40.0f, y / 6.0f, 71);
    const float gully = fbm2(x / 7.0f, y / 30.0f, 73);
    Rgb c = mix(Rgb{21, 16, 17}, Rgb{11, 8, 11}, smooth(0, 50, below));
    c = c * (0.75f + 0.5f * n) * (1 - 0.3f * smooth(0.5f, 0.8f, gully));
    // The rim: brightest toward the sun, but lit all along the crest.
    const float rim = 0.55f + 0.45f * std::exp(-std::fabs(dx) / 70.0f);
    c = c + Rgb{63, 46, 26} * (rim * std::exp(-below / 1.8f));
    return c;
}

Rgb ground(float x, float y) {
    const float h = y - HORIZON;  // rows below the horizon, > 0
    // A flat plain seen from just above: depth falls off as 1 / rows.
    const float depth = 60.0f / h;
    const float wx = (x - 160.0f) * depth / 60.0f * 4.0f;
    const float wz = depth * 4.0f;
    // Where the mountain does not stand, a thin wet line at the horizon
    // mirrors the glow; below it the plain is dusky rock going to night blue.
    const float open = smooth(HORIZON - 4, HORIZON + 2, crest(x));
    Rgb c = mix(Rgb{12, 9, 22}, Rgb{44, 34, 40}, open * (1 - smooth(0, 3, h)));
    c = mix(c, Rgb{4, 5, 14}, smooth(6, 90, h));
    c = c + Rgb{4, 3, 6} * fbm2(x / 30.0f, y / 12.0f, 51);
    // Grid lines, antialiased by their width in pixels, faded into the haze.
    const float dwx = 4.0f / h, dwz = 4.0f * 60.0f / (h * h);
    const float gx = std::fabs(wx / 3.0f - std::round(wx / 3.0f)) * 3.0f / dwx;
    const float gz = std::fabs(wz / 3.0f - std::round(wz / 3.0f)) * 3.0f / std::max(dwz, 0.0001f);
    float line = std::max(clamp01(1.6f - gx), clamp01(1.6f - gz));
    line *= smooth(5, 40, h);
    c = mix(c, Rgb{14, 50, 58}, line * 0.8f);
    return c;
}

Rgb sun(float x, float y, Rgb behind) {
    const float dx = x - SUN_X, dy = y - SUN_Y;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d > SUN_R + 1) return behind;
    const float edge = clamp01(SUN_R + 0.5f - d);
    // Bands cut through its lower half, widening toward the bottom.
    if (dy > 2) {
        const float phase = std::fmod(dy, 5.0f);
        const float gap = 0.6f + dy * 0.12f;
        if (phase < gap) return behind;
    }
    const Rgb disc = mix(Rgb{63, 63, 52}, Rgb{63, 34, 10}, smooth(-SUN_R, SUN_R, dy));
    return mix(behind, disc, edge);
}

Rgb scene(float x, float y) {
    if (y >= HORIZON + 0.5f) return ground(x, y);
    if (y >= crest(x)) return mountain(x, y);
    return sun(x, y, sky(x, y));
}

// Nearest palette entry for every 6-bit colour, by weighted squared distance.
std::vector<uint8_t> nearest_cube(const Palette& p) {
    std::vector<uint8_t> cube(64 * 64 * 64);
    for (int r = 0; r < 64; ++r)
        for (int g = 0; g < 64; ++g)
            for (int b = 0; b < 64; ++b) {
                int best = INT32_MAX, index = 0;
                for (int j = 0; j < 256; ++j) {
                    const int dr = r - p[j * 3], dg = g - p[j * 3 + 1], db = b - p[j * 3 + 2];
                    const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                    if (d < best) best = d, index = j;
                }
                cube[(r * 64 + g) * 64 + b] = static_cast<uint8_t>(index);
            }
    return cube;
}

}  // namespace

std::vector<uint8_t> make_picture(const Palette& palette) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const std::vector<uint8_t> cube = nearest_cube(palette);
    std::vector<uint8_t> out(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            Rgb c = scene(x + 0.5f, y + 0.5f);
            const float dither = (bayer[y & 3][x & 3] - 7.5f) / 16.0f * 2.6f;
            auto level = [&](float v) {
                return std::clamp(static_cast<int>(std::lround(v + dither)), 0, 63);
            };
            out[static_cast<size_t>(y) * W + x] =
                cube[(level(c.r) * 64 + level(c.g)) * 64 + level(c.b)];
        }
    }
    return out;
}

}  // namespace kelva::forge
