// The whole forge run, in memory: music, fonts, picture, object, tables.
#include "tools/forge/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/forge/backdrop.h"
#include "tools/forge/forge.h"
#include "tools/forge/solid.h"
#include "tools/forge/tables.h"

namespace kelva::forge {

// Builds every output in memory, one step after another, and appends each to `files` under its
// fixed name. One palette feeds the picture and both tables, and the mesh sweep must run before
// the translucency table, which takes its light range from it. Only the font step can return
// early, and `files` then holds just the music.
Status forge_all(const std::string& unifont_hex, std::vector<ForgedFile>& files,
                 ForgeFigures* figures, const Progress& progress) {
    auto say = [&](const std::string& line) {
        if (progress) progress(line);
    };
    ForgeFigures local;
    // Later steps read the figures back, so a null `figures` still needs real storage behind it.
    ForgeFigures& fig = figures ? *figures : local;
    files.clear();

    say("composing kelva.mod");
    files.push_back({"kelva.mod", make_music(&fig.music)});

    say("building fonts from " + unifont_hex);
    std::vector<uint8_t> hangul, latin;
    if (Status s = make_fonts(unifont_hex, hangul, latin, &fig.fonts); !s) return s;
    files.push_back({"han.fnt", std::move(hangul)});
    files.push_back({"kelvaf.kv3", std::move(latin)});

    say("drawing kelvap.kv3");
    const Palette palette = make_palette();
    const std::vector<uint8_t> pixels = make_picture(palette);
    const auto bytes = palette_bytes(palette);
    files.push_back({"kelvap.kv3", encode_pcx(PICTURE_WIDTH, PICTURE_HEIGHT, pixels.data(), bytes.data())});

    say("shaping kelva0.kv3 and sweeping all tilts and spins");
    const MeshData solid = make_solid();
    const std::string text = format_mesh(solid);
    // Copies the characters alone, with no terminating zero.
    files.push_back({"kelva0.kv3", std::vector<uint8_t>(text.begin(), text.end())});
    fig.ranges = sweep_ranges(solid);

    say("building kelvat.kv3 and kelvat2.kv3");
    // The lowest and highest column found over all angles bound the light the table covers.
    const LightRange light{fig.ranges.column_min, fig.ranges.column_max};
    files.push_back({"kelvat.kv3", build_translucency(palette, light)});
    files.push_back({"kelvat2.kv3", build_blur(palette)});
    // Measures the blur table just appended, so nothing may be pushed in between.
    fig.blur_steps = blur_max_steps(files.back().bytes);
    return Status::success();
}

Status make_directory(const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return Status::failure("cannot create directory " + dir + ": " + error.message());
    // An existing directory is no error above; this catches a path that exists as something else.
    if (!std::filesystem::is_directory(dir, error))
        return Status::failure("cannot create directory " + dir + ": not a directory");
    return Status::success();
}

}  // namespace kelva::forge
