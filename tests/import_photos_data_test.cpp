// Real photos of different kinds (Debian's mate-backgrounds: light, dark, flat
// and busy) imported with kelva-forge picture: the view shows the photo, the
// metal still reads as metal and the picture shows through the glass, on
// kelva-render's own frames.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "assets/picture.h"
#include "core/state.h"
#include "mesh/geometry.h"
#include "mesh/mesh.h"
#include "tests/support/paths.h"
#include "tools/forge/import.h"
#include "tools/forge/shine.h"
#include "tools/forge/staging.h"
#include "tools/forge/sweep.h"

namespace kelva {
namespace {

namespace fs = std::filesystem;
using test::bin_dir;
using test::read_file;
using test::run_command;

const char* const PHOTO_DIR = "/usr/share/backgrounds/mate/nature/";
// Both copy_of_data and forged_set read this list, so the commands and the in-memory calls start
// from the same files.
const char* const DATA_FILES[] = {"kelva.mod", "han.fnt", "kelvaf.kv3", "kelvap.kv3", "kelva0.kv3", "kelvat.kv3", "kelvat2.kv3"};

// The commands write into the directory given with --out, so each run works on a copy and the
// shared forged data stays as it was.
std::string copy_of_data(const std::string& name) {
    const std::string dir = test::make_temp_dir(name);
    for (const char* f : DATA_FILES) fs::copy_file(test::forged_data_dir() + "/" + f, dir + "/" + f);
    return dir;
}

// Returns the frames back to back, 64000 bytes (320 x 200) each; frame n, counted from 1, starts
// at 64000 * (n - 1). The checks are EXPECT because a gtest ASSERT cannot be used in a function
// that returns a value.
std::vector<uint8_t> render(const std::string& dir, int frames, const std::string& keys) {
    // The raw file lies beside the data directory, not in it. A second call for the same directory
    // reuses the name, which is fine because the bytes are read into memory before returning.
    const std::string raw = dir + "/../frames.raw";
    std::string out;
    const std::string cmd = bin_dir() + "/kelva-render --data " + dir + " --frames " + std::to_string(frames) +
                            (keys.empty() ? "" : " --keys " + keys) + " --raw " + raw;
    EXPECT_EQ(run_command(cmd, &out), 0) << cmd << "\n" << out;
    const std::string all = read_file(raw);
    EXPECT_EQ(all.size(), static_cast<size_t>(frames) * 64000) << cmd;
    return std::vector<uint8_t>(all.begin(), all.end());
}

// Loads into slot 1 of the global mesh_table and copies the object out, so the result does not
// change when a later load fills that slot.
forge::MeshData object_of(const std::string& dir) {
    const std::string base = dir + "/kelva";
    const Status s = load_mesh(1, base.c_str(), 1);
    EXPECT_TRUE(s.ok) << s.message;
    const Mesh& r = mesh_table[1];
    forge::MeshData mesh;
    for (int i = 0; i < r.vertex_count; ++i) mesh.vertices.push_back({r.vertex_x[i], r.vertex_y[i], r.vertex_z[i]});
    for (int i = 0; i < r.face_count; ++i) mesh.faces.push_back({r.face_p[i], r.face_q[i], r.face_r[i]});
    return mesh;
}

// For each photo the test measures rendered frames itself, holds the figures to fixed limits, and
// then looks for the same figures, as text, in the command's summary. That ties what the tool
// reports to what the renderer draws.
TEST(ImportPhotos, EveryKindOfPhotoKeepsTheLooks) {
    struct Photo {
        const char* name;
        const char* kind;
    };
    const Photo photos[] = {
        {"LadyBird.jpg", "mid-green close-up, flat"}, {"Storm.jpg", "dark sky"},
        {"Dune.jpg", "light, warm and flat"},         {"Wood.jpg", "very light, little contrast"},
        {"YellowFlower.jpg", "bright flower on black"}, {"Aqua.jpg", "blue, high contrast"},
    };
    // Under the sanitizers every decode and sweep runs many times slower: two
    // photos, one dark and one light, take the same paths.
#if defined(__SANITIZE_ADDRESS__)
    const std::vector<Photo> chosen = {photos[1], photos[2]};  // Storm and Dune
#else
    const std::vector<Photo> chosen(std::begin(photos), std::end(photos));
#endif
    for (const Photo& p : chosen) {
        const std::string path = std::string(PHOTO_DIR) + p.name;
        ASSERT_TRUE(fs::exists(path)) << path << " is missing: scripts/deps.sh test installs mate-backgrounds";
        SCOPED_TRACE(std::string(p.name) + " (" + p.kind + ")");
        const std::string dir = copy_of_data(std::string("photo-") + p.name);
        std::string summary;
        ASSERT_EQ(run_command(bin_dir() + "/kelva-forge picture " + path + " --out " + dir, &summary), 0) << summary;
        EXPECT_NE(summary.find("(--fit cover); the rest of the picture continues it"), std::string::npos) << summary;

        // Level 0 over frames 100-199 with no key held, as the forge says.
        const std::vector<uint8_t> metal = render(dir, 199, "");
        ASSERT_TRUE(allocate_buffers().ok);
        std::vector<uint8_t> pixels(640 * 480);
        const Status s = load_picture(640, 480, (dir + "/kelvap.kv3").c_str(), pixels.data());
        ASSERT_TRUE(s.ok) << s.message;
        uint8_t colours[768];
        // load_picture stores the colours through the global palette pointer; this copy keeps the
        // photo's colours for both measurements below, whatever is loaded in between.
        std::memcpy(colours, palette, 768);
        forge::ShineMeter meter(forge::object_box(forge::sweep_ranges(object_of(dir))));
        // Frames count from 1: frame 100 starts at 64000 * 99 = 6336000, and frame 199 ends at
        // 64000 * 199 = 12736000, exactly the size of a 199-frame run.
        for (int f = 100; f <= 199; ++f) meter.add_frame(metal.data() + 64000 * (f - 1), colours);
        const forge::ShineFigures shine = meter.figures();
        const std::string line = forge::describe(shine);
        EXPECT_GE(shine.median, 0.40) << line;
        EXPECT_GE(shine.above80, 0.08) << line;
        EXPECT_LE(shine.below20, 0.25) << line;
        EXPECT_NE(summary.find("level 0 metal, frames 100-199: " + line + "\n"), std::string::npos) << summary;

        // Level 16 after 200 passes with Right held: the frame's luminance
        // follows the picture's over the pixels the glass covers (the same
        // pass once more, through a table that marks every pixel).
        const std::vector<uint8_t> glass_run = render(dir, 200, "right@1-200");
        std::vector<uint8_t> window(64000), mask(64000);
        // The picture is 640 wide and the frame 320, so each row copies the left half of a picture
        // row; with 200 rows, window is the picture's top left corner.
        for (int y = 0; y < 200; ++y) std::memcpy(&window[y * 320], &pixels[y * 640], 320);
        {
            forge::StagedScene stage(dir);
            ASSERT_TRUE(stage.status().ok) << stage.status().message;
            // With 1 in all 65536 entries and a background of 0, a pixel drawn through the table
            // becomes 1 whatever its colours, so the result is a mask of what the glass covers.
            std::vector<uint8_t> marks(65536, 1), blank(640 * 480, 0);
            uint8_t* const saved = translucency_table;
            translucency_table = marks.data();
            // The spin is set by hand to 6 a pass over 200 passes, 1200, so that the mask has the
            // pose of the frame it is compared with.
            mesh_table[0].spin = 6 * 200;
            draw_mesh(mesh_table[0], 0, blank.data(), 1048576, 1);
            // The marks vector dies with this block, so the global pointer must be put back before
            // then.
            translucency_table = saved;
            for (int y = 0; y < 200; ++y) std::memcpy(&mask[y * 320], &blank[y * 640], 320);
        }
        const forge::GlassFigures glass =
            forge::glass_figures(glass_run.data() + 64000 * 199, window.data(), mask.data(), colours);
        // A correlation over a few pixels would say little, and an empty mask nothing; this asks
        // for more than 2000 of the 64000.
        EXPECT_GT(glass.pixels, 2000u);
        EXPECT_GE(glass.correlation, 0.4) << forge::describe(glass);
        EXPECT_NE(summary.find("level 16 glass, frame 200: " + forge::describe(glass) + "\n"), std::string::npos)
            << summary;
    }
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

forge::DataSet forged_set() {
    forge::DataSet set;
    for (const char* f : DATA_FILES) {
        const std::string bytes = read_file(test::forged_data_dir() + "/" + f);
        set.files.push_back({f, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    return set;
}

// What the page's importer calls, from bytes to files in memory, makes the
// same bytes as kelva-forge writes for the same input and data.
TEST(ImportInMemory, SameFilesAsTheCommands) {
    struct Case {
        std::string command, path, options;
    };
    std::vector<Case> cases = {
        {"picture", std::string(PHOTO_DIR) + "Dune.jpg", " --fit contain"},
        {"mesh", "/usr/share/assimp/models/OBJ/spider.obj", ""},
        {"music", test::forged_data_dir() + "/kelva.mod", ""},
    };
#if !defined(__SANITIZE_ADDRESS__)
    // This case has no options, so it also compares the default picture fit, which the Dune case
    // replaces with contain.
    cases.push_back({"picture", std::string(PHOTO_DIR) + "Storm.jpg", ""});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + c.path);
        ASSERT_TRUE(fs::exists(c.path));
        const std::string dir = copy_of_data("in-memory-" + c.command);
        std::string out;
        ASSERT_EQ(run_command(bin_dir() + "/kelva-forge " + c.command + " " + c.path + c.options + " --out " + dir, &out),
                  0)
            << out;
        const std::string input = read_file(c.path);
        const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
        std::vector<forge::ForgedFile> files;
        Status s = Status::success();
        if (c.command == "picture") {
            forge::PictureOptions options;
            // The options text is not parsed here: anything non-empty selects contain. A new
            // picture case with another option needs its own handling, or the two sides would be
            // given different settings.
            if (!c.options.empty()) options.fit = forge::PictureFit::contain;
            forge::PictureResult result;
            s = forge::picture_files(bytes, input.size(), c.path, options, forged_set(), files, result);
            EXPECT_TRUE(result.weighted) << "a whole set: the tone follows the object's own frames";
        } else if (c.command == "mesh") {
            forge::MeshResult result;
            // The command gets no face option, so equal bytes also require its default limit to
            // act like MESH_FACE_LIMIT.
            s = forge::mesh_files(input.data(), input.size(), c.path, forge::MESH_FACE_LIMIT, forged_set(), files, result);
        } else {
            forge::ModuleCheck module;
            s = forge::music_files(bytes, input.size(), c.path, files, module);
        }
        ASSERT_TRUE(s.ok) << s.message;
        // Without this an empty list would pass, as the loop below would compare nothing. The loop
        // checks the files the call returned, not the other copied data in the directory.
        ASSERT_FALSE(files.empty());
        for (const forge::ForgedFile& f : files)
            EXPECT_TRUE(read_file(dir + "/" + f.name) == std::string(f.bytes.begin(), f.bytes.end())) << f.name;
    }
    // A failure makes nothing.
    std::vector<forge::ForgedFile> files = {{"stale", {1}}};
    forge::PictureResult result;
    const uint8_t junk[] = "not a picture";
    EXPECT_FALSE(forge::picture_files(junk, sizeof junk, "junk.png", {}, forged_set(), files, result).ok);
    // The list went in holding a "stale" entry, so finding it empty shows that the failed call
    // cleared it, not merely that it added nothing.
    EXPECT_TRUE(files.empty());
}

}  // namespace
}  // namespace kelva
