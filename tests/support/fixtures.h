// A small, complete data set for the scene, built from known patterns so
// that tests can predict every pixel class. Shared by tests and fuzz seeds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/forge/forge.h"

namespace kelva::test {

// Picture: 640 x 480, palette indices 32..95 in 8 x 8 checks, so none of them
// is the flat background 16, the caption colours 255 and 112 or the shadow 0.
uint8_t fixture_picture_pixel(int x, int y);
std::vector<uint8_t> fixture_picture_pixels();
// 256 distinct colours (6-bit components), so shade row 0 is the identity.
std::vector<uint8_t> fixture_palette();
// The picture file: PCX of the pixels with the palette widened to 8 bits.
std::vector<uint8_t> fixture_picture_file();

// A convex octahedron of the given radius, faces clockwise seen from
// outside. At radius 30 it stays well inside the screen, its reflection
// coordinates inside the texture and its glass light within the table.
kelva::forge::MeshData fixture_mesh(int radius = 30);
std::string fixture_mesh_file(int radius = 30);

// Translucency: 128 + ((pixel + light) & 63), never a picture index.
uint8_t fixture_translucency(int pixel, int light);
// Blur: the average of the previous pixel and the picture pixel.
uint8_t fixture_blur(int previous, int picture_pixel);
std::vector<uint8_t> fixture_translucency_table();
std::vector<uint8_t> fixture_blur_table();

// Latin font: every glyph but the space has ink in columns 1..6 of rows
// 2..13, and row 15 holds the glyph number (code - 32), so a caption's text
// can be read back from its bottom rows.
constexpr uint8_t FIXTURE_GLYPH_ROW = 0x7E;
std::vector<uint8_t> fixture_latin_font();
// Hangul component font of the full 11520 bytes, a fixed non-blank pattern.
std::vector<uint8_t> fixture_hangul_font();

// Writes kelva0.kv3, kelvap.kv3, kelvat.kv3, kelvat2.kv3, kelvaf.kv3 and
// han.fnt into `dir` (which must exist). Returns false when a file cannot be
// written.
bool write_fixture_data(const std::string& dir);
bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace kelva::test
