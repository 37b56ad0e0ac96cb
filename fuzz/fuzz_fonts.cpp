// The font loader on any pair of files. Input: two bytes, little-endian: the
// low 14 bits are the Hangul file's length (cut to what follows), bit 14 leaves
// the Hangul file out, bit 15 the Latin file; then the Hangul file's bytes and
// the Latin file's. Checks, beyond what the sanitizers see: every glyph store
// holds exactly the file's bytes at their glyph-major places and its old bytes
// past the file's end; a refusal is one line naming the missing file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "assets/fonts.h"
#include "fuzz/fuzz_support.h"

namespace {

using kelva::fuzz::require;

constexpr uint8_t OLD = 0x3C;

struct Store {
    uint8_t* bytes;
    size_t size;
    int glyphs;
    int sets;
};

const Store STORES[] = {
    {kelva::initial_glyphs, sizeof kelva::initial_glyphs, 20, 8},
    {kelva::medial_glyphs, sizeof kelva::medial_glyphs, 22, 4},
    {kelva::final_glyphs, sizeof kelva::final_glyphs, 28, 4},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const kelva::fuzz::ScratchFile hangul("han.fnt");
    static const kelva::fuzz::ScratchFile latin("kelvaf.kv3");
    if (size < 2) return 0;
    const unsigned header = data[0] | data[1] << 8;
    const bool hangul_missing = header & 0x4000;
    const bool latin_missing = header & 0x8000;
    const uint8_t* rest = data + 2;
    const size_t rest_size = size - 2;
    const size_t hangul_size = std::min<size_t>(header & 0x3FFF, rest_size);
    const uint8_t* hangul_bytes = rest;
    const uint8_t* latin_bytes = rest + hangul_size;
    const size_t latin_size = rest_size - hangul_size;

    if (hangul_missing) hangul.remove(); else hangul.write(hangul_bytes, hangul_size);
    if (latin_missing) latin.remove(); else latin.write(latin_bytes, latin_size);

    for (const Store& s : STORES) std::memset(s.bytes, OLD, s.size);
    std::memset(kelva::latin_glyphs, OLD, sizeof kelva::latin_glyphs);
    const kelva::Status s = kelva::load_fonts(hangul.path(), latin.path());

    if (hangul_missing) {
        kelva::fuzz::require_one_line_naming(s, hangul.path());
        return 0;
    }
    // The Hangul file is read in file order: group by group, set by set,
    // glyph by glyph, 32 bytes each, as far as it goes.
    size_t at = 0;
    for (const Store& store : STORES) {
        std::vector<uint8_t> want(store.size, OLD);
        for (int set = 0; set < store.sets; ++set)
            for (int g = 0; g < store.glyphs; ++g) {
                const size_t place = static_cast<size_t>(g) * store.sets * 32 + set * 32;
                for (int k = 0; k < 32 && at < hangul_size; ++k, ++at) want[place + k] = hangul_bytes[at];
            }
        require(std::memcmp(want.data(), store.bytes, store.size) == 0,
                "a Hangul store does not hold the file's glyphs in glyph-major order");
    }
    if (latin_missing) {
        kelva::fuzz::require_one_line_naming(s, latin.path());
        return 0;
    }
    require(s.ok, "refused two readable font files");
    for (size_t i = 0; i < sizeof kelva::latin_glyphs; ++i)
        require(kelva::latin_glyphs[i] == (i < latin_size ? latin_bytes[i] : OLD),
                "the Latin store does not hold the file's first 1536 bytes");
    return 0;
}
