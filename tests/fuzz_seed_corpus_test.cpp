// The fuzz targets' seed inputs: made here from the tests' own fixtures and
// the forge's encoders, and checked where they are committed
// (fuzz/corpus/<what>/). With KELVA_WRITE_CORPUS=DIR set, the seeds are
// written to DIR/<what>/ first (DIR is normally the checkout's fuzz/corpus).
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets/fonts.h"
#include "assets/module_check.h"
#include "assets/picture.h"
#include "mesh/mesh.h"
#include "platform/headless/headless.h"
#include "platform/sdl/music.h"
#include "scene/scene.h"
#include "tests/extreme_meshes.h"
#include "tests/support/fixtures.h"
#include "tests/support/paths.h"
#include "tools/forge/forge.h"
#include "tools/forge/import.h"
#include "tools/forge/music.h"
#include "tools/forge/solid.h"

namespace kelva {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Seeds = std::map<std::string, Bytes>;  // file name -> contents

constexpr size_t SEED_LIMIT = 64 * 1024;

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The fixture's 6-bit components moved up to the 8-bit range a PCX palette uses: 63 becomes 252.
Bytes wide_palette() {
    Bytes wide = test::fixture_palette();
    for (uint8_t& v : wide) v = static_cast<uint8_t>(v << 2);
    return wide;
}

// fuzz_picture: two bytes width - 1 and height - 1, then the file.
Bytes picture_seed(int width, int height, const Bytes& file) {
    // accepted() reads these back as byte % 64 + 1, so sides from 1 to 64 survive: 64 is stored as
    // 63 and comes back as 64, whereas 65 would come back as 1.
    Bytes seed{static_cast<uint8_t>(width - 1), static_cast<uint8_t>(height - 1)};
    seed.insert(seed.end(), file.begin(), file.end());
    return seed;
}

Bytes checked_pcx(int width, int height) {
    Bytes pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[y * width + x] = test::fixture_picture_pixel(x * 3, y * 5);
    return forge::encode_pcx(width, height, pixels.data(), wide_palette().data());
}

// The first 128 bytes of an 8-bit run-length coded PCX.
Bytes pcx_header() {
    // The header's size fields stay zero; a seed made from it carries its size in picture_seed's
    // two leading bytes.
    Bytes header(128, 0);
    header[0] = 0x0A;
    header[1] = 5;
    header[2] = 1;
    header[3] = 8;
    return header;
}

Seeds picture_seeds() {
    Seeds seeds;
    seeds["checks_8x8"] = picture_seed(8, 8, checked_pcx(8, 8));
    seeds["checks_64x48"] = picture_seed(64, 48, checked_pcx(64, 48));
    // Runs across row ends, a zero-count run, an index only a run can code.
    Bytes file = pcx_header();
    // A byte with its top two bits set holds a count in the low six: 0xC7 0x30 is seven pixels of
    // 0x30 and 0xC0 0x99 is none. 0xF0 needs the run 0xC1 0xF0, because alone it would read as a
    // count. 0xFF 0x44 is 63 pixels, longer than three rows of 20.
    for (uint8_t b : {0xC7, 0x30, 0xC0, 0x99, 0x31, 0xC1, 0xF0, 0xFF, 0x44, 0xC9, 0x45, 0x0C})
        file.push_back(b);
    const Bytes pal = wide_palette();
    file.insert(file.end(), pal.begin(), pal.end());
    seeds["crossing_runs_20x4"] = picture_seed(20, 4, file);
    Bytes cut = checked_pcx(16, 16);
    // Keeps the header, 40 bytes of coded pixels and the final 769 bytes, marker and palette: 937
    // in all. The full file must be at least that long, or the two iterators would cross.
    cut.erase(cut.begin() + 128 + 40, cut.end() - 769);  // the palette marker kept
    seeds["cut_short_16x16"] = picture_seed(16, 16, cut);
    seeds["too_short"] = picture_seed(4, 4, Bytes(300, 0xC1));
    // The fuzz finding: an empty run before the only pixel (once refused).
    Bytes empty_run = pcx_header();
    empty_run.insert(empty_run.end(), {0xC0, 0x00, 0x05, 0x0C});
    empty_run.insert(empty_run.end(), 768, 0);
    seeds["found_empty_run_1x1"] = picture_seed(1, 1, empty_run);
    return seeds;
}

Seeds mesh_seeds() {
    Seeds seeds;
    seeds["octahedron"] = text_bytes(test::fixture_mesh_file(30));
    seeds["forged"] = text_bytes(forge::format_mesh(forge::make_solid()));
    for (const test::RobustMesh& m : test::ROBUST_MESHES)
        seeds[std::string("extreme_") + m.name] = text_bytes(forge::format_mesh(m.make()));
    // Auxiliary lines, signs and the widest numbers the reader takes.
    seeds["auxiliary"] = text_bytes(
        "4 2 1\n-2147483648 0 0\n2147483647 0 0\n0 +5 0\n0 0 -7\n1 2 3 4 5 6 7\n0 1 2 0\n3 2 1 9\n");
    // Three vertices are declared, so valid indices end at 2; the face asks for 3.
    seeds["face_out_of_range"] = text_bytes("3 1 0\n0 0 0\n10 0 0\n0 10 0\n0 1 3 0\n");
    return seeds;
}

// fuzz_fonts: a 16-bit little-endian word (Hangul length, bit 14 no Hangul
// file, bit 15 no Latin file), then the Hangul and the Latin bytes.
Bytes font_seed(const Bytes& hangul, const Bytes& latin, unsigned flags = 0) {
    // The length has the low 14 bits, so the Hangul part must stay under 16384 bytes or it would
    // spill into the flags. A length of 1000 is stored as 0xE8, 0x03.
    const unsigned word = static_cast<unsigned>(hangul.size()) | flags;
    Bytes seed{static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
    seed.insert(seed.end(), hangul.begin(), hangul.end());
    seed.insert(seed.end(), latin.begin(), latin.end());
    return seed;
}

Seeds font_seeds() {
    Seeds seeds;
    const Bytes hangul = test::fixture_hangul_font();
    const Bytes latin = test::fixture_latin_font();
    seeds["whole"] = font_seed(hangul, latin);
    seeds["short"] = font_seed(Bytes(hangul.begin(), hangul.begin() + 1000),
                               Bytes(latin.begin(), latin.begin() + 700));
    seeds["no_latin_file"] = font_seed(Bytes(hangul.begin(), hangul.begin() + 64), {}, 0x8000);
    return seeds;
}

// The forge's tune cut down to a few patterns and 128-byte samples, so that
// a seed stays small; `channels` 6 or 8 widens every row with empty notes.
Bytes small_module(const char* signature, int channels) {
    const Bytes full = forge::make_music();
    constexpr size_t ORDERS = 952, SIGNATURE = 1080, PATTERNS = 1084;
    constexpr size_t PATTERN_BYTES = 64 * 4 * 4;
    int patterns = 0;
    // The samples start after the last stored pattern, so the count comes from the highest number
    // among all 128 order entries, not from the song length. A highest number of 9 means ten
    // patterns and samples from byte 1084 + 10240 = 11324.
    for (size_t i = 0; i < 128; ++i) patterns = std::max(patterns, full[ORDERS + i] + 1);
    const int song = std::min<int>(full[950], 3);

    Bytes out(full.begin(), full.begin() + PATTERNS);
    out[950] = static_cast<uint8_t>(song);
    out[951] = 0;
    // The kept patterns are written in playing order and so are renumbered from 0; a pattern that
    // comes up twice among them is stored twice.
    for (size_t i = 0; i < 128; ++i) out[ORDERS + i] = static_cast<uint8_t>(i < size_t(song) ? i : 0);
    std::memcpy(&out[SIGNATURE], signature, 4);
    for (int k = 0; k < song; ++k) {
        const uint8_t* pattern = &full[PATTERNS + PATTERN_BYTES * full[ORDERS + k]];
        for (int row = 0; row < 64; ++row) {
            out.insert(out.end(), pattern + row * 16, pattern + row * 16 + 16);
            // `channels` must be at least 4, which adds nothing. With 6, each 16-byte row gets 8
            // zero bytes and becomes 24 long.
            out.insert(out.end(), 4 * (channels - 4), 0);
        }
    }
    size_t sample_at = PATTERNS + PATTERN_BYTES * patterns;
    for (int s = 0; s < 31; ++s) {
        uint8_t* header = &out[20 + 30 * s];
        // Sample lengths are big-endian counts of 16-bit words, so the 64 words kept at most are
        // 128 bytes, and the new count fits the header's low byte alone.
        const size_t words = size_t(header[22]) << 8 | header[23];
        const size_t kept = std::min<size_t>(words, 64);
        header[22] = 0;
        header[23] = static_cast<uint8_t>(kept);
        const size_t start = size_t(header[26]) << 8 | header[27];
        const size_t length = size_t(header[28]) << 8 | header[29];
        // A loop reaching past the shortened sample is reset to start at 0: start 1000 and length
        // 500 become 0 and 64 when 64 words are kept. A length of 1 marks no loop and stays 1.
        if (start + length > kept) {
            header[26] = header[27] = 0;
            header[28] = 0;
            header[29] = static_cast<uint8_t>(length > 1 ? kept : 1);
        }
        const size_t available = sample_at < full.size() ? std::min(full.size() - sample_at, 2 * kept) : 0;
        out.insert(out.end(), full.begin() + sample_at, full.begin() + sample_at + available);
        // Zeros stand in for what the tune's data could not supply, so the body has exactly the 2
        // * kept bytes its header now states and the next sample begins in the right place.
        out.insert(out.end(), 2 * kept - available, 0);
        // The read position moves by the original length, because `full` still holds the samples
        // uncut.
        sample_at += 2 * words;
    }
    return out;
}

Seeds module_seeds() {
    Seeds seeds;
    seeds["mk"] = small_module("M.K.", 4);
    seeds["flt4"] = small_module("FLT4", 4);
    seeds["6chn"] = small_module("6CHN", 6);
    seeds["8chn"] = small_module("8CHN", 8);
    Bytes cut = small_module("M.K.", 4);
    // The header stays whole and the data ends 300 bytes into the first 1024-byte pattern; the
    // last test expects this seed to be refused.
    cut.resize(1084 + 300);
    seeds["mk_cut_short"] = cut;
    return seeds;
}

Seeds key_seeds() {
    Seeds seeds;
    seeds["levels_and_tilts"] = text_bytes("right@1-16,up@20-30,esc@40");
    seeds["overlapping"] = text_bytes("left@5,down@2-9000,right@1-1,right@2,up@1000000000");
    seeds["backwards"] = text_bytes("right@5-2");
    // kelva-render's command line, words split at zero bytes.
    const char argv[] = "--data\0dir\0--frames\0" "12\0--keys\0right@1-3,esc@9\0--png=out\0--every\0" "3";
    // Built from a pointer range, so the zero bytes between words survive; the - 1 drops the
    // literal's own terminator and leaves the last word unterminated.
    seeds["command_line"] = Bytes(argv, argv + sizeof argv - 1);
    // The literal is broken before words that begin with a digit, since \02 would be read as one
    // octal escape and not as a zero byte followed by a 2.
    const char clips[] = "--gif\0c.gif\0--scale\0" "2\0--video\0c.webm\0--size\0" "640x480\0--fps\0"
                         "60\0--seconds\0" "1.5\0--every\0" "3";
    seeds["clip_command_line"] = Bytes(clips, clips + sizeof clips - 1);
    return seeds;
}

// kelva-forge picture: images in the formats stb_image reads, written by
// stb_image_write from the fixture's checks.
void append_bytes(void* context, void* data, int size) {
    // stb_image_write may hand over a file in several pieces, so each call appends; the target
    // must start out empty.
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Seeds import_picture_seeds() {
    Seeds seeds;
    // One component takes red alone; a fourth is alpha, 128 + x, so it varies from 128 to 143
    // across the 16-pixel image.
    auto image = [](int w, int h, int comp) {
        const Bytes pal = test::fixture_palette();
        Bytes rgba(static_cast<size_t>(w) * h * comp);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* c = &pal[3 * test::fixture_picture_pixel(x * 4, y * 4)];
                for (int k = 0; k < comp; ++k)
                    rgba[(static_cast<size_t>(y) * w + x) * comp + k] =
                        static_cast<uint8_t>(k < 3 ? c[k] << 2 : 128 + x);
            }
        return rgba;
    };
    Bytes png, bmp, tga, jpg;
    // The sizes here are repeated by hand in the writer calls below and must agree with them, or a
    // writer could read past its buffer.
    const Bytes a = image(24, 18, 3), b = image(16, 16, 4), c = image(20, 30, 3), d = image(32, 16, 1);
    stbi_write_png_to_func(append_bytes, &png, 24, 18, 3, a.data(), 24 * 3);
    stbi_write_bmp_to_func(append_bytes, &bmp, 16, 16, 4, b.data());
    stbi_write_tga_to_func(append_bytes, &tga, 20, 30, 3, c.data());
    stbi_write_jpg_to_func(append_bytes, &jpg, 32, 16, 1, d.data(), 80);
    seeds["checks_24x18.png"] = png;
    seeds["checks_16x16_alpha.bmp"] = bmp;
    seeds["checks_20x30.tga"] = tga;
    seeds["grey_32x16.jpg"] = jpg;
    Bytes tiny;
    const Bytes e = image(8, 8, 3);
    stbi_write_png_to_func(append_bytes, &tiny, 8, 8, 3, e.data(), 8 * 3);
    seeds["too_small_8x8.png"] = tiny;
    // The fuzz finding: stb_image's reason for refusing it is not text.
    seeds["found_reason_not_text.png"] = Bytes{
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x12, 0x08, 0x02, 0x00, 0x00, 0x00, 0xae, 0x01, 0xc9,
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x45, 0x4e, 0x44, 0xae, 0x60, 0x82, 0x82, 0x82, 0x82,
        0x42, 0x60, 0x82, 0x82, 0x42, 0x60, 0x82, 0x82, 0x08, 0x12, 0x42, 0x60, 0x82, 0x82};
    return seeds;
}

// kelva-forge mesh: OBJ text of the fixture octahedron and the extreme
// boxes (y up, counter-clockwise, 1-based), with the usual extras.
std::string obj_text(const forge::MeshData& mesh) {
    std::string text = "# made by fuzz_seed_corpus_test\no object\n";
    // Negating y alone mirrors the object, which also turns clockwise faces counter-clockwise, so
    // the corner order below is left as it is.
    for (const auto& v : mesh.vertices)
        text += "v " + std::to_string(v[0]) + " " + std::to_string(-v[1]) + " " + std::to_string(v[2]) + "\n";
    text += "vt 0.5 0.5\nvn 0 0 1\ns off\n";
    for (const auto& f : mesh.faces)
        text += "f " + std::to_string(f[0] + 1) + "/1/1 " + std::to_string(f[1] + 1) + "/1/1 " +
                std::to_string(f[2] + 1) + "/1/1\n";
    return text;
}

Seeds import_mesh_seeds() {
    Seeds seeds;
    seeds["octahedron.obj"] = text_bytes(obj_text(test::fixture_mesh(30)));
    seeds["long_box.obj"] = text_bytes(obj_text(test::extreme_wide_mesh()));
    // Negative indices count back from the latest vertex: with eight read, -4 -8 -5 -1 is the quad
    // 5 1 4 8.
    seeds["quads_and_negative_indices.obj"] = text_bytes(
        "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
        "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf -4 -8 -5 -1\n");
    seeds["flat.obj"] = text_bytes("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    return seeds;
}

// The key is both the corpus folder's name and the name accepted() branches on, so a new entry
// needs a branch there: without one all its seeds count as refused and the test fails.
const std::map<std::string, Seeds (*)()> GENERATORS = {
    {"picture", picture_seeds}, {"mesh", mesh_seeds}, {"fonts", font_seeds},
    {"module", module_seeds},   {"keys", key_seeds},
    {"import_picture", import_picture_seeds}, {"import_mesh", import_mesh_seeds},
    {"import_music", module_seeds},
};

// What each target's loader makes of one seed: true when accepted.
bool accepted(const std::string& target, const Bytes& seed, const std::string& dir) {
    const std::string path = dir + "/seed";
    if (target == "picture") {
        if (seed.size() < 2) return false;
        test::write_bytes(path, Bytes(seed.begin() + 2, seed.end()));
        Bytes colours(768), pixels(size_t(seed[0] % 64 + 1) * (seed[1] % 64 + 1));
        // The global `palette` points at a local 768-byte buffer during the load and is put back
        // on success and failure alike, before that buffer goes away.
        uint8_t* saved = palette;
        palette = colours.data();
        const bool ok = load_picture(seed[0] % 64 + 1, seed[1] % 64 + 1, path.c_str(), pixels.data()).ok;
        palette = saved;
        return ok;
    }
    if (target == "mesh") {
        Mesh m;
        return parse_mesh(reinterpret_cast<const char*>(seed.data()), seed.size(), "seed", 1, m).ok;
    }
    if (target == "fonts") {
        if (seed.size() < 2) return false;
        const unsigned word = seed[0] | seed[1] << 8;
        // A stated length beyond the seed's end is cut to the bytes present, so the iterators
        // below stay inside `seed`.
        const size_t hangul = std::min<size_t>(word & 0x3FFF, seed.size() - 2);
        if (word & 0xC000) return false;
        test::write_bytes(path + ".han", Bytes(seed.begin() + 2, seed.begin() + 2 + hangul));
        test::write_bytes(path + ".lat", Bytes(seed.begin() + 2 + hangul, seed.end()));
        return load_fonts((path + ".han").c_str(), (path + ".lat").c_str()).ok;
    }
    if (target == "module") {
        test::write_bytes(path, seed);
        Module* m = load_module(path.c_str());
        // Loading is not enough: the module must also have the channel count that the signature
        // names, six for 6CHN. The null test comes first because `m` is read next.
        const bool ok = m != nullptr && m->channels == mod_signature_channels(seed.data(), seed.size());
        free_module(m);
        return ok;
    }
    if (target == "import_picture") {
        forge::PictureImport out;
        return forge::convert_picture(seed.data(), seed.size(), "seed", out).ok;
    }
    if (target == "import_mesh") {
        forge::ObjModel model;
        return forge::read_obj(reinterpret_cast<const char*>(seed.data()), seed.size(), "seed", model).ok;
    }
    if (target == "import_music") {
        forge::ModuleCheck check;
        return forge::check_module(seed.data(), seed.size(), "seed", check).ok;
    }
    if (target == "keys") {
        std::vector<KeyEvent> events;
        return parse_key_list(std::string(seed.begin(), seed.end()), events).ok;
    }
    return false;
}

TEST(RobustCorpus, SeedsAreSmallAndEachTargetHasOneItsLoaderAccepts) {
    const fs::path committed = fs::path(test::source_dir()) / "fuzz" / "corpus";
    const char* write_to = std::getenv("KELVA_WRITE_CORPUS");
    // Writing comes before the checks, so one run aimed at the checkout's corpus also tests what
    // it wrote. Files with other names in the folder stay.
    if (write_to != nullptr && *write_to != '\0') {
        for (const auto& [target, make] : GENERATORS) {
            const fs::path dir = fs::path(write_to) / target;
            fs::create_directories(dir);
            for (const auto& [name, bytes] : make()) ASSERT_TRUE(test::write_bytes(dir / name, bytes));
        }
    }
    const std::string scratch = test::make_temp_dir("seed_corpus");
    for (const auto& [target, make] : GENERATORS) {
        SCOPED_TRACE(target);
        // The generator's own seeds: the ones meant to load do.
        const Seeds made = make();
        int made_accepted = 0;
        for (const auto& [name, bytes] : made) {
            EXPECT_LT(bytes.size(), SEED_LIMIT) << name;
            made_accepted += accepted(target, bytes, scratch);
        }
        // Two are enough, since some seeds are there to be refused.
        EXPECT_GE(made_accepted, 2);
        // And what is committed.
        const fs::path dir = committed / target;
        // Asserted first because directory_iterator throws on a missing folder.
        ASSERT_TRUE(fs::is_directory(dir)) << dir << " is missing; run with KELVA_WRITE_CORPUS";
        int files = 0, committed_accepted = 0;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string bytes = test::read_file(entry.path());
            EXPECT_LT(bytes.size(), SEED_LIMIT) << entry.path();
            ++files;
            committed_accepted += accepted(target, Bytes(bytes.begin(), bytes.end()), scratch);
        }
        EXPECT_GE(files, 3);
        // One is enough here: the folder may also hold reproducers, which a loader is free to
        // refuse.
        EXPECT_GE(committed_accepted, 1);
    }
}

// The cut-down tunes play in the desktop layer's loader with the channels
// their signatures name.
TEST(RobustCorpus, EveryMusicSignatureHasASeedThePlayerLoads) {
    const std::string scratch = test::make_temp_dir("seed_corpus_music");
    const Seeds seeds = module_seeds();
    for (const char* name : {"mk", "flt4", "6chn", "8chn"}) {
        SCOPED_TRACE(name);
        // at() throws if module_seeds() no longer makes a seed of this name, so a renamed one
        // cannot go unnoticed.
        EXPECT_TRUE(accepted("module", seeds.at(name), scratch));
    }
    EXPECT_FALSE(accepted("module", seeds.at("mk_cut_short"), scratch));
}

}  // namespace
}  // namespace kelva
