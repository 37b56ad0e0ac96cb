// The per-frame geometry pass.
#pragma once
#include <cstdint>

#include "mesh/mesh.h"

namespace kelva {

// The first half of the pass: light direction, rotation, and for every vertex of
// the frame slice its screen position, depth, light and reflection
// coordinates, stored unclamped in the record (range checks and the forge's
// sweeps read them from there). draw_mesh runs it first.
void transform_vertices(Mesh& mesh, int frame);

// Projects, lights and culls `mesh`, and hands each visible face in
// face_order to the reflection filler (glass == 0) or the glass filler.
void draw_mesh(Mesh& mesh, int frame, uint8_t* target, int shade, int glass);

// draw_mesh after its transform_vertices: culls and fills from the screen
// positions, depths, light and reflection coordinates the record holds. A
// second drawing of the same frame of the same record (the glass over the
// metal) takes this, the vertices being where the first left them.
void draw_faces(Mesh& mesh, uint8_t* target, int shade, int glass);

// draw_faces(mesh, target, metal_shade, 0), then draw_faces(mesh, target,
// glass_shade, 1), culling the faces once for both.
void draw_metal_and_glass(Mesh& mesh, uint8_t* target, int metal_shade, int glass_shade);

}  // namespace kelva
