// The picture importer on the shapes its fuzz target reaches only now and
// then (the whole conversion runs for a sample of inputs): extreme aspect
// ratios both ways, the smallest size, one flat colour, an odd size just past
// the target's, and transparency. Each must give a whole 640 x 480 picture
// over 256 distinct colours that the demo's loader reads back.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "assets/picture.h"
#include "scene/scene.h"
#include "tests/support/fixtures.h"
#include "tests/support/paths.h"
#include "tools/forge/forge.h"
#include "tools/forge/import.h"

namespace kelva {
namespace {

using Bytes = std::vector<uint8_t>;

void append_bytes(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Bytes png(int w, int h, int comp, bool flat) {
    Bytes pixels(static_cast<size_t>(w) * h * comp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < comp; ++k)
                pixels[(static_cast<size_t>(y) * w + x) * comp + k] =
                    flat ? 90 : static_cast<uint8_t>(k == 3 ? (x * 255) / w : (x * 7 + y * 3 + k * 50) & 255);
    Bytes file;
    stbi_write_png_to_func(append_bytes, &file, w, h, comp, pixels.data(), w * comp);
    return file;
}

TEST(RobustImport, ExtremeShapesGiveAWholePictureTheDemoReads) {
    struct Case {
        const char* what;
        int w, h, comp;
        bool flat;
    };
    const Case cases[] = {
        {"tall", 16, 4096, 3, false},        {"wide", 4096, 16, 3, false},
        {"smallest", 16, 16, 3, false},      {"one colour", 40, 30, 3, true},
        {"just past 640 x 480", 641, 481, 3, false}, {"transparent", 64, 48, 4, false},
    };
    const std::string dir = test::make_temp_dir("robust_import");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = png(c.w, c.h, c.comp, c.flat);
        forge::PictureImport out;
        const Status s = forge::convert_picture(file.data(), file.size(), "in.png", out);
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(out.source_width, c.w);
        EXPECT_EQ(out.source_height, c.h);
        ASSERT_EQ(out.pixels.size(), 640u * 480u);
        std::set<int> colours;
        for (int i = 0; i < 256; ++i) {
            ASSERT_LT(std::max({out.palette[3 * i], out.palette[3 * i + 1], out.palette[3 * i + 2]}), 64);
            colours.insert(out.palette[3 * i] << 12 | out.palette[3 * i + 1] << 6 | out.palette[3 * i + 2]);
        }
        EXPECT_EQ(colours.size(), 256u);

        uint8_t wide[768];
        for (int i = 0; i < 768; ++i) wide[i] = static_cast<uint8_t>(out.palette[i] << 2 | out.palette[i] >> 4);
        ASSERT_TRUE(test::write_bytes(dir + "/kelvap.kv3", forge::encode_pcx(640, 480, out.pixels.data(), wide)));
        Bytes pixels(640 * 480), read_colours(768);
        uint8_t* saved = palette;
        palette = read_colours.data();
        const Status loaded = load_picture(640, 480, (dir + "/kelvap.kv3").c_str(), pixels.data());
        palette = saved;
        ASSERT_TRUE(loaded.ok) << loaded.message;
        EXPECT_EQ(pixels, out.pixels);
        EXPECT_EQ(0, std::memcmp(read_colours.data(), out.palette.data(), 768));
    }
}

// The fuzz finding: a PNG whose data stb_image cannot decode, where stb_image
// gives as its reason bytes that are not text (two line ends among them).
// The refusal must still be one line naming the file.
const uint8_t UNDECODABLE_PNG[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x12, 0x08, 0x02, 0x00, 0x00, 0x00, 0xae, 0x01, 0xc9,
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x45, 0x4e, 0x44, 0xae, 0x60, 0x82, 0x82, 0x82, 0x82,
    0x42, 0x60, 0x82, 0x82, 0x42, 0x60, 0x82, 0x82, 0x08, 0x12, 0x42, 0x60, 0x82, 0x82,
};

TEST(RobustImport, UndecodablePictureIsRefusedInOneLine) {
    forge::PictureImport out;
    const Status s = forge::convert_picture(UNDECODABLE_PNG, sizeof UNDECODABLE_PNG, "drop.png", out);
    ASSERT_FALSE(s.ok);
    EXPECT_EQ(s.message, "drop.png: cannot decode the picture (damaged data)\n");
    for (char c : s.message.substr(0, s.message.size() - 1))
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "not printable: " << int(c);
}

}  // namespace
}  // namespace kelva
