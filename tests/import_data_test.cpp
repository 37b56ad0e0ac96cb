// kelva-forge picture / mesh / music end to end: imports into a copy of the
// forged data, the frames kelva-render draws from it, and failed imports that
// leave every file as it was.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mesh/geometry.h"
#include "mesh/mesh.h"
#include "scene/scene.h"
#include "tests/import_shapes.h"
#include "tests/support/paths.h"
#include "tools/forge/palette.h"
#include "tools/forge/solid.h"
#include "tools/forge/sweep.h"
#include "tools/forge/tables.h"

namespace {

namespace fs = std::filesystem;
using namespace kelva;
using kelva::test::bin_dir;
using kelva::test::read_file;
using kelva::test::run_command;
using kelva::test::write_file;

// The forged data set the commands read and replace. The count matters: the end-to-end test
// expects exactly seven entries in the directory after two imports.
const char* const DATA_FILES[] = {"kelva.mod",  "han.fnt",    "kelvaf.kv3", "kelvap.kv3",
                                  "kelva0.kv3", "kelvat.kv3", "kelvat2.kv3"};

std::string forge() { return bin_dir() + "/kelva-forge"; }

// Gives a test its own writable copy, so imports never touch the shared forged data. Tests put
// sources and other scratch files in dir + "/..", beside the copy, so that entry counts and
// snapshots of dir see nothing but what the command left there.
std::string copy_of_data(const std::string& name) {
    const std::string dir = kelva::test::make_temp_dir(name);
    for (const char* f : DATA_FILES) fs::copy_file(kelva::test::forged_data_dir() + "/" + f, dir + "/" + f);
    return dir;
}

// Maps file name to full contents. Directory order is unspecified, so the sorted map is what lets
// two snapshots be compared with ==; a changed byte, a lost file or a leftover temporary all make
// them differ.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = read_file(e.path().string());
    return files;
}

bool have_convert() { return run_command("command -v convert >/dev/null") == 0; }

// The picture file's pixels (run-length codes after the 128-byte header) and
// 6-bit palette.
struct Picture {
    std::vector<uint8_t> pixels, palette;
};
// Decodes independently of the forge's writer. A file shorter than 896 bytes (128 of header plus
// 768 of palette) gives empty vectors, so callers should check palette.size() before using the
// result.
Picture read_picture(const std::string& path) {
    const std::string f = read_file(path);
    Picture p;
    if (f.size() < 896) return p;
    // The palette is the last 768 bytes, stored with 8 bits a component; dropping the low two bits
    // gives the 6-bit values, for example 255 becomes 63.
    for (size_t i = f.size() - 768; i < f.size(); ++i) p.palette.push_back(static_cast<uint8_t>(f[i]) >> 2);
    size_t s = 128;
    while (p.pixels.size() < 640u * 480u && s < f.size() - 768) {
        const uint8_t b = static_cast<uint8_t>(f[s++]);
        // A byte with both top bits set is a run: its low six bits are the count and the next byte
        // is the colour, so 0xC5 0x10 gives five pixels of 0x10. Other bytes stand for themselves.
        if ((b & 0xC0) == 0xC0) p.pixels.insert(p.pixels.end(), b & 0x3F, static_cast<uint8_t>(f[s++]));
        else p.pixels.push_back(b);
    }
    // Trims a last run that went past the end and fills a short file with colour 0, so indexing by
    // y * 640 + x stays in range.
    p.pixels.resize(640u * 480u);
    return p;
}

// Reads an object back through the program's own parser, so checks work on the coordinates as
// written to the file and not on the source mesh. A parse failure is recorded without ending the
// test.
forge::MeshData read_object(const std::string& path) {
    const std::string text = read_file(path);
    Mesh m;
    const Status s = parse_mesh(text.data(), text.size(), path.c_str(), 1, m);
    EXPECT_TRUE(s.ok) << s.message;
    forge::MeshData d;
    for (int i = 0; i < m.vertex_count; ++i) d.vertices.push_back({m.vertex_x[i], m.vertex_y[i], m.vertex_z[i]});
    for (int i = 0; i < m.face_count; ++i) d.faces.push_back({m.face_p[i], m.face_q[i], m.face_r[i]});
    return d;
}

