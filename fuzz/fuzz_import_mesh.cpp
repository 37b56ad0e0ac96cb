// kelva-forge mesh on any OBJ text: reading, simplifying, rounding to model
// units and the convexity test on every input, and the whole import (scale
// search and full angle sweep, about 10 ms) on one input in 256. Checks,
// beyond what the sanitizers see: what the importer makes is an object file
// the demo's reader accepts with every face naming a vertex, and a whole
// import's object stays in range at every angle; a refusal is one line
// naming the file.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mesh/mesh.h"
#include "tools/forge/forge.h"
#include "tools/forge/import.h"

namespace {

using kelva::fuzz::require;

void require_loadable(const kelva::forge::MeshData& mesh) {
    for (const auto& f : mesh.faces) {
        for (int32_t v : f) require(v >= 0 && static_cast<size_t>(v) < mesh.vertices.size(), "face names no vertex");
        // No face written is a line or a point.
        const auto& a = mesh.vertices[f[0]];
        const auto& b = mesh.vertices[f[1]];
        const auto& c = mesh.vertices[f[2]];
        const int64_t ux = int64_t{b[0]} - a[0], uy = int64_t{b[1]} - a[1], uz = int64_t{b[2]} - a[2];
        const int64_t vx = int64_t{c[0]} - a[0], vy = int64_t{c[1]} - a[1], vz = int64_t{c[2]} - a[2];
        require(uy * vz - uz * vy != 0 || uz * vx - ux * vz != 0 || ux * vy - uy * vx != 0, "a degenerate face");
    }
    const std::string text = kelva::forge::format_mesh(mesh);
    kelva::Mesh record;
    const kelva::Status s = kelva::parse_mesh(text.data(), text.size(), "kelva0.kv3", 1, record);
    require(s.ok, "the demo's reader refuses the imported object");
    require(record.vertex_count == static_cast<int32_t>(mesh.vertices.size()) &&
                record.face_count == static_cast<int32_t>(mesh.faces.size()),
            "the object file lost vertices or faces");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string NAME = "object.obj";
    const char* text = reinterpret_cast<const char*>(data);
    kelva::forge::ObjModel model;
    const kelva::Status s = kelva::forge::read_obj(text, size, NAME, model);
    if (!s) {
        kelva::fuzz::require_one_line_naming(s, NAME);
        return 0;
    }
    for (const auto& t : model.triangles)
        for (uint32_t v : t) require(v < model.positions.size(), "triangle names no position");

    const uint32_t h = kelva::fuzz::mix(data, size);
    kelva::forge::model_is_convex(model);
    kelva::forge::ObjModel simple = model;
    kelva::forge::simplify_model(simple, 4 + h % 60);
    for (const auto& t : simple.triangles)
        for (uint32_t v : t) require(v < simple.positions.size(), "simplified triangle names no position");
    const int scale = 1 + static_cast<int>((h >> 8) % 128);
    require_loadable(kelva::forge::quantise_model(simple, scale));
    // Simplified for the grid at that scale, then rounded: still whole faces.
    kelva::forge::ObjModel grid = model;
    kelva::forge::simplify_for_grid(grid, scale);
    for (const auto& t : grid.triangles)
        for (uint32_t v : t) require(v < grid.positions.size(), "grid-simplified triangle names no position");
    require_loadable(kelva::forge::quantise_model(grid, scale));
    kelva::forge::model_is_convex(grid, kelva::forge::rounding_tolerance(scale));

    if ((h >> 16) % 256 != 0) return 0;
    kelva::forge::MeshImport out;
    const kelva::Status whole = kelva::forge::convert_mesh(text, size, NAME, out, 16);
    if (!whole) {
        kelva::fuzz::require_one_line_naming(whole, NAME);
        return 0;
    }
    require(out.mesh.faces.size() <= 16 || !out.simplified, "simplified past the face limit");
    require(kelva::forge::ranges_fit(out.ranges), "the accepted object leaves the demo's ranges");
    require_loadable(out.mesh);
    require(out.mesh.faces.size() + out.faces_dropped == out.faces_for_grid, "faces unaccounted for");
    require(out.faces_for_grid <= out.faces_simplified, "grid simplification added faces");
    return 0;
}
