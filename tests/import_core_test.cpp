// The importers' cores on bytes in memory: picture scaling and palette, OBJ
// reading, axes, simplification, fitting and overlap figures, module checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "mesh/geometry.h"
#include "scene/scene.h"
#include "tests/import_shapes.h"
#include "tools/forge/import.h"
#include "tools/forge/music.h"
#include "tools/forge/palette.h"
#include "tools/forge/sweep.h"

namespace {

using namespace kelva;
using namespace kelva::forge;
using kelva::test::png_bytes;

// Pixels are four bytes each, row after row from the top, with no padding between rows, which is
// what the index arithmetic in the cases below relies on.
std::vector<uint8_t> solid_rgba(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    // The cast widens w first, so the whole product is worked out in size_t and not in int.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
    return px;
}

PictureImport convert_ok(const std::vector<uint8_t>& file) {
    PictureImport out;
    // EXPECT does not stop the caller: on a failed conversion the message is logged and the
    // half-filled result still comes back, so a caller that indexes the pixels must check their
    // size first.
    const Status s = convert_picture(file.data(), file.size(), "test.png", out);
    EXPECT_TRUE(s.ok) << s.message;
    return out;
}

// Looks a pixel up in two steps: the 640-wide index picture gives a palette entry, and three bytes
// per entry give its colour. Pixel (10, 2) is index 2 * 640 + 10 = 1290. The pointer leads into
// p's palette, so p must outlive it.
const uint8_t* colour(const PictureImport& p, int x, int y) { return &p.palette[p.pixels[y * 640 + x] * 3]; }

// Counts distinct colours by putting all 256 entries in a set, then checks the entries that must
// hold given values whatever the photo contains: 0, 16, 112 and 255.
TEST(ImportPicture, PaletteKeepsTheDemosEntriesAndIsDistinctAtSixBits) {
    // A busy picture: every entry the quantiser has is used.
    std::vector<uint8_t> px(400 * 300 * 4);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            uint8_t* p = &px[(y * 400 + x) * 4];
            // Scaled by the last column and row, so both ends of the byte range are reached: x =
            // 399 gives 255 and x = 200 gives 127.
            p[0] = static_cast<uint8_t>(x * 255 / 399), p[1] = static_cast<uint8_t>(y * 255 / 299);
            // The exclusive or changes sharply between neighbours, so blue adds many colours that
            // the two smooth ramps alone would not give.
            p[2] = static_cast<uint8_t>((x ^ y) & 255), p[3] = 255;
        }
    const PictureImport p = convert_ok(png_bytes(400, 300, px));
    ASSERT_EQ(p.pixels.size(), 640u * 480u);
    std::set<std::array<uint8_t, 3>> colours;
    for (int i = 0; i < 256; ++i) {
        const std::array<uint8_t, 3> c{p.palette[i * 3], p.palette[i * 3 + 1], p.palette[i * 3 + 2]};
        for (uint8_t v : c) EXPECT_LE(v, 63) << i;
        colours.insert(c);
    }
    // A set drops repeats, so two equal entries anywhere would make this 255 or less.
    EXPECT_EQ(colours.size(), 256u) << "shade row 0 is the identity only with distinct entries";
    const Palette defaults = make_palette();
    EXPECT_EQ(std::vector<uint8_t>(p.palette.begin(), p.palette.begin() + 3), std::vector<uint8_t>({0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(&p.palette[255 * 3], &p.palette[255 * 3] + 3), std::vector<uint8_t>({63, 63, 63}));
    // Compared with make_palette's own entry instead of fixed numbers, so a change of the default
    // there does not need a second change here.
    EXPECT_TRUE(std::equal(&p.palette[112 * 3], &p.palette[112 * 3] + 3, &defaults[112 * 3])) << "credit colour";
    const uint8_t* dark = &p.palette[16 * 3];
    EXPECT_LE(std::max({dark[0], dark[1], dark[2]}), 14);
    EXPECT_GT(dark[0] + dark[1] + dark[2], 0) << "the backdrop is not the shadow black";
    EXPECT_GT(p.colours_used, 200);
    EXPECT_LE(p.colours_used, 256);
}

PictureImport convert_with(const std::vector<uint8_t>& file, const PictureOptions& options) {
    PictureImport out;
    const Status s = convert_picture(file.data(), file.size(), "test.png", options, out);
    EXPECT_TRUE(s.ok) << s.message;
    return out;
}

// With toning off, the output colours follow directly from the source, so the cases can demand
// exact values. The defaults are the centred cover framing.
PictureOptions untoned(PictureFit fit = PictureFit::cover, double fx = 0.5, double fy = 0.5) {
    PictureOptions o;
    o.fit = fit, o.focus_x = fx, o.focus_y = fy, o.tone = false;
    return o;
}

// The braces pick the iterator-pair constructor, because pointers do not convert to uint8_t. The
// result is the three bytes of one entry as a copy that compares by value.
std::vector<uint8_t> rgb6(const PictureImport& p, int x, int y) { return {colour(p, x, y), colour(p, x, y) + 3}; }

// Each case checks the chosen source window to 1e-9 and then a few view pixels whose colour
// follows from it. The view is the top left 320 x 200 of the picture, shown at 4:3, so its pixels
// are not square in the source: a 640 x 480 window gives 2 columns and 2.4 rows per pixel.
TEST(ImportPicture, FramesThePhotoIntoTheViewAt4To3) {
    const std::vector<uint8_t> red = {63, 0, 0}, blue = {0, 0, 63};
    // Wide (8:3): left half red, right half blue. Tall (3:8): top red, bottom blue.
    std::vector<uint8_t> wide = solid_rgba(1280, 480, 255, 0, 0), tall = solid_rgba(480, 1280, 255, 0, 0);
    // The pictures start all red; the second half turns blue by clearing the red byte and setting
    // the blue one, leaving green and alpha as they were.
    for (int y = 0; y < 480; ++y)
        for (int x = 640; x < 1280; ++x) wide[(y * 1280 + x) * 4] = 0, wide[(y * 1280 + x) * 4 + 2] = 255;
    for (int y = 640; y < 1280; ++y)
        for (int x = 0; x < 480; ++x) tall[(y * 480 + x) * 4] = 0, tall[(y * 480 + x) * 4 + 2] = 255;
    const auto wide_png = png_bytes(1280, 480, wide), tall_png = png_bytes(480, 1280, tall);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* png;
        PictureOptions options;
        SourceWindow window;                 // what the view shows, in source pixels
        std::vector<std::array<int, 2>> red_at, blue_at;  // view pixels
    };
    // The focus shares out what the crop leaves over. The wide photo has 1280 - 640 = 640 spare
    // columns, so focus 0, 0.5 and 1 start the window at 0, 320 and 640. The tall one has 1280 -
    // 360 = 920 spare rows, and half of that is 460.
    const Case cases[] = {
        // 640 x 480 of the middle: the view's left half red, right half blue.
        {"wide, cover", &wide_png, untoned(), {320, 0, 640, 480}, {{10, 100}, {150, 10}}, {{170, 100}, {310, 190}}},
        {"wide, focus left", &wide_png, untoned(PictureFit::cover, 0, 0.5), {0, 0, 640, 480}, {{10, 100}, {310, 100}}, {}},
        {"wide, focus right", &wide_png, untoned(PictureFit::cover, 1, 0.5), {640, 0, 640, 480}, {}, {{10, 100}, {310, 100}}},
        // The whole width; 240 rows mirrored above and below.
        {"wide, contain", &wide_png, untoned(PictureFit::contain), {0, -240, 1280, 960}, {{10, 10}, {150, 190}}, {{170, 10}, {310, 190}}},
        // 480 x 360 about the middle row 640: rows 460..819.
        {"tall, cover", &tall_png, untoned(), {0, 460, 480, 360}, {{160, 5}, {160, 95}}, {{160, 105}, {160, 195}}},
        {"tall, focus top", &tall_png, untoned(PictureFit::cover, 0.5, 0), {0, 0, 480, 360}, {{160, 5}, {160, 195}}, {}},
    };
    // The sample points keep off the colour boundary, where blending may occur. For the centred
    // wide crop, view column 150 is source column 320 + 300 = 620 (red) and 170 is 660 (blue). For
    // the tall one, row 95 is 460 + 171 = 631 (red) and row 105 is 649 (blue).
    for (const Case& c : cases) {
        const PictureImport p = convert_with(*c.png, c.options);
        EXPECT_NEAR(p.window.x, c.window.x, 1e-9) << c.what;
        EXPECT_NEAR(p.window.y, c.window.y, 1e-9) << c.what;
        EXPECT_NEAR(p.window.width, c.window.width, 1e-9) << c.what;
        EXPECT_NEAR(p.window.height, c.window.height, 1e-9) << c.what;
        for (const auto& at : c.red_at) EXPECT_EQ(rgb6(p, at[0], at[1]), red) << c.what << " at " << at[0] << "," << at[1];
        for (const auto& at : c.blue_at) EXPECT_EQ(rgb6(p, at[0], at[1]), blue) << c.what << " at " << at[0] << "," << at[1];
    }
    // The cropped window holds 640 of 1280 columns at full height, which is half the photo.
    EXPECT_NEAR(convert_with(wide_png, untoned()).shown, 0.5, 1e-9);
    // The window here has twice the photo's area, but the mirrored rows do not count as more of
    // it, so the share is 1 and not 2.
    EXPECT_NEAR(convert_with(wide_png, untoned(PictureFit::contain)).shown, 1.0, 1e-9);
}

TEST(ImportPicture, TheRestOfThePictureContinuesTheViewWithoutASeam) {
    // A grey ramp down and a red ramp across, 1200 x 900 (4:3): the view shows
    // it all, and the picture goes on at the same scale, mirrored.
    std::vector<uint8_t> px(1200 * 900 * 4);
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 1200; ++x) {
            uint8_t* q = &px[(y * 1200 + x) * 4];
            // Red depends on x alone, green and blue on y alone, so a seam in either direction
            // shows up in a channel of its own.
            q[0] = static_cast<uint8_t>(x * 255 / 1199), q[1] = q[2] = static_cast<uint8_t>(y * 255 / 899), q[3] = 255;
        }
    const PictureImport p = convert_with(png_bytes(1200, 900, px), untoned());
    // Mean colours of 4 x 4 blocks (the dithering averaged out), the block
    // at x0, y0 against the one at x1, y1.
    auto step = [&](int x0, int y0, int x1, int y1) {
        // Returns the largest difference over the three channels, so a jump in one of them cannot
        // be hidden by the other two.
        double d = 0;
        for (int c = 0; c < 3; ++c) {
            double a = 0, b = 0;
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx) a += colour(p, x0 + dx, y0 + dy)[c], b += colour(p, x1 + dx, y1 + dy)[c];
            // The sums cover 16 pixels each, so dividing by 16 gives the difference of the means
            // in palette units of 0 to 63.
            d = std::max(d, std::abs(a - b) / 16);
        }
        return d;
    };
    // Across the view's edges and the photo's mirrored ends, neighbours match
    // as closely as neighbours inside the view.
    for (int y : {10, 100, 190, 300, 450}) {
        // Blocks 316..319 and 320..323 touch at the edge. Red climbs 63 over 320 columns, about
        // 0.8 per four columns, so the limit of 1.5 passes an ordinary step and little more.
        EXPECT_LE(step(316, y, 320, y), 1.5) << "view's right edge, row " << y;
        // Column x past the view mirrors to 639 - x, so columns 618..621 repeat 21..18 and the two
        // means should agree.
        EXPECT_LE(step(18, y, 618, y), 1.5) << "the far side mirrors back to the left edge, row " << y;
    }
    for (int x : {10, 160, 310, 500}) {
        // This direction sets the limit: 63 units over 200 rows is about 1.26 per block of four,
        // just below 1.5.
        EXPECT_LE(step(x, 196, x, 200), 1.5) << "view's bottom edge, column " << x;
        EXPECT_LE(step(x, 396, x, 400), 1.5) << "the mirrored photo's top, column " << x;
    }
    EXPECT_GT(colour(p, 300, 100)[0], colour(p, 20, 100)[0] + 40) << "red grows across the view";
    // Column 620 mirrors to 19 and column 340 to 299, so the one farther right is the darker.
    EXPECT_LT(colour(p, 620, 100)[0], colour(p, 340, 100)[0]) << "and falls again past it";
    EXPECT_GT(colour(p, 100, 190)[1], colour(p, 100, 10)[1] + 40) << "grey grows down the view";
    // Below the view row y mirrors to 399 - y: row 390 repeats row 9 and row 210 repeats row 189.
    EXPECT_LT(colour(p, 100, 390)[1], colour(p, 100, 210)[1]) << "and falls again below it";
}

