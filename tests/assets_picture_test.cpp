// Picture loader: run-length decoding, palette conversion, damaged and
// missing files, and a PCX file written by ImageMagick.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "assets/picture.h"
#include "scene/scene.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

using Bytes = std::vector<uint8_t>;

// 128 header bytes that make a PCX of 8 bits a pixel, run-length coded.
std::string pcx_header() {
    // The size fields stay zero along with the rest, so the tests that load this header decode by
    // the width and height they pass to load_picture.
    std::string header(128, '\0');
    header[0] = '\x0A';
    header[1] = '\x05';
    header[2] = '\x01';
    header[3] = '\x08';
    return header;
}

// load_picture takes no palette argument and writes the colours through the global `palette`. The
// fixture points that global at its own 768 bytes for each test, so a test can check what arrived,
// or that nothing did.
class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::make_temp_dir("assets_picture");
        saved_palette_ = palette;
        // 0xEE can't come out of the loader: components are shifted right by two, so 63 is the
        // largest. A byte still at 0xEE was not written.
        palette_buffer_.assign(768, 0xEE);
        palette = palette_buffer_.data();
    }
    // palette_buffer_ goes away with the fixture, so the global must stop pointing into it before
    // the next test runs.
    void TearDown() override { palette = saved_palette_; }

    // A file of an 8-bit run-length PCX header, `coded`, the palette marker
    // and a 768-byte palette.
    std::string write_picture(const std::string& name, const Bytes& coded, const Bytes& pal) {
        // The order matters: the palette has to be the last 768 bytes, with the marker directly
        // before it, because the loader looks for both from the end of the file.
        std::string bytes = pcx_header();
        bytes.append(coded.begin(), coded.end());
        bytes.push_back('\x0C');
        bytes.append(pal.begin(), pal.end());
        const std::string path = dir_ + "/" + name;
        test::write_file(path, bytes);
        return path;
    }
    std::string write_picture(const std::string& name, const Bytes& coded) {
        Bytes pal(768);
        // The values wrap modulo 256. They only have to be a valid palette for tests that look at
        // pixels and not at colours.
        for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>(i * 7);
        return write_picture(name, coded, pal);
    }

    std::string dir_;
    Bytes palette_buffer_;
    uint8_t* saved_palette_ = nullptr;
};

// Run-length codes for `pixels`, one code per pixel or run, runs of up to 63.
Bytes encode(const Bytes& pixels, bool runs_cross_rows, int width) {
    // `width` is used as a divisor, so it must not be zero even when runs may cross rows.
    Bytes out;
    size_t i = 0;
    while (i < pixels.size()) {
        size_t end = i + 1;
        // Index of the first pixel of the next row: with width 13 and i = 15 it is (1 + 1) * 13 =
        // 26, and a run kept to its row stops there.
        const size_t row_end = (i / width + 1) * static_cast<size_t>(width);
        // A run code holds its count in the six bits below 0xC0, so 63 is the limit and a longer
        // stretch becomes several codes.
        while (end < pixels.size() && pixels[end] == pixels[i] && end - i < 63 &&
               (runs_cross_rows || end < row_end))
            ++end;
        const size_t count = end - i;
        // A single pixel can stand for itself only below 0xC0, since a higher byte would be read
        // as a run code. One pixel of 0xD0 therefore becomes C1 D0.
        if (count == 1 && pixels[i] < 0xC0) {
            out.push_back(pixels[i]);
        } else {
            out.push_back(static_cast<uint8_t>(0xC0 | count));
            out.push_back(pixels[i]);
        }
        i = end;
    }
    return out;
}

TEST_F(PictureTest, SingleCodesDecode) {
    struct Case {
        const char* name;
        Bytes codes;
        Bytes expected;  // leading pixels these codes produce
    };
    // The run of zero is the subtle case: C0 05 yields no pixel, yet the 05 must be consumed. A
    // decoder that skipped only the C0 would produce 5, 1 and not 1.
    const std::vector<Case> cases = {
        {"run of one", {0xC1, 0x05}, {5}},
        {"run of 63", {0xFF, 0x05}, Bytes(63, 5)},
        {"run of zero consumes its value", {0xC0, 0x05, 0x01}, {1}},
        {"highest literal", {0xBF}, {0xBF}},
        {"zero literal", {0x00, 0x07}, {0, 7}},
        {"run of an index above 191", {0xC3, 0xD0}, {0xD0, 0xD0, 0xD0}},
    };
    const int total = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes coded = c.codes;
        // Fill the rest of the picture with pixels of 9.
        Bytes expected = c.expected;
        // The picture must be complete or the load fails, so nines make up the 100 pixels. After
        // the run of 63, 37 are left, coded as E5 09.
        Bytes rest(total - expected.size(), 9);
        Bytes tail = encode(rest, true, total);
        coded.insert(coded.end(), tail.begin(), tail.end());
        expected.insert(expected.end(), rest.begin(), rest.end());

        const std::string path = write_picture("codes.kv3", coded);
        Bytes pixels(total, 0xAA);
        Status s = load_picture(10, 10, path.c_str(), pixels.data());
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(pixels, expected);
    }
}

