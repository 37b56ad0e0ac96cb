// Font loader: set-major file order into glyph-major stores, short files,
// files that cannot be opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/fonts.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

// Byte k of every 32-byte glyph of the test file carries the glyph's place in
// the file and k, so every byte of the file differs from its neighbours.
uint8_t file_byte(int offset) { return static_cast<uint8_t>(offset * 13 + offset / 251); }

// Builds a file whose byte at any offset can be recomputed with file_byte, so a test can name the
// file offset a store byte came from.
std::string hangul_file_bytes(int size) {
    std::string bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(file_byte(i));
    return bytes;
}

// The glyph stores are globals shared by all the tests, so each test starts with them filled with
// 0xA5 and leaves them zeroed. A byte still at 0xA5 where the file has no data shows that the
// loader left it alone.
class FontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::make_temp_dir("assets_fonts");
        fill_stores(0xA5);
        latin_path_ = dir_ + "/kelvaf.kv3";
        std::string latin(LATIN_FONT_BYTES, '\0');
        // Byte i holds i * 5 + 1 modulo 256, a different pattern from the Hangul file's.
        for (int i = 0; i < LATIN_FONT_BYTES; ++i) latin[i] = static_cast<char>(i * 5 + 1);
        test::write_file(latin_path_, latin);
    }
    void TearDown() override { fill_stores(0); }

    static void fill_stores(uint8_t value) {
        // sizeof gives the size of the whole store because these are arrays; for a pointer it
        // would cover only the pointer's own bytes.
        std::memset(initial_glyphs, value, sizeof initial_glyphs);
        std::memset(medial_glyphs, value, sizeof medial_glyphs);
        std::memset(final_glyphs, value, sizeof final_glyphs);
        std::memset(latin_glyphs, value, sizeof latin_glyphs);
    }

    std::string write_hangul(int size) {
        const std::string path = dir_ + "/han.fnt";
        test::write_file(path, hangul_file_bytes(size));
        return path;
    }

    std::string dir_, latin_path_;
};

// The file stores one whole set after another, while the stores keep all sets of one glyph
// together. The table checks hand-worked corners of that reordering, and the loops after it check
// every byte.
TEST_F(FontsTest, FileGlyphsLandAtTheirGlyphAndSet) {
    // Extra bytes after the 11520 are not read into anything.
    const std::string han = write_hangul(HANGUL_FONT_BYTES + 64);
    Status s = load_fonts(han.c_str(), latin_path_.c_str());
    ASSERT_TRUE(s.ok) << s.message;

    struct Case {
        const char* what;
        const uint8_t* store_bytes;
        int file_offset;
    };
    // An initial glyph has 8 sets of 32 bytes, so glyphs lie 256 apart in the store; medial and
    // final glyphs have 4 sets and lie 128 apart. Set 7 glyph 19 of the initials is file glyph 7 *
    // 20 + 19 = 159, at offset 159 * 32 = 5088.
    const Case cases[] = {
        {"first initial glyph", initial_glyphs + 0, 0},
        {"initial set 0 glyph 1", initial_glyphs + 256, 32},
        {"21st glyph: initial set 1 glyph 0", initial_glyphs + 32, 640},
        {"last initial: set 7 glyph 19", initial_glyphs + 19 * 256 + 7 * 32, 5088},
        {"medial set 0 glyph 0", medial_glyphs + 0, 5120},
        {"medial set 0 glyph 1", medial_glyphs + 128, 5152},
        {"medial set 1 glyph 0", medial_glyphs + 32, 5120 + 22 * 32},
        {"last medial: set 3 glyph 21", medial_glyphs + 21 * 128 + 3 * 32, 7904},
        {"final set 0 glyph 0", final_glyphs + 0, 7936},
        {"final set 2 glyph 5", final_glyphs + 5 * 128 + 2 * 32, 7936 + (2 * 28 + 5) * 32},
        {"last final: set 3 glyph 27", final_glyphs + 27 * 128 + 3 * 32, 11488},
    };
    for (const Case& c : cases) {
        for (int k = 0; k < 32; ++k)
            ASSERT_EQ(c.store_bytes[k], file_byte(c.file_offset + k)) << c.what << ", byte " << k;
    }

    // Every byte of the stores came from the file: none kept the fill.
    std::vector<int> seen(HANGUL_FONT_BYTES, 0);
    // Walks one store in file order, compares each byte and counts each file offset used. The
    // bases are running totals: 20 * 8 * 32 = 5120 for the initials, then 22 * 4 * 32 = 2816 more,
    // giving 7936.
    auto mark = [&](const uint8_t* store, int glyphs, int sets, int base) {
        for (int s = 0; s < sets; ++s)
            for (int g = 0; g < glyphs; ++g)
                for (int k = 0; k < 32; ++k) {
                    const int file = base + (s * glyphs + g) * 32 + k;
                    EXPECT_EQ(store[g * sets * 32 + s * 32 + k], file_byte(file));
                    ++seen[file];
                }
    };
    mark(initial_glyphs, 20, 8, 0);
    mark(medial_glyphs, 22, 4, 5120);
    mark(final_glyphs, 28, 4, 7936);
    // A count of exactly one for every offset means that the three sections neither overlap nor
    // leave a gap.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), HANGUL_FONT_BYTES);

    // Latin code 65 is glyph 33, file bytes 528..543.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(latin_glyphs[33 * 16 + k], static_cast<uint8_t>((528 + k) * 5 + 1));
    // Byte 1535 is the last of glyph 95 (95 * 16 + 15), which is code 127 by the same offset of
    // 32.
    EXPECT_EQ(latin_glyphs[1535], static_cast<uint8_t>(1535 * 5 + 1));
}