// Solid colours show that neither scaling path shifts a value; the checker then shows that
// enlarging blends across an edge while the cell centres stay pure.
TEST(ImportPicture, ShrinksByAreaAndEnlargesSmoothly) {
    struct Case {
        int w, h;
    };
    // One size is reduced, one is the smallest the importer accepts, and 33 x 17 gives a 4:3
    // window 22.67 columns wide, so the crop does not fall on whole pixels.
    for (const Case c : {Case{2000, 1500}, Case{16, 16}, Case{33, 17}}) {
        // A solid colour stays exact, everywhere in the picture.
        std::vector<uint8_t> px = solid_rgba(c.w, c.h, 200, 100, 52);
        // The channels are multiples of four, so they survive the step to six bits exactly: 200,
        // 100 and 52 become 50, 25 and 13.
        const PictureImport p = convert_with(png_bytes(c.w, c.h, px), untoned());
        for (int y : {0, 100, 479})
            for (int x : {0, 320, 639})
                EXPECT_EQ(rgb6(p, x, y), std::vector<uint8_t>({50, 25, 13})) << c.w << "x" << c.h << " at " << x << "," << y;
    }
    // A 2 x 2 checker enlarged from 16 x 16: the middle between two cells
    // is a blend, the cell centres are pure.
    std::vector<uint8_t> px = solid_rgba(16, 16, 0, 0, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if ((x < 8) != (y < 8)) px[(y * 16 + x) * 4] = px[(y * 16 + x) * 4 + 1] = px[(y * 16 + x) * 4 + 2] = 255;
    const PictureImport p = convert_with(png_bytes(16, 16, px), untoned());
    // The view shows 16 x 12 of it: 2 rows cut above and below.
    EXPECT_EQ(p.crop_y, 2);
    // View pixel (80, 40) lies at source column 4, row 2 + 2.4 = 4.4, inside the black top left
    // cell. Column 240 lies at source column 12, in the white cell beside it.
    EXPECT_EQ(colour(p, 80, 40)[0], 0);
    EXPECT_EQ(colour(p, 240, 40)[0], 63);
    int mixed = 0;
    // A source pixel is 20 view pixels wide here and the cells meet at column 160, so columns
    // 140..179 cover the whole transition. This pass counts colours strictly between black and
    // white.
    for (int x = 140; x < 180; ++x) mixed += colour(p, x, 40)[0] > 0 && colour(p, x, 40)[0] < 63;
    // This pass counts changes of index between neighbours, which catches an edge dithered from
    // pure black and white. A hard step would score 0 in the first pass and 1 here, well short of
    // the limit.
    for (int x = 140; x < 180; ++x) mixed += p.pixels[40 * 640 + x] != p.pixels[40 * 640 + x - 1];
    EXPECT_GT(mixed, 5) << "the edge between the cells is blended (or dithered), not a hard step";
}

// Compares the brightness percentiles before and after conversion. Toned photos must reach all
// three floors, and the others must keep their median.
TEST(ImportPicture, DarkOrFlatPhotosAreLiftedForTheMetalOthersLeftAlone) {
    struct Case {
        const char* what;
        int low, high;  // a grey ramp from low to high across and down
        bool tone, toned;
    };
    const Case cases[] = {
        {"dark and flat", 20, 90, true, true},
        {"dark, tone off", 20, 90, false, false},
        {"full range", 0, 255, true, true},    // its top tenth is not bright enough for highlights
        {"already bright", 190, 255, true, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> px(400 * 300 * 4);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                uint8_t* q = &px[(y * 400 + x) * 4];
                // The largest x + y is 399 + 299 = 698, so the ramp runs exactly from low to high.
                // For 20 to 90 the middle, 349, gives 55.
                q[0] = q[1] = q[2] = static_cast<uint8_t>(c.low + (c.high - c.low) * (x + y) / 698), q[3] = 255;
            }
        PictureOptions o = untoned();
        o.tone = c.tone;
        const PictureImport p = convert_with(png_bytes(400, 300, px), o);
        EXPECT_EQ(p.toned, c.toned) << c.what;
        if (!c.toned) {
            EXPECT_DOUBLE_EQ(p.tone_after.p50, p.tone_before.p50) << c.what;
            // The floors below are promised for lifted photos only; the dark ramp with toning off
            // would miss them.
            continue;
        }
        EXPECT_GE(p.tone_after.p20, 0.26) << c.what;
        EXPECT_GE(p.tone_after.p50, 0.52) << c.what;
        EXPECT_GE(p.tone_after.p90, 0.90) << c.what;
        EXPECT_GE(p.tone_after.p50, p.tone_before.p50) << "never darker: " << c.what;
        // Still a ramp: brighter to the lower right.
        EXPECT_LT(colour(p, 20, 20)[0], colour(p, 300, 180)[0]) << c.what;
    }
}

TEST(ImportPicture, FitAndFocusValues) {
    PictureFit fit{};
    // Starting values outside the accepted range, so a parser that returns true without writing
    // its outputs fails the comparisons.
    double x = -1, y = -1;
    std::string why;
    EXPECT_TRUE(parse_fit("contain", fit, why) && fit == PictureFit::contain);
    EXPECT_TRUE(parse_fit("cover", fit, why) && fit == PictureFit::cover);
    EXPECT_FALSE(parse_fit("fill", fit, why));
    EXPECT_NE(why.find("fill"), std::string::npos);
    // Both ends of the range are allowed, and a percentage is the same value divided by 100. The
    // parse stands left of the && so that the outputs are written before they are compared.
    EXPECT_TRUE(parse_focus("0.25,1", x, y, why) && x == 0.25 && y == 1);
    EXPECT_TRUE(parse_focus("50%,10%", x, y, why) && x == 0.5 && y == 0.1);
    // Some of these are numbers to the C library, such as nan and 1e0, so the parser has to be
    // stricter than a plain strtod. The rest are missing or extra parts and values outside 0 to 1.
    for (const char* bad : {"", "0.5", "1.5,0", "-0.1,0", "a,b", "0.5,", ",0.5", "nan,0", "0.5,0.5,0.5", "1e0,0"})
        EXPECT_FALSE(parse_focus(bad, x, y, why)) << bad;
}

TEST(ImportPicture, TransparencyLiesOverBlack) {
    // The pixels are white with alpha 0, so an importer that ignored alpha would give a white
    // picture, not a black one.
    const PictureImport p = convert_ok(png_bytes(64, 48, solid_rgba(64, 48, 255, 255, 255, 0)));
    // Compares palette indices, not colours: the result must be the fixed black entry itself,
    // inside the view and in the rest of the picture.
    for (int y : {0, 240, 479})
        for (int x : {0, 320, 639}) EXPECT_EQ(p.pixels[y * 640 + x], FIXED_BLACK);
}

TEST(ImportPicture, RefusesWhatIsNoPictureOrTooSmallWithOneLineNamingIt) {
    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
        std::string says;
    };
    const std::string text = "this is not a picture at all";
    const std::vector<Case> cases = {
        {"empty", {}, "not a picture"},
        {"text", std::vector<uint8_t>(text.begin(), text.end()), "not a picture"},
        {"1 x 1", png_bytes(1, 1, solid_rgba(1, 1, 1, 2, 3)), "too small"},
        {"15 x 40", png_bytes(15, 40, solid_rgba(15, 40, 1, 2, 3)), "at least 16 x 16"},
        {"cut short", [] {
             // Half of the PNG's bytes keep the header intact, so the file is recognised and has
             // to fail later. The case asks just for the file name, since the wording of a
             // decoder's error may vary.
             auto b = png_bytes(64, 64, solid_rgba(64, 64, 9, 9, 9));
             b.resize(b.size() / 2);
             return b;
         }(), "test.png"},
    };
    for (const Case& c : cases) {
        PictureImport out;
        // For the empty case data() may be a null pointer with size 0.
        const Status s = convert_picture(c.bytes.data(), c.bytes.size(), "test.png", out);
        EXPECT_FALSE(s.ok) << c.what;
        // rfind with position 0 can match at the start alone, so this means the message begins
        // with the file name.
        EXPECT_EQ(s.message.rfind("test.png: ", 0), 0u) << s.message;
        EXPECT_NE(s.message.find(c.says), std::string::npos) << s.message;
        EXPECT_EQ(std::count(s.message.begin(), s.message.end(), '\n'), 1) << s.message;
    }
    // Over the pixel limit (checked before decoding).
    const auto big = png_bytes(64, 64, solid_rgba(64, 64, 1, 1, 1));
    PictureImport out;
    // 64 x 64 is 4096 pixels against a limit of 1000, passed as the last argument.
    EXPECT_FALSE(convert_picture(big.data(), big.size(), "big.png", out, 1000).ok);
}

