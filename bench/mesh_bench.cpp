// Mesh subsystem: object-file reading, vertex normals and the geometry pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mesh/geometry.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "scene/scene.h"

namespace {

// A grid of (n + 1)^2 vertices and 2 n^2 faces, as object-file text.
std::string grid_text(int n) {
    std::string text;
    const int vertices = (n + 1) * (n + 1);
    // The header gives the vertex and face counts that the loops below must match: n = 2 starts
    // the text with "9 8 0".
    text += std::to_string(vertices) + " " + std::to_string(2 * n * n) + " 0\n";
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            text += std::to_string(x * 3 - n) + " " + std::to_string(y * 3 - n) + " " +
                    std::to_string((x * y) % 17 - 8) + "\n";
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Vertices were written row by row, so (x, y) has index y * (n + 1) + x. With n = 2,
            // the cell x = 1, y = 0 has a = 1, b = 2, c = 4, d = 5 and gives faces 1 2 4 and 2 5
            // 4, which share the edge b-c and wind the same way.
            const int a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            text += std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " 0\n";
            text += std::to_string(b) + " " + std::to_string(d) + " " + std::to_string(c) + " 0\n";
        }
    return text;
}

void BM_ParseMesh(benchmark::State& state) {
    // n = 708 gives 1,002,528 faces.
    const std::string text = grid_text(static_cast<int>(state.range(0)));
    // One mesh takes every parse, so iterations after the first start from a mesh that is already
    // filled.
    kelva::Mesh mesh;
    for (auto _ : state) {
        kelva::Status s = kelva::parse_mesh(text.data(), text.size(), "bench0.kv3", 1, mesh);
        if (!s.ok) state.SkipWithError(s.message.c_str());
        benchmark::DoNotOptimize(mesh.face_p.data());
    }
    state.counters["faces"] = mesh.face_count;
    // Iterations times text length lets the library report a parsing rate in bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseMesh)->Arg(708)->Unit(benchmark::kMillisecond);

void BM_VertexNormals(benchmark::State& state) {
    // n = 224 gives 100,352 faces.
    const std::string text = grid_text(static_cast<int>(state.range(0)));
    kelva::Mesh m;
    kelva::parse_mesh(text.data(), text.size(), "bench0.kv3", 1, m);
    for (auto _ : state) {
        kelva::compute_vertex_normals(m.vertex_count, m.face_count, m.vertex_x.data(),
                                      m.vertex_y.data(), m.vertex_z.data(), m.face_p.data(),
                                      m.face_q.data(), m.face_r.data(), m.normal_x.data(),
                                      m.normal_y.data(), m.normal_z.data());
        benchmark::DoNotOptimize(m.normal_x.data());
    }
    state.counters["faces"] = m.face_count;
}
BENCHMARK(BM_VertexNormals)->Arg(224)->Unit(benchmark::kMillisecond);

void BM_TransformVertices(benchmark::State& state) {
    // sine_table is all zero until this call, so it comes before any transform.
    kelva::build_sine_table();
    const std::string text = grid_text(static_cast<int>(state.range(0)));
    kelva::Mesh m;
    kelva::parse_mesh(text.data(), text.size(), "bench0.kv3", 1, m);
    m.distance = 300;
    m.centre_x = 160;
    m.centre_y = 100;
    // The angles are set on the shared entry 0, whose index goes to transform_vertices, while the
    // vertices come from the local m.
    kelva::mesh_table[0].tilt = -16;
    for (auto _ : state) {
        // Turning a little each time keeps the passes from repeating one angle.
        kelva::mesh_table[0].spin += 6;
        kelva::transform_vertices(m, 0);
        benchmark::DoNotOptimize(m.screen_x.data());
    }
    // The entry outlives this function, so it is put back to its defaults for whatever runs next
    // in the process.
    kelva::mesh_table[0] = kelva::Mesh{};
    state.counters["vertices"] = m.vertex_count;
}
BENCHMARK(BM_TransformVertices)->Arg(224)->Unit(benchmark::kMicrosecond);

}  // namespace
