// Preview pictures. The mesh frames come from the scene's own set-up on the
// forged files and its own frame composition, on a headless display.
#include "tools/forge/preview.h"

#include <stb_image_write.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "mesh/mesh.h"
#include "platform/headless/headless.h"
#include "scene/display.h"
#include "scene/keyboard.h"
#include "scene/scene.h"
#include "tools/forge/forge.h"

namespace kelva::forge {

namespace {

const ForgedFile* find(const std::vector<ForgedFile>& files, const char* name) {
    for (const ForgedFile& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

struct Image {
    int width, height;
    std::vector<uint8_t> rgb;
    Image(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
    void put(int x, int y, const uint8_t* colour6) {
        uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        for (int c = 0; c < 3; ++c) p[c] = widen_component(colour6[c]);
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

// Puts the forged files where the scene's loaders look and runs the scene's
// own set-up on them with a headless display; the caller tears it down.
Status set_up_from(const std::vector<ForgedFile>& files, HeadlessDevice& display) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("kelva-forge-preview-" + std::to_string(static_cast<long>(getpid())));
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return Status::failure("cannot create " + dir.string() + ": " + error.message());
    Status status = Status::success();
    for (const ForgedFile& f : files)
        if (status) status = write_file_replacing((dir / f.name).string(), f.bytes);
    const fs::path here = fs::current_path(error);
    if (status && !error) {
        device = &display;
        fs::current_path(dir, error);
        if (!error) {
            status = set_up_scene();
            fs::current_path(here, error);
        }
    }
    if (error && status) status = Status::failure("preview: cannot enter " + dir.string() + ": " + error.message());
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
    Device* const saved_device = device;
    HeadlessDevice display;
    const Status set_up = set_up_from(files, display);
    // Whatever follows, the keyboard and display go back and the caller's device returns.
    struct TearDown {
        Device* saved;
        bool active;
        ~TearDown() {
            if (active) {
                restore_keyboard();
                set_video_mode(3);
            }
            device = saved;
        }
    } tear_down{saved_device, static_cast<bool>(set_up)};
    if (!set_up) return set_up;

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