// Pixels of the 320 x 200 frame inside the object's front faces at frame
// `frame` (tilt -16, spin 6 per frame), grown for the fillers' edge rules.
std::vector<uint8_t> outline(const forge::MeshData& object, int frame, int grow = 2) {
    // A zero entry 64 means the sine table has not been built in this process; later calls reuse
    // it.
    if (sine_table[64] == 0) build_sine_table();
    Mesh rec = forge::make_record(object);
    // mesh_table is global, and slot 0 is borrowed here to pose the object. The old angles are put
    // back right after the transform, so calls for different frames do not affect each other.
    const int32_t saved_tilt = mesh_table[0].tilt, saved_spin = mesh_table[0].spin;
    mesh_table[0].tilt = -16;
    mesh_table[0].spin = 6 * frame;
    transform_vertices(rec, 0);
    mesh_table[0].tilt = saved_tilt;
    mesh_table[0].spin = saved_spin;
    std::vector<uint8_t> inside(320 * 200, 0);
    for (int f = 0; f < rec.face_count; ++f) {
        const int v[3] = {rec.face_p[f], rec.face_q[f], rec.face_r[f]};
        double x[3], y[3];
        for (int k = 0; k < 3; ++k) x[k] = rec.screen_x[v[k]], y[k] = rec.screen_y[v[k]];
        // Twice the signed area on screen. Faces turned away come out negative and edge-on ones
        // near zero, and both are skipped. What passes has three distinct corners, so the edge
        // length divided by below cannot be zero.
        const double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        if (area < 1) continue;
        // The search box is the face's bounds plus 3 pixels, room for the 1.5-pixel tolerance,
        // clipped to the frame. For a face wholly outside the frame the box is empty and the loops
        // do not run.
        const int top = std::max(0, static_cast<int>(std::min({y[0], y[1], y[2]})) - 3);
        const int bottom = std::min(199, static_cast<int>(std::max({y[0], y[1], y[2]})) + 3);
        const int left = std::max(0, static_cast<int>(std::min({x[0], x[1], x[2]})) - 3);
        const int right = std::min(319, static_cast<int>(std::max({x[0], x[1], x[2]})) + 3);
        for (int py = top; py <= bottom; ++py)
            for (int px = left; px <= right; ++px) {
                bool in = true;
                // A pixel belongs to the face if its centre is on the inner side of all three
                // edges. With grow above 0 it may lie up to 1.5 pixels outside an edge; with grow
                // 0 it must be strictly inside.
                for (int e = 0; e < 3 && in; ++e) {
                    const int a = e, b = (e + 1) % 3;
                    const double len = std::hypot(x[b] - x[a], y[b] - y[a]);
                    // Signed distance of the pixel centre from the edge, inward positive.
                    const double side = ((x[b] - x[a]) * (py + 0.5 - y[a]) - (y[b] - y[a]) * (px + 0.5 - x[a])) / len;
                    in = side > (grow > 0 ? -1.5 : 0.0);
                }
                // Faces are merged into one mask, so the result is the object's silhouette
                // whatever the order of faces or their overlap.
                if (in) inside[py * 320 + px] = 1;
            }
    }
    // The edge scanner steps whole rows, so a nearly flat edge can end a
    // span a little past the exact corner: allow `grow` pixels more.
    if (grow == 0) return inside;
    // Growth reads from inside and writes to a copy. Done in place, new pixels would be grown
    // again as the scan reached them and the mask would smear right and down.
    std::vector<uint8_t> grown = inside;
    for (int py = 0; py < 200; ++py)
        for (int px = 0; px < 320; ++px)
            if (inside[py * 320 + px])
                for (int dy = -grow; dy <= grow; ++dy)
                    for (int dx = -grow; dx <= grow; ++dx)
                        if (py + dy >= 0 && py + dy < 200 && px + dx >= 0 && px + dx < 320)
                            grown[(py + dy) * 320 + px + dx] = 1;
    return grown;
}

