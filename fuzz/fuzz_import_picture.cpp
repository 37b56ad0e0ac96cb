// kelva-forge picture on any file: decoding, scaling to cover 640 x 480 and
// the reduction to 256 colours. Every input goes through stb_image's decoder;
// the whole conversion runs for every file the importer refuses and for one
// decodable image in 512 (its colour reduction works on all 307200 pixels,
// about 50 ms). Checks, beyond what the sanitizers see: an accepted picture
// has 640 x 480 indices, a palette of 256 distinct 6-bit colours with black
// at 0 and white at 255, and encodes to a picture file the demo's loader
// reads back unchanged; a refusal is one line naming the file.
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include <stb_image.h>

#include "assets/picture.h"
#include "fuzz/fuzz_support.h"
#include "scene/scene.h"
#include "tools/forge/forge.h"
#include "tools/forge/import.h"

namespace {

using kelva::fuzz::require;

// Decoded images are held to this many pixels, so each input stays quick.
constexpr size_t MAX_PIXELS = 256 * 256;

}  // namespace

// libimagequant's OpenMP threads would spin between the short runs here.
extern "C" __attribute__((weak)) void omp_set_num_threads(int);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (omp_set_num_threads != nullptr) omp_set_num_threads(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const kelva::fuzz::ScratchFile file("kelvap.kv3");
    static const std::string NAME = "picture.png";
    // What the importer accepts far enough to convert: decode it here and
    // convert only a sample.
    int w = 0, h = 0, comp = 0;
    if (size > 0 && size < (1u << 30) && stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp) &&
        w >= kelva::forge::PICTURE_MIN_SIDE && h >= kelva::forge::PICTURE_MIN_SIDE &&
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= MAX_PIXELS) {
        int dw = 0, dh = 0;
        stbi_uc* rgba = stbi_load_from_memory(data, static_cast<int>(size), &dw, &dh, &comp, 4);
        const bool decoded = rgba != nullptr;
        stbi_image_free(rgba);
        if (decoded && kelva::fuzz::mix(data, size) % 512 != 0) return 0;
    }
    // Framing and tone vary with the input: contain or cover, a focus
    // anywhere (out of range too), any tone box.
    const uint32_t hash = kelva::fuzz::mix(data, size);
    kelva::forge::PictureOptions options;
    options.fit = (hash & 1) ? kelva::forge::PictureFit::contain : kelva::forge::PictureFit::cover;
    options.focus_x = static_cast<int>((hash >> 1) & 15) / 10.0 - 0.2;
    options.focus_y = static_cast<int>((hash >> 5) & 15) / 10.0 - 0.2;
    options.tone = (hash & 512) == 0;
    options.tone_left = static_cast<int>((hash >> 10) & 1023) - 256, options.tone_right = options.tone_left + 200;
    options.tone_top = static_cast<int>((hash >> 20) & 511) - 16, options.tone_bottom = options.tone_top - 40;
    kelva::forge::PictureImport out;
    const kelva::Status s = kelva::forge::convert_picture(data, size, NAME, options, out, MAX_PIXELS);
    if (!s) {
        kelva::fuzz::require_one_line_naming(s, NAME);
        return 0;
    }
    require(out.pixels.size() == 640u * 480u, "picture is not 640 x 480");
    std::set<uint32_t> colours;
    for (int i = 0; i < 256; ++i) {
        const uint8_t r = out.palette[3 * i], g = out.palette[3 * i + 1], b = out.palette[3 * i + 2];
        require(r < 64 && g < 64 && b < 64, "palette component over 63");
        colours.insert(uint32_t{r} << 16 | uint32_t{g} << 8 | b);
    }
    require(colours.size() == 256, "palette colours are not distinct");
    require(out.palette[0] == 0 && out.palette[1] == 0 && out.palette[2] == 0, "entry 0 is not black");
    require(out.palette[765] == 63 && out.palette[766] == 63 && out.palette[767] == 63, "entry 255 is not white");
    require(out.colours_used >= 1 && out.colours_used <= 256, "colour count out of range");
    require(out.shown > 0 && out.shown <= 1 + 1e-9, "share of the photo shown out of range");

    // Round trip through the file the demo reads.
    uint8_t wide[768];
    for (int i = 0; i < 768; ++i) wide[i] = static_cast<uint8_t>(out.palette[i] << 2 | out.palette[i] >> 4);
    const std::vector<uint8_t> bytes = kelva::forge::encode_pcx(640, 480, out.pixels.data(), wide);
    file.write(bytes.data(), bytes.size());
    static std::vector<uint8_t> pixels(640 * 480);
    uint8_t colours_read[768];
    kelva::palette = colours_read;
    const kelva::Status loaded = kelva::load_picture(640, 480, file.path(), pixels.data());
    kelva::palette = nullptr;
    require(loaded.ok, "the demo refuses the imported picture");
    require(std::memcmp(pixels.data(), out.pixels.data(), pixels.size()) == 0, "pixels changed on the way");
    require(std::memcmp(colours_read, out.palette.data(), 768) == 0, "palette changed on the way");
    return 0;
}
