// The forged data set (build/test-data): layout, readability by ordinary
// tools, and the properties the demo relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assets/picture.h"
#include "mesh/mesh.h"
#include "scene/scene.h"
#include "tests/support/mesh_checks.h"
#include "tests/support/paths.h"
#include "tools/forge/files.h"
#include "tools/forge/palette.h"
#include "tools/forge/sweep.h"
#include "tools/forge/tables.h"

namespace {

using namespace kelva;
using kelva::test::forged_data_dir;
using kelva::test::read_file;
using kelva::test::run_command;

// Checks the forged files both as raw bytes and as the demo sees them. The raw side compares them
// with a fresh forge_all run and hands the picture to ImageMagick and Pillow. The other side goes
// through the demo's loaders: load() returns the picture's indices and palette anew for each
// caller, while mesh() loads the object once and keeps it with its sweep ranges. The last test
// joins these, looking up table entries in the palette over the columns the object reaches.
std::string data(const char* name) { return forged_data_dir() + "/" + name; }

// Turns char into uint8_t, so that values of 128 and up compare and index as unsigned.
std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

int light(const uint8_t* rgb6) { return kelva::forge::brightness(rgb6); }

// The picture through the demo's own loader: indices and 6-bit palette.
struct Loaded {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(640 * 480);
    uint8_t pal[768];
};
// load_picture leaves the colours in the global palette, so they are copied out before another
// load can replace them. The checks are EXPECT because gtest's ASSERT can only be used in
// functions that return void.
Loaded load() {
    Loaded l;
    EXPECT_TRUE(allocate_buffers().ok);
    const Status s = load_picture(640, 480, data("kelvap.kv3").c_str(), l.pixels.data());
    EXPECT_TRUE(s.ok) << s.message;
    std::memcpy(l.pal, palette, 768);
    return l;
}

TEST(ForgeOutput, SevenFilesOfTheRightSizeSameAsAFreshForge) {
    std::vector<kelva::forge::ForgedFile> files;
    const Status s = kelva::forge::forge_all(kelva::forge::DEFAULT_UNIFONT, files);
    ASSERT_TRUE(s.ok) << s.message;
    // Only these four have a fixed size; a name not in the map skips the size check but is still
    // compared byte for byte.
    const std::map<std::string, size_t> sizes = {{"han.fnt", 11520}, {"kelvaf.kv3", 1536},
                                                 {"kelvat.kv3", 65536}, {"kelvat2.kv3", 65536}};
    ASSERT_EQ(files.size(), 7u);
    for (const auto& f : files) {
        // The fixture's run and this one: the same bytes every run.
        const std::string on_disk = read_file(data(f.name.c_str()));
        EXPECT_EQ(bytes_of(on_disk), f.bytes) << f.name << " differs between runs";
        if (auto it = sizes.find(f.name); it != sizes.end()) {
            EXPECT_EQ(f.bytes.size(), it->second) << f.name;
        }
    }
    for (const char* name : {"kelva.mod", "kelvap.kv3", "kelva0.kv3"})
        EXPECT_GT(read_file(data(name)).size(), 896u) << name;
}

TEST(ForgeOutput, PictureIsAPlainPcx) {
    const std::vector<uint8_t> f = bytes_of(read_file(data("kelvap.kv3")));
    // 128 bytes of header and 769 of palette block must be there before the fixed offsets below
    // are read.
    ASSERT_GT(f.size(), 128u + 769u);
    // PCX words are little-endian, unlike those in the MOD file.
    auto u16 = [&](int at) { return f[at] | (f[at + 1] << 8); };
    EXPECT_EQ(f[0], 10);
    EXPECT_EQ(f[1], 5);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(f[3], 8);
    EXPECT_EQ(u16(4), 0);
    EXPECT_EQ(u16(6), 0);
    // PCX stores the last column and row, not the size: 639 and 479 for 640 by 480.
    EXPECT_EQ(u16(8), 639);
    EXPECT_EQ(u16(10), 479);
    EXPECT_EQ(f[65], 1);
    EXPECT_EQ(u16(66), 640);
    // The marker byte 12 stands just before the 768 palette bytes that end the file.
    EXPECT_EQ(f[f.size() - 769], 12);
}

TEST(ForgeOutput, ImageMagickAndPillowReadTheSamePicture) {
    const Loaded l = load();
    const std::vector<uint8_t> f = bytes_of(read_file(data("kelvap.kv3")));
    // Outside tools report 8-bit colours, so they are compared with the palette in the file and
    // not with the 6-bit one in l.pal.
    const uint8_t* pal8 = f.data() + f.size() - 768;
    const std::string dir = kelva::test::make_temp_dir("forge_output_tools");
    // The test is skipped only if neither tool could be used; one of them is enough.
    bool tried = false;

    if (run_command("command -v convert >/dev/null") == 0) {
        tried = true;
        const std::string out = dir + "/magick.rgb";
        // The PCX: prefix names the format, which the .kv3 ending does not tell. The output is
        // bare RGB, three bytes a pixel with no header.
        ASSERT_EQ(run_command("convert 'PCX:" + data("kelvap.kv3") + "' -depth 8 'RGB:" + out + "'"), 0);
        const std::string rgb = read_file(out);
        ASSERT_EQ(rgb.size(), 640u * 480 * 3);
        // Mismatches are counted and reported once, since there are 921600 values to compare.
        int wrong = 0;
        for (int i = 0; i < 640 * 480; ++i)
            for (int c = 0; c < 3; ++c)
                wrong += static_cast<uint8_t>(rgb[i * 3 + c]) != pal8[l.pixels[i] * 3 + c];
        EXPECT_EQ(wrong, 0) << "ImageMagick sees other colours";
    }
    // The Debian interpreter has Pillow even when another python3 comes first.
    std::string python;
    for (const char* candidate : {"/usr/bin/python3", "python3"})
        if (python.empty() && run_command(std::string(candidate) + " -c 'import PIL' 2>/dev/null") == 0)
            python = candidate;
    if (!python.empty()) {
        tried = true;
        // A failed Python assert ends the script with a nonzero status, which fails the command
        // check and prints the captured output.
        const std::string script =
            "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
            "assert im.format == 'PCX' and im.mode == 'P' and im.size == (640, 480), (im.format, im.mode, im.size)\n"
            "open(sys.argv[2], 'wb').write(im.tobytes())\n"
            "open(sys.argv[3], 'wb').write(bytes(im.getpalette()[:768]))\n";
        kelva::test::write_file(dir + "/read.py", script);
        std::string output;
        ASSERT_EQ(run_command(python + " " + dir + "/read.py '" + data("kelvap.kv3") + "' " + dir +
                                  "/pil.idx " + dir + "/pil.pal",
                              &output),
                  0)
            << output;
        // Stricter than the RGB comparison: two palette entries of the same colour look alike
        // there but differ here as indices.
        EXPECT_EQ(bytes_of(read_file(dir + "/pil.idx")), l.pixels) << "Pillow sees other indices";
        EXPECT_EQ(bytes_of(read_file(dir + "/pil.pal")), std::vector<uint8_t>(pal8, pal8 + 768));
    }
    if (!tried) GTEST_SKIP() << "neither ImageMagick nor Pillow is installed";
}

// Mean brightness of a rectangle of the picture.
double mean_light(const Loaded& l, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += light(&l.pal[l.pixels[y * 640 + x] * 3]);
    return sum / ((x1 - x0) * (y1 - y0));
}

TEST(ForgeOutput, PictureHasDetailSkyOverGroundAndLegibleCaptions) {
    const Loaded l = load();
    std::set<int> colours;
    // Counts palette indices in the top left 320 by 200 pixels, not distinct colour values.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) colours.insert(l.pixels[y * 640 + x]);
    EXPECT_GE(colours.size(), 96u) << "the backdrop is more than a few flat colours";
    std::set<int> row_means;
    // Dividing by 64 and cutting off the fraction puts nearly equal rows together: means of 640
    // and 700 both give 10, and 704 gives 11.
    for (int y = 0; y < 200; ++y) row_means.insert(static_cast<int>(mean_light(l, 0, y, 320, y + 1) / 64));
    EXPECT_GE(row_means.size(), 20u) << "rows differ: gradients, not bands";
    // The metal's environment: bright sky and horizon over a darker ground.
    EXPECT_GT(mean_light(l, 0, 60, 512, 118), 1.5 * mean_light(l, 0, 160, 512, 480));
    // The brightest spot (the sun) is far brighter than the average.
    EXPECT_GT(mean_light(l, 90, 90, 100, 100), 2.0 * mean_light(l, 0, 0, 320, 200));
    // White captions with a black shadow, the credit in colour 112.
    const int white = light(&l.pal[255 * 3]);
    EXPECT_EQ(light(&l.pal[0]), 0);
    EXPECT_LT(mean_light(l, 20, 20, 160, 57), white * 0.4);
    const double under_credit = mean_light(l, 210, 166, 284, 183);
    // The absolute difference lets the credit be either lighter or darker than what lies around
    // it.
    EXPECT_GT(std::abs(light(&l.pal[112 * 3]) - under_credit), 64 * 18.0);
    EXPECT_GT(std::abs(light(&l.pal[112 * 3]) - light(&l.pal[16 * 3])), 64 * 18.0);
}

struct LoadedMesh {
    kelva::forge::MeshData data;
    kelva::forge::SweepRanges ranges;
};
// Copies the loader's parallel arrays from mesh_table[1] into the forge's own mesh type, so that
// the forge's geometry functions can check what the demo really loads. The copy is made once and
// no longer depends on mesh_table.
const LoadedMesh& mesh() {
    static const LoadedMesh m = [] {
        LoadedMesh out;
        const std::string base = data("kelva");
        Status s = load_mesh(1, base.c_str(), 1);
        EXPECT_TRUE(s.ok) << s.message;
        const Mesh& r = mesh_table[1];
        for (int i = 0; i < r.vertex_count; ++i) out.data.vertices.push_back({r.vertex_x[i], r.vertex_y[i], r.vertex_z[i]});
        for (int i = 0; i < r.face_count; ++i) out.data.faces.push_back({r.face_p[i], r.face_q[i], r.face_r[i]});
        // Must follow both copy loops, since the ranges are worked out from the finished vertices
        // and faces.
        out.ranges = kelva::forge::sweep_ranges(out.data);
        return out;
    }();
    return m;
}

TEST(ForgeOutput, ObjectIsConvexClosedAndFacesOutward) {
    const auto& m = mesh().data;
    EXPECT_GE(m.faces.size(), 200u);
    EXPECT_LE(m.faces.size(), 2000u);
    test::expect_closed_convex(m, m.vertices);
    // Outward: the origin (inside) lies behind every face.
    for (const auto& f : m.faces) {
        const auto& p = m.vertices[f[0]];
        // The normal comes from the order of the three vertices, so this tests the winding as well
        // as the shape.
        const forge::Vec n = forge::face_normal(p, m.vertices[f[1]], m.vertices[f[2]]);
        // For a face at p = (0, 0, 10) with normal (0, 0, 1) the product is -10. The strict
        // comparison also fails a face of zero area or one whose plane passes through the origin.
        ASSERT_LT(forge::dot(n, forge::sub(forge::Point{}, p)), 0);
    }
}

TEST(ForgeOutput, ObjectStaysInBoundsAtEveryAngle) {
    const auto& r = mesh().ranges;
    EXPECT_GE(r.screen_x_min, 0);
    EXPECT_LE(r.screen_x_max, 639);
    EXPECT_LT(r.depth_max, 1024) << "a vertex reaches the viewpoint";
    for (int k = 0; k < 2; ++k) {
        EXPECT_GE(r.reflect_u_min[k], 0) << "level " << k;
        // Reflection lookups may use only the left 512 columns of the picture, but all of its 480
        // rows.
        EXPECT_LE(r.reflect_u_max[k], 511) << "level " << k;
        EXPECT_GE(r.reflect_v_min[k], 0) << "level " << k;
        EXPECT_LE(r.reflect_v_max[k], 479) << "level " << k;
    }
    // The column is the low part of a table index, a * 256 + column; beyond 255 it would run into
    // the next pixel's row.
    EXPECT_GE(r.column_min, 0);
    EXPECT_LE(r.column_max, 255);
    // Large enough on screen, and the glass gets a real gradient.
    EXPECT_GE(r.screen_y_max - r.screen_y_min, 70);
    EXPECT_GE(r.column_max - r.column_min, 6);
}

TEST(ForgeOutput, TablesFitThePaletteAndTheObject) {
    const Loaded l = load();
    const std::vector<uint8_t> glass = bytes_of(read_file(data("kelvat.kv3")));
    const std::vector<uint8_t> blur = bytes_of(read_file(data("kelvat2.kv3")));
    ASSERT_EQ(glass.size(), 65536u);
    ASSERT_EQ(blur.size(), 65536u);
    const auto& r = mesh().ranges;
    for (int a = 0; a < 256; ++a) {
        // Starts at 1 to compare each column with the one before it. Equal brightness is allowed,
        // as several columns may map to the same palette entry.
        for (int b = 1; b < 256; ++b)
            ASSERT_GE(light(&l.pal[glass[a * 256 + b] * 3]), light(&l.pal[glass[a * 256 + b - 1] * 3]))
                << "glass darkens at pixel " << a << " column " << b;
        // The glass brightens across the columns the object reaches.
        EXPECT_GT(light(&l.pal[glass[a * 256 + r.column_max] * 3]),
                  light(&l.pal[glass[a * 256 + r.column_min] * 3]) + 64 * 10)
            << a;
    }
    const int steps = kelva::forge::blur_max_steps(blur);
    EXPECT_GE(steps, 1) << "a trail never fades";
    EXPECT_LE(steps, 32);
    // A colour blended with itself must stay as it is, or evenly coloured areas would drift.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(blur[b * 256 + b], b);
}

}  // namespace