// The caption boxes: the look's name (two lines) and the credit line.
bool in_caption(int x, int y) {
    return (x >= 20 && x <= 20 + 17 * 8 + 1 && y >= 20 && y <= 57) || (x >= 210 && x <= 210 + 9 * 8 + 1 && y >= 166 && y <= 183);
}

// The last frame of a kelva-render run.
std::vector<uint8_t> render(const std::string& dir, int frames, const std::string& keys) {
    // The raw file is named by frame count alone, so a second run with the same count in the same
    // work directory overwrites the first.
    const std::string raw = dir + "/../frames-" + std::to_string(frames) + ".raw";
    std::string out;
    const std::string cmd = bin_dir() + "/kelva-render --data " + dir + " --frames " + std::to_string(frames) +
                            (keys.empty() ? "" : " --keys " + keys) + " --raw " + raw;
    EXPECT_EQ(run_command(cmd, &out), 0) << cmd << "\n" << out;
    const std::string all = read_file(raw);
    EXPECT_EQ(all.size(), static_cast<size_t>(frames) * 64000) << cmd;
    // Too little output has already been recorded as a failure; a blank frame of full size lets
    // the caller go on indexing 320 x 200 pixels.
    if (all.size() < 64000) return std::vector<uint8_t>(64000, 0);
    return std::vector<uint8_t>(all.end() - 64000, all.end());
}

