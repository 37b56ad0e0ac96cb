// Picture file loader: 256-colour PCX layout, run-length pixels after a
// 128-byte header, the 768-byte palette at the end of the file.
#pragma once
#include <cstdint>

#include "core/status.h"

namespace kelva {

// Fills `palette` (the shared one) and then pixels[0 .. width*height-1].
// A missing file fails with "\n<name> not found!\n" and status 255; a file
// shorter than 897 bytes, whose header is not an 8-bit run-length coded PCX
// (bytes 0, 2, 3: 0x0A, 1, 8), whose palette lacks its 0x0C marker or whose
// coded data ends before the picture is full fails with one line naming the
// file, status 255, leaving palette and pixels untouched. Never writes past
// the picture nor reads past the coded data.
Status load_picture(int width, int height, const char* file_name, uint8_t* pixels);
// The last 768 bytes of the file, each shifted right by 2, from a file that
// passes the same layout checks as load_picture's (else one line, status 255,
// the destination untouched).
Status read_palette(const char* file_name, uint8_t* destination);

}  // namespace kelva
