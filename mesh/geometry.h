// The per-frame geometry pass.
#pragma once
#include <cstdint>

#include "mesh/mesh.h"

namespace kelva {

// Projects, lights and culls `mesh`, and hands each visible face in
// face_order to the reflection filler (glass == 0) or the glass filler.
void draw_mesh(Mesh& mesh, int frame, uint8_t* target, int shade, int glass);

}  // namespace kelva
