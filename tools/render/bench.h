// Timing pieces of kelva-render --bench beyond the frame loop itself.
#pragma once

namespace kelva::render {

// The memory floor of one frame: microseconds for a memset and a memcpy of
// 64,000 bytes (clearing a frame and copying it out), the median of `runs`
// runs of `frames` each.
double floor_microseconds(int frames, int runs);

}  // namespace kelva::render
