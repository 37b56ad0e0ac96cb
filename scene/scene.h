// Scene set-up and frame loop, on top of the shared state (core/state.h).
// scene/ includes core/, assets/, mesh/ and raster/; never a platform.
#pragma once
#include <cstdint>

#include "core/state.h"
#include "core/status.h"

namespace kelva {

struct Mesh;

// The mesh's place in the scene: the middle of the screen, 300 in front of the
// viewpoint, tilted by -16 and not yet spun. The forge's range sweeps use it
// too, so that what they prove holds where the scene draws.
void place_mesh(Mesh& mesh);

// Set-up from the data files in the current directory: buffers and tables,
// the display switched to 0x13, the keyboard installed, fonts, picture, mesh,
// tables and shade rows loaded. On a failure the keyboard and display are put
// back before it returns.
Status set_up_scene();
// The drawing part of a frame, into back_buffer at the current level and
// angles: the background, the mesh passes and the captions.
void compose_frame();

// One pass of the frame loop: keys pumped and read, the look and angles
// stepped, the frame composed and presented. False, with nothing drawn, once
// Escape has been hit: the loop is over. A platform that cannot block calls it
// as often as its display frames' times say (PassPacer, scene/pacing.h);
// run_scene calls it until it returns false.
bool frame_pass();
// After the loop: the keyboard restored and the display back in text mode.
void tear_down_scene();

// The demonstration: set-up, frame passes until Escape, tear-down. On a failure
// during set-up the display and keyboard are put back before it returns the
// failure; the caller prints the message and ends with its status.
Status run_scene();

}  // namespace kelva
