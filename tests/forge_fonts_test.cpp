// The forged fonts against the installed Unifont, composed by the real
// caption renderer.
#include "tools/forge/fonts.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "assets/fonts.h"
#include "assets/text.h"
#include "tests/support/paths.h"

namespace {

// Compares the forge's fonts with Unifont's own bitmaps, which a small separate parser reads from
// the same hex file. The forging and the parsing happen once, in forged(), and the tests share the
// result. Tests that compose syllables first call load_forged, because the renderer draws from
// global glyph stores that another test overwrites with patterns. The fixture skips its tests
// where Unifont is not installed; the error tests need no installed font and always run.
const std::string UNIFONT = "/usr/share/unifont/unifont.hex";
// 19 initials * 21 medials * 28 finals, where final 0 means none.
constexpr int SYLLABLES = 11172;

using Glyph = std::array<uint8_t, 32>;

// Setting bit 0x20 turns A to F into lower case, so both cases work. The caller must pass a hex
// digit; nothing is checked.
int hex(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Unifont's own bitmaps of the syllables and of the Latin codes, read straight
// from the hex file.
struct Reference {
    std::vector<Glyph> syllables = std::vector<Glyph>(SYLLABLES);
    // One slot for each code from 32 to 127. The reader stops at 126, so the last slot stays
    // blank.
    std::vector<std::array<uint8_t, 16>> latin = std::vector<std::array<uint8_t, 16>>(96);
    int syllables_read = 0;
};

// Each useful line is a hex code, a colon and the bitmap digits. 64 digits make a 16 x 16 glyph
// and 32 make an 8 x 16 one; lines of another length or code are passed over without an error,
// which is why the syllables are counted.
Reference read_reference() {
    Reference ref;
    std::ifstream in(UNIFONT);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const long code = std::stol(line.substr(0, colon), nullptr, 16);
        const std::string digits = line.substr(colon + 1);
        if (code >= 0xAC00 && code < 0xAC00 + SYLLABLES && digits.size() == 64) {
            for (int k = 0; k < 32; ++k)
                ref.syllables[code - 0xAC00][k] = static_cast<uint8_t>(hex(digits[2 * k]) * 16 + hex(digits[2 * k + 1]));
            ++ref.syllables_read;
        } else if (code >= 32 && code < 127 && digits.size() == 32) {
            for (int k = 0; k < 16; ++k)
                ref.latin[code - 32][k] = static_cast<uint8_t>(hex(digits[2 * k]) * 16 + hex(digits[2 * k + 1]));
        }
    }
    return ref;
}

// The status is stored rather than asserted, so that the fixture can report a failed forging in
// each test that depends on it.
struct Forged {
    kelva::Status status;
    std::vector<uint8_t> hangul, latin;
    kelva::forge::FontFigures figures;
    Reference ref;
};

// Unifont is parsed and the fonts forged once for the whole binary.
const Forged& forged() {
    // A function-local static runs the lambda on the first call only. The fixture tests for the
    // file before that call, so a skipped run never tries to forge.
    static const Forged f = [] {
        Forged out;
        out.status = kelva::forge::make_fonts(UNIFONT, out.hangul, out.latin, &out.figures);
        out.ref = read_reference();
        return out;
    }();
    return f;
}

// Loads the forged bytes into the glyph stores through the real loader.
void load_forged(const Forged& f) {
    const std::string dir = kelva::test::make_temp_dir("forge_fonts");
    const std::string han = dir + "/han.fnt", lat = dir + "/kelvaf.kv3";
    kelva::test::write_file(han, std::string(f.hangul.begin(), f.hangul.end()));
    kelva::test::write_file(lat, std::string(f.latin.begin(), f.latin.end()));
    ASSERT_TRUE(kelva::load_fonts(han.c_str(), lat.c_str()));
}

// The Johab two bytes of Unicode syllable (l, v, t), through the inverses of
// the renderer's code-to-glyph tables.
void johab(int l, int v, int t, uint8_t& first, uint8_t& second) {
    // Final code 1 is the fill code for a syllable without a final; -1 marks a code not found yet.
    int medial_code = -1, final_code = t == 0 ? 1 : -1;
    // The tables map a 5-bit code to a glyph number, so the inverse is a search, and the first
    // matching code wins. Glyph 0 is the blank one, hence v + 1 for the medial; t already counts
    // from 1 when there is a final.
    for (int code = 0; code < 32; ++code) {
        if (kelva::medial_index[code] == v + 1 && medial_code < 0) medial_code = code;
        if (t != 0 && kelva::final_index[code] == t && final_code < 0) final_code = code;
    }
    ASSERT_GE(medial_code, 0);
    ASSERT_GE(final_code, 0);
    // Initial codes follow on from 2 without gaps; the assertion below confirms that against the
    // renderer's table.
    const int initial_code = l + 2;
    ASSERT_EQ(kelva::initial_index[initial_code], l + 1);
    // The two bytes hold a set top bit and then three 5-bit codes, with the medial split 2 + 3
    // across them. Codes 2, 3 and 1 give 0x88 0x61.
    first = static_cast<uint8_t>(0x80 | initial_code << 2 | medial_code >> 3);
    second = static_cast<uint8_t>((medial_code & 7) << 5 | final_code);
}

// XOR leaves the pixels set in just one of the two bitmaps, so 0 means identical and 256 is the
// most a 16 x 16 glyph can give.
int differing_pixels(const uint8_t* a, const uint8_t* b) {
    int n = 0;
    for (int k = 0; k < 32; ++k) n += std::popcount(static_cast<unsigned>(a[k] ^ b[k]));
    return n;
}

class ForgeFonts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::ifstream(UNIFONT)) GTEST_SKIP() << UNIFONT << " is not installed";
        ASSERT_TRUE(forged().status) << forged().status.message;
        // An unread syllable would stay blank in the reference and be compared as if it were a
        // real glyph.
        ASSERT_EQ(forged().ref.syllables_read, SYLLABLES);
    }
};

