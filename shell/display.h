// Display operations of the scene, on top of the current Device.
#pragma once
#include <cstdint>

#include "shell/status.h"

namespace kelva {

// 0x13 or 3. Fails only when the device cannot open a display.
Status set_video_mode(int mode);
// Entries first..last (low 8 bits each) to the colour table, colour_offset
// added, each sum capped to 0..63.
void upload_palette(int first, int last, const uint8_t* palette);
// Rows 0..199, columns 0..319 of back_buffer to display memory, then shown.
void present_frame();

}  // namespace kelva
