// The level-0 metal look of the forged data, measured on kelva-render's own
// frames: it must read as polished chrome (bright, with deep darks and hot
// highlights), and the forge's summary line must report the same figures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/picture.h"
#include "core/state.h"
#include "mesh/mesh.h"
#include "scene/scene.h"
#include "tests/support/paths.h"
#include "tools/forge/shine.h"
#include "tools/forge/sweep.h"

namespace kelva {
namespace {

using forge::ScreenBox;
using forge::ShineFigures;

std::string data(const char* name) { return test::forged_data_dir() + "/" + name; }

forge::SweepRanges forged_ranges() {
    const std::string base = data("kelva");
    const Status s = load_mesh(1, base.c_str(), 1);
    EXPECT_TRUE(s.ok) << s.message;
    const Mesh& r = mesh_table[1];
    forge::MeshData mesh;
    for (int i = 0; i < r.vertex_count; ++i) mesh.vertices.push_back({r.vertex_x[i], r.vertex_y[i], r.vertex_z[i]});
    for (int i = 0; i < r.face_count; ++i) mesh.faces.push_back({r.face_p[i], r.face_q[i], r.face_r[i]});
    return forge::sweep_ranges(mesh);
}

bool overlaps(const ScreenBox& a, const ScreenBox& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

TEST(RenderShine, LevelZeroReadsAsChromeInKelvaRenderFrames) {
    const std::string raw = test::make_temp_dir("render-shine") + "/frames.raw";
    std::string out;
    ASSERT_EQ(test::run_command(test::bin_dir() + "/kelva-render --data '" + test::forged_data_dir() +
                                    "' --frames 200 --raw '" + raw + "'",
                                &out),
              0)
        << out;
    const std::string frames = test::read_file(raw);
    ASSERT_EQ(frames.size(), 200u * 64000);

    // The display's colours: the picture's palette, as the scene uploads it.
    ASSERT_TRUE(allocate_buffers().ok);
    std::vector<uint8_t> pixels(640 * 480);
    const Status s = load_picture(640, 480, data("kelvap.kv3").c_str(), pixels.data());
    ASSERT_TRUE(s.ok) << s.message;
    uint8_t colours[768];
    std::memcpy(colours, palette, 768);

    const ScreenBox box = forge::object_box(forged_ranges());
    // The box holds the object only: the three caption lines (8 x 16 letters
    // with a shadow one pixel off) lie outside it.
    for (const ScreenBox& caption :
         {ScreenBox{20, 20, 140, 36}, ScreenBox{20, 40, 100, 56}, ScreenBox{210, 166, 282, 182}})
        EXPECT_FALSE(overlaps(box, caption)) << "box " << box.left << "," << box.top << ".." << box.right << ","
                                             << box.bottom;
    forge::ShineMeter meter(box);
    for (int f = 100; f <= 199; ++f)
        meter.add_frame(reinterpret_cast<const uint8_t*>(frames.data()) + 64000 * (f - 1), colours);
    const ShineFigures figures = meter.figures();
    ASSERT_GT(figures.pixels, 100u * 1500) << "the object covers a good part of its box";
    const std::string line = forge::describe(figures);
    EXPECT_GE(figures.median, 0.45) << line;
    EXPECT_GE(figures.above80, 0.10) << "hot highlights: " << line;
    EXPECT_LE(figures.below20, 0.25) << line;
    EXPECT_GE(figures.spread(), 0.50) << "sky over ground: " << line;

    // The forge measures the same frames through the scene's own code.
    const std::string dir = test::make_temp_dir("render-shine-forge");
    std::string summary;
    ASSERT_EQ(test::run_command(test::bin_dir() + "/kelva-forge --out '" + dir + "'", &summary), 0) << summary;
    EXPECT_NE(summary.find("level 0 metal, frames 100-199: " + line + "\n"), std::string::npos) << summary;
}

}  // namespace
}  // namespace kelva