TEST(ImportData, PictureAndObjectAppearInTheFramesWithConsistentTables) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::string dir = copy_of_data("import-e2e");
    const std::string work = dir + "/..";
    const std::string png = work + "/import-source.png";
    // 900 x 600 with a red block at the top left and a line of text.
    const std::string make = "convert -size 900x600 gradient:'#1040a0-#f0d060' -fill '#e02020' -draw 'rectangle 50,0 250,120' "
                             "-fill white -pointsize 64 -font DejaVu-Sans -annotate +300+400 'kelva' " + png +
                             " 2>/dev/null || convert -size 900x600 gradient:'#1040a0-#f0d060' -fill '#e02020' -draw "
                             "'rectangle 50,0 250,120' " + png;
    // The command tries the captioned picture first and falls back to one without text, so a
    // missing font does not fail the test. The red block is in both.
    ASSERT_EQ(run_command(make), 0);

    std::string out;
    // Untoned, so that the picture's colours are the source's.
    ASSERT_EQ(run_command(forge() + " picture " + png + " --no-tone --out " + dir, &out), 0) << out;
    EXPECT_NE(out.find("colours: "), std::string::npos) << out;
    // The view is 4:3, so 600 rows call for 800 columns. 800 of 900 is 88.9%, and centring leaves
    // 50 columns off each side: 50..849.
    EXPECT_NE(out.find("shows 88.9% of it, columns 50..849 and rows 0..599 (--fit cover)"), std::string::npos) << out;
    const std::string obj = work + "/ico.obj";
    write_file(obj, kelva::test::obj_text(kelva::test::icosphere(2)));
    ASSERT_EQ(run_command(forge() + " mesh " + obj + " --out " + dir, &out), 0) << out;
    // Two subdivisions of an icosahedron: 20 * 4 * 4 = 320 faces.
    EXPECT_NE(out.find("320 faces read"), std::string::npos) << out;
    EXPECT_NE(out.find("convex as given: as written, front faces overlap at"), std::string::npos) << out;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 7) << "no temporary left";

    // The files agree with each other: the object's sweep stays in range,
    // and both tables are the ones the palette and the object call for.
    const Picture pic = read_picture(dir + "/kelvap.kv3");
    // Fatal on purpose: the copy into forge::Palette below needs all 768 values.
    ASSERT_EQ(pic.palette.size(), 768u);
    forge::Palette palette;
    std::copy(pic.palette.begin(), pic.palette.end(), palette.begin());
    const forge::MeshData object = read_object(dir + "/kelva0.kv3");
    const forge::SweepRanges r = forge::sweep_ranges(object);
    EXPECT_GE(r.screen_x_min, 0);
    EXPECT_LE(r.screen_x_max, 639);
    EXPECT_LT(r.depth_max, 1024);
    for (int k = 0; k < 2; ++k) {
        EXPECT_GE(r.reflect_u_min[k], 0);
        EXPECT_LE(r.reflect_u_max[k], 511);
        EXPECT_GE(r.reflect_v_min[k], 0);
        EXPECT_LE(r.reflect_v_max[k], 479);
    }
    EXPECT_GE(r.column_min, 0);
    EXPECT_LE(r.column_max, 255);
    EXPECT_GE(r.screen_x_max - r.screen_x_min, 60) << "sized to fill the room it has";
    // The glass table depends on both the palette and the object's light columns. The mesh import
    // ran second, so it had to refit the table to the new object while keeping the palette the
    // picture import had written.
    const std::string glass = read_file(dir + "/kelvat.kv3"), blur = read_file(dir + "/kelvat2.kv3");
    const auto want_glass = forge::build_translucency(palette, {r.column_min, r.column_max}, forge::PHOTO_GLASS);
    const auto want_blur = forge::build_blur(palette);
    EXPECT_TRUE(glass == std::string(want_glass.begin(), want_glass.end())) << "glass fitted to this object";
    EXPECT_TRUE(blur == std::string(want_blur.begin(), want_blur.end())) << "blur built from this palette";
    // Taken from the file itself, because it sets below how long the blur look must run and how
    // many earlier frames may still show. The bounds keep that run to a sensible length.
    const int blur_steps = forge::blur_max_steps(std::vector<uint8_t>(blur.begin(), blur.end()));
    ASSERT_GE(blur_steps, 1);
    ASSERT_LE(blur_steps, 30);

    // The picture shows the source: 8 x 8 blocks of it against the source's
    // matching 20 x 24 blocks. The view's 320 x 200 shows columns 50..849 at
    // 4:3 (2.5 source columns and 3 rows a pixel); past the view the picture
    // goes on at that scale, mirrored where the source ends.
    int sw = 0, sh = 0, sc = 0;
    uint8_t* src = stbi_load(png.c_str(), &sw, &sh, &sc, 3);
    ASSERT_NE(src, nullptr);
    ASSERT_EQ(sw, 900);
    // Reflects an index at the source's edge, repeating the edge pixel: with n = 900, 899 stays
    // 899, 900 gives 899 and 901 gives 898. Past 2 * n the pattern starts again.
    auto mirror = [](int j, int n) {
        j %= 2 * n;
        return j < n ? j : 2 * n - 1 - j;
    };
    double worst = 0;
    for (int by = 0; by < 480; by += 8)
        for (int bx = 0; bx < 640; bx += 8) {
            // Both sums are block averages on a 0..255 scale: got has 64 pixels and is stretched
            // from 0..63, want has 20 * 24 = 480 source pixels. Averaging evens out dithering and
            // resampling, which a comparison by pixel would trip over.
            double got[3] = {0, 0, 0}, want[3] = {0, 0, 0};
            for (int y = by; y < by + 8; ++y)
                for (int x = bx; x < bx + 8; ++x)
                    for (int c = 0; c < 3; ++c) got[c] += pic.palette[pic.pixels[y * 640 + x] * 3 + c] * 255.0 / 63 / 64;
            // Source corner of this block. For bx = 320 it is column 850, the first past the view;
            // for by = 200 it is row 600, the first one mirrored. bx is a multiple of 8, so the
            // integer division loses nothing.
            const int x0 = 50 + bx * 5 / 2, y0 = by * 3;
            for (int y = y0; y < y0 + 24; ++y)
                for (int x = x0; x < x0 + 20; ++x)
                    for (int c = 0; c < 3; ++c) want[c] += src[(mirror(y, 600) * 900 + mirror(x, 900)) * 3 + c] / 480.0;
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
        }
    stbi_image_free(src);
    EXPECT_LT(worst, 40) << "a block's colour strays far from the source";
    // Picture pixel (40, 20) comes from source column 50 + 40 * 2.5 = 150 and row 60, well inside
    // the red block. Its 224, 32 are about 56 and 8 in 6 bits.
    const uint8_t* red = &pic.palette[pic.pixels[20 * 640 + 40] * 3];
    EXPECT_GT(red[0], 40);
    EXPECT_LT(red[1], 20);

    // Level 0: the flat backdrop 16 everywhere but the object and captions.
    struct Look {
        int level, frames;
        std::string keys;
    };
    // The key is held to frame 16; the remaining blur_steps + 8 frames let trails from before the
    // level was reached fade out.
    const int blur_frames = 16 + blur_steps + 8;
    for (const Look& look : {Look{0, 3, ""}, Look{8, 12, "right@1-8"}, Look{16, blur_frames, "right@1-16"}}) {
        SCOPED_TRACE("level " + std::to_string(look.level));
        const std::vector<uint8_t> frame = render(dir, look.frames, look.keys);
        // Two masks of the same pose: the grown one bounds where the object may draw, the exact
        // one tells where it should. The ring between them is left unjudged, since edge rounding
        // may go either way there.
        const std::vector<uint8_t> now = outline(object, look.frames);
        const std::vector<uint8_t> exact = outline(object, look.frames, 0);
        // At level 16 the trails of recent frames may still show.
        std::vector<uint8_t> recent = now;
        // Adds the outlines of the blur_steps + 1 frames before the last. With 10 steps and 34
        // frames that is frames 23 to 33.
        if (look.level == 16)
            for (int f = look.frames - blur_steps - 1; f < look.frames; ++f) {
                const auto o = outline(object, f);
                for (size_t i = 0; i < recent.size(); ++i) recent[i] |= o[i];
            }
        int object_pixels = 0, changed_inside = 0, strays = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                if (in_caption(x, y)) continue;
                const uint8_t got = frame[y * 320 + x];
                // The view is the picture's top left 320 x 200 pixels at one to one, hence the row
                // stride of 640.
                const uint8_t backdrop = look.level == 0 ? 16 : pic.pixels[y * 640 + x];
                if (exact[y * 320 + x]) {
                    ++object_pixels;
                    // A drawn pixel can happen to match the backdrop, so the test asks for more
                    // than half of them to differ, not for all.
                    changed_inside += got != backdrop;
                } else if (now[y * 320 + x]) {
                    continue;
                } else if (!recent[y * 320 + x] && got != backdrop) {
                    // All strays are counted, but just the first five are reported one by one, to
                    // keep a bad frame's log readable.
                    if (++strays <= 5) ADD_FAILURE() << "stray pixel " << int(got) << " at " << x << "," << y;
                }
            }
        EXPECT_EQ(strays, 0) << "pixels outside the object's outline differ from the backdrop";
        EXPECT_GT(object_pixels, 3000);
        EXPECT_GT(changed_inside, object_pixels / 2) << "the object shows inside its outline";
    }
}

