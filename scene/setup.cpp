// Where the scene puts its mesh.
#include "mesh/mesh.h"
#include "scene/scene.h"

namespace kelva {

void place_mesh(Mesh& mesh) {
    mesh.centre_x = 160;
    mesh.centre_y = 100;
    mesh.distance = 300;
    mesh.tilt = -16;
    mesh.spin = 0;
}

}  // namespace kelva
