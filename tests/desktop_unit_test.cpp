// The desktop layer's plain logic: colour widening, scan codes, where the
// picture sits in the window, and frame pacing.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sdl/desktop.h"
#include "platform/sdl/palette_lut.h"
#include "scene/scancodes.h"

namespace kelva {
namespace {

TEST(PaletteLut, WidensSixBitComponentsOverTheFullRange) {
    struct Case {
        uint8_t in, out;
    } cases[] = {{0, 0}, {1, 4}, {15, 60}, {16, 65}, {32, 130}, {48, 195}, {62, 251}, {63, 255}};
    for (const Case& c : cases) EXPECT_EQ(widen_component(c.in), c.out) << int{c.in};
    // Monotonic, so no two DAC levels swap places.
    for (int v = 1; v < 64; ++v) EXPECT_GT(widen_component(v), widen_component(v - 1));
    EXPECT_EQ(pack_argb(63, 32, 0), 0xFFFF8200u);
}

TEST(PaletteLut, StartsBlackAndConvertsRowsThroughTheTable) {
    PaletteLut lut;
    for (int e = 0; e < 256; ++e) EXPECT_EQ(lut[e], 0xFF000000u);
    lut.set(1, 63, 0, 0);
    lut.set(255, 0, 0, 63);
    lut.set(256 + 2, 0, 63, 0);  // only the low 8 bits name the entry
    EXPECT_EQ(lut[2], 0xFF00FF00u);

    // Two rows of three indices, 4 bytes apart; output rows padded to 16 bytes.
    const uint8_t src[8] = {1, 2, 255, 9, 0, 1, 1, 9};
    std::vector<uint32_t> dst(8, 0xDEADBEEF);
    lut.convert(src, 4, 3, 2, dst.data(), 16);
    const std::vector<uint32_t> want = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xDEADBEEF,
                                        0xFF000000, 0xFFFF0000, 0xFFFF0000, 0xDEADBEEF};
    EXPECT_EQ(dst, want);
    lut.clear();
    EXPECT_EQ(lut[1], 0xFF000000u);
}

std::vector<int> bytes_of(const Set1Bytes& s) { return {s.bytes, s.bytes + s.count}; }

TEST(Scancodes, KeysTheSceneReadsAndTheirPrefixes) {
    struct Case {
        int usage;
        std::vector<int> make, release;
    } cases[] = {
        {41, {1}, {0x81}},                 // Escape
        {82, {0xE0, 72}, {0xE0, 0xC8}},    // cursor Up
        {80, {0xE0, 75}, {0xE0, 0xCB}},    // cursor Left
        {79, {0xE0, 77}, {0xE0, 0xCD}},    // cursor Right
        {81, {0xE0, 80}, {0xE0, 0xD0}},    // cursor Down
        {96, {72}, {0xC8}},                // keypad 8 (Up)
        {92, {75}, {0xCB}},                // keypad 4 (Left)
        {94, {77}, {0xCD}},                // keypad 6 (Right)
        {90, {80}, {0xD0}},                // keypad 2 (Down)
        {4, {0x1E}, {0x9E}},               // A
        {29, {0x2C}, {0xAC}},              // Z
        {30, {0x02}, {0x82}},              // 1
        {39, {0x0B}, {0x8B}},              // 0
        {40, {0x1C}, {0x9C}},              // Return
        {88, {0xE0, 0x1C}, {0xE0, 0x9C}},  // keypad Enter
        {44, {0x39}, {0xB9}},              // Space
        {58, {0x3B}, {0xBB}},              // F1
        {67, {0x44}, {0xC4}},              // F10
        {68, {0x57}, {0xD7}},              // F11
        {69, {0x58}, {0xD8}},              // F12
        {225, {0x2A}, {0xAA}},             // left Shift
        {228, {0xE0, 0x1D}, {0xE0, 0x9D}}, // right Ctrl
        {230, {0xE0, 0x38}, {0xE0, 0xB8}}, // right Alt
        {74, {0xE0, 0x47}, {0xE0, 0xC7}},  // Home
        {77, {0xE0, 0x4F}, {0xE0, 0xCF}},  // End
        {75, {0xE0, 0x49}, {0xE0, 0xC9}},  // Page Up
        {78, {0xE0, 0x51}, {0xE0, 0xD1}},  // Page Down
        {73, {0xE0, 0x52}, {0xE0, 0xD2}},  // Insert
        {76, {0xE0, 0x53}, {0xE0, 0xD3}},  // Delete
        {84, {0xE0, 0x35}, {0xE0, 0xB5}},  // keypad /
        {70, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},  // Print Screen
        {72, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},            // Pause: no release
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytes_of(set1_make(c.usage)), c.make) << "usage " << c.usage;
        EXPECT_EQ(bytes_of(set1_break(c.usage)), c.release) << "usage " << c.usage;
    }
}

