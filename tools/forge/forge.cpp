// Shared pieces of the forge: the PCX encoder, the object-file writer and
// whole-or-nothing file replacement.
#include "tools/forge/forge.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelva::forge {

namespace {

// Builds file contents in memory and puts finished bytes on disk. encode_pcx and format_mesh touch
// no file and report no failure; write_file_replacing does the I/O and returns a Status, so a
// caller can prepare everything before an existing file is touched. put16 stores a header field
// low byte first, in space that must already be there.
void put16(std::vector<uint8_t>& out, size_t at, int value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

std::vector<uint8_t> encode_pcx(int width, int height, const uint8_t* pixels,
                                const uint8_t* palette) {
    std::vector<uint8_t> out(128, 0);
    out[0] = 10;  // manufacturer
    out[1] = 5;   // version: 256-colour palette follows the pixels
    out[2] = 1;   // run-length coding
    out[3] = 8;   // bits per pixel
    put16(out, 4, 0);
    put16(out, 6, 0);
    put16(out, 8, width - 1);
    put16(out, 10, height - 1);
    put16(out, 12, 72);  // resolution in dots per inch
    put16(out, 14, 72);
    out[65] = 1;                          // colour planes
    put16(out, 66, width + (width & 1));  // bytes per line: always even
    put16(out, 68, 1);                    // palette is colour
    put16(out, 70, width);
    put16(out, 72, height);
    const int line = width + (width & 1);
    out.reserve(128 + static_cast<size_t>(line) * height + 769);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * width;
        int x = 0;
        while (x < line) {
            // The pad byte of an odd width is 0.
            const uint8_t value = x < width ? row[x] : 0;
            // A run stops at 63 because its count shares a byte with the two top bits that mark a
            // run. It also stops at the end of the padded line: width 5 gives a line of 6, so a
            // last pixel of 0 can join the pad byte in one run.
            int run = 1;
            while (x + run < line && run < 63 && (x + run < width ? row[x + run] : 0) == value)
                ++run;
            // A lone value from 0xC0 up would read as a run count, so it is written as a run of
            // one: 0xC5 becomes 0xC1 0xC5.
            if (run > 1 || value >= 0xC0) {
                out.push_back(static_cast<uint8_t>(0xC0 | run));
                out.push_back(value);
            } else {
                out.push_back(value);
            }
            x += run;
        }
    }
    out.push_back(12);  // palette marker
    out.insert(out.end(), palette, palette + 768);
    return out;
}

std::string format_mesh(const MeshData& mesh) {
    std::string text;
    text.reserve(32 + mesh.vertices.size() * 20 + mesh.faces.size() * 20);
    // The longest line, two counts of 20 digits, takes 44 characters, so 96 bytes cut nothing off.
    char line[96];
    std::snprintf(line, sizeof line, "%zu %zu 0\n", mesh.vertices.size(), mesh.faces.size());
    text += line;
    for (const auto& v : mesh.vertices) {
        std::snprintf(line, sizeof line, "%d %d %d\n", v[0], v[1], v[2]);
        text += line;
    }
    for (const auto& f : mesh.faces) {
        std::snprintf(line, sizeof line, "%d %d %d 0\n", f[0], f[1], f[2]);
        text += line;
    }
    return text;
}

Status write_file_replacing(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary file shares the target's directory because a rename cannot cross file systems;
    // the process id keeps two running processes apart.
    const std::string temp = path + ".part" + std::to_string(static_cast<long>(getpid()));
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) {
        return Status::failure("cannot write " + path + ": " + std::strerror(errno));
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The first error is kept here, since the flush, close and remove that follow may overwrite
    // errno.
    int saved = errno;
    if (std::fflush(file) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        std::remove(temp.c_str());
        return Status::failure("cannot write " + path + ": " + std::strerror(saved));
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        saved = errno;
        std::remove(temp.c_str());
        return Status::failure("cannot write " + path + ": " + std::strerror(saved));
    }
    return Status::success();
}

}  // namespace kelva::forge
