// The demonstration: set-up, frame loop, tear-down.
#include "scene/scene.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/fonts.h"
#include "assets/picture.h"
#include "assets/text.h"
#include "core/arith.h"
#include "core/file_check.h"
#include "mesh/geometry.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "raster/blur.h"
#include "raster/edge.h"
#include "raster/shade.h"
#include "scene/device.h"
#include "scene/display.h"
#include "scene/keyboard.h"
#include "scene/rows.h"

namespace kelva {

namespace {

// Reads exactly TABLE_BYTES from `file_name` into `table`.
Status read_table(const char* file_name, uint8_t* table) {
    if (Status s = check_regular_file(file_name); !s) return s;
    std::FILE* file = std::fopen(file_name, "rb");
    if (file == nullptr)
        return Status::failure(std::string(file_name) + ": cannot open table file: " + std::strerror(errno));
    const size_t got = std::fread(table, 1, TABLE_BYTES, file);
    std::fclose(file);
    // A short file fails here with part of `table` already overwritten; bytes beyond TABLE_BYTES
    // are never read, so a longer file passes.
    if (got != static_cast<size_t>(TABLE_BYTES))
        return Status::failure(std::string(file_name) + ": table file holds " + std::to_string(got) +
                               " bytes, needs " + std::to_string(TABLE_BYTES));
    return Status::success();
}

// Puts the keyboard and the text mode back after a failure inside set-up.
Status abandon(const Status& failure, bool display_switched) {
    // Only clears the installed flag, so it does no harm when the mode switch failed before the
    // keyboard was installed. The status of the switch back to text mode is dropped, so the caller
    // gets the failure that came first.
    restore_keyboard();
    if (display_switched) set_video_mode(3);
    return failure;
}

}  // namespace

Status set_up_scene() {
    if (device == nullptr) return Status::failure("no display device");
    // Values a previous run in the same process may have left.
    morph_level = 0;
    colour_offset[0] = colour_offset[1] = colour_offset[2] = 0;

    // A failure up to here returns directly, since neither the display nor the keyboard has been
    // touched; later ones go through abandon().
    if (Status s = allocate_buffers(); !s) return s;
    // Must come before the reflection texture is copied, which finds the picture's rows through
    // row_offset, as compose_background() does later.
    fill_row_offset();
    build_sine_table();
    clip_window = {0, 319, 0, 399};
    if (Status s = set_video_mode(0x13); !s) return abandon(s, false);
    // Also clears key_hit, which nothing else does; an Escape left from an earlier run would
    // otherwise end the new loop in its first pass.
    install_keyboard();
    if (Status s = load_fonts("han.fnt", "kelvaf.kv3"); !s) return abandon(s, true);
    if (Status s = load_picture(IMAGE_WIDTH, IMAGE_HEIGHT, "kelvap.kv3", picture); !s)
        return abandon(s, true);
    // The reflection texture: the left 512 columns of the whole picture.
    for (int r = 0; r < ENV_HEIGHT; ++r)
        std::memcpy(env_map + ENV_WIDTH * r, picture + row_offset[r], ENV_WIDTH);
    mesh_table[0].env_map = env_map;
    upload_palette(0, 255, palette);
    if (Status s = load_mesh(0, "kelva", 1); !s) return abandon(s, true);
    Mesh& mesh = mesh_table[0];
    place_mesh(mesh);
    // Works on the loaded vertices and faces, so it has to follow load_mesh().
    compute_vertex_normals(mesh.vertex_count, mesh.face_count, mesh.vertex_x.data(),
                           mesh.vertex_y.data(), mesh.vertex_z.data(), mesh.face_p.data(),
                           mesh.face_q.data(), mesh.face_r.data(), mesh.normal_x.data(),
                           mesh.normal_y.data(), mesh.normal_z.data());
    if (Status s = read_table("kelvat.kv3", translucency_table); !s) return abandon(s, true);
    if (Status s = read_table("kelvat2.kv3", blur_table); !s) return abandon(s, true);
    build_shade_tables();
    return Status::success();
}

namespace {

// What each band of looks draws: level 0 the metal on a plain ground,
// levels 1-15 the metal under glass over the picture, level 16 the glass
// over the motion-blurred picture; and its captions at (20, 20) and (20, 40).
enum class Background { PLAIN, PICTURE, BLURRED };
enum class Passes { METAL, METAL_UNDER_GLASS, GLASS };
struct Look {
    Background background;
    Passes passes;
    const char* captions[2];  // null: no caption there
};
// current_look() picks these rows by position, so their order must match its indices.
constexpr Look LOOKS[] = {
    {Background::PLAIN, Passes::METAL, {"Metal Randering", "Reflection"}},
    {Background::PICTURE, Passes::METAL_UNDER_GLASS, {"Glass Randering", "Metrial Morph"}},
    {Background::BLURRED, Passes::GLASS, {"Glass Motion Blur", nullptr}},
};

// Level 0 gives row 0, levels 1 and 15 both give row 1, and 16 gives row 2.
const Look& current_look() { return LOOKS[morph_level == 0 ? 0 : morph_level < 16 ? 1 : 2]; }

// The plain and picture cases overwrite every screen row, so nothing of the previous frame's mesh
// or captions stays. The blurred case leaves the whole of back_buffer to blur_composite(), with no
// clearing beforehand.
void compose_background(Background background) {
    switch (background) {
        case Background::PLAIN:
            for (int y = 0; y < SCREEN_HEIGHT; ++y)
                fill_screen_row(back_buffer + row_offset[y], 16);
            break;
        case Background::PICTURE:
            for (int y = 0; y < SCREEN_HEIGHT; ++y)
                copy_screen_row(back_buffer + row_offset[y], picture + row_offset[y]);
            break;
        case Background::BLURRED:
            blur_composite(picture, back_buffer);
            break;
    }
}

void draw_passes(Passes passes, Mesh& mesh) {
    switch (passes) {
        case Passes::METAL:
            draw_mesh(mesh, 0, back_buffer, 0, 0);
            break;
        case Passes::METAL_UNDER_GLASS:
            // The metal, then the glass over it from the same vertex pass and
            // the same culling: nothing between the two changes what they
            // compute.
            transform_vertices(mesh, 0);
            // This look covers levels 1 to 15, so the level argument runs from 256 to 3840 in
            // steps of 256. It relies on the transform_vertices() call just before it.
            draw_metal_and_glass(mesh, back_buffer, morph_level * 256, 1048576);
            break;
        case Passes::GLASS:
            draw_mesh(mesh, 0, back_buffer, 1048576, 1);
            break;
    }
}

void draw_captions(const char* const (&captions)[2]) {
    constexpr int STYLE = TEXT_SHADOW | TEXT_SOLID;
    for (int k = 0; k < 2; ++k)
        if (captions[k] != nullptr)
            draw_text(20, 20 + 20 * k, captions[k], back_buffer, 255, 0, STYLE);
    // Drawn in every look, whichever captions are null.
    draw_text(210, 166, "Code Quib", back_buffer, 112, 0, STYLE);
}

}  // namespace

// Works from back to front in one buffer: the background would wipe out anything drawn before it,
// and the captions come last so that the mesh cannot cover them.
void compose_frame() {
    const Look& look = current_look();
    compose_background(look.background);
    draw_passes(look.passes, mesh_table[0]);
    draw_captions(look.captions);
}

bool frame_pass() {
    Mesh& mesh = mesh_table[0];
    device->pump_keys();
    // key_hit stays set after the key is released, so an Escape pressed and released within one
    // pump_keys() still ends the loop. It is tested before any state changes, so the last pass
    // leaves level and angles alone.
    if (key_hit[KEY_ESCAPE]) return false;
    // The arrows read key_down, so a held key moves one level per pass, 16 passes from end to end,
    // and a tap released within the same pump does nothing. With both held the level stays put,
    // except at 0, where only the step up applies and it becomes 1.
    if (key_down[KEY_LEFT] && morph_level > 0) --morph_level;
    if (key_down[KEY_RIGHT] && morph_level < 16) ++morph_level;
    if (key_down[KEY_UP]) mesh.tilt = wrap_sub(mesh.tilt, 6);
    if (key_down[KEY_DOWN]) mesh.tilt = wrap_add(mesh.tilt, 6);
    // Advances on every pass whatever the keys do, so the speed follows the pass rate: 420 units a
    // second at 70 passes.
    mesh.spin = wrap_add(mesh.spin, 6);

    compose_frame();
    present_frame();
    return true;
}

void tear_down_scene() {
    restore_keyboard();
    set_video_mode(3);
}

Status run_scene() {
    // No tear-down is needed on this path, because set_up_scene() has already undone its own
    // changes.
    if (Status s = set_up_scene(); !s) return s;
    while (frame_pass()) {
    }
    tear_down_scene();
    return Status::success();
}

}  // namespace kelva
