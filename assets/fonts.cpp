// Font files: the set-major Hangul component font and the Latin 8 x 16 font.
#include "assets/fonts.h"

#include "core/file_check.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kelva {

namespace {

constexpr int GLYPH_BYTES = 32;

struct Group {
    uint8_t* store;
    int glyphs;
    int sets;
};

Status cannot_open(const char* file_name) {
    return Status::failure(std::string(file_name) + ": cannot open font file");
}

Status read_error(const char* file_name) {
    return Status::failure(std::string(file_name) + ": error reading font file");
}

}  // namespace

Status load_fonts(const char* hangul_file, const char* latin_file) {
    if (Status s = check_regular_file(hangul_file); !s) return s;
    if (Status s = check_regular_file(latin_file); !s) return s;
    std::FILE* f = std::fopen(hangul_file, "rb");
    if (f == nullptr) return cannot_open(hangul_file);

    // The file holds each group set by set; the stores keep the sets of one
    // glyph together. A short file ends the reading: glyphs past its end stay
    // as they were, a partial last glyph gets the bytes there are.
    const Group groups[] = {
        {initial_glyphs, 20, 8},
        {medial_glyphs, 22, 4},
        {final_glyphs, 28, 4},
    };
    bool more = true;
    for (const Group& group : groups) {
        for (int s = 0; s < group.sets && more; ++s) {
            for (int g = 0; g < group.glyphs && more; ++g) {
                uint8_t* glyph = group.store + g * (group.sets * GLYPH_BYTES) + s * GLYPH_BYTES;
                const size_t got = std::fread(glyph, 1, GLYPH_BYTES, f);
                more = got == GLYPH_BYTES;
            }
        }
    }
    const bool hangul_failed = std::ferror(f) != 0;
    std::fclose(f);
    if (hangul_failed) return read_error(hangul_file);

    f = std::fopen(latin_file, "rb");
    if (f == nullptr) return cannot_open(latin_file);
    // A short file leaves the glyphs past its end as they were; only a read
    // error fails.
    const size_t latin_read = std::fread(latin_glyphs, 1, LATIN_FONT_BYTES, f);
    (void)latin_read;
    const bool latin_failed = std::ferror(f) != 0;
    std::fclose(f);
    if (latin_failed) return read_error(latin_file);
    return Status::success();
}

}  // namespace kelva