TEST_F(PictureTest, RunsAcrossRowEndsDecodeLikeRowByRowCoding) {
    const int width = 13, height = 11;
    Bytes image(width * height);
    // Each value lasts 17 pixels in rows of 13, so every full stretch crosses a row end. The
    // values start at 190, 230, 14 (270 modulo 256) and so lie on both sides of 0xC0.
    for (int i = 0; i < width * height; ++i) image[i] = static_cast<uint8_t>((i / 17) * 40 + 190);
    const Bytes across = encode(image, true, width);
    const Bytes by_row = encode(image, false, width);
    ASSERT_LT(across.size(), by_row.size());  // runs really do cross rows

    for (const Bytes* coded : {&across, &by_row}) {
        const std::string path = write_picture("rows.kv3", *coded);
        Bytes pixels(image.size(), 0);
        Status s = load_picture(width, height, path.c_str(), pixels.data());
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(pixels, image);
    }
}

TEST_F(PictureTest, NothingPastThePictureIsWrittenOrDecoded) {
    // A run that crosses the last pixel is cut there; what follows it
    // (a further run, the palette marker) is ignored.
    const std::string path = write_picture("end.kv3", {0xC7, 0x02, 0xC5, 0x03, 0xC9, 0x04, 0x0C});
    // The picture has 5 x 2 = 10 pixels. The other six bytes of the buffer are guards that must
    // keep their 0xAA.
    Bytes pixels(16, 0xAA);
    Status s = load_picture(5, 2, path.c_str(), pixels.data());
    ASSERT_TRUE(s.ok) << s.message;
    // C7 02 gives seven twos, C5 03 would give five threes but only three fit, and C9 04 is not
    // reached.
    const Bytes expected = {2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(pixels, expected);
}

TEST_F(PictureTest, PaletteIsTheLastBytesShiftedRightByTwo) {
    Bytes pal(768, 0);
    const uint8_t in[] = {0, 3, 4, 128, 255};
    const uint8_t out[] = {0, 0, 1, 32, 63};
    // Inputs next to a step of four show that the low two bits are dropped, not rounded: 3 becomes
    // 0 and 4 becomes 1, while 255 becomes 63.
    for (int i = 0; i < 5; ++i) pal[i] = in[i];
    // The last two bytes differ, so a palette read one byte off would show at its end as well as
    // at its start.
    pal[767] = 255;
    pal[766] = 7;
    const std::string path = write_picture("pal.kv3", {0xC4, 0x01}, pal);

    Bytes pixels(4);
    ASSERT_TRUE(load_picture(2, 2, path.c_str(), pixels.data()).ok);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(palette[i], out[i]) << "byte " << i;
    EXPECT_EQ(palette[766], 1);
    EXPECT_EQ(palette[767], 63);

    // read_palette fills the buffer it is given, load_picture the global one. Both must convert
    // the same file to the same 768 bytes.
    Bytes direct(768, 0xEE);
    ASSERT_TRUE(read_palette(path.c_str(), direct.data()).ok);
    EXPECT_EQ(direct, palette_buffer_);
}

TEST_F(PictureTest, MissingFileFailsWithItsMessageAndTouchesNothing) {
    const std::string path = dir_ + "/kelvap.kv3";
    Bytes pixels(64, 0xAA);
    Status s = load_picture(8, 8, path.c_str(), pixels.data());
    EXPECT_FALSE(s.ok);
    // A failed load reports exit status 255 in all the failing cases here, whether the file is
    // missing, damaged or asked for at an unusable size.
    EXPECT_EQ(s.exit_status, 255);
    EXPECT_EQ(s.message, "\n" + path + " not found!\n");
    EXPECT_EQ(pixels, Bytes(64, 0xAA));
    EXPECT_EQ(palette_buffer_, Bytes(768, 0xEE));

    Status p = read_palette(path.c_str(), pixels.data());
    EXPECT_EQ(p.message, "\n" + path + " not found!\n");
    EXPECT_EQ(p.exit_status, 255);
}

TEST_F(PictureTest, DamagedFilesFailWithOneLineNamingTheFile) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;  // after "<path>: damaged picture: "
    };
    // This is 769 bytes: the marker and then the palette. Its 0x40 filling differs from the
    // marker, so a marker looked for one byte off is noticed.
    const std::string pal = "\x0C" + std::string(768, '\x40');
    const std::string header = pcx_header();
    // Eleven runs of nine and one run of one make 99 + 1 = 100 pixels, which lets the header and
    // marker cases fail for their own reason alone.
    const std::string coded = "\xC9\x01\xC9\x02\xC9\x03\xC9\x04\xC9\x05\xC9\x06\xC9\x07\xC9\x08\xC9\x09"
                              "\xC9\x0A\xC9\x0B\xC1\x0C";  // all 100 pixels
    // Changes one byte in a copy of the header, leaving the rest of the file valid.
    auto with_header_byte = [&](size_t at, char value) {
        std::string h = header;
        h[at] = value;
        return h + coded + pal;
    };
    // A PNG's first bytes, then enough of its body to pass for a large file.
    const std::string png = "\x89PNG\r\n\x1A\n" + std::string(20000, '\x5A');
    // The messages also fix the order of the checks. Length comes first: 128 + 1 + 768 = 897 bytes
    // are needed. The header comes before the marker, as the PNG has neither right and is refused
    // for its header. In the early-end case 01, 02 and C3 05 give 1 + 1 + 3 = 5 pixels. With C3
    // last, the marker behind it must not be taken as the run's value. An extra byte at the end
    // moves the expected marker position onto the first palette byte, 40.
    const std::vector<Case> cases = {
        {"empty", "", "file is 0 bytes, too short for its 768-byte palette"},
        {"shorter than the palette", std::string(500, 'x'),
         "file is 500 bytes, too short for its 768-byte palette"},
        {"no room for header, marker and palette", header + std::string(768, 'x'),
         "file is 896 bytes, shorter than header, palette marker and palette (897)"},
        {"no coded data", header + pal, "coded data ends after 0 of 100 pixels"},
        {"coded data ends early", header + "\x01\x02\xC3\x05" + pal,
         "coded data ends after 5 of 100 pixels"},
        {"ends between a run and its value", header + "\x01\xC3" + pal,
         "coded data ends after 1 of 100 pixels"},
        {"a PNG", png, "not an 8-bit run-length coded PCX (header bytes 0, 2, 3 are 89 4E 47, not 0A 01 08)"},
        {"another maker's byte", with_header_byte(0, '\x00'),
         "not an 8-bit run-length coded PCX (header bytes 0, 2, 3 are 00 01 08, not 0A 01 08)"},
        {"not run-length coded", with_header_byte(2, '\x00'),
         "not an 8-bit run-length coded PCX (header bytes 0, 2, 3 are 0A 00 08, not 0A 01 08)"},
        {"4 bits a pixel", with_header_byte(3, '\x04'),
         "not an 8-bit run-length coded PCX (header bytes 0, 2, 3 are 0A 01 04, not 0A 01 08)"},
        {"no palette marker", header + coded + std::string(1, '\0') + pal.substr(1),
         "no 0C marker before its 768-byte palette (found 00)"},
        {"the marker a byte early", header + coded + pal + "\x40",
         "no 0C marker before its 768-byte palette (found 40)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/damaged.kv3";
        test::write_file(path, c.bytes);
        // Ten bytes more than the picture needs, to catch writes past its end in every case.
        Bytes pixels(110, 0xAA);
        // Filled again for each case, because a load that fails during decoding is allowed to have
        // changed the palette.
        palette_buffer_.assign(768, 0xEE);
        Status s = load_picture(10, 10, path.c_str(), pixels.data());
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.exit_status, 255);
        EXPECT_EQ(s.message, path + ": damaged picture: " + c.message + "\n");
        for (int i = 100; i < 110; ++i) EXPECT_EQ(pixels[i], 0xAA);
        if (c.message.find("coded data") == std::string::npos) {
            // Refused before decoding: nothing of it reached palette or pixels,
            // and the palette alone (as the forge reads it) is refused alike.
            EXPECT_EQ(pixels, Bytes(110, 0xAA));
            EXPECT_EQ(palette_buffer_, Bytes(768, 0xEE));
            Bytes colours(768, 0xEE);
            const Status p = read_palette(path.c_str(), colours.data());
            // The messages must be equal for header faults too, so read_palette has to check the
            // whole file form and not just the palette's place.
            EXPECT_EQ(p.message, s.message);
            EXPECT_EQ(colours, Bytes(768, 0xEE));
        }
    }
}

