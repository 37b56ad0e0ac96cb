// Preview pictures. The mesh frames set up the demo's shared state the way the
// scene does (buffers, row offsets, sines, the loaders on the forged files,
// shade rows) and compose frames like the frame loop.
#include "tools/forge/preview.h"

#include <stb_image_write.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "assets/fonts.h"
#include "assets/picture.h"
#include "assets/text.h"
#include "mesh/geometry.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "raster/blur.h"
#include "raster/shade.h"
#include "shell/scene.h"
#include "tools/forge/forge.h"

namespace kelva::forge {

namespace {

const ForgedFile* find(const std::vector<ForgedFile>& files, const char* name) {
    for (const ForgedFile& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

uint8_t expand(uint8_t v) { return static_cast<uint8_t>(v * 4 + v / 16); }

struct Image {
    int width, height;
    std::vector<uint8_t> rgb;
    Image(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
    void put(int x, int y, const uint8_t* colour6) {
        uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        for (int c = 0; c < 3; ++c) p[c] = expand(colour6[c]);
    }
};

Status save(const std::string& dir, const char* name, int width, int height,
            const std::vector<uint8_t>& rgb, std::vector<std::string>& written) {
    const std::string path = dir + "/" + name;
    if (!stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3))
        return Status::failure("cannot write " + path);
    written.push_back(path);
    return Status::success();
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

// One frame of the frame loop at the current level and angles.
void compose_frame() {
    Mesh& m = mesh_table[0];
    if (morph_level == 0) {
        for (int y = 0; y < SCREEN_HEIGHT; ++y) std::memset(back_buffer + row_offset[y], 16, SCREEN_WIDTH);
    } else if (morph_level < 16) {
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            std::memcpy(back_buffer + row_offset[y], picture + row_offset[y], SCREEN_WIDTH);
    } else {
        blur_composite(picture, back_buffer);
    }
    if (morph_level < 16) draw_mesh(m, 0, back_buffer, morph_level * 256, 0);
    if (morph_level > 0) draw_mesh(m, 0, back_buffer, 1048576, 1);
    draw_captions();
}

// Puts the forged files where the loaders look, and loads them as the scene does.
Status set_up_scene(const std::vector<ForgedFile>& files) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("kelva-forge-preview-" + std::to_string(static_cast<long>(getpid())));
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return Status::failure("cannot create " + dir.string() + ": " + error.message());
    Status status = Status::success();
    for (const ForgedFile& f : files)
        if (status) status = write_file_replacing((dir / f.name).string(), f.bytes);
    if (status) status = allocate_buffers();
    if (status) {
        fill_row_offset();
        build_sine_table();
        status = load_fonts((dir / "han.fnt").c_str(), (dir / "kelvaf.kv3").c_str());
    }
    if (status) status = load_picture(640, 480, (dir / "kelvap.kv3").c_str(), picture);
    if (status) {
        for (int r = 0; r < ENV_HEIGHT; ++r) std::memcpy(env_map + ENV_WIDTH * r, picture + row_offset[r], ENV_WIDTH);
        mesh_table[0].env_map = env_map;
        status = load_mesh(0, (dir / "kelva").c_str(), 1);
    }
    if (status) {
        Mesh& m = mesh_table[0];
        m.centre_x = 160;
        m.centre_y = 100;
        m.distance = 300;
        m.tilt = -16;
        m.spin = 0;
        compute_vertex_normals(m.vertex_count, m.face_count, m.vertex_x.data(), m.vertex_y.data(),
                               m.vertex_z.data(), m.face_p.data(), m.face_q.data(), m.face_r.data(),
                               m.normal_x.data(), m.normal_y.data(), m.normal_z.data());
        const ForgedFile* t = find(files, "kelvat.kv3");
        const ForgedFile* b = find(files, "kelvat2.kv3");
        if (!t || t->bytes.size() != 65536 || !b || b->bytes.size() != 65536)
            status = Status::failure("preview: the forged tables are missing");
        else {
            std::memcpy(translucency_table, t->bytes.data(), 65536);
            std::memcpy(blur_table, b->bytes.data(), 65536);
            build_shade_tables();
        }
    }
    fs::remove_all(dir, error);
    return status;
}

}  // namespace

Status write_preview(const std::string& dir, const std::vector<ForgedFile>& files,
                     std::vector<std::string>& written, const Progress& progress) {
    auto say = [&](const std::string& line) {
        if (progress) progress(line);
    };
    if (Status s = make_directory(dir); !s) return s;
    say("setting up the scene from the forged files");
    if (Status s = set_up_scene(files); !s) return s;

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
    const int saved_level = morph_level;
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
        if (Status s = save(dir, name, img.width, img.height, img.rgb, written); !s) {
            morph_level = saved_level;
            return s;
        }
    }
    morph_level = saved_level;
    return Status::success();
}

}  // namespace kelva::forge
