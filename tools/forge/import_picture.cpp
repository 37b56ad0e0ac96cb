// A picture of the user's: decoded by stb_image, framed into the view and laid
// out over the 640 x 480 picture, toned for the metal, reduced to the demo's
// 256 colours by libimagequant.
#include <libimagequant.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/forge/backdrop.h"
#include "tools/forge/import.h"

namespace kelva::forge {

namespace {

constexpr int W = PICTURE_WIDTH, H = PICTURE_HEIGHT;
constexpr int REFLECTION_WIDTH = 512;  // the metal reflects the picture's left 512 columns

// sRGB byte to linear light, and back.
const std::array<float, 256>& linear_table() {
    // Built on the first call and kept, so the power function runs 256 times and not once per
    // pixel.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            // The sRGB curve is a straight line near black and a power above it. Byte 128 is 0.502
            // and comes out as about 0.216, which is why averaging raw bytes would darken fine
            // detail.
            t[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

uint8_t to_srgb(float linear) {
    // Summed weights can drift slightly past 1 in floating point; the clamp keeps the result
    // within a byte.
    const double c = std::clamp(static_cast<double>(linear), 0.0, 1.0);
    const double s = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255));
}

// One source pixel's share in an output pixel. The weights of one output position add up to 1,
// apart from rounding, so brightness is kept.
struct Tap {
    int source;
    float weight;
};

// Source index `j` of a row or column of `n` pixels mirrored at both ends, so
// that a picture continues past its edges without a seam.
int mirrored(long j, int n) {
    const long period = 2L * n;
    long m = j % period;
    if (m < 0) m += period;
    return static_cast<int>(m < n ? m : period - 1 - m);
}

// For each of `out_len` output positions along one axis, the source pixels
// and weights that make it. `offset` is where output 0 starts, in scaled
// pixels; `factor` scaled pixels per source pixel. Positions past the source
// read it mirrored.
std::vector<std::vector<Tap>> axis_taps(int src_len, int out_len, double factor, double offset) {
    std::vector<std::vector<Tap>> taps(out_len);
    for (int i = 0; i < out_len; ++i) {
        std::vector<Tap>& t = taps[i];
        if (factor < 1) {
            // Shrinking: the average over the source stretch this pixel covers.
            const double a = (offset + i) / factor, b = (offset + i + 1) / factor;
            const long first = static_cast<long>(std::floor(a));
            const long last = std::max(first, static_cast<long>(std::ceil(b)) - 1);
            double total = 0;
            for (long j = first; j <= last; ++j) {
                const double w = std::min(b, j + 1.0) - std::max(a, static_cast<double>(j));
                if (w > 0) t.push_back({mirrored(j, src_len), static_cast<float>(w)}), total += w;
            }
            if (total <= 0) {
                t.assign(1, {mirrored(first, src_len), 1.0f});
                continue;
            }
            for (Tap& tap : t) tap.weight = static_cast<float>(tap.weight / total);
        } else {
            // Enlarging (or 1:1): bilinear between the two nearest centres.
            const double c = (offset + i + 0.5) / factor - 0.5;
            const double f = std::floor(c);
            const float frac = static_cast<float>(c - f);
            const int j0 = mirrored(static_cast<long>(f), src_len);
            const int j1 = mirrored(static_cast<long>(f) + 1, src_len);
            if (j0 == j1 || frac <= 0) t.push_back({j0, 1.0f});
            else t.push_back({j0, 1 - frac}), t.push_back({j1, frac});
        }
    }
    return taps;
}

// The 640 x 480 picture in RGBA (alpha laid over black): the source rectangle
// `window` scaled onto the top-left 320 x 200, and the rest of the picture at
// the same scale continuing it to the right and down, mirrored where the
// photo ends.
std::vector<uint8_t> layout_frame(const uint8_t* rgba, int w, int h, const SourceWindow& window) {
    const double factor_x = VIEW_WIDTH / window.width, factor_y = VIEW_HEIGHT / window.height;
    const auto cols = axis_taps(w, W, factor_x, window.x * factor_x);
    const auto rows = axis_taps(h, H, factor_y, window.y * factor_y);
    // Each source row is filtered across once and added into the output rows
    // that use it.
    struct Use {
        int source, out;
        float weight;
    };
    std::vector<Use> uses;
    for (int y = 0; y < H; ++y)
        for (const Tap& t : rows[y]) uses.push_back({t.source, y, t.weight});
    std::sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) {
        return a.source != b.source ? a.source < b.source : a.out < b.out;
    });
    const auto& lin = linear_table();
    std::vector<float> acc(static_cast<size_t>(W) * H * 3, 0.0f);
    std::vector<float> row(static_cast<size_t>(W) * 3);
    int filtered = -1;
    for (const Use& u : uses) {
        if (u.source != filtered) {
            const uint8_t* src = rgba + static_cast<size_t>(u.source) * w * 4;
            for (int x = 0; x < W; ++x) {
                float r = 0, g = 0, b = 0;
                for (const Tap& t : cols[x]) {
                    const uint8_t* p = src + static_cast<size_t>(t.source) * 4;
                    const float a = p[3] / 255.0f;  // over black
                    r += t.weight * lin[p[0]] * a;
                    g += t.weight * lin[p[1]] * a;
                    b += t.weight * lin[p[2]] * a;
                }
                row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
            }
            filtered = u.source;
        }
        float* out = &acc[static_cast<size_t>(u.out) * W * 3];
        for (int k = 0; k < W * 3; ++k) out[k] += u.weight * row[k];
    }
    std::vector<uint8_t> frame(static_cast<size_t>(W) * H * 4);
    for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
        for (int c = 0; c < 3; ++c) frame[i * 4 + c] = to_srgb(acc[i * 3 + c]);
        frame[i * 4 + 3] = 255;
    }
    return frame;
}

