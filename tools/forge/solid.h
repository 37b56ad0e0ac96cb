// The default object: a faceted convex solid, and the convex hull it is made from.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "tools/forge/forge.h"

namespace kelva::forge {

// Convex hull of integer points as triangles whose corners run clockwise on
// screen seen from outside, so (Q - P) x (R - P) points outward. Points inside
// the hull or in the middle of a hull face are dropped; the result lists only
// the vertices its faces use. Empty when the points span no volume.
MeshData convex_hull(const std::vector<std::array<int32_t, 3>>& points);

// The object of the demo: a squashed faceted pebble whose facets are large enough for the
// glass to shade across them, sized to stay inside the screen, the reflection
// texture and the light columns for every tilt and spin.
MeshData make_solid();

}  // namespace kelva::forge