TEST_F(PictureTest, UnusablePictureSizesFail) {
    const std::string path = write_picture("size.kv3", {0xC4, 0x01});
    uint8_t pixels[4] = {};
    // Each pair defeats a simpler check: -2 * -2 is 4, just the number of pixels in the file, and
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits.
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-2, -2}, {65536, 65536}}) {
        Status s = load_picture(w, h, path.c_str(), pixels);
        EXPECT_FALSE(s.ok) << w << " x " << h;
        EXPECT_EQ(s.exit_status, 255);
        EXPECT_NE(s.message.find(path + ": bad picture size"), std::string::npos) << s.message;
    }
}

// A 640 x 480 picture with 256 colours in short and long runs, saved by
// ImageMagick as an 8-bit PCX, decodes to ImageMagick's own pixels.
TEST_F(PictureTest, DecodesAnImageMagickPcx) {
    // The test needs ImageMagick's convert on the path and is skipped, not failed, on a machine
    // without it.
    if (test::run_command("command -v convert >/dev/null") != 0) GTEST_SKIP() << "no convert";
    const int w = 640, h = 480;
    // The first component is the index itself, so no two of the 256 colours are equal and a wrong
    // index always shows as a wrong colour.
    auto colour = [](int i) {
        return std::array<uint8_t, 3>{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 37),
                                      static_cast<uint8_t>(i * 91)};
    };
    std::string ppm = "P6\n640 480\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The left half changes from pixel to pixel and gives short runs. The right half
            // consists of blocks 40 wide and 30 high, which give long ones.
            const int i = x < 320 ? (x * x + 3 * y + (x ^ y)) % 256 : (x / 40 + (y / 30) * 8) % 256;
            for (uint8_t c : colour(i)) ppm.push_back(static_cast<char>(c));
        }
    const std::string in = dir_ + "/in.ppm", pcx = dir_ + "/out.pcx", rgb = dir_ + "/out.rgb";
    test::write_file(in, ppm);
    std::string output;
    ASSERT_EQ(test::run_command("convert '" + in + "' -type Palette -colors 256 'PCX:" + pcx + "'",
                                &output),
              0)
        << output;
    // ImageMagick decodes its own PCX to bare RGB bytes without a header, and that is the
    // reference for load_picture.
    ASSERT_EQ(test::run_command("convert 'PCX:" + pcx + "' 'rgb:" + rgb + "'", &output), 0)
        << output;

    const std::string file = test::read_file(pcx);
    ASSERT_GT(file.size(), 896u);
    ASSERT_EQ(static_cast<uint8_t>(file[3]), 8);   // bits per pixel
    ASSERT_EQ(static_cast<uint8_t>(file[65]), 1);  // planes
    // The stored row length, low byte first. At 640 it equals the width, so rows carry no padding
    // that would shift the decoded pixels.
    ASSERT_EQ(static_cast<uint8_t>(file[66]) | static_cast<uint8_t>(file[67]) << 8, 640);
    const std::string expected_rgb = test::read_file(rgb);
    ASSERT_EQ(expected_rgb.size(), static_cast<size_t>(w * h * 3));
    // Counting back from the end drops the PPM header. Without this check a reduced set of colours
    // could hide wrong indices.
    ASSERT_EQ(expected_rgb, ppm.substr(ppm.size() - w * h * 3));  // no colour was lost

    Bytes pixels(w * h);
    Status s = load_picture(w, h, pcx.c_str(), pixels.data());
    ASSERT_TRUE(s.ok) << s.message;
    // The file's own 8-bit palette, before the shift by two that `palette` has been through.
    const uint8_t* raw_palette = reinterpret_cast<const uint8_t*>(file.data()) + file.size() - 768;
    int mismatches = 0;
    for (int p = 0; p < w * h && mismatches < 10; ++p) {
        for (int c = 0; c < 3; ++c) {
            const uint8_t want = static_cast<uint8_t>(expected_rgb[p * 3 + c]);
            // ImageMagick may number the colours in its own order, so the indices can't be
            // compared with those generated above. The colour each index leads to is compared, in
            // 8 bits and in 6.
            if (raw_palette[pixels[p] * 3 + c] != want || palette[pixels[p] * 3 + c] != want >> 2) {
                ADD_FAILURE() << "pixel " << p << " index " << int(pixels[p]);
                // Stops after ten bad pixels, and the break reports each pixel once, so a broken
                // decoder doesn't flood the log.
                ++mismatches;
                break;
            }
        }
    }
}

}  // namespace
}  // namespace kelva
