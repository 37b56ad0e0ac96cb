// Making the seven data files of the demo in memory, and writing them out.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/status.h"
#include "tools/forge/fonts.h"
#include "tools/forge/music.h"
#include "tools/forge/palette.h"
#include "tools/forge/sweep.h"

namespace kelva::forge {

constexpr const char* DEFAULT_UNIFONT = "/usr/share/unifont/unifont.hex";

struct ForgedFile {
    std::string name;  // the demo's fixed file name
    std::vector<uint8_t> bytes;
};

struct ForgeFigures {
    SweepRanges ranges{};  // the mesh over all angles
    int blur_steps = 0;    // most blends any trail needs to reach the picture
    FontFigures fonts;
    MusicFigures music;
};

// Receives one line of progress ("making ...") before each step.
using Progress = std::function<void(const std::string&)>;

// The seven files, in the order "kelva.mod", "han.fnt", "kelvaf.kv3",
// "kelvap.kv3", "kelva0.kv3", "kelvat.kv3", "kelvat2.kv3". Same bytes on
// every run. Fails only when the Unifont file cannot be used.
Status forge_all(const std::string& unifont_hex, std::vector<ForgedFile>& files,
                 ForgeFigures* figures = nullptr, const Progress& progress = {});

// Creates `dir` (and its parents) when missing. One line naming it on failure.
Status make_directory(const std::string& dir);

}  // namespace kelva::forge
