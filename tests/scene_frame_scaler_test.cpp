// The one-pass scaler every CPU presentation uses, against the window's look
// worked in two plain integer stages: each source row enlarged across in
// 1/256ths, then blended down and rounded. It must give exactly those pixels,
// in every layout, between black bars, at sizes with and without blending and
// after the output changed size.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "scene/display.h"
#include "scene/frame_scaler.h"
#include "scene/window_look.h"

namespace kelva {
namespace {

// The two stages as written, 8-bit R, G, B out.
std::vector<uint8_t> two_stages(const uint8_t* pixels, const uint8_t* colours, int out_w,
                                int out_h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(out_w) * out_h * 3);
    const int k = prescale_factor(out_w, out_h, 0);
    const std::vector<ScaleTap> across = scale_taps(out_w, 320, k);
    const std::vector<ScaleTap> down = scale_taps(out_h, 200, k);
    auto across_row = [&](int source_row) {
        std::vector<uint32_t> out(static_cast<size_t>(out_w) * 3);
        const uint8_t* src = pixels + 320 * source_row;
        for (int x = 0; x < out_w; ++x) {
            const ScaleTap& t = across[x];
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = widen_component(colours[3 * src[t.first] + c]) * (256 - t.weight) +
                                 widen_component(colours[3 * src[t.second] + c]) * t.weight;
        }
        return out;
    };
    for (int y = 0; y < out_h; ++y) {
        const ScaleTap& t = down[y];
        const std::vector<uint32_t> top = across_row(t.first), bottom = across_row(t.second);
        for (int i = 0; i < out_w * 3; ++i)
            rgb[static_cast<size_t>(y) * out_w * 3 + i] =
                static_cast<uint8_t>((top[i] * (256 - t.weight) + bottom[i] * t.weight + 32768) >> 16);
    }
    return rgb;
}

class FrameScalerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 random(12);
        for (uint8_t& i : indices_) i = static_cast<uint8_t>(random());
        for (uint8_t& c : colours_) c = static_cast<uint8_t>(random() % 64);
        // Runs of one index as well, where neighbouring taps read the same pixel.
        for (int i = 0; i < 64000; i += 7) indices_[i + 1 < 64000 ? i + 1 : i] = indices_[i];
        for (int i = 0; i < 256; ++i)
            argb_[i] = pack_argb(colours_[3 * i], colours_[3 * i + 1], colours_[3 * i + 2]);
    }
    std::vector<uint8_t> indices_ = std::vector<uint8_t>(64000);
    std::vector<uint8_t> colours_ = std::vector<uint8_t>(768);
    uint32_t argb_[256];
};

struct Size {
    int w, h;
};
// Window sizes, the screenshot's and the video's, odd ones, the smallest, and
// the first again after others.
const Size SIZES[] = {{960, 720}, {1280, 960}, {700, 300}, {1920, 1080}, {641, 481},
                      {320, 240}, {333, 777},  {1, 1},     {4, 3},       {960, 720}};
const PixelLayout LAYOUTS[] = {{2, 1, 0, 4}, {0, 1, 2, 4}, {3, 2, 1, 4}, {1, 3, 0, 4},
                               RGB24,        {2, 1, 0, 3}};

TEST_F(FrameScalerTest, DrawsExactlyTheWindowLookBetweenBlackBars) {
    FrameScaler scaler;  // one for all: sizes change under it as a window's do
    for (const PixelLayout& layout : LAYOUTS) {
        for (const Size& size : SIZES) {
            SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " red at byte "
                                            << layout.red << " of " << layout.size);
            const size_t n = static_cast<size_t>(layout.size);
            const size_t pitch = static_cast<size_t>(size.w) * n + 13;  // rows padded
            std::vector<uint8_t> window(pitch * size.h, 0x5A);
            scaler.draw(indices_.data(), argb_, layout, window.data(), pitch, size.w, size.h);

            const Rect dest = picture_rect(size.w, size.h);
            const std::vector<uint8_t> want = two_stages(indices_.data(), colours_.data(), dest.w, dest.h);
            const int spare = 6 - layout.red - layout.green - layout.blue;
            int wrong = 0, bars_wrong = 0;
            for (int y = 0; y < size.h; ++y) {
                for (int x = 0; x < size.w; ++x) {
                    const uint8_t* px = &window[y * pitch + n * x];
                    const bool inside = x >= dest.x && x < dest.x + dest.w && y >= dest.y &&
                                        y < dest.y + dest.h;
                    uint8_t r = 0, g = 0, b = 0;
                    if (inside) {
                        const uint8_t* w = &want[3 * ((y - dest.y) * static_cast<size_t>(dest.w) + x - dest.x)];
                        r = w[0], g = w[1], b = w[2];
                    }
                    const bool ok = px[layout.red] == r && px[layout.green] == g &&
                                    px[layout.blue] == b && (n == 3 || px[spare] == 255);
                    (inside ? wrong : bars_wrong) += !ok;
                }
                // The row padding stays as it was.
                for (size_t i = static_cast<size_t>(size.w) * n; i < pitch; ++i)
                    bars_wrong += window[y * pitch + i] != 0x5A;
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(bars_wrong, 0);
        }
    }
}

// Without bars the picture fills the output whatever its shape, and
// upscale_frame gives the same bytes.
TEST_F(FrameScalerTest, ScalesOverTheWholeOutputAsUpscaleFrameDoes) {
    FrameScaler scaler;
    for (const Size& size : SIZES) {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
        const std::vector<uint8_t> want = two_stages(indices_.data(), colours_.data(), size.w, size.h);
        const size_t pitch = static_cast<size_t>(size.w) * 3 + 5;
        std::vector<uint8_t> got(pitch * size.h, 0x5A);
        scaler.scale(indices_.data(), argb_, RGB24, got.data(), pitch, size.w, size.h);
        int wrong = 0;
        for (int y = 0; y < size.h; ++y) {
            for (size_t i = 0; i < pitch; ++i) {
                const bool pad = i >= static_cast<size_t>(size.w) * 3;
                wrong += got[y * pitch + i] != (pad ? 0x5A : want[y * static_cast<size_t>(size.w) * 3 + i]);
            }
        }
        EXPECT_EQ(wrong, 0);
        std::vector<uint8_t> upscaled(want.size());
        upscale_frame(indices_.data(), colours_.data(), size.w, size.h, upscaled.data());
        EXPECT_EQ(upscaled, want);
    }
    uint8_t canary = 0x5A;
    scaler.scale(indices_.data(), argb_, RGB24, &canary, 0, 0, 960);
    scaler.draw(indices_.data(), argb_, RGB24, &canary, 0, 1280, 0);
    EXPECT_EQ(canary, 0x5A);
}

}  // namespace
}  // namespace kelva