TEST_F(ForgeFonts, SizesAndBlankFillGlyphs) {
    const Forged& f = forged();
    // (20 * 8 + 22 * 4 + 28 * 4) glyphs * 32 bytes = 11520; the Latin part is 96 * 16 = 1536.
    ASSERT_EQ(f.hangul.size(), 11520u);
    ASSERT_EQ(f.latin.size(), 1536u);
    // Set-major file order: glyph 0 of every set of every group is blank,
    // every other glyph has ink.
    struct Group {
        int start, glyphs, sets;
    };
    // Initials, medials and finals, each group starting where the one before ends: 160 * 32 =
    // 5120, then 5120 + 88 * 32 = 7936.
    for (const Group g : {Group{0, 20, 8}, Group{5120, 22, 4}, Group{7936, 28, 4}}) {
        for (int s = 0; s < g.sets; ++s)
            for (int n = 0; n < g.glyphs; ++n) {
                // In the second group, glyph 2 of set 1 lies at 5120 + (22 + 2) * 32 = 5888.
                const uint8_t* glyph = f.hangul.data() + g.start + (s * g.glyphs + n) * 32;
                bool ink = false;
                for (int k = 0; k < 32; ++k) ink = ink || glyph[k] != 0;
                EXPECT_EQ(ink, n != 0) << "group at " << g.start << " set " << s << " glyph " << n;
            }
    }
    // Code 127 has no 8 x 16 glyph in Unifont: blank.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(f.latin[95 * 16 + k], 0);
}

TEST_F(ForgeFonts, LatinGlyphsAreUnifonts) {
    const Forged& f = forged();
    // 'A' is glyph 33, file bytes 528..543.
    EXPECT_EQ(0, std::memcmp(f.latin.data() + 528, f.ref.latin['A' - 32].data(), 16));
    for (int g = 0; g < 95; ++g)
        EXPECT_EQ(0, std::memcmp(f.latin.data() + g * 16, f.ref.latin[g].data(), 16)) << "code " << g + 32;
}

TEST_F(ForgeFonts, RendererComposesUnifontsSyllables) {
    const Forged& f = forged();
    load_forged(f);
    int exact = 0, open_exact = 0, open_total = 0;
    long diff = 0;
    for (int l = 0; l < 19; ++l)
        for (int v = 0; v < 21; ++v)
            for (int t = 0; t < 28; ++t) {
                uint8_t c = 0, d = 0;
                johab(l, v, t, c, d);
                uint8_t bitmap[32];
                kelva::compose_syllable(c, d, bitmap);
                // Unicode orders syllables by initial, then medial, then final: l = 2, v = 0, t =
                // 0 is index 1176, U+B098.
                const int n = differing_pixels(bitmap, f.ref.syllables[(l * 21 + v) * 28 + t].data());
                diff += n;
                exact += n == 0;
                if (t == 0) {
                    ++open_total;
                    open_exact += n == 0;
                    EXPECT_EQ(n, 0) << "open syllable U+" << std::hex << 0xAC00 + (l * 21 + v) * 28;
                }
            }
    const double mean = static_cast<double>(diff) / SYLLABLES;
    // Integer form of at least 70 percent, which means 7821 or more syllables without a differing
    // pixel. Syllables with a final may deviate; open ones may not.
    EXPECT_GE(exact * 10, SYLLABLES * 7) << exact << " exact";
    EXPECT_EQ(open_total, 399);
    EXPECT_EQ(open_exact, 399);
    EXPECT_LT(mean, 6.0);
    // The forge's own figures tell the same story.
    EXPECT_EQ(f.figures.syllables, SYLLABLES);
    EXPECT_EQ(f.figures.exact, exact);
    EXPECT_EQ(f.figures.open_total, open_total);
    EXPECT_EQ(f.figures.open_exact, open_exact);
    EXPECT_NEAR(f.figures.mean_difference, mean, 1e-9);
}

