// Motion-blur composite over the visible window.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "raster/blur.h"
#include "scene/scene.h"
#include "tests/raster_fixture.h"

namespace kelva {
namespace {

// Row-major offset of pixel (319, 199). The last visible row counts only SCREEN_WIDTH columns, so
// a buffer of LAST_VISIBLE + 1 bytes has no hidden tail after it.
constexpr int LAST_VISIBLE = (SCREEN_HEIGHT - 1) * IMAGE_WIDTH + SCREEN_WIDTH - 1;

class RasterBlurTest : public ::testing::Test {
protected:
    void SetUp() override { test::set_up_raster_globals(); }

    // The fixed seed makes a failure repeatable, and drawing the two images alternately from one
    // generator keeps them different. Both buffers must hold at least size bytes.
    void fill_images(uint8_t* frame, uint8_t* picture_in, size_t size) {
        test::Lcg random(5);
        for (size_t i = 0; i < size; ++i) {
            frame[i] = static_cast<uint8_t>(random.next());
            picture_in[i] = static_cast<uint8_t>(random.next());
        }
    }
    // The old frame value a selects a row of 256 entries and the picture value b the column, so
    // (2, 3) lands at 515. The plain function pointer means a lambda passed here can't capture
    // anything.
    void set_table(uint8_t (*entry)(int a, int b)) {
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) blur_table[a * 256 + b] = entry(a, b);
    }
};

TEST_F(RasterBlurTest, TableIdentities) {
    struct Case {
        const char* name;
        uint8_t (*entry)(int a, int b);
        bool becomes_picture;
    };
    const Case cases[] = {
        {"entry (a, b) = b copies the picture", [](int, int b) { return uint8_t(b); }, true},
        {"entry (a, b) = a keeps the frame", [](int a, int) { return uint8_t(a); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_table(c.entry);
        auto frame = test::exact_buffer(IMAGE_BYTES), pic = test::exact_buffer(IMAGE_BYTES);
        fill_images(frame.get(), pic.get(), IMAGE_BYTES);
        // blur_composite overwrites the frame it reads, so the old values have to be saved before
        // the call.
        auto before = test::exact_buffer(IMAGE_BYTES);
        std::memcpy(before.get(), frame.get(), IMAGE_BYTES);
        blur_composite(pic.get(), frame.get());
        for (int y = 0; y < IMAGE_HEIGHT; ++y) {
            for (int x = 0; x < IMAGE_WIDTH; ++x) {
                const int p = y * IMAGE_WIDTH + x;
                // Hidden columns and rows must keep their old bytes even with the table that
                // copies the picture.
                const bool visible = y < SCREEN_HEIGHT && x < SCREEN_WIDTH;
                ASSERT_EQ(frame[p], visible && c.becomes_picture ? pic[p] : before[p])
                    << x << "," << y;
            }
        }
    }
}

TEST_F(RasterBlurTest, EachPixelMixesItsOwnPreviousValueAndPicture) {
    // The formula is not symmetric, so swapped indices would show: (1, 2) gives 3 + 10 + 3 = 16,
    // while (2, 1) gives 6 + 5 + 3 = 14.
    set_table([](int a, int b) { return uint8_t(a * 3 + b * 5 + (a ^ b)); });
    auto frame = test::exact_buffer(IMAGE_BYTES), pic = test::exact_buffer(IMAGE_BYTES);
    fill_images(frame.get(), pic.get(), IMAGE_BYTES);
    auto before = test::exact_buffer(IMAGE_BYTES);
    std::memcpy(before.get(), frame.get(), IMAGE_BYTES);
    blur_composite(pic.get(), frame.get());
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const int p = y * IMAGE_WIDTH + x;
            ASSERT_EQ(frame[p], blur_table[before[p] * 256 + pic[p]]) << x << "," << y;
        }
}

TEST_F(RasterBlurTest, TouchesNothingPastTheLastVisiblePixel) {
    // Buffers that end right after pixel (319, 199): the address checker
    // catches any access beyond the window.
    set_table([](int a, int b) { return uint8_t(a + b); });
    // Filled with 2 here and 3 below, so a blended pixel reads 5 and an untouched one still reads
    // 2.
    auto frame = test::exact_buffer(LAST_VISIBLE + 1, 2);
    auto pic = test::exact_buffer(LAST_VISIBLE + 1, 3);
    blur_composite(pic.get(), frame.get());
    EXPECT_EQ(frame[LAST_VISIBLE], 5);
    EXPECT_EQ(frame[0], 5);
    EXPECT_EQ(frame[SCREEN_WIDTH], 2);  // hidden column 320 of row 0
}

}  // namespace
}  // namespace kelva
