// The menu icon, drawn from the data files by the scene's own code: set-up on a
// headless display, then the level-0 mesh pass twice over two different
// backgrounds. A pixel that comes out the same both times is the object's
// (the metal pass writes without reading what is below), any other is
// background and becomes transparent.
#include "tools/forge/icon.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <tuple>

#include "core/arith.h"
#include "mesh/geometry.h"
#include "mesh/mesh.h"
#include "scene/display.h"
#include "scene/scene.h"
#include "tools/forge/geometry_state.h"
#include "tools/forge/staging.h"

namespace kelva::forge {

namespace {

// An untouched pixel keeps the fill and so reads 0 in one frame and 255 in the other. Because the
// two values differ, no palette index has to be reserved as a key: a pixel drawn with index 0 or
// 255 still matches itself in both frames.
constexpr uint8_t FILL_A = 0, FILL_B = 255;

// The level-0 mesh pass over a background of `fill`, as compose_frame draws it.
void draw_over(uint8_t fill, std::vector<uint8_t>& frame) {
    // Rows of the shared buffer are reached through row_offset, while `frame` is packed with
    // SCREEN_WIDTH bytes per row, so the callers can index it as y * SCREEN_WIDTH + x.
    for (int y = 0; y < SCREEN_HEIGHT; ++y) std::memset(back_buffer + row_offset[y], fill, SCREEN_WIDTH);
    draw_mesh(mesh_table[0], 0, back_buffer, 0, 0);
    frame.resize(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        std::memcpy(&frame[static_cast<size_t>(y) * SCREEN_WIDTH], back_buffer + row_offset[y], SCREEN_WIDTH);
}

// Runs the scene's set-up on the data in `data_dir` and draws; everything
// set-up changed outside the shared buffers is put back before it returns.
Status draw_frames(const std::string& data_dir, std::vector<uint8_t>& over_a, std::vector<uint8_t>& over_b,
                   uint8_t (&colours)[768]) {
    // Constructed before the staging, so it holds the angles and morph level from before set-up,
    // and destroyed after the inner block has ended the staging. Moving it below `scene` would
    // save values that set-up may already have changed.
    const GeometryState state;
    Status status = Status::success();
    {
        StagedScene scene(data_dir);
        if (scene.status()) {
            // The first frame's angles: the starting tilt, spun once.
            Mesh& mesh = mesh_table[0];
            // The spin advances once, before both passes. The two frames must come from identical
            // angles and morph level, or the object's pixels would not match in draw_icon_source.
            mesh.spin = wrap_add(mesh.spin, 6);
            morph_level = 0;
            draw_over(FILL_A, over_a);
            draw_over(FILL_B, over_b);
            // Copied while the scene is still staged. The array is passed by reference, so sizeof
            // gives all 768 bytes and not the size of a pointer.
            std::memcpy(colours, palette, sizeof colours);
        } else {
            status = Status::failure("icon: " + scene.status().message);
        }
    }
    return status;
}

struct Png {
    std::vector<uint8_t> bytes;
};

// Output callback for stb_image_write; `context` is the Png that write_icons passes in. It
// appends, so the encoder may deliver the file in one piece or several.
void append(void* context, void* data, int size) {
    auto* png = static_cast<Png*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    png->bytes.insert(png->bytes.end(), p, p + size);
}

}  // namespace

// Compares the two frames from draw_frames pixel by pixel, finds the box round the matching
// pixels, then copies them into a transparent square. `source` is left untouched when the drawing
// fails or no pixel matches.
Status draw_icon_source(const std::string& data_dir, IconImage& source) {
    std::vector<uint8_t> over_a, over_b;
    uint8_t colours[768];
    if (Status s = draw_frames(data_dir, over_a, over_b, colours); !s) return s;

    // The box starts inside out, so the first matching pixel sets all four edges, and `right`
    // stays -1 when there is none.
    int left = SCREEN_WIDTH, right = -1, top = SCREEN_HEIGHT, bottom = -1;
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const size_t i = static_cast<size_t>(y) * SCREEN_WIDTH + x;
            if (over_a[i] != over_b[i]) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < 0)
        return Status::failure("icon: the object in " + data_dir + "/kelva0.kv3 leaves no pixel on the screen");

