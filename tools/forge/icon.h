// The menu icon: the object as the demo first shows it, in the metal look.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "tools/forge/files.h"
#include "tools/forge/forge.h"

namespace kelva::forge {

// The sizes the desktop's hicolor theme looks for, in pixels.
inline constexpr int ICON_SIZES[] = {16, 32, 48, 64, 128, 256};
// The page's: favicon, touch icon, the web app manifest's two.
inline constexpr int WEB_ICON_SIZES[] = {32, 180, 192, 512};

// Where the icons go under the output directory.
enum class IconLayout {
    hicolor,  // OUT/<S>x<S>/apps/kelva.png for every size in ICON_SIZES
    web,      // OUT/kelva-<S>.png for every size in WEB_ICON_SIZES
};

struct IconImage {
    int side = 0;
    std::vector<uint8_t> rgba;  // side x side, 8-bit R, G, B, A, not premultiplied
    int screen_x = 0, screen_y = 0;  // where its top left corner lies on the 320 x 200 screen
};

// The object drawn by the scene's own set-up and mesh pass from the data files
// in `data_dir`, at level 0 and the first frame's angles, on a headless
// display: only the object's pixels, opaque, on a transparent square that
// leaves a small margin round it. Fails naming the file set-up could not use,
// or when the object leaves no pixel on the screen.
Status draw_icon_source(const std::string& data_dir, IconImage& source);

// `source` resampled to `side` x `side` by area averaging (integer weights,
// colours weighted by coverage), so an edge pixel half covered is half
// transparent. The same bytes on every machine.
IconImage scale_icon(const IconImage& source, int side);

// Writes the icons in `layout` (by default the hicolor theme's own); each
// written path is appended to `written`.
Status write_icons(const std::string& data_dir, const std::string& out_dir,
                   std::vector<std::string>& written, const Progress& progress = {},
                   IconLayout layout = IconLayout::hicolor);

// The "icon" command's arguments (--data DIR, --web, --help); `out_dir` from the
// common --out. Prints the written files; returns the exit status.
int run_icon(const std::string& out_dir, const std::vector<std::string>& args);

}  // namespace kelva::forge