// --------------------------------------------------------------- objects

ObjModel read_ok(const std::string& text) {
    ObjModel m;
    // The length is passed along, so the reader works on a counted range of bytes and not on a
    // terminated string.
    const Status s = read_obj(text.data(), text.size(), "test.obj", m);
    EXPECT_TRUE(s.ok) << s.message;
    return m;
}

// Follows one triangle through the whole chain: read_obj, quantise_model, make_record and
// transform_vertices. A flipped axis, a reversed winding or a mirrored picture each breaks a
// different expectation.
TEST(ImportMesh, YUpCounterClockwiseBecomesYDownClockwiseAndUpright) {
    // One triangle facing +z, counter-clockwise seen from there, its apex up.
    const ObjModel model = read_ok("v -1 -1 0\nv 1 -1 0\nv 0 1 0\nf 1 2 3\n");
    const MeshData m = quantise_model(model, 20);
    ASSERT_EQ(m.faces.size(), 1u);
    // transform_vertices needs the sine table. A zero at entry 64 is taken to mean that it has not
    // been built in this process yet.
    if (sine_table[64] == 0) build_sine_table();
    Mesh rec = make_record(m);
    // mesh_table is shared by the whole process, so slot 0 is turned to zero angles for one call
    // and put back at once. Keep ASSERTs out of this stretch: a failing one returns early and
    // would leave the angles changed for later tests.
    const int32_t saved_tilt = mesh_table[0].tilt, saved_spin = mesh_table[0].spin;
    mesh_table[0].tilt = 0;
    mesh_table[0].spin = 0;
    transform_vertices(rec, 0);
    mesh_table[0].tilt = saved_tilt;
    mesh_table[0].spin = saved_spin;
    const int p = rec.face_p[0], q = rec.face_q[0], r = rec.face_r[0];
    // Twice the signed area from the cross product of two edges. Screen y grows downward, so a
    // positive value means the corners run clockwise as seen.
    const int area = (rec.screen_x[q] - rec.screen_x[p]) * (rec.screen_y[r] - rec.screen_y[p]) -
                     (rec.screen_y[q] - rec.screen_y[p]) * (rec.screen_x[r] - rec.screen_x[p]);
    EXPECT_GT(area, 0) << "the face toward the viewer is drawn";
    EXPECT_GT(rec.normal_z[0], 0) << "its normal points at the viewer";
    // The apex (y up in the file) is above the base on screen, and the
    // vertex with the larger x is to the right: not mirrored.
    int apex = 0;
    // The smallest screen y is the highest point. The same index is then used in m.vertices, so
    // this relies on make_record keeping the vertex order.
    for (int i = 1; i < 3; ++i)
        if (rec.screen_y[i] < rec.screen_y[apex]) apex = i;
    // The apex is at x = 0 in the file and the bounding box runs from -1 to 1, so centring leaves
    // it at 0. Its height turns negative because y points down after the conversion.
    EXPECT_EQ(m.vertices[apex][0], 0);
    EXPECT_LT(m.vertices[apex][1], 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (m.vertices[i][0] < m.vertices[j][0]) {
                EXPECT_LT(rec.screen_x[i], rec.screen_x[j]);
            }
}

TEST(ImportMesh, NormalsOfConvexShapesPointOutward) {
    for (const auto& shape : {kelva::test::icosphere(2), kelva::test::box(1, 0.5, 0.7), kelva::test::uv_sphere(24, 12)}) {
        const ObjModel model = read_ok(kelva::test::obj_text(shape));
        EXPECT_TRUE(model_is_convex(model));
        const MeshData m = quantise_model(model, 24);
        const Mesh rec = make_record(m);
        // Centred on the bounding box, so the origin is inside. Small faces
        // can give a normal that the shift by 4 turns into 0, never one inward.
        int outward = 0;
        for (int i = 0; i < rec.vertex_count; ++i) {
            // The dot product of normal and position is positive when the normal points away from
            // the origin. The factors are widened first so that the products cannot overflow 32
            // bits.
            const int64_t d = int64_t{rec.normal_x[i]} * rec.vertex_x[i] + int64_t{rec.normal_y[i]} * rec.vertex_y[i] +
                              int64_t{rec.normal_z[i]} * rec.vertex_z[i];
            EXPECT_GE(d, 0) << "vertex " << i;
            outward += d > 0;
        }
        // Written without division: of 100 vertices at least 90 need a normal that is strictly
        // outward, and the rest may be zero.
        EXPECT_GE(outward * 10, rec.vertex_count * 9);
    }
}

TEST(ImportMesh, PolygonsAreSplitAndDuplicatesMerged) {
    // The box's six quads, with every corner given again for each face.
    const kelva::test::Shape box = kelva::test::box(1, 1, 1);
    std::string text;
    // Writes the corners face by face, giving 24 vertex lines for 8 distinct points.
    for (const auto& f : box.f)
        for (int i : f) text += "v " + std::to_string(box.v[i][0]) + " " + std::to_string(box.v[i][1]) + " " +
                                std::to_string(box.v[i][2]) + "\n";
    // OBJ indices start at 1, so face k uses 4k + 1 to 4k + 4 and the last one ends at 24.
    for (int k = 0; k < 6; ++k)
        text += "f " + std::to_string(4 * k + 1) + " " + std::to_string(4 * k + 2) + " " + std::to_string(4 * k + 3) +
                " " + std::to_string(4 * k + 4) + "\n";
    const ObjModel m = read_ok(text);
    // faces_read counts triangles after splitting: six quads of two triangles each.
    EXPECT_EQ(m.faces_read, 12u);
    EXPECT_EQ(m.triangles.size(), 12u);
    EXPECT_EQ(m.positions.size(), 8u);
    // The two halves of a quad lie in one plane, and such flat edges must not count against
    // convexity.
    EXPECT_TRUE(model_is_convex(m));
}

TEST(ImportMesh, RefusesBadObjectsWithOneLineNamingTheFile) {
    struct Case {
        std::string text, says;
    };
    // The cases go from nothing usable, through numbers that cannot be used, to shapes without any
    // area. In the collinear one all four points differ, so merging duplicates is not enough to
    // find it; 1e300 is finite as a double and needs the separate size limit.
    const std::vector<Case> cases = {
        {"", "no faces"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\n", "no faces"},
        {"hello world\nthis is text\n", "no faces"},
        {"v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "\"nan\" is not a finite number"},
        {"v 0 0 0\nv 1 inf 0\nv 0 1 0\nf 1 2 3\n", "\"inf\""},
        {"v 0 0 0\nv 1 x 0\nv 0 1 0\nf 1 2 3\n", "line 2"},
        {"v 1e300 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "beyond 1e9"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", "vertex 9"},
        {"v 2 2 2\nv 2 2 2\nv 2 2 2\nf 1 2 3\n", "one point"},
        {"v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nf 1 2 3\nf 2 3 4\n", "a point or a line"},
        {"v 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "fewer than three"},
    };
    for (const Case& c : cases) {
        ObjModel m;
        const Status s = read_obj(c.text.data(), c.text.size(), "bad.obj", m);
        EXPECT_FALSE(s.ok) << c.text;
        EXPECT_EQ(s.message.rfind("bad.obj: ", 0), 0u) << s.message;
        EXPECT_NE(s.message.find(c.says), std::string::npos) << s.message;
        EXPECT_EQ(std::count(s.message.begin(), s.message.end(), '\n'), 1) << s.message;
    }
}

// Covers both sides of the limit: a sphere above it must shrink, and a small one must come back
// unchanged with the result false.
TEST(ImportMesh, LargeObjectsAreSimplifiedToTheLimit) {
    ObjModel m = read_ok(kelva::test::obj_text(kelva::test::uv_sphere(96, 48)));
    // Without this the sphere might already fit, and the checks after it would say nothing about
    // simplifying.
    ASSERT_GT(m.triangles.size(), size_t{MESH_FACE_LIMIT});
    EXPECT_TRUE(simplify_model(m, MESH_FACE_LIMIT));
    EXPECT_LE(m.triangles.size(), size_t{MESH_FACE_LIMIT});
    EXPECT_GT(m.triangles.size(), size_t{MESH_FACE_LIMIT} * 3 / 4) << "close to the limit, not far below";
    // Simplifying removes vertices too, so the triangles that remain must be renumbered to match
    // the shortened list.
    for (const auto& t : m.triangles)
        for (uint32_t v : t) ASSERT_LT(v, m.positions.size());
    ObjModel small = read_ok(kelva::test::obj_text(kelva::test::icosphere(1)));
    EXPECT_FALSE(simplify_model(small, MESH_FACE_LIMIT));
    EXPECT_EQ(small.triangles.size(), 80u);
}

// Shows the chosen scale from both sides: the result fits the ranges, and the same model three
// units larger does not.
TEST(ImportMesh, FitsTheLargestSizeTheSweepProves) {
    struct Case {
        const char* what;
        kelva::test::Shape shape;
    };
    // The box has broad faces, so its light columns bound it; the sphere is
    // bound by the texture.
    for (const Case& c : {Case{"icosphere", kelva::test::icosphere(2)}, Case{"box", kelva::test::box(1, 0.6, 0.8)}}) {
        const std::string text = kelva::test::obj_text(c.shape);
        MeshImport out;
        const Status s = convert_mesh(text.data(), text.size(), "fit.obj", out);
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_TRUE(ranges_fit(out.ranges)) << c.what;
        EXPECT_TRUE(out.convex) << c.what;
        // The box comes as quads, each split in two, and the icosphere as triangles. Equal counts
        // also mean that neither simplifying nor rounding removed a face.
        EXPECT_EQ(out.mesh.faces.size(), c.shape.f.size() * (c.what[0] == 'b' ? 2 : 1)) << c.what;
        // Nearly the largest: a few units more leaves the ranges.
        ObjModel model = read_ok(text);
        // Reads the text afresh and quantises it directly, because convert_mesh would pick its own
        // size again.
        EXPECT_FALSE(ranges_fit(sweep_ranges(quantise_model(model, out.scale + 3)))) << c.what << " " << out.scale;
        // The record is the demo's: the sweep of what gets written agrees.
        const SweepRanges again = sweep_ranges(out.mesh);
        EXPECT_EQ(again.column_min, out.ranges.column_min);
        EXPECT_EQ(again.column_max, out.ranges.column_max);
    }
}

// On a convex solid the faces turned to the viewer cannot cover each other, so the overlap should
// be close to nothing. A ring seen from the side has its near outer wall in front of its far inner
// wall, and both face the viewer.
TEST(ImportMesh, OverlapFiguresTellConvexFromNot) {
    const std::string convex_text = kelva::test::obj_text(kelva::test::icosphere(2));
    const std::string torus_text = kelva::test::obj_text(kelva::test::torus(1, 0.4, 24, 12));
    MeshImport convex, ring;
    ASSERT_TRUE(convert_mesh(convex_text.data(), convex_text.size(), "ico.obj", convex).ok);
    ASSERT_TRUE(convert_mesh(torus_text.data(), torus_text.size(), "torus.obj", ring).ok);
    EXPECT_TRUE(convex.convex);
    EXPECT_FALSE(ring.convex);
    EXPECT_EQ(convex.overlaps.samples, 4096);
    EXPECT_LT(convex.overlaps.pixel_share_max, 0.01) << "only slivers along the outline";
    // More than half of the sampled views must show some overlap, so one unlucky angle is not
    // enough to pass.
    EXPECT_GT(ring.overlaps.overlapping, ring.overlaps.samples / 2);
    EXPECT_GT(ring.overlaps.pixel_share_mean, 0.05);
    EXPECT_GT(ring.overlaps.pixel_share_max, 0.2) << "seen edge-on, the near side covers the far side";
}

// Every face written has three distinct corners and an area in whole units.
void expect_no_degenerate_faces(const MeshData& m, const std::string& what) {
    for (const auto& f : m.faces) {
        // The cast makes a negative index huge, so one comparison covers both ends. It must come
        // before the lookups below. ASSERT needs a function returning void and leaves this helper
        // alone, not the calling test.
        for (int32_t v : f) ASSERT_LT(static_cast<size_t>(v), m.vertices.size()) << what;
        const auto& a = m.vertices[f[0]];
        const auto& b = m.vertices[f[1]];
        const auto& c = m.vertices[f[2]];
        const int64_t ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
        const int64_t vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
        // The cross product of two edges is zero in all three parts exactly when the corners lie
        // on one line. That includes two equal corners, so no separate check for repeated points
        // is needed.
        EXPECT_FALSE(uy * vz - uz * vy == 0 && uz * vx - ux * vz == 0 && ux * vy - uy * vx == 0)
            << what << ": a face of no area";
    }
}

TEST(ImportMesh, ConvexShapesAtAnyTessellationAreCalledConvex) {
    struct Case {
        std::string what;
        kelva::test::Shape shape;
        bool convex;
    };
    std::vector<Case> cases;
    for (int level : {0, 1}) cases.push_back({"icosphere " + std::to_string(level), kelva::test::icosphere(level), true});
    for (int n : {6, 20}) cases.push_back({"uv sphere " + std::to_string(n), kelva::test::uv_sphere(n, n / 2), true});
    for (int n : {3, 64, 256})
        cases.push_back({"cylinder " + std::to_string(n), kelva::test::cylinder(n), true});
    cases.push_back({"flat cylinder", kelva::test::cylinder(128, 1, 0.15), true});
    cases.push_back({"box", kelva::test::box(1, 0.6, 0.8), true});
    // The profile is a list of radius and height pairs turned about the axis. The top ring has a
    // radius of 0.02 but as many segments as the base, so its points lie very close together
    // before rounding.
    cases.push_back({"cone", kelva::test::lathe({{1, -1}, {0.02, 1}}, 48), true});
    // Narrowing from radius 1 to 0.55 and widening again to 0.77.
    cases.push_back({"waisted", kelva::test::lathe({{1, -1}, {0.55, 1}, {0.55, 2}, {0.77, 2.8}}, 32), false});
    for (const Case& c : cases) {
        const std::string text = kelva::test::obj_text(c.shape);
        MeshImport out;
        const Status s = convert_mesh(text.data(), text.size(), "shape.obj", out);
        ASSERT_TRUE(s.ok) << c.what << ": " << s.message;
        // The flag must survive coarse and fine tessellation alike. In the waisted shape the
        // radius changes by -0.225, 0 and then +0.275 per unit of height; a convex outline can
        // never turn outward again like that.
        EXPECT_EQ(out.convex, c.convex) << c.what;
        // The counts follow the order of the work: first down to the face limit, then down to what
        // the grid can hold, then rounding drops what collapsed. None of the steps may add faces.
        EXPECT_LE(out.mesh.faces.size(), out.faces_for_grid) << c.what;
        EXPECT_LE(out.faces_for_grid, out.faces_simplified) << c.what;
        expect_no_degenerate_faces(out.mesh, c.what);
        // Seen edge-on, a flat one shows a little more of rounding's folds.
        if (c.convex) {
            EXPECT_LT(out.overlaps.pixel_share_max, 0.05) << c.what << ": only slivers along the outline";
        }
    }
}

TEST(ImportMesh, FineDetailIsSimplifiedForTheGridBeforeRounding) {
    // A 256-segment cylinder: at the size the demo can show, neighbouring
    // rim points lie well under a whole unit apart, so most of them go before
    // rounding instead of rounding collapsing the faces.
    const std::string text = kelva::test::obj_text(kelva::test::cylinder(256));
    MeshImport out;
    ASSERT_TRUE(convert_mesh(text.data(), text.size(), "cyl.obj", out).ok);
    // The side has 256 quads, or 512 triangles, and each 256-cornered cap splits into 254, which
    // makes 1020 in all.
    EXPECT_EQ(out.faces_read, 256u * 2 + 2 * 254);
    EXPECT_TRUE(out.simplified_for_grid);
    EXPECT_LT(out.faces_for_grid, out.faces_read / 2);
    // At most one face in twenty may be lost to rounding: with 400 faces left for the grid, that
    // is 20.
    EXPECT_LE(out.faces_dropped, out.faces_for_grid / 20) << "rounding finds little left to collapse";
    // Coarse enough already: nothing goes.
    const std::string box_text = kelva::test::obj_text(kelva::test::box(1, 0.6, 0.8));
    MeshImport box;
    ASSERT_TRUE(convert_mesh(box_text.data(), box_text.size(), "box.obj", box).ok);
    EXPECT_FALSE(box.simplified_for_grid);
    EXPECT_EQ(box.mesh.faces.size(), 12u);
    EXPECT_EQ(box.faces_dropped, 0u);
}

// ----------------------------------------------------------------- music

// The heads of other trackers' modules, as their editors write them, padded
// with zeros to `size` bytes.
std::vector<uint8_t> module_head(const std::string& kind, size_t size) {
    std::vector<uint8_t> b(size, 0);
    // Copies text over the zeros without a terminator. Nothing checks the end, so offset plus
    // length must stay within the requested size.
    auto put = [&](size_t at, const std::string& text) { std::copy(text.begin(), text.end(), b.begin() + at); };
    if (kind == "xm") {
        put(0, "Extended Module: tune");
        b[37] = 0x1a;
        // The field is padded to 20 characters, which fills bytes 38 to 57 and leaves the version
        // bytes to start at 58.
        put(38, "FastTracker v2.00   ");
        b[58] = 0x04, b[59] = 0x01;
    } else if (kind == "s3m") {
        put(0, "tune");
        b[28] = 0x1a, b[29] = 16;
        put(44, "SCRM");
    } else if (kind == "it") {
        // The title follows the four-byte mark directly, with no separator.
        put(0, "IMPMtune");
    }
    return b;
}

TEST(ImportMusic, OtherTrackersModulesGetOneLineSayingTheDemoPlaysModOnly) {
    struct Case {
        const char* kind;
        size_t size;
        const char* says;
    };
    // The short sizes end before byte 1080, where a MOD keeps its signature. They must still be
    // named by kind, so the foreign marks have to be looked for before the file is turned down as
    // too short.
    const Case cases[] = {
        {"xm", 4000, "an XM module"}, {"xm", 300, "an XM module"},   {"s3m", 4000, "an S3M module"},
        {"s3m", 200, "an S3M module"}, {"it", 4000, "an IT module"}, {"it", 300, "an IT module"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = module_head(c.kind, c.size);
        const std::string name = std::string("tune.") + c.kind;
        ModuleCheck out;
        const Status s = check_module(bytes.data(), bytes.size(), name, out);
        EXPECT_FALSE(s.ok) << c.kind;
        EXPECT_EQ(s.message.rfind(name + ": " + c.says, 0), 0u) << s.message;
        EXPECT_NE(s.message.find("the demo plays MOD only"), std::string::npos) << s.message;
        EXPECT_EQ(std::count(s.message.begin(), s.message.end(), '\n'), 1) << "one line: " << s.message;
        // With exactly one newline in the message, this places it at the end.
        EXPECT_EQ(s.message.back(), '\n');
    }
    // A MOD whose title (its first 20 bytes) happens to read like another
    // tracker's mark is still a MOD the demo plays.
    for (const char* title : {"IMPM tune", "IMPM"}) {
        std::vector<uint8_t> mod = make_music();
        // Clears the old title first, so nothing of it remains behind a shorter one; the copy then
        // brings no terminator of its own.
        std::fill_n(mod.begin(), 20, 0);
        std::copy_n(title, std::strlen(title), mod.begin());
        ModuleCheck out;
        // The signature further in has to win over the mark at the start, or these files would be
        // refused as IT modules.
        const Status s = check_module(mod.data(), mod.size(), "tune.mod", out);
        EXPECT_TRUE(s.ok) << title << ": " << s.message;
    }
}

TEST(ImportMusic, AcceptsTheForgesModuleAndRefusesOthers) {
    std::vector<uint8_t> mod = make_music();
    ModuleCheck check;
    const Status ok = check_module(mod.data(), mod.size(), "kelva.mod", check);
    // An ASSERT, because the fields of check mean nothing after a refusal.
    ASSERT_TRUE(ok.ok) << ok.message;
    EXPECT_EQ(check.channels, 4);
    EXPECT_EQ(check.signature, "M.K.");
    EXPECT_GT(check.seconds, 10);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    std::vector<uint8_t> other = mod;
    // Overwrites just the four signature bytes, so the module is otherwise intact and the
    // signature alone must cause the refusal.
    std::copy_n("OKTA", 4, other.begin() + 1080);
    // 1500 bytes reach past the signature at 1080..1083, so that check passes and the failure
    // comes from loading the shortened file.
    std::vector<uint8_t> cut(mod.begin(), mod.begin() + 1500);
    const std::vector<Case> cases = {
        {"other signature", other, "\"OKTA\""},
        {"cut short", cut, "libxmp cannot load it"},
        {"too short", std::vector<uint8_t>(100, 0), "too short"},
    };
    for (const Case& c : cases) {
        ModuleCheck out;
        const Status s = check_module(c.bytes.data(), c.bytes.size(), "song.mod", out);
        EXPECT_FALSE(s.ok) << c.what;
        EXPECT_EQ(s.message.rfind("song.mod: ", 0), 0u) << s.message;
        EXPECT_NE(s.message.find(c.says), std::string::npos) << s.message;
        // Each refusal here lists the accepted signatures, whatever its cause.
        EXPECT_NE(s.message.find("\"M.K.\", \"FLT4\", \"6CHN\" or \"8CHN\""), std::string::npos)
            << "says what the demo plays: " << s.message;
    }
}

}  // namespace
