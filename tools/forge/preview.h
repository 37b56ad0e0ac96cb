// PNG pictures of the forged data, drawn through the demo's own code.
#pragma once
#include <string>
#include <vector>

#include "core/status.h"
#include "tools/forge/files.h"

namespace kelva::forge {

// Writes into `dir` (created when missing): "picture.png", "palette.png",
// "shades.png", "fonts.png", and "mesh-level00.png", "mesh-level08.png",
// "mesh-level16.png" (the object at four angles through the real renderer,
// captions included) and "spin-levels.png" (one full spin in eight steps down
// three columns, levels 0, 8 and 16 left to right, cut to the object's box).
// `files` are the seven forged files. Each written name is appended to
// `written`.
Status write_preview(const std::string& dir, const std::vector<ForgedFile>& files,
                     std::vector<std::string>& written, const Progress& progress = {});

}  // namespace kelva::forge