TEST_F(FontsTest, ShortHangulFileLeavesTheGlyphsPastItsEnd) {
    // 5120 bytes is exactly the initials' section, so the file ends on the border with the
    // medials. A short file still counts as a success.
    const std::string han = write_hangul(5120);
    ASSERT_TRUE(load_fonts(han.c_str(), latin_path_.c_str()).ok);
    // Store offset 32 is set 1 glyph 0, the 21st glyph in the file: 20 * 32 = 640.
    EXPECT_EQ(initial_glyphs[32], file_byte(640));
    EXPECT_EQ(initial_glyphs[19 * 256 + 7 * 32 + 31], file_byte(5119));
    for (uint8_t b : medial_glyphs) ASSERT_EQ(b, 0xA5);
    for (uint8_t b : final_glyphs) ASSERT_EQ(b, 0xA5);
    EXPECT_EQ(latin_glyphs[0], 1);  // the Latin font is still read
}

TEST_F(FontsTest, PartialLastGlyphGetsTheBytesThereAre) {
    // The 42 bytes after the initials are one whole glyph and the first 10 bytes of the next.
    const std::string han = write_hangul(5120 + 32 + 10);  // medial glyph 1 of set 0 partly there
    ASSERT_TRUE(load_fonts(han.c_str(), latin_path_.c_str()).ok);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(medial_glyphs[k], file_byte(5120 + k));
    for (int k = 0; k < 10; ++k) EXPECT_EQ(medial_glyphs[128 + k], file_byte(5152 + k));
    for (int k = 10; k < 32; ++k) EXPECT_EQ(medial_glyphs[128 + k], 0xA5) << k;
    EXPECT_EQ(medial_glyphs[32], 0xA5);  // set 1 glyph 0 lies wholly past the end
    EXPECT_EQ(final_glyphs[0], 0xA5);
}

TEST_F(FontsTest, ShortLatinFileFillsWhatItHas) {
    const std::string han = write_hangul(HANGUL_FONT_BYTES);
    // 100 bytes end inside a glyph: six glyphs of 16 and 4 bytes of the seventh.
    test::write_file(latin_path_, std::string(100, '\x3C'));
    ASSERT_TRUE(load_fonts(han.c_str(), latin_path_.c_str()).ok);
    EXPECT_EQ(latin_glyphs[99], 0x3C);
    EXPECT_EQ(latin_glyphs[100], 0xA5);
}

TEST_F(FontsTest, FileThatCannotBeOpenedFailsNamingIt) {
    const std::string missing = dir_ + "/none.fnt";
    Status s = load_fonts(missing.c_str(), latin_path_.c_str());
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.exit_status, 0);
    EXPECT_EQ(s.message, missing + ": cannot open font file\n");
    EXPECT_EQ(latin_glyphs[0], 0xA5);  // stopped before the Latin font

    // Now the Hangul file is good and the Latin one missing: the Hangul glyphs loaded before the
    // failure stay in their stores.
    const std::string han = write_hangul(HANGUL_FONT_BYTES);
    Status l = load_fonts(han.c_str(), missing.c_str());
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.message, missing + ": cannot open font file\n");
    EXPECT_EQ(initial_glyphs[0], file_byte(0));
    EXPECT_EQ(latin_glyphs[0], 0xA5);

    // A directory opens on some systems but cannot be read.
    Status d = load_fonts(dir_.c_str(), latin_path_.c_str());
    EXPECT_FALSE(d.ok);
    // A position of 0 means the message starts with the path. The rest is left open, as the step
    // that fails may differ between systems.
    EXPECT_EQ(d.message.find(dir_ + ": "), 0u) << d.message;
}

}  // namespace
}  // namespace kelva
