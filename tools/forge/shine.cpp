// Luminance figures of the metal look, from frames as the display shows them.
#include "tools/forge/shine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/state.h"
#include "mesh/geometry.h"
#include "mesh/mesh.h"
#include "scene/display.h"
#include "scene/scene.h"
#include "tools/forge/staging.h"

namespace kelva::forge {

// Each limit is clamped on its own, so x from -12 to 340 becomes 0 to 319. A range wholly off one
// side collapses onto the border column or row instead of giving an empty box.
ScreenBox object_box(const SweepRanges& r) {
    return {std::clamp(r.screen_x_min, 0, SCREEN_WIDTH - 1), std::clamp(r.screen_y_min, 0, SCREEN_HEIGHT - 1),
            std::clamp(r.screen_x_max, 0, SCREEN_WIDTH - 1), std::clamp(r.screen_y_max, 0, SCREEN_HEIGHT - 1)};
}

// The weights add up to 1, so dividing by 255 keeps the result within 0..1. They apply to the
// widened components as stored, with no gamma step.
double display_luminance(const uint8_t* c) {
    return (0.2126 * widen_component(c[0]) + 0.7152 * widen_component(c[1]) + 0.0722 * widen_component(c[2])) /
           255.0;
}

// Values pile up across calls, so one meter can cover a whole run. The box is cut to the screen
// again here because the constructor accepts any box.
void ShineMeter::add_frame(const uint8_t* pixels, const uint8_t* colours) {
    double lum[256];
    for (int i = 0; i < 256; ++i) lum[i] = display_luminance(colours + 3 * i);
    for (int y = std::max(box_.top, 0); y <= std::min(box_.bottom, SCREEN_HEIGHT - 1); ++y)
        for (int x = std::max(box_.left, 0); x <= std::min(box_.right, SCREEN_WIDTH - 1); ++x) {
            const int index = pixels[y * SCREEN_WIDTH + x];
            // The test is on the index, not the colour: another entry that looks equally dark
            // still counts.
            if (index != background_) values_.push_back(lum[index]);
        }
}

ShineFigures ShineMeter::figures() const {
    ShineFigures f;
    f.pixels = values_.size();
    if (values_.empty()) return f;
    // Sorting a copy leaves the collected values alone, so more frames can be added after reading
    // the figures.
    std::vector<double> sorted = values_;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    auto rank = [&](double p) {
        // Nearest rank: ceil(p n), counted from 1.
        size_t k = static_cast<size_t>(std::ceil(p * static_cast<double>(n) - 1e-9));
        // With 4 values, p = 0.1 gives ceil(0.4) = 1, 0.5 gives 2 and 0.9 gives ceil(3.6) = 4. The
        // lower limit matters because k - 1 would wrap around at k = 0.
        k = std::clamp<size_t>(k, 1, n);
        return sorted[k - 1];
    };
    f.median = rank(0.5);
    f.p10 = rank(0.1);
    f.p90 = rank(0.9);
    // Both shares are strict: a value of exactly 0.8 is not above, and one of exactly 0.2 is not
    // below.
    const size_t above = static_cast<size_t>(sorted.end() - std::upper_bound(sorted.begin(), sorted.end(), 0.8));
    const size_t below = static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), 0.2) - sorted.begin());
    f.above80 = static_cast<double>(above) / static_cast<double>(n);
    f.below20 = static_cast<double>(below) / static_cast<double>(n);
    return f;
}

