// The shared state that the geometry pass reads besides the mesh record,
// saved and put back around the forge's own passes.
#pragma once
#include <cstdint>

#include "mesh/geometry.h"
#include "scene/scene.h"

namespace kelva::forge {

// Saves and restores what the geometry pass reads besides the record.
class GeometryState {
public:
    GeometryState()
        : tilt_(mesh_table[0].tilt), spin_(mesh_table[0].spin), level_(morph_level) {
        if (sine_table[64] == 0) build_sine_table();
    }
    ~GeometryState() {
        mesh_table[0].tilt = tilt_;
        mesh_table[0].spin = spin_;
        morph_level = level_;
    }
    GeometryState(const GeometryState&) = delete;
    GeometryState& operator=(const GeometryState&) = delete;

private:
    int32_t tilt_, spin_, level_;
};

}  // namespace kelva::forge
