// The glass filler's span blend as compiled for every SIMD target the
// processor runs (and the plain one), against the rule's pixels (blend_pixels):
// pixel p of a span becomes translucency_table[p * 256 + level / 65536]
// with level = start + i * step. The spans cross the vector widths (1 .. 40
// pixels, and longer ones up to the whole row), rise and fall, start and end
// at the levels' bounds and at a column's edge, and lie at both ends of the
// row, on the target's first and last rows, in a buffer of exactly the
// target's size so that a read past it shows under the sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/state.h"
#include "raster/glass.h"
#include "tests/raster_fixture.h"

namespace kelva {
namespace {

struct Span {
    int y, left, count;
    int32_t level, step;
};

// Every level of the span in 0 .. LIGHT_MAX, as the filler's callers keep it.
bool levels_in_range(const Span& s) {
    const int64_t first = s.level, last = s.level + int64_t{s.count - 1} * s.step;
    return first >= 0 && first <= LIGHT_MAX && last >= 0 && last <= LIGHT_MAX;
}

// The rule's pixels for the span.
void reference_span(const Span& s, uint8_t* target) {
    blend_pixels(target + s.y * IMAGE_WIDTH + s.left, s.count, s.level, s.step);
}

class RasterGlassTargetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::set_up_raster_globals();
        test::Lcg random(73);
        for (int i = 0; i < TABLE_BYTES; ++i)
            translucency_table[i] = static_cast<uint8_t>(random.next());
        background_.resize(IMAGE_BYTES);
        for (int i = 0; i < IMAGE_BYTES; ++i) background_[i] = static_cast<uint8_t>(random.next());
        expected_.resize(IMAGE_BYTES);
        targets_ = glass_targets();
    }

    // The span on every target, byte for byte over the whole target.
    void expect_same(const Span& s) {
        ASSERT_TRUE(levels_in_range(s)) << "bad case: start " << s.level << " step " << s.step;
        std::memcpy(expected_.data(), background_.data(), IMAGE_BYTES);
        reference_span(s, expected_.data());
        for (const GlassTarget& target : targets_) {
            std::memcpy(buffer_.get(), background_.data(), IMAGE_BYTES);
            target.span(buffer_.get() + s.y * IMAGE_WIDTH, s.left, s.count, s.level, s.step);
            if (std::memcmp(buffer_.get(), expected_.data(), IMAGE_BYTES) != 0) {
                int first = 0;
                while (buffer_[first] == expected_[first]) ++first;
                ADD_FAILURE() << target.name << ": span y " << s.y << " left " << s.left << " count "
                              << s.count << " level " << s.level << " step " << s.step
                              << ": first differing pixel x " << first % IMAGE_WIDTH << " y "
                              << first / IMAGE_WIDTH;
                ++failures_;
            }
        }
    }
    bool too_many_failures() const { return failures_ >= 5; }

    std::vector<GlassTarget> targets_;
    std::unique_ptr<uint8_t[]> buffer_ = test::exact_buffer(IMAGE_BYTES);
    std::vector<uint8_t> background_, expected_;
    int failures_ = 0;
};

TEST_F(RasterGlassTargetsTest, EveryTargetIsListedOnceWithItsFunctions) {
    ASSERT_FALSE(targets_.empty());
    std::set<std::string> names;
    for (const GlassTarget& target : targets_) {
        EXPECT_NE(target.fill, nullptr) << target.name;
        EXPECT_NE(target.span, nullptr) << target.name;
        EXPECT_TRUE(names.insert(target.name).second) << target.name << " listed twice";
    }
}

