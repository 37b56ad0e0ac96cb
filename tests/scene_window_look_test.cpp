// The window's look worked on the CPU: nearest neighbour to an integer
// multiple, then bilinear at pixel centres, against a plain floating-point
// transcription of the same two stages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "scene/display.h"
#include "scene/window_look.h"

namespace kelva {
namespace {

struct Frame {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64000);
    std::vector<uint8_t> colours = std::vector<uint8_t>(768);
};

Frame random_frame(unsigned seed) {
    Frame f;
    std::mt19937 rng(seed);
    for (uint8_t& c : f.colours) c = static_cast<uint8_t>(rng() % 64);
    for (uint8_t& p : f.pixels) p = static_cast<uint8_t>(rng());
    return f;
}

std::vector<uint8_t> upscale(const Frame& f, int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 0xAB);
    upscale_frame(f.pixels.data(), f.colours.data(), w, h, rgb.data());
    return rgb;
}

// The two stages as written: a 320k x 200k image by repetition, then each
// output pixel's centre mapped into it and the four neighbours blended,
// edges clamped.
std::vector<double> reference(const Frame& f, int w, int h) {
    const int k = prescale_factor(w, h, 0);
    const int sw = 320 * k, sh = 200 * k;
    auto at = [&](int x, int y, int c) {
        x = std::clamp(x, 0, sw - 1);
        y = std::clamp(y, 0, sh - 1);
        return double(widen_component(f.colours[3 * f.pixels[320 * (y / k) + x / k] + c]));
    };
    std::vector<double> out(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const double v = (y + 0.5) * sh / h - 0.5;
        const int y0 = int(std::floor(v));
        const double fy = std::max(0.0, v - y0);
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) * sw / w - 0.5;
            const int x0 = int(std::floor(u));
            const double fx = std::max(0.0, u - x0);
            for (int c = 0; c < 3; ++c) {
                const double top = at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx;
                const double bottom = at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx;
                out[(static_cast<size_t>(y) * w + x) * 3 + c] = top * (1 - fy) + bottom * fy;
            }
        }
    }
    return out;
}

TEST(WindowLook, MatchesTheTwoStagesAtEverySize) {
    const Frame f = random_frame(7);
    // Exact multiples, the window's default, the screenshot's and video's
    // sizes, a size below one multiple, and odd sizes.
    const int sizes[][2] = {{320, 200}, {640, 400}, {960, 720}, {1280, 960}, {400, 300},
                            {321, 241}, {1000, 750}, {4, 3}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        const std::vector<uint8_t> got = upscale(f, s[0], s[1]);
        const std::vector<double> want = reference(f, s[0], s[1]);
        // Positions and weights are in 1/256ths of a pixel, across and down:
        // a full-range edge may land up to one level off each way, plus rounding.
        double worst = 0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
        EXPECT_LE(worst, 2.5);
    }
}

TEST(WindowLook, WholeMultiplesAreSharpPixels) {
    const Frame f = random_frame(11);
    for (int k : {1, 2, 3}) {
        const std::vector<uint8_t> got = upscale(f, 320 * k, 200 * k);
        for (int y = 0; y < 200 * k; ++y)
            for (int x = 0; x < 320 * k; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(got[(static_cast<size_t>(y) * 320 * k + x) * 3 + c],
                              widen_component(f.colours[3 * f.pixels[320 * (y / k) + x / k] + c]))
                        << k << " at " << x << "," << y;
    }
}

TEST(WindowLook, OneColourStaysThatColour) {
    Frame f;
    f.colours[3 * 9] = 63, f.colours[3 * 9 + 1] = 20, f.colours[3 * 9 + 2] = 1;
    std::fill(f.pixels.begin(), f.pixels.end(), 9);
    const std::vector<uint8_t> got = upscale(f, 1280, 960);
    for (size_t i = 0; i < got.size(); i += 3) {
        ASSERT_EQ(got[i], 255);
        ASSERT_EQ(got[i + 1], widen_component(20));
        ASSERT_EQ(got[i + 2], widen_component(1));
    }
}

TEST(WindowLook, NoSizeWritesNothing) {
    const Frame f = random_frame(3);
    uint8_t canary = 0x5A;
    upscale_frame(f.pixels.data(), f.colours.data(), 0, 960, &canary);
    upscale_frame(f.pixels.data(), f.colours.data(), 1280, -1, &canary);
    EXPECT_EQ(canary, 0x5A);
    const std::vector<uint8_t> one = upscale(f, 1, 1);
    EXPECT_EQ(one.size(), 3u);
}

}  // namespace
}  // namespace kelva
