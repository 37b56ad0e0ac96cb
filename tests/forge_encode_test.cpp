// The forge's file encoders: PCX layout and coding, object-file text, file replacement.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/support/paths.h"
#include "tools/forge/forge.h"

namespace {

using kelva::forge::encode_pcx;

// Checks the forge's encoders against results worked out independently: a PCX image is decoded
// again and compared with its source pixels, mesh text is compared with a literal, and file
// replacement is tried on a real directory. get16 reads header fields low byte first, so 0x80 0x02
// gives 640; it does no bounds check, and the caller must know that both bytes exist.
int get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

// Decodes row by row, checking that no run crosses a row end.
std::vector<uint8_t> decode_rows(const std::vector<uint8_t>& file, int width, int height,
                                 size_t* end) {
    std::vector<uint8_t> out;
    // Coded rows start right after the 128-byte header.
    size_t s = 128;
    const int line = get16(file, 66);
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < line) {
            uint8_t b = file.at(s++);
            int count = 1;
            // Two set top bits mark a run: the low six bits are the count and the next byte is the
            // value, so 0xC5 0x07 means five 7s. A lone 200 (0xC8) would look like a run code and
            // has to be stored as 0xC1 0xC8.
            if ((b & 0xC0) == 0xC0) {
                count = b & 0x3F;
                b = file.at(s++);
            }
            EXPECT_GT(count, 0);
            EXPECT_LE(x + count, line) << "run crosses the end of row " << y;
            // Bytes past the picture's width are row padding; they advance x but are not kept.
            for (int i = 0; i < count; ++i, ++x)
                if (x < width) out.push_back(b);
        }
    }
    *end = s;
    return out;
}

TEST(ForgeEncode, PcxHeaderRowsMarkerAndPalette) {
    struct Case {
        int width, height;
    };
    // Width 5 needs a padding byte, 1 x 1 is the smallest picture, and at 130 the 100 equal pixels
    // exceed the 63 that one run can hold.
    for (Case c : {Case{640, 480}, Case{5, 3}, Case{1, 1}, Case{130, 2}}) {
        std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height);
        for (size_t i = 0; i < pixels.size(); ++i) {
            // Long runs, single high values (need a run code) and noise.
            size_t x = i % c.width;
            pixels[i] = x < 100 ? 7 : (x % 3 == 0 ? 200 : static_cast<uint8_t>(i * 37));
        }
        std::vector<uint8_t> pal(768);
        for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>(i * 11);
        std::vector<uint8_t> file = encode_pcx(c.width, c.height, pixels.data(), pal.data());
        // The file must exceed header, marker and palette together before fixed offsets are read.
        ASSERT_GT(file.size(), 128u + 769u);
        EXPECT_EQ(file[0], 10);
        EXPECT_EQ(file[1], 5);
        EXPECT_EQ(file[2], 1);
        EXPECT_EQ(file[3], 8);
        EXPECT_EQ(get16(file, 4), 0);
        EXPECT_EQ(get16(file, 6), 0);
        // The header stores the last column and row, not the size: 640 wide gives 639.
        EXPECT_EQ(get16(file, 8), c.width - 1);
        EXPECT_EQ(get16(file, 10), c.height - 1);
        EXPECT_EQ(file[65], 1);
        // Bytes per row are rounded up to an even number: 5 becomes 6, 640 stays.
        EXPECT_EQ(get16(file, 66), c.width + (c.width & 1));
        size_t end = 0;
        std::vector<uint8_t> back = decode_rows(file, c.width, c.height, &end);
        EXPECT_EQ(back, pixels);
        // The coded rows must end exactly where the marker byte 12 and the 768 palette bytes
        // begin.
        EXPECT_EQ(end, file.size() - 769);
        EXPECT_EQ(file[end], 12);
        EXPECT_TRUE(std::equal(pal.begin(), pal.end(), file.end() - 768));
    }
}

TEST(ForgeEncode, MeshTextHasHeaderVerticesAndFaces) {
    kelva::forge::MeshData mesh;
    mesh.vertices = {{0, 0, 0}, {10, -5, 3}, {-1, 2, -30}};
    mesh.faces = {{0, 1, 2}, {2, 1, 0}};
    EXPECT_EQ(kelva::forge::format_mesh(mesh),
              "3 2 0\n0 0 0\n10 -5 3\n-1 2 -30\n0 1 2 0\n2 1 0 0\n");
}

TEST(ForgeEncode, ReplacesWholeFileAndReportsUnwritablePath) {
    std::string dir = kelva::test::make_temp_dir("forge_encode");
    std::string path = dir + "/out.bin";
    // Longer than the new three bytes, so overwriting in place without truncation would leave a
    // tail.
    kelva::test::write_file(path, "old contents that are longer");
    ASSERT_TRUE(kelva::forge::write_file_replacing(path, {1, 2, 3}).ok);
    EXPECT_EQ(kelva::test::read_file(path), std::string("\x01\x02\x03", 3));
    // No temporary file left behind.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++entries;
    EXPECT_EQ(entries, 1);

    std::string bad = dir + "/missing/out.bin";
    kelva::Status s = kelva::forge::write_file_replacing(bad, {1});
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find(bad), std::string::npos) << s.message;
    // Together with the count below, this makes the message exactly one ended line.
    EXPECT_EQ(s.message.back(), '\n');
    EXPECT_EQ(std::count(s.message.begin(), s.message.end(), '\n'), 1);
}

}  // namespace