// On a staging failure `out` keeps its old contents. If `last` is below `first`, no frame is
// composed and the figures are all zero.
Status measure_level0(const std::vector<ForgedFile>& files, const SweepRanges& ranges, ShineFigures& out,
                      int first, int last) {
    StagedScene stage(files);
    if (!stage.status()) return stage.status();
    ShineMeter meter(object_box(ranges));
    std::vector<uint8_t> frame(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
    Mesh& mesh = mesh_table[0];
    morph_level = 0;
    // The spin is set outright from k, so a run can begin at frame 100 (spin 600) without
    // composing the 99 before it.
    for (int k = std::max(first, 1); k <= last; ++k) {
        // Frame k of a run with no key held: the spin has been advanced k times.
        mesh.spin = 6 * k;
        compose_frame();
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            std::copy_n(back_buffer + row_offset[y], SCREEN_WIDTH, frame.data() + y * SCREEN_WIDTH);
        meter.add_frame(frame.data(), stage.display().colours());
    }
    out = meter.figures();
    return Status::success();
}

Status reflection_weights(const std::vector<ForgedFile>& files, std::vector<uint32_t>& weights, int first,
                          int last) {
    StagedScene stage(files);
    if (!stage.status()) return stage.status();
    Mesh& mesh = mesh_table[0];
    morph_level = 0;
    // Three runs over a texture that spells out where each pixel comes from:
    // 1 everywhere (the object's pixels, on the background's 16), then the
    // column's cell, then the row's.
    const int cells = SCREEN_WIDTH * SCREEN_HEIGHT;
    // 100..199 gives 100 frames; a reversed range gives 0, and then every weight is zero.
    const int frames = std::max(0, last - std::max(first, 1) + 1);
    std::vector<uint8_t> seen[3];
    for (int pass = 0; pass < 3; ++pass) {
        // Texel u = 301, v = 77 reads 1, then 150, then 38 over the three passes, which leads to
        // weight 38 * 256 + 150 = 9878.
        for (int v = 0; v < ENV_HEIGHT; ++v)
            for (int u = 0; u < ENV_WIDTH; ++u)
                mesh.env_map[v * ENV_WIDTH + u] = static_cast<uint8_t>(pass == 0 ? 1 : pass == 1 ? u >> 1 : v >> 1);
        seen[pass].resize(static_cast<size_t>(cells) * frames);
        // Each pass repeats the same spins in the same order, so one offset into the three buffers
        // means the same pixel of the same frame.
        for (int k = std::max(first, 1), f = 0; k <= last; ++k, ++f) {
            mesh.spin = 6 * k;
            compose_frame();
            for (int y = 0; y < SCREEN_HEIGHT; ++y)
                std::copy_n(back_buffer + row_offset[y], SCREEN_WIDTH,
                            seen[pass].data() + static_cast<size_t>(f) * cells + y * SCREEN_WIDTH);
        }
    }
    weights.assign(static_cast<size_t>(REFLECTION_CELLS_WIDE) * REFLECTION_CELLS_HIGH, 0);
    // The row test keeps the subscript inside `weights`; the column is a byte and so is already
    // below 256.
    for (size_t i = 0; i < seen[0].size(); ++i)
        if (seen[0][i] == 1 && seen[2][i] < REFLECTION_CELLS_HIGH)
            ++weights[static_cast<size_t>(seen[2][i]) * REFLECTION_CELLS_WIDE + seen[1][i]];
    return Status::success();
}

GlassFigures glass_figures(const uint8_t* frame, const uint8_t* picture_window, const uint8_t* mask,
                           const uint8_t* colours) {
    double lum[256];
    for (int i = 0; i < 256; ++i) lum[i] = display_luminance(colours + 3 * i);
    GlassFigures f;
    double sf = 0, sp = 0, sff = 0, spp = 0, sfp = 0;
    for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) {
        if (!mask[i]) continue;
        const double a = lum[frame[i]], b = lum[picture_window[i]];
        ++f.pixels;
        sf += a, sp += b, sff += a * a, spp += b * b, sfp += a * b;
    }
    // An empty mask returns zeros here, before the divisions by n.
    if (f.pixels == 0) return f;
    const double n = static_cast<double>(f.pixels);
    f.frame_mean = sf / n;
    f.picture_mean = sp / n;
    // Covariance is the mean product minus the product of means. For frame 0.2, 0.4 and picture
    // 0.3, 0.7 it is 0.17 - 0.15 = 0.02; the variances are 0.01 and 0.04, so the correlation is
    // 0.02 / 0.02 = 1.
    const double cov = sfp / n - f.frame_mean * f.picture_mean;
    // Rounding can leave a flat side's variance slightly off zero, even negative, hence the small
    // threshold below instead of a test against 0.
    const double vf = sff / n - f.frame_mean * f.frame_mean, vp = spp / n - f.picture_mean * f.picture_mean;
    // A flat side (no variation to follow) counts as no correlation.
    if (vf > 1e-12 && vp > 1e-12) f.correlation = cov / std::sqrt(vf * vp);
    return f;
}

Status measure_level16(const std::vector<ForgedFile>& files, GlassFigures& out, int passes) {
    StagedScene stage(files);
    if (!stage.status()) return stage.status();
    Mesh& mesh = mesh_table[0];
    morph_level = 0;
    // The level rises before the frame is composed, so pass k runs at min(k, 16), and fewer than
    // 16 passes end at a lower level. Every pass is composed because level 16 shows trails of
    // earlier frames.
    for (int k = 1; k <= std::max(passes, 1); ++k) {
        mesh.spin = 6 * k;
        if (morph_level < 16) ++morph_level;
        compose_frame();
    }
    std::vector<uint8_t> frame(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
    std::vector<uint8_t> window(frame.size()), mask(frame.size());
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        std::copy_n(back_buffer + row_offset[y], SCREEN_WIDTH, frame.data() + y * SCREEN_WIDTH);
        std::copy_n(picture + row_offset[y], SCREEN_WIDTH, window.data() + y * SCREEN_WIDTH);
    }
    // Where the glass pass draws: the same pass once more into a blank buffer
    // through a table that turns every pixel into 1.
    std::vector<uint8_t> marks(65536, 1), blank(static_cast<size_t>(IMAGE_WIDTH) * IMAGE_HEIGHT, 0);
    // The table pointer is shared with the scene, so it must be put back before `marks` is
    // destroyed.
    uint8_t* const saved = translucency_table;
    translucency_table = marks.data();
    draw_mesh(mesh, 0, blank.data(), 1048576, 1);
    translucency_table = saved;
    // `blank` is laid out like the back buffer, so the same row offsets cut out the matching
    // window.
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        std::copy_n(blank.data() + row_offset[y], SCREEN_WIDTH, mask.data() + y * SCREEN_WIDTH);
    out = glass_figures(frame.data(), window.data(), mask.data(), stage.display().colours());
    return Status::success();
}

std::string describe(const GlassFigures& f) {
    char line[160];
    std::snprintf(line, sizeof line, "correlation %.2f with the picture behind, over %zu pixels (frame %d%%, picture %d%%)",
                  f.correlation, f.pixels, static_cast<int>(std::lround(f.frame_mean * 100)),
                  static_cast<int>(std::lround(f.picture_mean * 100)));
    return line;
}

// The spread is rounded by itself and may differ by one from the printed percentiles: 0.184 and
// 0.906 print as 18 and 91, with a spread of 72.
std::string describe(const ShineFigures& f) {
    auto pc = [](double v) { return static_cast<int>(std::lround(v * 100)); };
    char line[160];
    std::snprintf(line, sizeof line, "median %d%%, p10 %d%%, p90 %d%%, %d%% above 80%%, %d%% below 20%%, spread %d points",
                  pc(f.median), pc(f.p10), pc(f.p90), pc(f.above80), pc(f.below20), pc(f.spread()));
    return line;
}

}  // namespace kelva::forge
