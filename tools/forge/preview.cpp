// Preview pictures. The mesh frames come from the scene's own set-up on the
// forged files and its own frame composition, on a headless display.
#include "tools/forge/preview.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstring>

#include "mesh/mesh.h"
#include "platform/headless/headless.h"
#include "scene/display.h"
#include "scene/scene.h"
#include "tools/forge/forge.h"
#include "tools/forge/geometry_state.h"
#include "tools/forge/staging.h"

namespace kelva::forge {

namespace {

// Linear search by exact name; the first match wins and null means no such file. The pointer
// refers into `files`, so it holds only while that vector is left unchanged.
const ForgedFile* find(const std::vector<ForgedFile>& files, const char* name) {
    for (const ForgedFile& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

// An 8-bit RGB picture, rows top to bottom with no padding, which is the layout `save` hands to
// the PNG writer. It starts all black, so pixels never put stay black; the gaps of the spin sheet
// rely on that.
struct Image {
    int width, height;
    std::vector<uint8_t> rgb;
    Image(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
    // Does no bounds check: x must be in 0..width-1 and y in 0..height-1. The colour is a 6-bit
    // palette entry, widened here component by component.
    void put(int x, int y, const uint8_t* colour6) {
        uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        for (int c = 0; c < 3; ++c) p[c] = widen_component(colour6[c]);
    }
};

// Adds the path to `written` only after the PNG is on disk, so after a later failure the list
// still names just the pictures that were written.
Status save(const std::string& dir, const char* name, int width, int height,
            const std::vector<uint8_t>& rgb, std::vector<std::string>& written) {
    const std::string path = dir + "/" + name;
    if (!stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3))
        return Status::failure("cannot write " + path);
    written.push_back(path);
    return Status::success();
}

}  // namespace

Status write_preview(const std::string& dir, const std::vector<ForgedFile>& files,
                     std::vector<std::string>& written, const Progress& progress) {
    auto say = [&](const std::string& line) {
        if (progress) progress(line);
    };
    if (Status s = make_directory(dir); !s) return s;
    say("setting up the scene from the forged files");
    StagedScene stage(files);
    if (!stage.status()) return stage.status();

    // The picture as the demo shows it (6-bit palette).
    {
        Image img(640, 480);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) img.put(x, y, &palette[picture[row_offset[y] + x] * 3]);
        if (Status s = save(dir, "picture.png", img.width, img.height, img.rgb, written); !s) return s;
    }
    // The palette as 16 x 16 swatches, index = row * 16 + column.
    {
        Image img(16 * 24, 16 * 24);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const int i = (y / 24) * 16 + x / 24;
                const bool gap = x % 24 == 23 || y % 24 == 23;
                static const uint8_t black[3] = {0, 0, 0};
                img.put(x, y, gap ? black : &palette[i * 3]);
            }
        if (Status s = save(dir, "palette.png", img.width, img.height, img.rgb, written); !s) return s;
    }
    // The sixteen shade rows: row r (top to bottom) maps each index (left to right).
    {
        Image img(256 * 3, 16 * 12);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                img.put(x, y, &palette[shade_tables[(y / 12) * 256 + x / 3] * 3]);
        if (Status s = save(dir, "shades.png", img.width, img.height, img.rgb, written); !s) return s;
    }
    // The fonts, drawn by the caption renderer.
    {
        const ForgedFile* han = find(files, "han.fnt");
        const ForgedFile* latin = find(files, "kelvaf.kv3");
        if (han && latin) {
            std::vector<uint8_t> rgb;
            int w = 0, h = 0;
            font_sheet(han->bytes, latin->bytes, rgb, w, h);
            if (w > 0 && h > 0)
                if (Status s = save(dir, "fonts.png", w, h, rgb, written); !s) return s;
        }
    }
    // The object at four angles, each frame 320 x 200, two by two.
    say("drawing the object at levels 0, 8 and 16");
    struct Angle {
        int tilt, spin;
    };
    static const Angle angles[4] = {{-16, 6}, {-16, 70}, {40, 150}, {-70, 210}};
    // The angles and the level are put back whichever way this returns.
    const GeometryState state;
    for (int level : {0, 8, 16}) {
        morph_level = level;
        Image img(640, 400);
        for (int k = 0; k < 4; ++k) {
            Mesh& m = mesh_table[0];
            if (level == 16) {
                // Start from the picture and run some frames so trails show.
                for (int y = 0; y < SCREEN_HEIGHT; ++y)
                    std::memcpy(back_buffer + row_offset[y], picture + row_offset[y], SCREEN_WIDTH);
                m.tilt = angles[k].tilt;
                m.spin = angles[k].spin - 6 * 12;
                for (int f = 0; f < 12; ++f) {
                    m.spin += 6;
                    compose_frame();
                }
            } else {
                m.tilt = angles[k].tilt;
                m.spin = angles[k].spin;
                compose_frame();
            }
            const int ox = (k % 2) * 320, oy = (k / 2) * 200;
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 320; ++x)
                    img.put(ox + x, oy + y, &palette[back_buffer[row_offset[y] + x] * 3]);
        }
        char name[32];
        std::snprintf(name, sizeof name, "mesh-level%02d.png", level);
        if (Status s = save(dir, name, img.width, img.height, img.rgb, written); !s) return s;
    }

