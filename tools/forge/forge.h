// Shared pieces of the forge: file encoders and safe file replacement.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"

namespace kelva::forge {

// A 256-colour PCX file: manufacturer 10, version 5, run-length coding, 8 bits
// per pixel, one plane, rows coded one by one, marker 12, then the palette.
// palette: 768 bytes of 8-bit components (0..255).
std::vector<uint8_t> encode_pcx(int width, int height, const uint8_t* pixels,
                                const uint8_t* palette);

struct MeshData {
    std::vector<std::array<int32_t, 3>> vertices;  // x right, y down, z toward the viewer
    std::vector<std::array<int32_t, 3>> faces;     // clockwise on screen seen from outside
};
// Object-file text: "V F 0", vertex lines, face lines "P Q R 0".
std::string format_mesh(const MeshData& mesh);

// Writes `bytes` next to `path` and renames it over `path`, so an existing file
// is replaced whole or not at all. Fails with one line naming the file.
Status write_file_replacing(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace kelva::forge