TEST(ImportData, NonConvexAndLargeObjectsSaySo) {
    const std::string dir = copy_of_data("import-shapes");
    const std::string work = dir + "/..";
    std::string out;
    write_file(work + "/torus.obj", kelva::test::obj_text(kelva::test::torus(1, 0.4, 24, 12)));
    ASSERT_EQ(run_command(forge() + " mesh " + work + "/torus.obj --out " + dir, &out), 0) << out;
    EXPECT_NE(out.find("not convex: as written, front faces overlap at"), std::string::npos) << out;
    EXPECT_NE(out.find("drawn over"), std::string::npos) << out;

    // 3072 faces: above the limit given with --faces (the default limit is
    // tested on the core, where it costs no full sweep of 2000 vertices).
    write_file(work + "/sphere.obj", kelva::test::obj_text(kelva::test::uv_sphere(64, 25)));
    ASSERT_EQ(run_command(forge() + " mesh " + work + "/sphere.obj --faces 600 --out " + dir, &out), 0) << out;
    EXPECT_NE(out.find("3072 faces read, simplified with meshoptimizer to 600"), std::string::npos) << out;
    EXPECT_NE(out.find("simplifying 3072 faces to at most 600"), std::string::npos) << "progress line: " << out;
    const forge::MeshData object = read_object(dir + "/kelva0.kv3");
    // 600 is an upper bound, as a second reduction follows. The message must quote the number of
    // faces really in the file, so the expected text is built from the object read back.
    EXPECT_LE(object.faces.size(), 600u);
    // Then to what whole units hold at its size: a sphere keeps a good part.
    EXPECT_NE(out.find("kept by meshoptimizer as the detail whole units hold at that size; " +
                       std::to_string(object.faces.size()) + " faces written"),
              std::string::npos)
        << out;
    EXPECT_GT(object.faces.size(), 250u);
}