    // One full spin at levels 0, 8 and 16 side by side: a column per level,
    // eight steps of an eighth of a turn down each, cut to the box the object
    // fills. The frames run one after another as in the demo (tilt -16, the
    // spin advanced by 6 a frame), so the trails of level 16 are the real ones.
    say("drawing one spin at levels 0, 8 and 16");
    {
        constexpr int STEPS = 8, WARM_UP = 12, GAP = 4;
        auto captured = [](int k) {
            for (int j = 0; j < STEPS; ++j)
                if (k == (32 * j + 3) / 6) return j;
            return -1;
        };
        const int last = (32 * (STEPS - 1) + 3) / 6;
        std::vector<std::vector<uint8_t>> shots(3 * STEPS, std::vector<uint8_t>(SCREEN_WIDTH * SCREEN_HEIGHT));
        int left = SCREEN_WIDTH, right = -1, top = SCREEN_HEIGHT, bottom = -1;
        Mesh& m = mesh_table[0];
        static const int levels[3] = {0, 8, 16};
        for (int column = 0; column < 3; ++column) {
            morph_level = levels[column];
            for (int y = 0; y < SCREEN_HEIGHT; ++y)
                std::memcpy(back_buffer + row_offset[y], picture + row_offset[y], SCREEN_WIDTH);
            m.tilt = -16;
            for (int k = -WARM_UP; k <= last; ++k) {
                m.spin = 6 * k;
                compose_frame();
                const int j = captured(k);
                if (j < 0) continue;
                for (int y = 0; y < SCREEN_HEIGHT; ++y)
                    std::memcpy(shots[column * STEPS + j].data() + y * SCREEN_WIDTH, back_buffer + row_offset[y],
                                SCREEN_WIDTH);
                for (int i = 0; i < m.vertex_count; ++i) {
                    left = std::min(left, m.screen_x[i]);
                    right = std::max(right, m.screen_x[i]);
                    top = std::min(top, m.screen_y[i]);
                    bottom = std::max(bottom, m.screen_y[i]);
                }
            }
        }
        left = std::max(left - GAP, 0);
        top = std::max(top - GAP, 0);
        right = std::min(right + GAP, SCREEN_WIDTH - 1);
        bottom = std::min(bottom + GAP, SCREEN_HEIGHT - 1);
        if (right >= left && bottom >= top) {
            const int cw = right - left + 1, ch = bottom - top + 1;
            Image img(3 * cw + 2 * GAP, STEPS * ch + (STEPS - 1) * GAP);
            for (int column = 0; column < 3; ++column)
                for (int j = 0; j < STEPS; ++j)
                    for (int y = 0; y < ch; ++y)
                        for (int x = 0; x < cw; ++x)
                            img.put(column * (cw + GAP) + x, j * (ch + GAP) + y,
                                    &palette[shots[column * STEPS + j][(top + y) * SCREEN_WIDTH + left + x] * 3]);
            if (Status s = save(dir, "spin-levels.png", img.width, img.height, img.rgb, written); !s) return s;
        }
    }
    return Status::success();
}

}  // namespace kelva::forge