// Display luminance of an 8-bit colour, 0..1, as the shine figures weigh it.
double luma(const uint8_t* p) { return (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0; }

// Luminance at shares `p` of the pixels inside the tone box.
std::vector<double> tone_shares(const std::vector<uint8_t>& frame, const PictureOptions& o, const std::vector<double>& p) {
    const int left = std::clamp(std::min(o.tone_left, o.tone_right), 0, REFLECTION_WIDTH - 1);
    const int right = std::clamp(std::max(o.tone_left, o.tone_right), 0, REFLECTION_WIDTH - 1);
    const int top = std::clamp(std::min(o.tone_top, o.tone_bottom), 0, H - 1);
    const int bottom = std::clamp(std::max(o.tone_top, o.tone_bottom), 0, H - 1);
    std::vector<uint64_t> histogram(1024, 0);
    uint64_t count = 0;
    auto bin = [&](int x, int y) {
        return std::min(1023, static_cast<int>(luma(&frame[(static_cast<size_t>(y) * W + x) * 4]) * 1023 + 0.5));
    };
    if (o.tone_weights.size() == 256u * 240u) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < REFLECTION_WIDTH; ++x) {
                const uint32_t weight = o.tone_weights[static_cast<size_t>(y >> 1) * 256 + (x >> 1)];
                histogram[bin(x, y)] += weight;
                count += weight;
            }
    }
    if (count == 0)
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) ++histogram[bin(x, y)], ++count;
    auto share = [&](double p) {
        const uint64_t want = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(p * static_cast<double>(count))));
        uint64_t seen = 0;
        for (int i = 0; i < 1024; ++i)
            if ((seen += histogram[i]) >= want) return i / 1023.0;
        return 1.0;
    };
    std::vector<double> out;
    for (double q : p) out.push_back(share(q));
    return out;
}

ToneFigures tone_figures(const std::vector<uint8_t>& frame, const PictureOptions& o) {
    const std::vector<double> v = tone_shares(frame, o, {0.2, 0.5, 0.9});
    return {v[0], v[1], v[2]};
}