TEST_F(ForgeFonts, LoneVowelsDrawWhole) {
    // A vowel after the fill initial draws its open set 0, the form shared
    // with ㄱ and ㅋ. The strokes it shares with them must stay with the
    // vowel: it carries about as much ink as the same vowel after the other
    // consonants (set 1), and draws nothing they don't draw.
    const Forged& f = forged();
    load_forged(f);
    for (int v = 0; v < 21; ++v) {
        uint8_t c, d;
        johab(0, v, 0, c, d);
        // The mask 0x83 keeps the top bit and the medial's two high bits and clears the initial,
        // which is then set to the fill code 1: 0x88 becomes 0x84.
        const uint8_t fill_initial = static_cast<uint8_t>((c & 0x83) | 1 << 2);
        uint8_t alone[32];
        kelva::compose_syllable(fill_initial, d, alone);
        // In memory the four sets of one glyph lie side by side, 4 * 32 = 128 bytes per glyph,
        // unlike the set-major file. Glyph 0 is blank, so vowel v is glyph v + 1.
        const uint8_t* set0 = kelva::medial_glyphs + (v + 1) * 128;
        const uint8_t* set1 = set0 + 32;
        int ink0 = 0, ink1 = 0;
        for (int k = 0; k < 32; ++k) {
            ink0 += std::popcount(static_cast<unsigned>(set0[k]));
            ink1 += std::popcount(static_cast<unsigned>(set1[k]));
        }
        EXPECT_EQ(0, std::memcmp(alone, set0, 32)) << "vowel " << v;
        // The two checks bound the ratio from both sides: with 40 pixels in set 1, set 0 may have
        // 30 to 53.
        EXPECT_GE(ink0 * 4, ink1 * 3) << "vowel " << v << ": " << ink0 << " vs " << ink1;
        EXPECT_GE(ink1 * 4, ink0 * 3) << "vowel " << v << ": " << ink0 << " vs " << ink1;
    }
}

TEST_F(ForgeFonts, SameBytesEveryRun) {
    std::vector<uint8_t> hangul, latin;
    // Null is allowed for the figures when the caller does not want them.
    ASSERT_TRUE(kelva::forge::make_fonts(UNIFONT, hangul, latin, nullptr));
    EXPECT_EQ(hangul, forged().hangul);
    EXPECT_EQ(latin, forged().latin);
}

TEST_F(ForgeFonts, SheetLeavesTheStoresAlone) {
    const Forged& f = forged();
    // Different fill patterns in the two stores reveal a write by font_sheet at the sampled bytes.
    // They also destroy loaded glyphs, so a later test has to load the fonts again.
    std::memset(kelva::initial_glyphs, 0x5A, sizeof kelva::initial_glyphs);
    std::memset(kelva::latin_glyphs, 0xA5, sizeof kelva::latin_glyphs);
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    kelva::forge::font_sheet(f.hangul, f.latin, rgb, width, height);
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(width) * height * 3);
    size_t ink = 0;
    // Looks at the red byte alone and counts a zero as ink.
    for (size_t i = 0; i < rgb.size(); i += 3) ink += rgb[i] == 0;
    EXPECT_GT(ink, 10000u);
    EXPECT_EQ(kelva::initial_glyphs[100], 0x5A);
    EXPECT_EQ(kelva::latin_glyphs[100], 0xA5);
}

TEST(ForgeFontsErrors, MissingAndDamagedUnifont) {
    std::vector<uint8_t> hangul{1}, latin{2};
    const kelva::Status missing =
        kelva::forge::make_fonts("/nonexistent/share/unifont/unifont.hex", hangul, latin, nullptr);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.message,
              "/nonexistent/share/unifont/unifont.hex: not found (install Debian's unifont package)\n");

    const std::string dir = kelva::test::make_temp_dir("forge_fonts_errors");
    struct Case {
        const char* text;
        const char* message;
    };
    // The cases are a missing Latin code, a Latin glyph with 14 digits instead of 32, and a
    // syllable with 4 instead of 64. Damaged lines are reported with their line number, a missing
    // glyph with its code only.
    const Case cases[] = {
        {"0041:0000000018242442427E424242420000\n", ": no glyph for U+0020\n"},
        {"0041:00000000182424\n", ": line 1: U+0041 is not an 8 x 16 glyph\n"},
        {"0020:00000000000000000000000000000000\nAC00:0000\n", ": line 2: U+AC00 is not a 16 x 16 glyph\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir + "/case" + std::to_string(n++) + ".hex";
        kelva::test::write_file(path, c.text);
        const kelva::Status s = kelva::forge::make_fonts(path, hangul, latin, nullptr);
        EXPECT_FALSE(s) << c.text;
        EXPECT_EQ(s.message, path + c.message);
    }

    // All Latin codes present, no syllables.
    std::string latin_only;
    for (int code = 32; code < 127; ++code) {
        char line[64];
        // Printing 0 with %032d gives 32 zero digits, a valid blank 8 x 16 glyph.
        std::snprintf(line, sizeof line, "%04X:%032d\n", code, 0);
        latin_only += line;
    }
    const std::string path = dir + "/latin_only.hex";
    kelva::test::write_file(path, latin_only);
    const kelva::Status s = kelva::forge::make_fonts(path, hangul, latin, nullptr);
    // With the Latin codes complete, the first syllable is the first glyph found missing.
    EXPECT_EQ(s.message, path + ": no glyph for U+AC00\n");
}

}  // namespace
