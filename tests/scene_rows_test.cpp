// The screen rows' moves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/state.h"
#include "scene/rows.h"
#include "tests/raster_fixture.h"

namespace kelva {
namespace {

// ---- Screen rows ---------------------------------------------------------

// The straight-line row copy and fill against memcpy and memset, between
// exact-size buffers (so a move past either end shows under the sanitizers)
// at every alignment of 0..15 bytes.
TEST(ScreenRowFastPath, CopyAndFillMatchMemcpyAndMemset) {
    test::Lcg random(53);
    for (int shift = 0; shift < 16; ++shift) {
        std::vector<uint8_t> source(SCREEN_WIDTH + shift), copied(SCREEN_WIDTH + 15, 0x5A),
            expected(SCREEN_WIDTH + 15, 0x5A);
        for (uint8_t& b : source) b = static_cast<uint8_t>(random.next());
        const int at = (shift * 7) % 16;
        copy_screen_row(copied.data() + at, source.data() + shift);
        std::memcpy(expected.data() + at, source.data() + shift, SCREEN_WIDTH);
        ASSERT_EQ(copied, expected) << "shift " << shift;

        const uint8_t value = static_cast<uint8_t>(random.next());
        fill_screen_row(copied.data() + shift % 16, value);
        std::memset(expected.data() + shift % 16, value, SCREEN_WIDTH);
        ASSERT_EQ(copied, expected) << "shift " << shift;
    }
}

}  // namespace
}  // namespace kelva