// A monotone curve through points (Fritsch-Carlson cubic), tabulated on
// 1024 steps of 0..1.
std::vector<double> monotone_curve(std::vector<double> xs, std::vector<double> ys) {
    const size_t n = xs.size();
    std::vector<double> d(n - 1), m(n);
    for (size_t k = 0; k + 1 < n; ++k) d[k] = (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]);
    m[0] = d[0], m[n - 1] = d[n - 2];
    for (size_t k = 1; k + 1 < n; ++k) m[k] = d[k - 1] * d[k] <= 0 ? 0 : (d[k - 1] + d[k]) / 2;
    for (size_t k = 0; k + 1 < n; ++k) {
        if (d[k] == 0) {
            m[k] = m[k + 1] = 0;
            continue;
        }
        const double a = m[k] / d[k], b = m[k + 1] / d[k];
        if (a * a + b * b > 9) {
            const double t = 3 / std::sqrt(a * a + b * b);
            m[k] = t * a * d[k], m[k + 1] = t * b * d[k];
        }
    }
    std::vector<double> table(1024);
    size_t k = 0;
    for (int i = 0; i < 1024; ++i) {
        const double x = i / 1023.0;
        while (k + 2 < n && x > xs[k + 1]) ++k;
        const double h = xs[k + 1] - xs[k], t = std::clamp((x - xs[k]) / h, 0.0, 1.0);
        const double t2 = t * t, t3 = t2 * t;
        const double y = (2 * t3 - 3 * t2 + 1) * ys[k] + (t3 - 2 * t2 + t) * h * m[k] + (-2 * t3 + 3 * t2) * ys[k + 1] +
                         (t3 - t2) * h * m[k + 1];
        table[i] = std::clamp(y, 0.0, 1.0);
    }
    return table;
}

// Lifts the picture's luminance where the tone box is too dark or too flat
// for metal: four fifths of it at least 28% bright, half at least 54%, a
// fifth at least 84% and a tenth 92% (what the metal figures ask, with a
// margin for the object's own way of sampling the box). Never darkens; a photo that is already
// there is left alone. Hue is kept; a colour pushed past white turns whiter.
bool tone_frame(std::vector<uint8_t>& frame, const PictureOptions& o) {
    const std::vector<double> anchor_x = tone_shares(frame, o, {0.2, 0.5, 0.8, 0.9});
    const double anchor_y[4] = {0.28, 0.54, 0.84, 0.92};
    std::vector<double> xs = {0.0}, ys = {0.0};
    for (int k = 0; k < 4; ++k) {
        const double x = anchor_x[k];
        const double y = std::max({x, anchor_y[k], ys.back()});
        if (x <= xs.back() + 1e-3 || x >= 1 - 1e-3) {
            ys.back() = std::max(ys.back(), y);
            continue;
        }
        xs.push_back(x), ys.push_back(y);
    }
    if (xs.size() == 1) return false;  // a flat black or white box: nothing to shape
    xs.push_back(1.0), ys.push_back(1.0);
    bool identity = true;
    for (size_t k = 0; k < xs.size(); ++k) identity = identity && ys[k] <= xs[k] + 1e-9;
    if (identity) return false;
    const std::vector<double> curve = monotone_curve(xs, ys);
    for (size_t i = 0; i < frame.size(); i += 4) {
        uint8_t* p = &frame[i];
        const double y = luma(p);
        const double lifted = curve[std::min(1023, static_cast<int>(y * 1023 + 0.5))];
        double c[3];
        if (y < 1e-6) {
            c[0] = c[1] = c[2] = lifted;
        } else {
            const double k = std::max(1.0, lifted / y);
            double top = 0;
            for (int j = 0; j < 3; ++j) top = std::max(top, c[j] = p[j] / 255.0 * k);
            if (top > 1) {
                const double target = std::min(lifted, 1.0);
                const double t = (1 - target) / (top - target);
                for (double& v : c) v = target + (v - target) * t;
            }
        }
        for (int j = 0; j < 3; ++j) p[j] = static_cast<uint8_t>(std::lround(std::clamp(c[j], 0.0, 1.0) * 255));
    }
    return true;
}

using Rgb6 = std::array<uint8_t, 3>;

// Distance as the sum of the component differences. The bytes are promoted to int before
// subtracting, so a negative difference does not wrap.
int l1(const Rgb6& a, const Rgb6& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// A dark shade of the picture's average colour, for level 0's backdrop.
Rgb6 dark_shade(const std::vector<uint8_t>& frame) {
    double sum[3] = {0, 0, 0};
    const size_t n = frame.size() / 4;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) sum[c] += frame[i * 4 + c];
    // The brightest component's average, on the 0 to 255 scale; the shade returned below is on the
    // 0 to 63 scale.
    const double top = std::max({sum[0], sum[1], sum[2]}) / n;
    // For a nearly black picture the ratios below would be mostly noise, or a division by zero, so
    // a fixed dark shade is used.
    if (top < 8) return {6, 6, 8};
    Rgb6 out{};
    // Scales the brightest component to 14 and keeps the others in proportion: averages of 120, 60
    // and 30 give 14, 7 and 4. The lower bound of 1 keeps the shade distinct from the fixed black
    // entry.
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<uint8_t>(std::clamp(std::lround(sum[c] / n / top * 14), 1L, 14L));
    return out;
}

