// Inputs the fuzz targets turned up, kept as regression tests: each case is
// the reproducer cut down to what shows the fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assets/picture.h"
#include "scene/scene.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

using Bytes = std::vector<uint8_t>;

class RobustPicture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::make_temp_dir("robust_picture");
        saved_palette_ = palette;
        colours_.assign(768, 0);
        palette = colours_.data();
    }
    void TearDown() override { palette = saved_palette_; }

    std::string write(const Bytes& coded) {
        std::string bytes(128, '\0');
        bytes[0] = '\x0A';  // an 8-bit run-length coded PCX
        bytes[2] = '\x01';
        bytes[3] = '\x08';
        bytes.append(coded.begin(), coded.end());
        bytes.push_back('\x0C');
        bytes.append(768, '\x40');
        const std::string path = dir_ + "/kelvap.kv3";
        test::write_file(path, bytes);
        return path;
    }

    std::string dir_;
    Bytes colours_;
    uint8_t* saved_palette_ = nullptr;
};

// A zero-count run (0xC0 v) takes two bytes and writes nothing, so a whole
// picture may need more than two coded bytes per pixel. The loader once read
// only that many and refused such a picture as cut short.
TEST_F(RobustPicture, ZeroCountRunsBeforeThePixelsStillDecode) {
    struct Case {
        const char* what;
        int width, height;
        size_t zero_runs;  // 0xC0 0x77 pairs before the pixels
    };
    const Case cases[] = {
        {"the fuzz reproducer: one pixel after one empty run", 1, 1, 1},
        {"a row after more empty runs than pixels", 8, 1, 100},
        // Past one 64 KiB read block, and a run code split across two blocks.
        {"the scene's picture after 300000 empty runs", 640, 480, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t total = static_cast<size_t>(c.width) * c.height;
        Bytes coded;
        for (size_t i = 0; i < c.zero_runs; ++i) coded.insert(coded.end(), {0xC0, 0x77});
        coded.push_back(0x21);  // an odd byte count before the runs below
        for (size_t n = 1; n < total;) {
            const size_t run = std::min<size_t>(63, total - n);
            coded.insert(coded.end(), {static_cast<uint8_t>(0xC0 | run), static_cast<uint8_t>(n & 0xFF)});
            n += run;
        }
        Bytes pixels(total + 16, 0xEE);
        const std::string path = write(coded);
        const Status s = load_picture(c.width, c.height, path.c_str(), pixels.data());
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(pixels[0], 0x21);
        size_t n = 1;
        while (n < total) {
            const size_t run = std::min<size_t>(63, total - n);
            for (size_t k = 0; k < run; ++k) ASSERT_EQ(pixels[n + k], n & 0xFF) << "pixel " << n + k;
            n += run;
        }
        for (size_t i = total; i < pixels.size(); ++i) EXPECT_EQ(pixels[i], 0xEE) << "past the picture";
        EXPECT_EQ(colours_[0], 0x40 >> 2);
    }
}

// Only the coded stretch is decoded: a stream that runs out just before the
// palette is cut short, however the palette's bytes would decode.
TEST_F(RobustPicture, DecodingStopsAtThePaletteAfterLongStreams) {
    Bytes coded;
    for (size_t i = 0; i < 70000; ++i) coded.insert(coded.end(), {0xC0, 0x01});
    coded.push_back(0xC5);  // a run code whose value byte would be the palette's first
    Bytes pixels(16, 0xEE);
    const std::string path = write(coded);
    const Status s = load_picture(4, 4, path.c_str(), pixels.data());
    ASSERT_FALSE(s.ok);
    EXPECT_EQ(s.message, path + ": damaged picture: coded data ends after 0 of 16 pixels\n");
    for (uint8_t p : pixels) EXPECT_EQ(p, 0xEE);
}

}  // namespace
}  // namespace kelva
