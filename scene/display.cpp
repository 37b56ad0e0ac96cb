// Display operations: mode switch, colour table upload, frame presentation.
#include "scene/display.h"

#include <cstring>

#include "core/arith.h"
#include "scene/device.h"
#include "scene/rows.h"
#include "scene/scene.h"

namespace kelva {

// Passes the scene's display requests to the global device. With no device set, a mode switch
// reports failure, while palette uploads and frames are silently dropped.
Status set_video_mode(int mode) {
    if (device == nullptr) return Status::failure("no display device");
    return device->set_mode(mode & 0xFF);
}

void upload_palette(int first, int last, const uint8_t* source) {
    if (device == nullptr) return;
    // After masking, a range can run backwards and upload nothing: 250 to 260 becomes 250 to 4.
    first &= 0xFF;
    last &= 0xFF;
    for (int e = first; e <= last; ++e) {
        uint8_t component[3];
        for (int k = 0; k < 3; ++k) {
            // Capped while still 32 bits wide, since narrowing first would wrap a negative sum: 60
            // + 10 gives 63, 3 - 5 gives 0.
            int32_t value = wrap_add(source[3 * e + k], colour_offset[k]);
            if (value > 63) value = 63;
            if (value < 0) value = 0;
            component[k] = static_cast<uint8_t>(value);
        }
        device->set_colour(e, component[0], component[1], component[2]);
    }
}

void present_frame() {
    if (device == nullptr) return;
    uint8_t* screen = device->display_memory();
    for (int row = 0; row < SCREEN_HEIGHT; ++row)
        copy_screen_row(screen + SCREEN_WIDTH * row, back_buffer + row_offset[row]);
    device->show();
}

}  // namespace kelva
