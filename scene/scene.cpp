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
    // The check runs before fopen and its failure goes back unchanged, so the messages below cover
    // just the open and the length.
    if (Status s = check_regular_file(file_name); !s) return s;
    std::FILE* file = std::fopen(file_name, "rb");
    if (file == nullptr)
        return Status::failure(std::string(file_name) + ": cannot open table file: " + std::strerror(errno));
    // With an element size of 1, fread returns a byte count, which the message can quote. A file
    // longer than TABLE_BYTES passes: the rest of it is not read.
    const size_t got = std::fread(table, 1, TABLE_BYTES, file);
    // Closed before the count is judged, so the short-file return leaves no handle open.
    std::fclose(file);
    if (got != static_cast<size_t>(TABLE_BYTES))
        return Status::failure(std::string(file_name) + ": table file holds " + std::to_string(got) +
                               " bytes, needs " + std::to_string(TABLE_BYTES));
    return Status::success();
}

// Puts the keyboard and the text mode back after a failure inside set-up.
Status abandon(const Status& failure, bool display_switched) {
    // When mode 0x13 itself fails, this runs before install_keyboard has been called, so
    // restore_keyboard has to cope with a keyboard that was not installed.
    restore_keyboard();
    // The status of this call is dropped: the caller needs the failure that stopped set-up, not
    // one met while undoing it.
    if (display_switched) set_video_mode(3);
    return failure;
}

}  // namespace

Status set_up_scene() {
    if (device == nullptr) return Status::failure("no display device");
    // Values a previous run in the same process may have left.
    morph_level = 0;
    // upload_palette adds these offsets to the entries it sends, so left-over values would change
    // the picture's colours.
    colour_offset[0] = colour_offset[1] = colour_offset[2] = 0;

    if (Status s = allocate_buffers(); !s) return s;
    // The copy into env_map below and the row loops of compose_background find their rows through
    // row_offset, so it is filled before either runs.
    fill_row_offset();
    build_sine_table();
    clip_window = {0, 319, 0, 399};
    // From here on a failure leaves through abandon. The returns above have touched neither
    // display nor keyboard and need no undoing.
    if (Status s = set_video_mode(0x13); !s) return abandon(s, false);
    install_keyboard();
    if (Status s = load_fonts("han.fnt", "kelvaf.kv3"); !s) return abandon(s, true);
    if (Status s = load_picture(IMAGE_WIDTH, IMAGE_HEIGHT, "kelvap.kv3", picture); !s)
        return abandon(s, true);
    // The reflection texture: the left 512 columns of the whole picture.
    for (int r = 0; r < ENV_HEIGHT; ++r)
        std::memcpy(env_map + ENV_WIDTH * r, picture + row_offset[r], ENV_WIDTH);
    mesh_table[0].env_map = env_map;
    // load_picture has just filled palette from the end of the picture file, so the upload has to
    // come after it.
    upload_palette(0, 255, palette);
    if (Status s = load_mesh(0, "kelva", 1); !s) return abandon(s, true);
    Mesh& mesh = mesh_table[0];
    place_mesh(mesh);
    // Reads the mesh's vertices and faces, so it must follow load_mesh.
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

// The level ranges 0, 1-15 and 16 are tested again in draw_captions and compose_frame. Change one
// and the others must follow, or background, caption and mesh pass stop matching.
void compose_background() {
    if (morph_level == 0) {
        for (int y = 0; y < SCREEN_HEIGHT; ++y) fill_screen_row(back_buffer + row_offset[y], 16);
    } else if (morph_level < 16) {
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            copy_screen_row(back_buffer + row_offset[y], picture + row_offset[y]);
    } else {
        // Nothing clears back_buffer first, so blur_composite is handed whatever an earlier frame
        // left in it.
        blur_composite(picture, back_buffer);
    }
}

void draw_captions() {
    constexpr int STYLE = TEXT_SHADOW | TEXT_SOLID;
    if (morph_level == 0) {
        draw_text(20, 20, "Metal Randering", back_buffer, 255, 0, STYLE);
        draw_text(20, 40, "Reflection", back_buffer, 255, 0, STYLE);
    } else if (morph_level < 16) {
        draw_text(20, 20, "Glass Randering", back_buffer, 255, 0, STYLE);
        draw_text(20, 40, "Metrial Morph", back_buffer, 255, 0, STYLE);
    } else {
        draw_text(20, 20, "Glass Motion Blur", back_buffer, 255, 0, STYLE);
    }
    draw_text(210, 166, "Code Quib", back_buffer, 112, 0, STYLE);
}

}  // namespace

void compose_frame() {
    Mesh& mesh = mesh_table[0];
    compose_background();
    // Levels 1-15 draw the metal, then the glass over it from the same
    // vertex pass and the same culling: nothing between the two changes
    // what they compute.
    if (morph_level == 0) {
        draw_mesh(mesh, 0, back_buffer, 0, 0);
    } else if (morph_level < 16) {
        transform_vertices(mesh, 0);
        // The level argument is 256 at level 1, 2048 at level 8 and 3840 at level 15.
        draw_metal_and_glass(mesh, back_buffer, morph_level * 256, 1048576);
    } else {
        draw_mesh(mesh, 0, back_buffer, 1048576, 1);
    }
    draw_captions();
}

bool frame_pass() {
    Mesh& mesh = mesh_table[0];
    device->pump_keys();
    // Tested before the level and angles are stepped, so the pass that ends the loop changes
    // neither.
    if (key_hit[KEY_ESCAPE]) return false;
    // The two tests run in turn and keep the level in 0..16. With both keys held, level 5 goes to
    // 4 and back to 5, but level 0 rises to 1, because the first test does nothing there.
    if (key_down[KEY_LEFT] && morph_level > 0) --morph_level;
    if (key_down[KEY_RIGHT] && morph_level < 16) ++morph_level;
    if (key_down[KEY_UP]) mesh.tilt = wrap_sub(mesh.tilt, 6);
    if (key_down[KEY_DOWN]) mesh.tilt = wrap_add(mesh.tilt, 6);
    // The spin gains 6 on every pass that gets this far and has no bound here, hence the wrapping
    // add.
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
    // No tear-down on this path: set_up_scene has already put back what it changed.
    if (Status s = set_up_scene(); !s) return s;
    while (frame_pass()) {
    }
    tear_down_scene();
    return Status::success();
}

}  // namespace kelva