TEST(ImportData, APanoramaSaysHowLittleOfItTheViewShows) {
    const std::string dir = copy_of_data("import-panorama");
    struct Case {
        int w, h;
        std::string options;
        bool note;
    };
    // At 1600 x 400 a 4:3 view covers 533.3 of 1600 columns, or 33.3%. Fitting the whole photo in,
    // or a photo that is 4:3 already, leaves nothing to warn about.
    const Case cases[] = {{1600, 400, "", true}, {1600, 400, " --fit contain", false}, {800, 600, "", false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> px(static_cast<size_t>(c.w) * c.h * 4);
        // Opaque grey ramp from left to right: every fourth byte is alpha, the rest depend on the
        // column.
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i / 4 % c.w) * 255 / c.w);
        const auto png = kelva::test::png_bytes(c.w, c.h, px);
        write_file(dir + "/../wide.png", std::string(png.begin(), png.end()));
        std::string out;
        ASSERT_EQ(run_command(forge() + " picture " + dir + "/../wide.png" + c.options + " --out " + dir, &out), 0) << out;
        EXPECT_EQ(out.find("note: the view shows only 33.3% of the photo") != std::string::npos, c.note)
            << c.w << "x" << c.h << c.options << "\n" << out;
    }
}

TEST(ImportData, FailedImportsLeaveEveryFileAsItWas) {
    const std::string dir = copy_of_data("import-fail");
    const std::string work = dir + "/..";
    const auto before = snapshot(dir);
    struct Case {
        std::string command, file, content;
    };
    std::string mod = read_file(dir + "/kelva.mod");
    std::string other = mod;
    // The four signature bytes of a module are at offset 1080. The rest stays as it was, so the
    // signature is the one reason to refuse this file.
    other.replace(1080, 4, "CD81");
    const std::string tiny_png = [] {
        std::vector<uint8_t> px(8 * 8 * 4, 200);
        const auto b = kelva::test::png_bytes(8, 8, px);
        return std::string(b.begin(), b.end());
    }();
    // Each entry fails at a different point: undecodable, too small or absent pictures; objects
    // without faces, with a coordinate that is not a number or is far out of range; modules with a
    // foreign signature, cut off after an intact signature (1200 bytes reach past 1083), or no
    // module at all.
    const std::vector<Case> cases = {
        {"picture", "garbage.png", "not an image, only some text\n"},
        {"picture", "tiny.png", tiny_png},
        {"picture", "missing.png", ""},
        {"mesh", "nofaces.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n"},
        {"mesh", "nan.obj", "v 0 0 nan\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
        {"mesh", "huge.obj", "v 0 0 5e12\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
        {"mesh", "missing.obj", ""},
        {"music", "other.mod", other},
        {"music", "cut.mod", mod.substr(0, 1200)},
        {"music", "text.mod", "not a module"},
    };
    for (const Case& c : cases) {
        const std::string path = work + "/" + c.file;
        // Entries named "missing" are deliberately not created; their empty content is unused.
        if (c.file.rfind("missing", 0) != 0) write_file(path, c.content);
        std::string out;
        EXPECT_NE(run_command(forge() + " " + c.command + " " + path + " --out " + dir, &out), 0) << c.file;
        // The last line is the error; it names the file; nothing was written.
        std::string last = out;
        while (!last.empty() && last.back() == '\n') last.pop_back();
        // Keeps what follows the last newline, or the whole text if there is none. Progress lines
        // may come before the error.
        last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
        EXPECT_EQ(last.rfind("kelva-forge: ", 0), 0u) << out;
        EXPECT_NE(last.find(path), std::string::npos) << out;
        // The source path reads dir + "/../...", so it cannot match this search by itself; a match
        // would mean a data file was reported.
        EXPECT_EQ(out.find(dir + "/kelva"), std::string::npos) << "nothing reported as written: " << out;
        // Compared after every case against the one snapshot from the start, so the first command
        // to change anything is the one named.
        EXPECT_TRUE(snapshot(dir) == before) << c.command << " " << c.file << " changed the data directory";
    }
}

TEST(ImportData, WithoutTheOtherFilesTheForgesOwnObjectAndPaletteStandIn) {
    const std::string dir = kelva::test::make_temp_dir("import-empty");
    std::vector<uint8_t> px(64 * 48 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i * 7) % 251);
    const auto png = kelva::test::png_bytes(64, 48, px);
    write_file(dir + "/in.png", std::string(png.begin(), png.end()));
    std::string out;
    // The output directory /a does not exist yet; the import has to create it.
    ASSERT_EQ(run_command(forge() + " picture " + dir + "/in.png --out " + dir + "/a", &out), 0) << out;
    EXPECT_NE(out.find("the forge's object"), std::string::npos) << out;
    const Picture pic = read_picture(dir + "/a/kelvap.kv3");
    forge::Palette palette;
    std::copy(pic.palette.begin(), pic.palette.end(), palette.begin());
    // With no object in the output directory, the glass table must be fitted to the light range of
    // the forge's own solid, with the settings for photographs.
    const auto glass =
        forge::build_translucency(palette, forge::measure_light_range(forge::make_solid()), forge::PHOTO_GLASS);
    EXPECT_TRUE(read_file(dir + "/a/kelvat.kv3") == std::string(glass.begin(), glass.end()));
    EXPECT_NE(out.find("looks: not measured (no " + dir + "/a/han.fnt"), std::string::npos) << out;

    write_file(dir + "/box.obj", kelva::test::obj_text(kelva::test::box(1, 0.8, 0.6)));
    ASSERT_EQ(run_command(forge() + " mesh " + dir + "/box.obj --out " + dir + "/b", &out), 0) << out;
    EXPECT_NE(out.find("the forge's palette"), std::string::npos) << out;
    const forge::SweepRanges r = forge::sweep_ranges(read_object(dir + "/b/kelva0.kv3"));
    // Here the palette is the forge's own, so the default glass settings apply instead of
    // PHOTO_GLASS, while the column range comes from the box as written.
    const auto fitted = forge::build_translucency(forge::make_palette(), {r.column_min, r.column_max});
    EXPECT_TRUE(read_file(dir + "/b/kelvat.kv3") == std::string(fitted.begin(), fitted.end()));
    // The object and its glass table. The blur table depends on the palette alone, so a mesh
    // import has no reason to write it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/b"), fs::directory_iterator()), 2);
}

TEST(ImportData, ADirectoryInTheWayOfOneFileStopsTheWholeImport) {
    const std::string dir = copy_of_data("import-blocked");
    fs::remove(dir + "/kelvat2.kv3");
    // A directory under the target's name cannot be replaced by a file, which makes one of the
    // picture import's three outputs fail while the others could succeed.
    fs::create_directory(dir + "/kelvat2.kv3");
    // Taken after the directory is in place, so that it is part of the expected state.
    const auto before = snapshot(dir);
    std::vector<uint8_t> px(32 * 32 * 4, 128);
    const auto png = kelva::test::png_bytes(32, 32, px);
    write_file(dir + "/../in.png", std::string(png.begin(), png.end()));
    std::string out;
    EXPECT_NE(run_command(forge() + " picture " + dir + "/../in.png --out " + dir, &out), 0);
    EXPECT_NE(out.find(dir + "/kelvat2.kv3"), std::string::npos) << out;
    EXPECT_TRUE(snapshot(dir) == before) << "kelvap.kv3 replaced without its tables";
}

TEST(ImportData, MusicTakesWhatTheDemoPlays) {
    const std::string dir = kelva::test::make_temp_dir("import-music");
    const std::string source = kelva::test::forged_data_dir() + "/kelva.mod";
    std::string out;
    ASSERT_EQ(run_command(forge() + " music " + source + " --out " + dir + "/new", &out), 0) << out;
    // An accepted module is copied byte for byte, not rewritten.
    EXPECT_EQ(read_file(dir + "/new/kelva.mod"), read_file(source));
    EXPECT_NE(out.find("accepted"), std::string::npos) << out;
    EXPECT_NE(out.find("4 channels (\"M.K.\")"), std::string::npos) << out;
    // Another signature: refused with what the demo plays.
    std::string other = read_file(source);
    other.replace(1080, 4, "FA08");
    write_file(dir + "/other.mod", other);
    EXPECT_NE(run_command(forge() + " music " + dir + "/other.mod --out " + dir + "/new", &out), 0);
    EXPECT_NE(out.find("\"M.K.\", \"FLT4\", \"6CHN\" or \"8CHN\""), std::string::npos) << out;
    // The refused import had the same target as the accepted one, so the earlier module must still
    // be there unchanged.
    EXPECT_EQ(read_file(dir + "/new/kelva.mod"), read_file(source));
}

TEST(ImportData, EveryCommandHasHelpAndTheMainHelpListsThem) {
    std::string out;
    ASSERT_EQ(run_command(forge() + " --help", &out), 0);
    for (const char* c : {"kelva-forge picture FILE", "kelva-forge mesh FILE.obj", "kelva-forge music FILE"})
        EXPECT_NE(out.find(c), std::string::npos) << c;
    struct Case {
        const char* command;
        std::vector<const char*> words;
    };
    // The words are the limits, file names and libraries a user needs from each help text;
    // changing one of them in the tool means changing it here.
    for (const Case& c : {Case{"picture", {"stb_image", "640 x 480", "16 x 16", "kelvat.kv3", "kelvat2.kv3", "112"}},
                          Case{"mesh", {"tinyobjloader", "meshoptimizer", "4000", "--faces", "convex", "65536"}},
                          Case{"music", {"M.K.", "FLT4", "6CHN", "8CHN", "libxmp"}}}) {
        ASSERT_EQ(run_command(forge() + " " + c.command + " --help", &out), 0) << c.command;
        for (const char* w : c.words) EXPECT_NE(out.find(w), std::string::npos) << c.command << ": " << w;
    }
    // Command-line mistakes: status 2 and a pointer to the help.
    for (const char* bad : {"picture", "mesh a.obj --faces 3", "music a b", "picture a.png --bogus"}) {
        EXPECT_EQ(run_command(forge() + " " + bad, &out), 2) << bad;
        EXPECT_NE(out.find("--help"), std::string::npos) << out;
    }
}

}  // namespace