// Lengths 1 .. 40 (across the 4-, 8- and 16-lane widths and the pixel-by-pixel
// threshold), at the row's start, middle and end and either side of where a
// vector read would leave the row, each rising from 0, falling from the top,
// at the steepest steps the range allows, and crossing a column's edge by
// one step.
TEST_F(RasterGlassTargetsTest, ShortSpansMatchThePlainRuleOnEveryTarget) {
    test::Lcg random(11);
    for (int count = 1; count <= 40 && !too_many_failures(); ++count) {
        const int32_t steepest = count == 1 ? 0 : LIGHT_MAX / (count - 1);
        const int lefts[] = {0, 1, 3, 317, IMAGE_WIDTH - 16 - count, IMAGE_WIDTH - 15 - count,
                             IMAGE_WIDTH - 14 - count, IMAGE_WIDTH - 8 - count,
                             IMAGE_WIDTH - 7 - count, IMAGE_WIDTH - 6 - count,
                             IMAGE_WIDTH - 1 - count, IMAGE_WIDTH - count};
        for (const int left : lefts) {
            if (left < 0) continue;
            for (const int y : {0, 201, IMAGE_HEIGHT - 1}) {
                const int32_t column_edge = random.range(1, 255) << 16;
                const Span spans[] = {
                    {y, left, count, 0, random.range(0, steepest)},
                    {y, left, count, LIGHT_MAX, -random.range(0, steepest)},
                    {y, left, count, 0, steepest},
                    {y, left, count, LIGHT_MAX, -steepest},
                    {y, left, count, random.range(0, LIGHT_MAX), 0},
                    // The level steps over a column's edge between pixels 0 and 1.
                    {y, left, count, column_edge - 1, count == 1 ? 0 : 1},
                    {y, left, count, column_edge, count == 1 ? 0 : -1},
                };
                for (const Span& s : spans) {
                    if (levels_in_range(s)) expect_same(s);
                }
            }
        }
    }
}

// Longer spans, up to the whole row, at random places and steps and at the
// row's ends, on the first, a middle and the last row.
TEST_F(RasterGlassTargetsTest, LongSpansMatchThePlainRuleOnEveryTarget) {
    test::Lcg random(23);
    const int counts[] = {41, 63, 64, 65, 127, 128, 129, 255, 320, 633, 639, 640};
    for (const int count : counts) {
        const int32_t steepest = LIGHT_MAX / (count - 1);
        for (int n = 0; n < 12 && !too_many_failures(); ++n) {
            const int left = n % 3 == 0 ? 0 : n % 3 == 1 ? IMAGE_WIDTH - count : random.range(0, IMAGE_WIDTH - count);
            const int y = n % 4 == 0 ? IMAGE_HEIGHT - 1 : n % 4 == 1 ? 0 : random.range(0, IMAGE_HEIGHT - 1);
            const bool falling = n % 2 == 1;
            const int32_t step = n < 2 ? steepest : random.range(0, steepest);
            const int32_t room = LIGHT_MAX - step * (count - 1);
            const int32_t start = random.range(0, room);
            expect_same(falling ? Span{y, left, count, LIGHT_MAX - start, -step}
                                : Span{y, left, count, start, step});
        }
    }
    for (int n = 0; n < 400 && !too_many_failures(); ++n) {
        const int count = random.range(1, IMAGE_WIDTH);
        const int left = random.range(0, IMAGE_WIDTH - count);
        const int32_t steepest = count == 1 ? 0 : LIGHT_MAX / (count - 1);
        const int32_t step = random.range(-steepest, steepest);
        const int64_t low = step < 0 ? -int64_t{step} * (count - 1) : 0;
        const int64_t high = LIGHT_MAX - (step > 0 ? int64_t{step} * (count - 1) : 0);
        const int32_t start = static_cast<int32_t>(low + random.next() % (high - low + 1));
        expect_same({random.range(0, IMAGE_HEIGHT - 1), left, count, start, step});
    }
}

// The table's last entries (pixel 255, the top columns) come out right on
// every target, and no read passes the table's end: the table ends where an
// unreadable page begins, so a read past it stops the test.
TEST_F(RasterGlassTargetsTest, TheTablesLastEntriesAreReadWithinIt) {
    test::PageEndBuffer guarded(TABLE_BYTES);
    ASSERT_NE(guarded.data(), nullptr);
    std::memcpy(guarded.data(), translucency_table, TABLE_BYTES);
    struct Restore {
        uint8_t* table;
        ~Restore() { translucency_table = table; }
    } restore{translucency_table};
    translucency_table = guarded.data();
    std::memset(background_.data(), 255, IMAGE_BYTES);

    for (int count = 1; count <= 40 && !too_many_failures(); ++count) {
        for (const int left : {0, 5, 300, IMAGE_WIDTH - count}) {
            // Levels in the top three columns, rising, falling and flat.
            const int32_t low = 253 << 16;
            const int32_t steepest = count == 1 ? 0 : (LIGHT_MAX - low) / (count - 1);
            expect_same({7, left, count, low, steepest});
            expect_same({7, left, count, LIGHT_MAX, -steepest});
            expect_same({7, left, count, LIGHT_MAX, 0});
        }
    }
}

}  // namespace
}  // namespace kelva
