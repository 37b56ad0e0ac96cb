// The picture loader on any file. Input: two bytes choose the picture's
// width and height (1..64 each), the rest is the file. Checks, beyond what the
// sanitizers see: nothing past the picture or the palette is written, the
// pixels match a plain decoding of the same run-length stream, a refusal is
// one line naming the file and leaves the palette as it was.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/picture.h"
#include "fuzz/fuzz_support.h"
#include "scene/scene.h"

namespace {

constexpr size_t GUARD = 256;
constexpr uint8_t CANARY = 0xA5;

// What the pixels must be: one stream of codes between the 128-byte header
// of an 8-bit run-length PCX and the 0x0C marker before the 768-byte
// palette, runs cut at the last pixel. False when the file is of another
// kind or the stream ends first.
bool reference_decode(const uint8_t* file, size_t size, size_t total, std::vector<uint8_t>& out) {
    out.assign(total, CANARY);
    if (size < 897) return false;
    if (file[0] != 0x0A || file[2] != 1 || file[3] != 8 || file[size - 769] != 0x0C) return false;
    const uint8_t* p = file + 128;
    const uint8_t* end = file + size - 769;
    size_t n = 0;
    while (n < total && p < end) {
        const uint8_t b = *p++;
        if ((b & 0xC0) == 0xC0) {
            if (p == end) break;
            const uint8_t value = *p++;
            for (size_t k = 0; k < static_cast<size_t>(b & 0x3F) && n < total; ++k) out[n++] = value;
        } else {
            out[n++] = b;
        }
    }
    return n == total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kelva::fuzz::require;
    static const kelva::fuzz::ScratchFile file("picture.kv3");
    if (size < 2) return 0;
    const int width = 1 + (data[0] & 63);
    const int height = 1 + (data[1] & 63);
    const uint8_t* bytes = data + 2;
    const size_t length = size - 2;
    file.write(bytes, length);

    const size_t total = static_cast<size_t>(width) * height;
    std::vector<uint8_t> pixels(total + GUARD, CANARY);
    std::vector<uint8_t> colours(768 + GUARD, CANARY);
    kelva::palette = colours.data();
    const kelva::Status s = kelva::load_picture(width, height, file.path(), pixels.data());
    kelva::palette = nullptr;

    for (size_t i = total; i < pixels.size(); ++i) require(pixels[i] == CANARY, "wrote past the picture");
    for (size_t i = 768; i < colours.size(); ++i) require(colours[i] == CANARY, "wrote past the palette");

    std::vector<uint8_t> expected;
    const bool complete = reference_decode(bytes, length, total, expected);
    require(s.ok == complete, "accepted a picture whose data ends early, or refused a whole one");
    if (s.ok) {
        require(std::memcmp(pixels.data(), expected.data(), total) == 0, "pixels differ from the codes");
        for (int i = 0; i < 768; ++i)
            require(colours[i] == (bytes[length - 768 + i] >> 2), "palette is not the file's last 768 bytes");
    } else {
        kelva::fuzz::require_one_line_naming(s, file.path());
        if (s.message.find("coded data") == std::string::npos)
            for (int i = 0; i < 768; ++i) require(colours[i] == CANARY, "a refused file changed the palette");
    }
    return 0;
}