// Colours for palette slots the picture does not need: darker copies of the
// picture's colours (what the shade rows look for) and an even spread, each
// pick the farthest from everything already in the palette.
void fill_free_slots(std::array<Rgb6, 256>& pal, std::vector<bool>& used_slot) {
    std::vector<Rgb6> present;
    for (int i = 0; i < 256; ++i)
        if (used_slot[i]) present.push_back(pal[i]);
    std::vector<Rgb6> candidates;
    // Each colour steps down by 4 per component, at most 60 in total, and stops at 0. Repeated
    // candidates do no harm: once one is picked, its copies are at distance 0 and are passed over.
    for (const Rgb6& c : std::vector<Rgb6>(present))
        for (int r = 1; r <= 15; ++r)
            candidates.push_back({static_cast<uint8_t>(std::max(0, c[0] - 4 * r)),
                                  static_cast<uint8_t>(std::max(0, c[1] - 4 * r)),
                                  static_cast<uint8_t>(std::max(0, c[2] - 4 * r))});
    const int levels[5] = {0, 16, 32, 48, 63};
    for (int r : levels)
        for (int g : levels)
            for (int b : levels)
                candidates.push_back({static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
    // nearest[k] is the distance from candidate k to the closest colour in the palette so far.
    // Keeping it up to date saves comparing every candidate with the whole palette for each slot.
    std::vector<int> nearest(candidates.size(), INT_MAX);
    for (size_t k = 0; k < candidates.size(); ++k)
        for (const Rgb6& p : present) nearest[k] = std::min(nearest[k], l1(candidates[k], p));
    uint32_t probe = 0;
    for (int slot = 0; slot < 256; ++slot) {
        if (used_slot[slot]) continue;
        // candidates.size() stands for "none found". A distance of 0 means the colour is already
        // present, and on a tie the earlier candidate wins, so the same picture gives the same
        // palette.
        size_t best = candidates.size();
        for (size_t k = 0; k < candidates.size(); ++k)
            if (nearest[k] > 0 && (best == candidates.size() || nearest[k] > nearest[best])) best = k;
        Rgb6 pick{};
        if (best < candidates.size()) {
            pick = candidates[best];
        } else {
            // Every candidate is taken: walk the 6-bit cube for a free colour.
            for (;; probe += 40503) {
                // The low 18 bits are split into three components: 40503 gives 9, 56, 55. The step
                // is odd, so the walk meets every one of the 262144 colours before repeating and
                // must find a free one among at most 255 taken.
                pick = {static_cast<uint8_t>((probe >> 12) & 63), static_cast<uint8_t>((probe >> 6) & 63),
                        static_cast<uint8_t>(probe & 63)};
                if (std::find(present.begin(), present.end(), pick) == present.end()) break;
            }
        }
        pal[slot] = pick;
        used_slot[slot] = true;
        present.push_back(pick);
        // Adding one colour can only shorten distances, so comparing with the new pick is enough.
        for (size_t k = 0; k < candidates.size(); ++k) nearest[k] = std::min(nearest[k], l1(candidates[k], pick));
    }
}

// One deleter serves the three libimagequant handles; the pointer type selects the matching
// destroy call.
struct LiqDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// stb_image's reason for the last failure when it is a short printable text,
// else `fallback`: the Debian build's reasons can point at bytes that are not
// text (line ends and control codes from inside the library).
std::string stb_reason(const char* fallback) {
    const char* why = stbi_failure_reason();
    std::string text;
    for (size_t i = 0; why != nullptr && why[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(why[i]);
        // One unsuitable byte, or a text of more than 80 characters, discards the whole reason and
        // not just its tail.
        if (c < 0x20 || c >= 0x7f || i >= 80) return fallback;
        text += static_cast<char>(c);
    }
    return text.empty() ? fallback : text;
}

}  // namespace

SourceWindow frame_window(int width, int height, const PictureOptions& options) {
    const double w = std::max(width, 1), h = std::max(height, 1);
    const bool wider = w / h > VIEW_ASPECT;
    SourceWindow v;
    if ((options.fit == PictureFit::cover) == wider) v.height = h, v.width = h * VIEW_ASPECT;
    else v.width = w, v.height = w / VIEW_ASPECT;
    if (options.fit == PictureFit::contain) {
        v.x = (w - v.width) / 2, v.y = (h - v.height) / 2;
    } else {
        const double fx = std::isfinite(options.focus_x) ? std::clamp(options.focus_x, 0.0, 1.0) : 0.5;
        const double fy = std::isfinite(options.focus_y) ? std::clamp(options.focus_y, 0.0, 1.0) : 0.5;
        v.x = std::clamp(fx * w - v.width / 2, 0.0, w - v.width);
        v.y = std::clamp(fy * h - v.height / 2, 0.0, h - v.height);
    }
    return v;
}

bool parse_fit(const std::string& text, PictureFit& fit, std::string& why) {
    if (text == "cover") fit = PictureFit::cover;
    else if (text == "contain") fit = PictureFit::contain;
    else return why = "--fit takes cover or contain, not " + text, false;
    return true;
}

bool parse_focus(const std::string& text, double& x, double& y, std::string& why) {
    why = "--focus takes X,Y from 0 to 1 each (or 0% to 100%), not " + text;
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    double v[2];
    const std::string parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
    for (int k = 0; k < 2; ++k) {
        std::string part = parts[k];
        const bool percent = !part.empty() && part.back() == '%';
        if (percent) part.pop_back();
        if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos) return false;
        char* end = nullptr;
        v[k] = std::strtod(part.c_str(), &end);
        if (*end != '\0' || !std::isfinite(v[k])) return false;
        if (percent) v[k] /= 100;
        if (v[k] < 0 || v[k] > 1) return false;
    }
    x = v[0], y = v[1];
    return true;
}

Status check_picture(const uint8_t* data, size_t size, const std::string& name, size_t max_pixels) {
    int w = 0, h = 0, comp = 0;
    if (data == nullptr || size == 0 || size > INT_MAX)
        return Status::failure(name + ": not a picture (the file is empty or too large)");
    const int length = static_cast<int>(size);
    if (!stbi_info_from_memory(data, length, &w, &h, &comp)) {
        return Status::failure(name + ": not a picture stb_image can read (" + stb_reason("unknown format") + ")");
    }
    if (w < PICTURE_MIN_SIDE || h < PICTURE_MIN_SIDE)
        return Status::failure(name + ": the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                               ", too small to scale up (at least " + std::to_string(PICTURE_MIN_SIDE) + " x " +
                               std::to_string(PICTURE_MIN_SIDE) + ")");
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > max_pixels)
        return Status::failure(name + ": the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                               ", over the limit of " + std::to_string(max_pixels) + " pixels");
    return Status::success();
}

Status convert_picture(const uint8_t* data, size_t size, const std::string& name, PictureImport& out,
                       size_t max_pixels) {
    return convert_picture(data, size, name, PictureOptions{}, out, max_pixels);
}

Status convert_picture(const uint8_t* data, size_t size, const std::string& name, const PictureOptions& options,
                       PictureImport& out, size_t max_pixels) {
    if (Status s = check_picture(data, size, name, max_pixels); !s) return s;
    int w = 0, h = 0, comp = 0;
    const int length = static_cast<int>(size);
    stbi_info_from_memory(data, length, &w, &h, &comp);
    int dw = 0, dh = 0;
    std::unique_ptr<uint8_t, void (*)(void*)> rgba(stbi_load_from_memory(data, length, &dw, &dh, &comp, 4),
                                                   stbi_image_free);
    if (!rgba || dw != w || dh != h) {
        return Status::failure(name + ": cannot decode the picture (" + stb_reason("damaged data") + ")");
    }
    out.source_width = w;
    out.source_height = h;
    out.window = frame_window(w, h, options);
    out.crop_x = std::max(0, static_cast<int>(std::lround(out.window.x)));
    out.crop_y = std::max(0, static_cast<int>(std::lround(out.window.y)));
    out.shown = std::min(out.window.width, static_cast<double>(w)) * std::min(out.window.height, static_cast<double>(h)) /
                (static_cast<double>(w) * h);
    std::vector<uint8_t> frame = layout_frame(rgba.get(), w, h, out.window);
    rgba.reset();
    out.tone_before = tone_figures(frame, options);
    out.toned = options.tone && tone_frame(frame, options);
    out.tone_after = out.toned ? tone_figures(frame, options) : out.tone_before;

    // The fixed entries, in the 8-bit form the file carries.
    const Palette defaults = make_palette();
    std::array<Rgb6, 4> fixed_colour = {Rgb6{0, 0, 0}, dark_shade(frame),
                                        Rgb6{defaults[FIXED_CREDIT * 3], defaults[FIXED_CREDIT * 3 + 1],
                                             defaults[FIXED_CREDIT * 3 + 2]},
                                        Rgb6{63, 63, 63}};
    const int fixed_index[4] = {FIXED_BLACK, FIXED_BACKGROUND, FIXED_CREDIT, FIXED_WHITE};
    auto widen = [](uint8_t v) { return static_cast<unsigned char>(v * 4 + v / 16); };

    std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
    if (!attr) return Status::failure(name + ": cannot reduce the colours (out of memory)");
    liq_set_max_colors(attr.get(), 256);
    // Two low bits ignored: the demo keeps 6 bits per component.
    liq_set_min_posterization(attr.get(), 2);
    std::unique_ptr<liq_image, LiqDeleter> image(liq_image_create_rgba(attr.get(), frame.data(), W, H, 0));
    if (!image) return Status::failure(name + ": cannot reduce the colours (out of memory)");
    for (const Rgb6& c : fixed_colour)
        liq_image_add_fixed_color(image.get(), liq_color{widen(c[0]), widen(c[1]), widen(c[2]), 255});
    liq_result* raw_result = nullptr;
    if (liq_error e = liq_image_quantize(image.get(), attr.get(), &raw_result); e != LIQ_OK || !raw_result)
        return Status::failure(name + ": cannot reduce the colours (libimagequant error " + std::to_string(e) + ")");
    std::unique_ptr<liq_result, LiqDeleter> result(raw_result);
    liq_set_dithering_level(result.get(), 1.0f);
    std::vector<uint8_t> remapped(static_cast<size_t>(W) * H);
    if (liq_write_remapped_image(result.get(), image.get(), remapped.data(), remapped.size()) != LIQ_OK)
        return Status::failure(name + ": cannot reduce the colours (remapping failed)");
    const liq_palette* lp = liq_get_palette(result.get());
    if (!lp || lp->count == 0 || lp->count > 256)
        return Status::failure(name + ": cannot reduce the colours (no palette)");
    out.quantised_colours = static_cast<int>(lp->count);

    // Place the quantiser's colours around the fixed entries, one slot per
    // distinct 6-bit colour.
    std::array<Rgb6, 256> pal{};
    std::vector<bool> used_slot(256, false);
    std::map<Rgb6, int> slot_of;
    for (int k = 0; k < 4; ++k) {
        pal[fixed_index[k]] = fixed_colour[k];
        used_slot[fixed_index[k]] = true;
        slot_of[fixed_colour[k]] = fixed_index[k];
    }
    std::array<int, 256> remap{};
    int next_slot = 0;
    for (unsigned k = 0; k < lp->count; ++k) {
        const Rgb6 c{static_cast<uint8_t>(lp->entries[k].r >> 2), static_cast<uint8_t>(lp->entries[k].g >> 2),
                     static_cast<uint8_t>(lp->entries[k].b >> 2)};
        auto found = slot_of.find(c);
        if (found != slot_of.end()) {
            remap[k] = found->second;
            continue;
        }
        while (next_slot < 256 && used_slot[next_slot]) ++next_slot;
        if (next_slot >= 256) {
            // Cannot happen (at most 256 colours), but never index past the palette.
            remap[k] = FIXED_WHITE;
            continue;
        }
        pal[next_slot] = c;
        used_slot[next_slot] = true;
        slot_of[c] = next_slot;
        remap[k] = next_slot;
    }
    fill_free_slots(pal, used_slot);

    out.pixels.resize(remapped.size());
    std::vector<bool> seen(256, false);
    for (size_t i = 0; i < remapped.size(); ++i) {
        const uint8_t v = static_cast<uint8_t>(remap[remapped[i] < lp->count ? remapped[i] : 0]);
        out.pixels[i] = v;
        seen[v] = true;
    }
    out.colours_used = static_cast<int>(std::count(seen.begin(), seen.end(), true));
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) out.palette[i * 3 + c] = pal[i][c];
    return Status::success();
}

}  // namespace kelva::forge
