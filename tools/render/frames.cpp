// Frame output of kelva-render: PNG files with the display's colours.
#include <stb_image_write.h>

#include <cstdio>
#include <vector>

#include "scene/display.h"
#include "tools/render/render.h"

namespace kelva::render {

// The 768 colour components are widened once, so each pixel costs only a table lookup. `rgb` must
// have room for 192,000 bytes.
void widen_frame(const uint8_t* pixels, const uint8_t* colours, uint8_t* rgb) {
    uint8_t wide[768];
    for (int i = 0; i < 768; ++i) wide[i] = widen_component(colours[i]);
    for (int p = 0; p < 64000; ++p) {
        const uint8_t* c = wide + 3 * pixels[p];
        rgb[3 * p] = c[0];
        rgb[3 * p + 1] = c[1];
        rgb[3 * p + 2] = c[2];
    }
}

// Five padded digits keep the names in frame order when sorted, up to frame 99999.
std::string png_path(const std::string& dir, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", frame);
    return dir + "/" + name;
}

Status write_png(const std::string& path, const uint8_t* pixels, const uint8_t* colours) {
    // The buffer is kept between calls to save an allocation per frame, so two threads must not
    // call this at once.
    static std::vector<uint8_t> rgb(64000 * 3);
    widen_frame(pixels, colours, rgb.data());
    if (stbi_write_png(path.c_str(), 320, 200, 3, rgb.data(), 320 * 3) == 0)
        return Status::failure(path + ": cannot write PNG file");
    return Status::success();
}

}  // namespace kelva::render