TEST(Scancodes, EveryMappedKeyIsOneMakeCodeBelow0x80AndUnknownKeysSendNothing) {
    int mapped = 0;
    for (int usage = -5; usage < 600; ++usage) {
        if (usage == 70 || usage == 72) continue;  // the two sequences above
        Set1Bytes make = set1_make(usage), release = set1_break(usage);
        ASSERT_EQ(make.count, release.count) << usage;
        if (make.count == 0) continue;
        ++mapped;
        const uint8_t code = make.bytes[make.count - 1];
        EXPECT_LT(code, 0x80) << usage;
        EXPECT_NE(code, 0) << usage;
        EXPECT_EQ(release.bytes[release.count - 1], code | 0x80) << usage;
        if (make.count == 2) {
            EXPECT_EQ(make.bytes[0], 0xE0) << usage;
        }
    }
    EXPECT_GT(mapped, 100);  // the whole main block, keypad and cursor block
    EXPECT_EQ(set1_make(0).count, 0);
    EXPECT_EQ(set1_make(1000).count, 0);
}

TEST(ViewGeometry, WindowIs960By720OrTheLargest4To3ThatFits) {
    struct Case {
        int usable_w, usable_h, w, h;
    } cases[] = {
        {1920, 1080, 960, 720}, {960, 720, 960, 720},  {1280, 700, 932, 699},
        {800, 1000, 800, 600},  {1024, 600, 800, 600}, {3, 2, 4, 3},
        {0, 0, 960, 720},
    };
    for (const Case& c : cases) {
        Rect r = window_size(c.usable_w, c.usable_h);
        EXPECT_EQ(r.w, c.w) << c.usable_w << "x" << c.usable_h;
        EXPECT_EQ(r.h, c.h) << c.usable_w << "x" << c.usable_h;
        EXPECT_EQ(r.w * 3, r.h * 4);
    }
}

TEST(ViewGeometry, PictureIsCentred4To3WithBarsOnTheLongSide) {
    struct Case {
        int out_w, out_h;
        Rect want;
    } cases[] = {
        {960, 720, {0, 0, 960, 720}},       // exact
        {1920, 1440, {0, 0, 1920, 1440}},   // high-DPI double
        {1920, 1080, {240, 0, 1440, 1080}}, // wide: pillarbox
        {2560, 1440, {320, 0, 1920, 1440}},
        {800, 800, {0, 100, 800, 600}},     // tall: letterbox
        {640, 1000, {0, 260, 640, 480}},
        {1001, 750, {0, 0, 1000, 750}},     // one column left over
        {1000, 751, {0, 0, 1000, 750}},     // one row left over
        {321, 200, {27, 0, 267, 200}},      // rounded to the nearest width
        {1, 1, {0, 0, 1, 1}},
        {0, 600, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picture_rect(c.out_w, c.out_h), c.want) << c.out_w << "x" << c.out_h;
}

TEST(ViewGeometry, PrescaleIsTheLargestWholeFactorInsideTheDestination) {
    EXPECT_EQ(prescale_factor(960, 720, 0), 3);   // 960 x 600 then 1.2 up
    EXPECT_EQ(prescale_factor(959, 719, 0), 2);
    EXPECT_EQ(prescale_factor(1440, 1080, 0), 4);
    EXPECT_EQ(prescale_factor(2880, 2160, 0), 9);
    EXPECT_EQ(prescale_factor(2880, 2160, 2048), 6);  // within the texture limit
    EXPECT_EQ(prescale_factor(200, 150, 0), 1);       // never below one
    EXPECT_EQ(prescale_factor(1280, 400, 0), 2);      // the tighter side decides
}

}  // namespace
}  // namespace kelva
