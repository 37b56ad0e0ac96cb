// Picture file loader: run-length coded 256-colour pixels after a 128-byte
// PCX header, the 768-byte palette after a 0x0C marker at the end of the file.
#include "assets/picture.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/file_check.h"
#include "core/state.h"

namespace kelva {

namespace {

constexpr long HEADER_BYTES = 128;
constexpr long PALETTE_BYTES = 768;
constexpr uint8_t PALETTE_MARKER = 0x0C;

// Closes the file when the scope ends, whatever path leaves it.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

Status not_found(const char* file_name) {
    return Status::failure(std::string("\n") + file_name + " not found!\n", 255);
}

Status damaged(const char* file_name, const std::string& what) {
    return Status::failure(std::string(file_name) + ": damaged picture: " + what, 255);
}

// Size of an open file in bytes, or -1 when it cannot be told.
long file_size(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    return std::ftell(f);
}

// The bytes that make the file an 8-bit, run-length coded PCX with its
// palette after a marker; anything else would decode to noise. Empty when
// they hold.
std::string layout_fault(std::FILE* f, long size) {
    uint8_t head[4];
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, f) != sizeof head)
        return "cannot read its header";
    if (head[0] != 0x0A || head[2] != 1 || head[3] != 8) {
        char bytes[64];
        std::snprintf(bytes, sizeof bytes, "header bytes 0, 2, 3 are %02X %02X %02X, not 0A 01 08", head[0],
                      head[2], head[3]);
        return std::string("not an 8-bit run-length coded PCX (") + bytes + ")";
    }
    uint8_t marker = 0;
    if (std::fseek(f, size - PALETTE_BYTES - 1, SEEK_SET) != 0 || std::fread(&marker, 1, 1, f) != 1)
        return "cannot read its palette marker";
    if (marker != PALETTE_MARKER) {
        char found[8];
        std::snprintf(found, sizeof found, "%02X", marker);
        return std::string("no 0C marker before its 768-byte palette (found ") + found + ")";
    }
    return {};
}

}  // namespace

Status read_palette(const char* file_name, uint8_t* destination) {
    if (Status s = check_regular_file(file_name, 255); !s) return s;
    File f(std::fopen(file_name, "rb"));
    if (!f) return not_found(file_name);

    const long size = file_size(f.get());
    if (size < 0) return Status::failure(std::string(file_name) + ": cannot read picture file", 255);
    if (size < PALETTE_BYTES)
        return damaged(file_name, "file is " + std::to_string(size) +
                                      " bytes, too short for its 768-byte palette");
    if (size < HEADER_BYTES + 1 + PALETTE_BYTES)
        return damaged(file_name, "file is " + std::to_string(size) +
                                      " bytes, shorter than header, palette marker and palette (897)");
    if (const std::string fault = layout_fault(f.get(), size); !fault.empty()) return damaged(file_name, fault);

    // Read whole before touching the destination, so a failed read leaves it as it was.
    uint8_t raw[PALETTE_BYTES];
    if (std::fseek(f.get(), -PALETTE_BYTES, SEEK_END) != 0 ||
        std::fread(raw, 1, sizeof raw, f.get()) != sizeof raw)
        return Status::failure(std::string(file_name) + ": cannot read the palette", 255);
    for (long i = 0; i < PALETTE_BYTES; ++i) destination[i] = raw[i] >> 2;
    return Status::success();
}

Status load_picture(int width, int height, const char* file_name, uint8_t* pixels) {
    if (palette == nullptr || pixels == nullptr)
        return Status::failure(std::string(file_name) + ": no buffer to load the picture into", 255);
    // A file of another kind is refused here, before anything is written.
    if (Status s = read_palette(file_name, palette); !s) return s;

    int total = 0;
    if (width <= 0 || height <= 0 || __builtin_mul_overflow(width, height, &total))
        return Status::failure(std::string(file_name) + ": bad picture size " +
                                   std::to_string(width) + " x " + std::to_string(height),
                               255);

    File f(std::fopen(file_name, "rb"));
    if (!f) return not_found(file_name);
    const long size = file_size(f.get());
    if (size < HEADER_BYTES + 1 + PALETTE_BYTES)
        return Status::failure(std::string(file_name) + ": cannot read picture file", 255);

    // The coded stretch is decoded as it is read, a block at a time: a
    // zero-count run (0xC0 v) takes two bytes and yields nothing, so no bound
    // on the bytes a picture needs holds, and the whole stretch stays usable
    // however long it is, without holding it all.
    const long coded = size - HEADER_BYTES - 1 - PALETTE_BYTES;
    constexpr long BLOCK = 1 << 16;
    const long block = coded < BLOCK ? coded : BLOCK;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[block > 0 ? block : 1]);
    if (!data)
        return Status::failure(std::string(file_name) + ": out of memory for " +
                                   std::to_string(block) + " bytes of coded pixels",
                               255);
    if (std::fseek(f.get(), HEADER_BYTES, SEEK_SET) != 0)
        return Status::failure(std::string(file_name) + ": cannot read picture file", 255);

    long left = coded;  // coded bytes not read yet
    long got = 0;       // bytes in the block
    long s = 0;         // next byte of the block
    bool read_failed = false;
    auto next = [&](uint8_t& byte) {
        if (s == got) {
            if (left == 0) return false;
            got = static_cast<long>(std::fread(data.get(), 1, static_cast<size_t>(left < block ? left : block),
                                               f.get()));
            s = 0;
            if (got == 0) {
                read_failed = std::ferror(f.get()) != 0;
                left = 0;
                return false;
            }
            left -= got;
        }
        byte = data[s++];
        return true;
    };

    // One continuous stream: runs carry on across row ends; a run that would
    // go past the last pixel is cut there.
    int n = 0;
    while (n < total) {
        uint8_t b;
        if (!next(b)) break;
        int count = 1;
        uint8_t value = b;
        if ((b & 0xC0) == 0xC0) {
            if (!next(value)) break;
            count = b & 0x3F;
            if (count > total - n) count = total - n;
        }
        std::memset(pixels + n, value, static_cast<size_t>(count));
        n += count;
    }
    f.reset();
    if (read_failed) return Status::failure(std::string(file_name) + ": cannot read picture file", 255);
    if (n < total)
        return damaged(file_name, "coded data ends after " + std::to_string(n) + " of " +
                                      std::to_string(total) + " pixels");
    return Status::success();
}

}  // namespace kelva
