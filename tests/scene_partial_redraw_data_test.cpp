// The window drawn again only where the frame changed, over a run of real
// frames at every level: after each frame the window's bytes must be exactly
// what a whole new drawing gives, and every byte that changed must lie in a
// rectangle handed back (the rest never reaches the screen). Colour changes,
// new sizes, new byte orders and a surface made anew come in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scene/display.h"
#include "scene/frame_scaler.h"
#include "scene/window_look.h"
#include "tests/support/paths.h"
#include "tests/support/recorded_frames.h"

namespace kelva {
namespace {

using Frame = test::RecordedFrame;

// 200 passes: up to level 16, back to 8, then to 0, tilting meanwhile.
std::vector<Frame> real_frames() {
    return test::record_frames("right@1-16,up@40-60,left@100-107,down@120-140,left@150-158", 200);
}

struct Stretch {
    int from;  // the first frame drawn this way
    int w, h;
    PixelLayout layout;
};
const Stretch STRETCHES[] = {
    {0, 960, 720, {2, 1, 0, 4}},    {50, 1920, 1080, {2, 1, 0, 4}}, {90, 641, 481, RGB24},
    {120, 333, 777, {1, 3, 0, 4}},  {150, 1280, 1024, {0, 1, 2, 4}}, {175, 320, 200, {3, 2, 1, 4}},
};

TEST(PartialRedraw, GivesTheWholeDrawingsBytesAndNamesEveryChangedOne) {
    std::vector<Frame> frames = real_frames();
    ASSERT_EQ(frames.size(), 200u);
    // Colour changes the scene does not make: one entry, then all of them.
    const uint8_t entry = frames[30].indices[32000];
    for (size_t i = 30; i < 40; ++i) frames[i].colours[entry] ^= 0x00402010u;
    for (size_t i = 140; i < 145; ++i)
        for (uint32_t& c : frames[i].colours) c = 0xFF000000u | ((c & 0x00FFFFFFu) >> 1);

    FrameScaler partial, whole;
    std::vector<uint8_t> window, before, want;
    std::vector<Rect> updated;
    long long steady_frames = 0;
    double steady_share = 0;
    size_t stretch = 0;
    bool remade = false;
    for (size_t i = 0; i < frames.size(); ++i) {
        bool full = false;
        if (stretch + 1 < std::size(STRETCHES) && STRETCHES[stretch + 1].from == static_cast<int>(i))
            ++stretch;
        const Stretch& s = STRETCHES[stretch];
        const size_t n = static_cast<size_t>(s.layout.size);
        const size_t pitch = static_cast<size_t>(s.w) * n + 16;
        if (window.size() != pitch * s.h || i == 70) {
            // A new surface: the same size at the same address can come with
            // other contents, and then the caller says so.
            window.assign(pitch * s.h, 0x5A);
            full = i == 70;
            remade = remade || full;
        }
        SCOPED_TRACE(testing::Message() << "frame " << i << " at " << s.w << "x" << s.h);
        before = window;
        partial.redraw(frames[i].indices.data(), frames[i].colours, s.layout, window.data(), pitch,
                       s.w, s.h, full, &updated);
        want.assign(window.size(), 0x5A);
        whole.draw(frames[i].indices.data(), frames[i].colours, s.layout, want.data(), pitch, s.w,
                   s.h);
        ASSERT_EQ(window, want);

        long long area = 0, outside = 0;
        std::vector<uint8_t> named(static_cast<size_t>(s.w) * s.h, 0);
        for (const Rect& r : updated) {
            ASSERT_TRUE(r.w > 0 && r.h > 0 && r.x >= 0 && r.y >= 0 && r.x + r.w <= s.w &&
                        r.y + r.h <= s.h);
            area += static_cast<long long>(r.w) * r.h;
            for (int y = r.y; y < r.y + r.h; ++y)
                std::fill_n(&named[static_cast<size_t>(y) * s.w + r.x], r.w, 1);
        }
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                const size_t at = y * pitch + n * x;
                outside += !named[static_cast<size_t>(y) * s.w + x] &&
                           !std::equal(&window[at], &window[at] + n, &before[at]);
            }
        ASSERT_EQ(outside, 0);
        const bool redrawn = i == 0 || static_cast<int>(i) == s.from || full || i == 30 ||
                             i == 40 || i == 140 || i == 145;
        if (!redrawn) {
            ++steady_frames;
            steady_share += static_cast<double>(area) / (static_cast<double>(s.w) * s.h);
        } else {
            // Whatever changed under it is drawn in full.
            ASSERT_EQ(updated.size(), 1u);
            EXPECT_EQ(updated[0], (Rect{0, 0, s.w, s.h}));
        }
    }
    EXPECT_TRUE(remade);
    // Only the object's surroundings change from frame to frame: well under
    // half of the window on average, at the glass level too.
    ASSERT_GT(steady_frames, 150);
    EXPECT_LT(steady_share / steady_frames, 0.5);
}

// The same frame again writes nothing; an empty output draws nothing and
// the next real one draws in full.
TEST(PartialRedraw, NothingForTheSameFrameAndAllAfterAnEmptyOutput) {
    std::vector<uint8_t> indices(64000);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 7 / 320);
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = pack_argb(i % 64, (i / 4) % 64, 63 - i % 64);
    FrameScaler scaler;
    std::vector<uint8_t> window(800 * 600 * 4, 0);
    std::vector<Rect> updated;
    scaler.redraw(indices.data(), colours, {}, window.data(), 800 * 4, 800, 600, false, &updated);
    EXPECT_EQ(updated, (std::vector<Rect>{{0, 0, 800, 600}}));
    scaler.redraw(indices.data(), colours, {}, window.data(), 800 * 4, 800, 600, false, &updated);
    EXPECT_TRUE(updated.empty());
    uint8_t canary = 0x5A;
    scaler.redraw(indices.data(), colours, {}, &canary, 0, 0, 600, false, &updated);
    EXPECT_TRUE(updated.empty());
    EXPECT_EQ(canary, 0x5A);
    // One pixel in the last row and column: one rectangle, at the corner.
    indices[63999] ^= 1;
    scaler.redraw(indices.data(), colours, {}, window.data(), 800 * 4, 800, 600, false, &updated);
    EXPECT_EQ(updated, (std::vector<Rect>{{0, 0, 800, 600}}));
    indices[63999] ^= 1;
    scaler.redraw(indices.data(), colours, {}, window.data(), 800 * 4, 800, 600, false, &updated);
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].x + updated[0].w, 800);
    EXPECT_EQ(updated[0].y + updated[0].h, 600 - (600 - picture_rect(800, 600).h) / 2);
    EXPECT_LT(updated[0].w, 10);
}

}  // namespace
}  // namespace kelva
