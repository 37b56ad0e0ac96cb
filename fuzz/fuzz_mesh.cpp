// The object-file reader on any text, and every record it accepts drawn
// through the geometry pass. Checks, beyond what the sanitizers see: an
// accepted record's arrays match its counts and every face names a vertex;
// drawn in both looks at several angles (16 faces of a large record), nothing
// lands outside the 640 x 480
// target nor on its rows below the clip window; a refusal is one line naming
// the file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mesh/geometry.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "raster/edge.h"
#include "scene/scene.h"

namespace {

using kelva::fuzz::require;

constexpr int WIDTH = kelva::IMAGE_WIDTH;
constexpr int HEIGHT = kelva::IMAGE_HEIGHT;
constexpr size_t GUARD = 16 * WIDTH;  // rows of canary above and below the target
// No texel, shade entry or table entry is >= 0x80, so no filler can write
// the canary by chance.
constexpr uint8_t CANARY = 0xA5;

struct Scene {
    std::vector<uint8_t> memory = std::vector<uint8_t>(GUARD + WIDTH * HEIGHT + GUARD);
    uint8_t* target = memory.data() + GUARD;

    static bool set_up_globals() {
        kelva::clip_window = {0, 319, 0, 399};
        if (!kelva::allocate_buffers()) kelva::fuzz::fail("cannot allocate the scene buffers");
        kelva::fill_row_offset();
        kelva::build_sine_table();
        for (int i = 0; i < kelva::ENV_WIDTH * kelva::ENV_HEIGHT; ++i)
            kelva::env_map[i] = static_cast<uint8_t>((i * 7 + i / 512) & 0x7F);
        for (int i = 0; i < 8192; ++i) kelva::shade_tables[i] = static_cast<uint8_t>((i * 3 + 1) & 0x7F);
        for (int i = 0; i < kelva::TABLE_BYTES; ++i)
            kelva::translucency_table[i] = static_cast<uint8_t>((i >> 8) ^ (i & 0x7F)) & 0x7F;
        return true;
    }
    bool ready = set_up_globals();

    // Canary everywhere the fillers must not write; set once, since any
    // stray write stays there for check() to find.
    Scene() : canary(std::max<size_t>(GUARD, WIDTH * HEIGHT), CANARY) {
        std::memset(memory.data(), CANARY, memory.size());
        for (int y = kelva::clip_window.top; y <= kelva::clip_window.bottom; ++y)
            std::memset(target + WIDTH * y, 0x40, WIDTH);
    }

    void check() const {
        require(std::memcmp(memory.data(), canary.data(), GUARD) == 0, "wrote above the target");
        require(std::memcmp(target + WIDTH * HEIGHT, canary.data(), GUARD) == 0, "wrote below the target");
        const int below = kelva::clip_window.bottom + 1;
        require(std::memcmp(target, canary.data(), static_cast<size_t>(WIDTH) * kelva::clip_window.top) == 0,
                "wrote a row above the clip window");
        require(std::memcmp(target + WIDTH * below, canary.data(), static_cast<size_t>(WIDTH) * (HEIGHT - below)) == 0,
                "wrote a row below the clip window");
    }

    std::vector<uint8_t> canary;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scene scene;
    static const char* const NAME = "fuzz0.kv3";

    kelva::Mesh mesh;
    const kelva::Status s =
        kelva::parse_mesh(reinterpret_cast<const char*>(data), size, NAME, 1, mesh);
    if (!s) {
        kelva::fuzz::require_one_line_naming(s, NAME);
        require(mesh.vertex_count == 0 && mesh.face_count == 0 && mesh.vertex_x.empty(),
                "a refused file changed the record");
        return 0;
    }

    const size_t nv = static_cast<size_t>(mesh.vertex_count);
    const size_t nf = static_cast<size_t>(mesh.face_count);
    require(mesh.vertex_count >= 0 && mesh.face_count >= 0 && mesh.aux_count >= 0, "negative count");
    require(mesh.vertex_x.size() == nv && mesh.vertex_y.size() == nv && mesh.vertex_z.size() == nv,
            "vertex arrays do not match the count");
    for (const kelva::IntArray* a : {&mesh.normal_x, &mesh.normal_y, &mesh.normal_z, &mesh.light,
                                     &mesh.screen_x, &mesh.screen_y, &mesh.depth, &mesh.reflect_u,
                                     &mesh.reflect_v})
        require(a->size() == nv, "per-vertex array does not match the count");
    require(mesh.face_p.size() == nf && mesh.face_q.size() == nf && mesh.face_r.size() == nf &&
                mesh.face_extra.size() == nf && mesh.face_order.size() == nf,
            "face arrays do not match the count");
    for (size_t f = 0; f < nf; ++f) {
        for (int32_t v : {mesh.face_p[f], mesh.face_q[f], mesh.face_r[f]})
            require(v >= 0 && static_cast<size_t>(v) < nv, "a face names no vertex");
        require(static_cast<size_t>(mesh.face_order[f]) == f, "face order is not the identity");
    }

    // Placed and lit as the scene does it.
    mesh.env_map = kelva::env_map;
    mesh.centre_x = 160;
    mesh.centre_y = 100;
    mesh.distance = 300;
    kelva::compute_vertex_normals(mesh.vertex_count, mesh.face_count, mesh.vertex_x.data(),
                                  mesh.vertex_y.data(), mesh.vertex_z.data(), mesh.face_p.data(),
                                  mesh.face_q.data(), mesh.face_r.data(), mesh.normal_x.data(),
                                  mesh.normal_y.data(), mesh.normal_z.data());

    // The light follows record 0's angles, so the drawn record goes there.
    kelva::Mesh& record = kelva::mesh_table[0];
    std::swap(record, mesh);
    const uint32_t h = kelva::fuzz::mix(data, size);
    const int32_t angles[][2] = {
        {-16, 0},
        {static_cast<int32_t>(h & 255), static_cast<int32_t>((h >> 8) & 255)},
        {static_cast<int32_t>(h), static_cast<int32_t>(h * 2654435761u)},
    };
    // Each face is drawn on its own (the pass keeps nothing from one face to
    // the next), so a large record is drawn 16 faces at a time from a place
    // the input picks, with fewer angles: every input stays quick.
    constexpr size_t DRAWN_FACES = 16;
    if (nf > DRAWN_FACES) {
        const size_t start = h % nf;
        for (size_t i = 0; i < DRAWN_FACES; ++i) record.face_order[i] = static_cast<int32_t>((start + i) % nf);
        record.face_count = DRAWN_FACES;
    }
    const size_t angle_count = nf <= DRAWN_FACES ? 3 : 2;
    kelva::clip_window = {0, 319, 0, 399};
    for (size_t a = 0; a < angle_count; ++a) {
        record.tilt = angles[a][0];
        record.spin = angles[a][1];
        for (int level : {0, 8, 16}) {
            kelva::morph_level = level;
            if (level < 16) kelva::draw_mesh(record, 0, scene.target, level * 256, 0);
            if (level > 0) kelva::draw_mesh(record, 0, scene.target, 1048576, 1);
        }
    }
    scene.check();
    kelva::morph_level = 0;
    std::swap(record, mesh);
    return 0;
}
