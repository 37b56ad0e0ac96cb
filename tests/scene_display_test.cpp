// Display operations: colour table upload and frame presentation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/headless/headless.h"
#include "scene/display.h"
#include "scene/scene.h"

namespace kelva {
namespace {

// Drives palette upload, frame presentation and mode switching through the global device pointer,
// and reads the results back from a headless device's memory. SetUp allocates the buffers and
// fills the row offsets, then installs the device before it asks for mode 0x13, since
// set_video_mode fails with a null device. The three colour offsets are global too, so they are
// zeroed both before and after a test, and one test's shift cannot tint the next. TearDown clears
// the pointer before the fixture's device is destroyed.
class Display : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(allocate_buffers().ok);
        fill_row_offset();
        device = &headless;
        ASSERT_TRUE(set_video_mode(0x13).ok);
        colour_offset[0] = colour_offset[1] = colour_offset[2] = 0;
    }
    void TearDown() override {
        device = nullptr;
        colour_offset[0] = colour_offset[1] = colour_offset[2] = 0;
    }
    HeadlessDevice headless;
};

TEST_F(Display, UploadAddsOffsetAndCaps) {
    std::vector<uint8_t> source(768);
    // Keeps every component within 0 to 63, so the cap seen below comes from the added offset and
    // not from the source.
    for (int i = 0; i < 768; ++i) source[i] = static_cast<uint8_t>(i % 64);
    source[3 * 10] = 60;
    source[3 * 10 + 1] = 2;
    source[3 * 10 + 2] = 30;
    colour_offset[0] = 10;
    colour_offset[1] = -4;
    colour_offset[2] = 0;
    upload_palette(0, 255, source.data());
    const uint8_t* c = headless.colours();
    EXPECT_EQ(c[30], 63);  // 60 + 10 capped
    EXPECT_EQ(c[31], 0);   // 2 - 4 written as 0
    EXPECT_EQ(c[32], 30);
    for (int e = 0; e < 256; ++e) {
        EXPECT_EQ(c[3 * e], std::min(63, source[3 * e] + 10));
        EXPECT_EQ(c[3 * e + 1], std::max(0, source[3 * e + 1] - 4));
        EXPECT_EQ(c[3 * e + 2], source[3 * e + 2]);
    }
}

TEST_F(Display, UploadRangeUsesLowBitsAndSkipsEmpty) {
    std::vector<uint8_t> source(768, 40);
    upload_palette(5, 4, source.data());  // first > last: nothing
    for (int i = 0; i < 768; ++i) ASSERT_EQ(headless.colours()[i], 0);
    // 259 and 516 keep their low eight bits, 3 and 4, so only those two entries may change.
    upload_palette(256 + 3, 512 + 4, source.data());  // entries 3..4
    for (int e = 0; e < 256; ++e) {
        const uint8_t want = (e == 3 || e == 4) ? 40 : 0;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(headless.colours()[3 * e + k], want) << e;
    }
    // A range of 255 to 0 is empty as well; it must not wrap round and write entry 255.
    upload_palette(255, 0, source.data());
    EXPECT_EQ(headless.colours()[3 * 255], 0);
}

TEST_F(Display, PresentTakesOnlyTheVisibleWindow) {
    // The back buffer is 640 wide and the screen 320. Pixel (0,1) must travel from index 640 to
    // 320 with value 3; a straight copy would put 0xEE there.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            back_buffer[640 * y + x] = (x < 320 && y < 200) ? static_cast<uint8_t>((x + 3 * y) & 255) : 0xEE;
    int shown = 0;
    headless.set_frame_callback([&](const uint8_t*, const uint8_t*) { ++shown; });
    present_frame();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(headless.frames_presented(), 1);
    const uint8_t* screen = headless.screen();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(screen[320 * y + x], (x + 3 * y) & 255) << x << "," << y;
}

TEST_F(Display, ModeSwitchClearsAndCanFail) {
    std::memset(headless.display_memory(), 7, 64000);
    ASSERT_TRUE(set_video_mode(3).ok);
    ASSERT_TRUE(set_video_mode(0x13).ok);
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(headless.screen()[i], 0);
    EXPECT_EQ(headless.mode(), 0x13);
    HeadlessDevice missing;
    missing.set_display_unavailable(true);
    device = &missing;
    EXPECT_FALSE(set_video_mode(0x13).ok);
    // Tests the null device and also drops the pointer to the local one.
    device = nullptr;
    EXPECT_FALSE(set_video_mode(0x13).ok);
}

}  // namespace
}  // namespace kelva
