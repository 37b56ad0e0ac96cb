// Real models from Debian's assimp-testmodels through kelva-forge mesh: the
// summary says how many faces were read and kept, and no face written is
// degenerate.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mesh/mesh.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

namespace fs = std::filesystem;

// Each model goes through the command into a directory of its own, and load_mesh then reads the
// result back, so the face checks run on the written files rather than on the summary's word.
TEST(ImportModels, AssimpModelsKeepWhatTheGridHoldsWithNoDegenerateFace) {
    struct Model {
        const char* file;
        const char* read;  // the summary's count of faces read
    };
    const Model models[] = {
        {"spider.obj", "1368 faces read"}, {"WusonOBJ.obj", "3732 faces read"}, {"empty_mat.obj", "256 faces read"}};
    for (const Model& m : models) {
        const std::string path = std::string("/usr/share/assimp/models/OBJ/") + m.file;
        ASSERT_TRUE(fs::exists(path)) << path << " is missing: scripts/deps.sh test installs assimp-testmodels";
        SCOPED_TRACE(m.file);
        const std::string dir = test::make_temp_dir(std::string("model-") + m.file);
        std::string out;
        ASSERT_EQ(test::run_command(test::bin_dir() + "/kelva-forge mesh " + path + " --out " + dir, &out), 0) << out;
        EXPECT_NE(out.find(m.read), std::string::npos) << out;
        EXPECT_NE(out.find("kept by meshoptimizer as the detail whole units hold at that size"), std::string::npos)
            << out;
        const size_t written = out.find(" faces written with ");
        ASSERT_NE(written, std::string::npos) << out;

        const std::string base = dir + "/kelva";
        const Status s = load_mesh(1, base.c_str(), 1);
        ASSERT_TRUE(s.ok) << s.message;
        const Mesh& r = mesh_table[1];
        // The count is the text between the last "; " before the anchor and the anchor. In "; 120
        // faces written with " the "; " starts at k, the digits at k + 2 and the anchor at k + 5,
        // so the length is 5 - 2 = 3.
        EXPECT_EQ(out.substr(out.rfind("; ", written) + 2, written - out.rfind("; ", written) - 2),
                  std::to_string(r.face_count))
            << out;
        ASSERT_GT(r.face_count, 50) << "the object keeps a shape";
        for (int f = 0; f < r.face_count; ++f) {
            const int p = r.face_p[f], q = r.face_q[f], t = r.face_r[f];
            ASSERT_TRUE(p != q && q != t && p != t) << "face " << f;
            // The edges are held in 64 bits so that the products below are not computed in 32.
            const int64_t ux = r.vertex_x[q] - r.vertex_x[p], uy = r.vertex_y[q] - r.vertex_y[p],
                          uz = r.vertex_z[q] - r.vertex_z[p];
            const int64_t vx = r.vertex_x[t] - r.vertex_x[p], vy = r.vertex_y[t] - r.vertex_y[p],
                          vz = r.vertex_z[t] - r.vertex_z[p];
            // These are the terms of the edges' cross product; all zero means the corners lie on
            // one line. Edges (2, 0, 0) and (4, 0, 0) give 0, 0, 0 even with three different
            // indexes, while (2, 0, 0) and (0, 3, 0) give 6 in the last term.
            EXPECT_FALSE(uy * vz - uz * vy == 0 && uz * vx - ux * vz == 0 && ux * vy - uy * vx == 0)
                << "face " << f << " has no area";
        }
    }
}

}  // namespace
}  // namespace kelva
