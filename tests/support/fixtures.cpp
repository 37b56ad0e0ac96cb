/*
 * Builds each piece of the data set in memory from a short formula, then writes the six files the
 * scene loads. The one-value functions for picture, translucency and blur also fill the whole
 * tables, so a test that calls them predicts exactly what the files hold. Nothing is random and no
 * state is kept, so repeated calls give identical bytes.
 */
#include "tests/support/fixtures.h"

#include <array>
#include <cstdio>

#include "tests/support/mesh_checks.h"

namespace kelva::test {

// One check to the right adds 1 and one check down adds 3, so touching checks differ. Pixel (8,
// 16) gives 1 + 3 * 2 = 7, hence index 39; the mask wraps the sum so the index stays within
// 32..95.
uint8_t fixture_picture_pixel(int x, int y) {
    return static_cast<uint8_t>(32 + ((x / 8 + 3 * (y / 8)) & 63));
}

std::vector<uint8_t> fixture_picture_pixels() {
    std::vector<uint8_t> pixels(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) pixels[640 * y + x] = fixture_picture_pixel(x, y);
    return pixels;
}

std::vector<uint8_t> fixture_palette() {
    // (i & 63, i >> 2) already tells entries apart.
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i & 63);
        palette[3 * i + 1] = static_cast<uint8_t>(i >> 2);
        palette[3 * i + 2] = static_cast<uint8_t>((i * 5) & 63);
    }
    return palette;
}

std::vector<uint8_t> fixture_picture_file() {
    std::vector<uint8_t> wide = fixture_palette();
    // The components are at most 63, so the shift cannot overflow a byte: 63 becomes 252, and
    // shifting right by 2 gives the 6-bit value back.
    for (uint8_t& v : wide) v = static_cast<uint8_t>(v << 2);
    const std::vector<uint8_t> pixels = fixture_picture_pixels();
    return kelva::forge::encode_pcx(640, 480, pixels.data(), wide.data());
}

kelva::forge::MeshData fixture_mesh(int radius) {
    kelva::forge::MeshData mesh;
    const int r = radius;
    // 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z
    mesh.vertices = {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
    for (int sx = 0; sx < 2; ++sx)
        for (int sy = 0; sy < 2; ++sy)
            for (int sz = 0; sz < 2; ++sz) {
                // One vertex from each axis pair makes one face per octant: sx 1, sy 0, sz 1 picks
                // vertices 1, 2 and 5. The winding flips from octant to octant, so each face is
                // oriented before it is stored.
                std::array<int32_t, 3> face{sx, 2 + sy, 4 + sz};
                orient_away_from_origin(mesh.vertices, face);
                mesh.faces.push_back(face);
            }
    return mesh;
}

std::string fixture_mesh_file(int radius) { return kelva::forge::format_mesh(fixture_mesh(radius)); }

uint8_t fixture_translucency(int pixel, int light) {
    return static_cast<uint8_t>(128 + ((pixel + light) & 63));
}

// The sum is taken as int, so 255 + 255 does not wrap; halves round down, as 33 and 96 give 64.
uint8_t fixture_blur(int previous, int picture_pixel) {
    return static_cast<uint8_t>((previous + picture_pixel) / 2);
}

std::vector<uint8_t> fixture_translucency_table() {
    std::vector<uint8_t> table(65536);
    // The first argument is the high byte of the index and the second the low byte; the blur table
    // keeps the same order, with the previous pixel first.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) table[a * 256 + b] = fixture_translucency(a, b);
    return table;
}

std::vector<uint8_t> fixture_blur_table() {
    std::vector<uint8_t> table(65536);
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) table[a * 256 + b] = fixture_blur(a, b);
    return table;
}

std::vector<uint8_t> fixture_latin_font() {
    std::vector<uint8_t> font(96 * 16, 0);
    // Glyph 0, the space, stays blank. 'A' is glyph 33 and starts at byte 528: ink fills bytes 530
    // to 541, byte 542 stays empty and byte 543 holds 33.
    for (int g = 1; g < 96; ++g) {
        for (int k = 2; k <= 13; ++k) font[g * 16 + k] = FIXTURE_GLYPH_ROW;
        font[g * 16 + 15] = static_cast<uint8_t>(g);
    }
    return font;
}

std::vector<uint8_t> fixture_hangul_font() {
    std::vector<uint8_t> font(11520);
    for (size_t i = 0; i < font.size(); ++i) font[i] = static_cast<uint8_t>((i * 37 + 11) & 255);
    return font;
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    // An empty vector may hold no buffer at all; fwrite must not see a null pointer.
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, and a failed close counts as failure because
    // buffered bytes may only reach the disk then.
    return std::fclose(file) == 0 && written;
}

bool write_fixture_data(const std::string& dir) {
    const std::string mesh = fixture_mesh_file();
    // The chain stops at the first failure, leaving the files already written in place.
    return write_bytes(dir + "/kelva0.kv3", std::vector<uint8_t>(mesh.begin(), mesh.end())) &&
           write_bytes(dir + "/kelvap.kv3", fixture_picture_file()) &&
           write_bytes(dir + "/kelvat.kv3", fixture_translucency_table()) &&
           write_bytes(dir + "/kelvat2.kv3", fixture_blur_table()) &&
           write_bytes(dir + "/kelvaf.kv3", fixture_latin_font()) &&
           write_bytes(dir + "/han.fnt", fixture_hangul_font());
}

}  // namespace kelva::test