    // A square round the object with a margin of 1/16 of its larger side.
    const int width = right - left + 1, height = bottom - top + 1;
    const int larger = std::max(width, height);
    // For an object 100 wide and 60 high the margin is 100 / 16 = 6 and the side 112, which puts
    // x0 at left - 6 and y0 at top - 26. Below 16 pixels the division gives 0, so the margin is
    // held at one pixel.
    const int side = larger + 2 * std::max(1, larger / 16);
    const int x0 = left - (side - width) / 2, y0 = top - (side - height) / 2;
    source.side = side;
    source.screen_x = x0;
    source.screen_y = y0;
    source.rgba.assign(static_cast<size_t>(side) * side * 4, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int sx = x0 + x, sy = y0 + y;
            // The square can reach past the screen's edge, and x0 or y0 can be negative. Such
            // pixels have no frame data and stay transparent.
            if (sx < 0 || sx >= SCREEN_WIDTH || sy < 0 || sy >= SCREEN_HEIGHT) continue;
            const size_t i = static_cast<size_t>(sy) * SCREEN_WIDTH + sx;
            if (over_a[i] != over_b[i]) continue;
            uint8_t* p = &source.rgba[(static_cast<size_t>(y) * side + x) * 4];
            for (int c = 0; c < 3; ++c) p[c] = widen_component(colours[over_a[i] * 3 + c]);
            p[3] = 255;
        }
    return Status::success();
}

// Area-weighted averaging in whole numbers: each output pixel takes every source pixel it touches,
// weighted by the overlap. The same arithmetic serves for shrinking and enlarging.
IconImage scale_icon(const IconImage& source, int side) {
    IconImage out;
    out.side = side;
    out.rgba.assign(static_cast<size_t>(side) * side * 4, 0);
    const int64_t n = source.side;
    if (n <= 0 || side <= 0) return out;
    // In units of 1/(n * side) of the picture: source pixel i spans
    // [i * side, (i + 1) * side), output pixel o spans [o * n, (o + 1) * n).
    struct Span {
        int first, last;  // source pixels touched
    };
    std::vector<Span> spans(side);
    // The spans are half open, hence the - 1 before the division. With n = 100 and side = 16,
    // output pixel 0 covers [0, 100) and touches source pixels 0 to 99 / 16 = 6; the last output
    // pixel ends at 1599 / 16 = 99, still inside the source.
    for (int o = 0; o < side; ++o)
        spans[o] = {static_cast<int>(o * n / side), static_cast<int>(((o + 1) * n - 1) / side)};
    auto overlap = [&](int o, int i) {
        // In that example pixels 0 to 5 overlap by 16 each and pixel 6 by 4, together 100. The
        // overlaps along one axis add up to n, so the products of both axes add up to `area`.
        const int64_t lo = std::max<int64_t>(int64_t{i} * side, o * n);
        const int64_t hi = std::min<int64_t>(int64_t{i + 1} * side, (o + 1) * n);
        return std::max<int64_t>(0, hi - lo);
    };
    const int64_t area = n * n;
    for (int oy = 0; oy < side; ++oy)
        for (int ox = 0; ox < side; ++ox) {
            int64_t alpha = 0, colour[3] = {0, 0, 0};
            for (int sy = spans[oy].first; sy <= spans[oy].last; ++sy) {
                const int64_t wy = overlap(oy, sy);
                for (int sx = spans[ox].first; sx <= spans[ox].last; ++sx) {
                    const uint8_t* p = &source.rgba[(static_cast<size_t>(sy) * n + sx) * 4];
                    // Colour is weighted by alpha as well as by overlap, so the black stored in
                    // transparent pixels does not darken the edges. Two opaque pixels of value 200
                    // and two transparent ones averaged into one give colour 200 and alpha (510 +
                    // 2) / 4 = 128.
                    const int64_t w = wy * overlap(ox, sx) * p[3];
                    alpha += w;
                    for (int c = 0; c < 3; ++c) colour[c] += w * p[c];
                }
            }
            uint8_t* q = &out.rgba[(static_cast<size_t>(oy) * side + ox) * 4];
            // Nothing opaque was touched: the pixel stays all zero, and the division by alpha
            // below is avoided.
            if (alpha == 0) continue;
            for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((colour[c] + alpha / 2) / alpha);
            q[3] = static_cast<uint8_t>((alpha + area / 2) / area);
        }
    return out;
}

// Draws the object once and scales each size from that one source. `written` grows after each
// successful replacement, so if a later file fails it names the icons already in place.
Status write_icons(const std::string& data_dir, const std::string& out_dir,
                   std::vector<std::string>& written, const Progress& progress, IconLayout layout) {
    auto say = [&](const std::string& line) {
        if (progress) progress(line);
    };
    say("drawing the object from " + data_dir);
    IconImage source;
    if (Status s = draw_icon_source(data_dir, source); !s) return s;
    // Everything is encoded before the first file is touched.
    // Each as (directory under out_dir, file name, PNG).
    std::vector<std::tuple<std::string, std::string, Png>> files;
    const bool web = layout == IconLayout::web;
    const std::vector<int> sizes = web ? std::vector<int>(std::begin(WEB_ICON_SIZES), std::end(WEB_ICON_SIZES))
                                       : std::vector<int>(std::begin(ICON_SIZES), std::end(ICON_SIZES));
    for (int side : sizes) {
        const IconImage icon = scale_icon(source, side);
        Png png;
        // The encoder returns 0 on failure. The last argument is the row stride in bytes, four per
        // pixel.
        if (!stbi_write_png_to_func(append, &png, side, side, 4, icon.rgba.data(), side * 4))
            return Status::failure("icon: cannot encode the " + std::to_string(side) + " pixel icon");
        const std::string size = std::to_string(side);
        if (web)
            files.emplace_back("", "kelva-" + size + ".png", std::move(png));
        else
            files.emplace_back("/" + size + "x" + size + "/apps", "kelva.png", std::move(png));
    }
    for (auto& [dir, name, png] : files) {
        const std::string path = out_dir + dir;
        if (Status s = make_directory(path); !s) return s;
        if (Status s = write_file_replacing(path + "/" + name, png.bytes); !s) return s;
        written.push_back(path + "/" + name);
    }
    return Status::success();
}

// The output directory arrives as a parameter, and the loop here does not accept --out. Returns 0
// on success or help, 2 for a bad argument, otherwise the failure's exit status.
int run_icon(const std::string& out_dir, const std::vector<std::string>& args) {
    std::string data_dir = ".";
    IconLayout layout = IconLayout::hicolor;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::printf(
                "usage: kelva-forge icon [--data DIR] [--web] [--out DIR]\n"
                "\n"
                "Draws the menu icon from the object in the data files of DIR (default: .),\n"
                "in the metal look of level 0 at the demo's first angles, and writes it at\n"
                "16, 32, 48, 64, 128 and 256 pixels as OUT/<S>x<S>/apps/kelva.png\n"
                "(the hicolor icon theme's layout; OUT defaults to .).\n"
                "\n"
                "options:\n"
                "  --data DIR   read the data files from DIR (kelva.mod is not needed)\n"
                "  --web        the web page's icons instead: OUT/kelva-<S>.png at 32, 180,\n"
                "               192 and 512 pixels (favicon, touch icon, app manifest)\n"
                "  --out DIR    write the icons under DIR (created when missing)\n"
                "  --help       this text\n");
            return 0;
        }
        if (args[i] == "--web") {
            layout = IconLayout::web;
            continue;
        }
        if (args[i] == "--data") {
            // The bound is tested before args[i + 1] is read, and an empty name is refused. The
            // ++i below consumes the value so that the loop does not take it for an option.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                std::fprintf(stderr, "kelva-forge: icon: --data needs a directory (see kelva-forge icon --help)\n");
                return 2;
            }
            data_dir = args[++i];
            continue;
        }
        std::fprintf(stderr, "kelva-forge: icon: unexpected argument %s (see kelva-forge icon --help)\n",
                     args[i].c_str());
        return 2;
    }
    std::vector<std::string> written;
    const Status s = write_icons(data_dir, out_dir, written,
                                 [](const std::string& line) { std::fprintf(stderr, "kelva-forge: %s\n", line.c_str()); },
                                 layout);
    if (!s) {
        std::fprintf(stderr, "kelva-forge: %s", s.message.c_str());
        // A failure that carries no exit status becomes 1, so it cannot be reported as success.
        return s.exit_status ? s.exit_status : 1;
    }
    // Paths go to standard output only once every icon is written; progress and errors go to
    // standard error, so the list can be piped.
    for (const std::string& path : written) std::printf("%s\n", path.c_str());
    return 0;
}

}  // namespace kelva::forge
