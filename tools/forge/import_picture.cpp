// A picture of the user's: decoded by stb_image, scaled to cover 640 x 480,
// reduced to the demo's 256 colours by libimagequant.
#include <libimagequant.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/forge/backdrop.h"
#include "tools/forge/import.h"

namespace kelva::forge {

namespace {

// Turns an encoded image into 640 x 480 palette indices plus a 256-entry palette with 6 bits per
// component. convert_picture drives it: it checks the dimensions, decodes, has cover_frame scale
// and crop, lets libimagequant choose colours, then moves those colours into slots around four
// fixed entries. Scaling happens in linear light, through weight lists that axis_taps makes once
// per axis. Slots left over are filled by fill_free_slots, which must run after the picture's own
// colours are placed. Colours are 8-bit up to the quantiser and 6-bit from there on, so the two
// scales must not be mixed.
constexpr int W = PICTURE_WIDTH, H = PICTURE_HEIGHT;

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

// For each of `out_len` output positions along one axis, the source pixels
// and weights that make it. `offset` is where the crop starts, in scaled
// pixels; `factor` scaled pixels per source pixel.
std::vector<std::vector<Tap>> axis_taps(int src_len, int out_len, double factor, double offset) {
    std::vector<std::vector<Tap>> taps(out_len);
    for (int i = 0; i < out_len; ++i) {
        std::vector<Tap>& t = taps[i];
        if (factor < 1) {
            // Shrinking: the average over the source stretch this pixel covers.
            const double a = std::clamp((offset + i) / factor, 0.0, static_cast<double>(src_len));
            // The covered stretch is [a, b) in source pixels. With factor 0.4 and offset 0, output
            // pixel 1 covers 2.5 to 5: pixels 2, 3 and 4 overlap by 0.5, 1 and 1, and dividing by
            // the total of 2.5 gives 0.2, 0.4 and 0.4.
            const double b = std::clamp((offset + i + 1) / factor, 0.0, static_cast<double>(src_len));
            const int first = std::clamp(static_cast<int>(std::floor(a)), 0, src_len - 1);
            // The end is exclusive: a stretch ending exactly at 5 stops at pixel 4. The lower
            // bound of first keeps at least one pixel in the loop.
            const int last = std::clamp(static_cast<int>(std::ceil(b)) - 1, first, src_len - 1);
            double total = 0;
            for (int j = first; j <= last; ++j) {
                const double w = std::min(b, j + 1.0) - std::max(a, static_cast<double>(j));
                if (w > 0) t.push_back({j, static_cast<float>(w)}), total += w;
            }
            // Clamping at the picture's edge can leave a stretch of no width. One whole pixel then
            // stands in, and the division below never sees zero.
            if (total <= 0) {
                t.assign(1, {first, 1.0f});
                continue;
            }
            for (Tap& tap : t) tap.weight = static_cast<float>(tap.weight / total);
        } else {
            // Enlarging (or 1:1): bilinear between the two nearest centres.
            const double c = (offset + i + 0.5) / factor - 0.5;
            // c is measured between pixel centres, hence the two halves in it. Doubling with
            // offset 0, output 1 gives c = 0.25, so 0.75 of pixel 0 and 0.25 of pixel 1. Output 0
            // gives -0.25, which floor takes to -1 where a plain cast would give 0.
            const double f = std::floor(c);
            const float frac = static_cast<float>(c - f);
            const int j0 = std::clamp(static_cast<int>(f), 0, src_len - 1);
            const int j1 = std::clamp(static_cast<int>(f) + 1, 0, src_len - 1);
            // At the borders both neighbours clamp to the same pixel, and at a whole position the
            // second would weigh nothing; one tap is enough in both cases.
            if (j0 == j1 || frac <= 0) t.push_back({j0, 1.0f});
            else t.push_back({j0, 1 - frac}), t.push_back({j1, frac});
        }
    }
    return taps;
}

// The image scaled and cropped to 640 x 480 RGBA (alpha laid over black).
std::vector<uint8_t> cover_frame(const uint8_t* rgba, int w, int h, int& crop_x, int& crop_y) {
    // The larger ratio makes both sides reach the frame, and the excess is cut equally from the
    // two ends. A 1000 x 500 picture has ratios 0.64 and 0.96; 0.96 makes it 960 x 480, so off_x
    // is 160 and off_y is 0.
    const double factor = std::max(static_cast<double>(W) / w, static_cast<double>(H) / h);
    const double off_x = (w * factor - W) / 2, off_y = (h * factor - H) / 2;
    // The crop is reported in source pixels, not scaled ones: 160 / 0.96 rounds to 167.
    crop_x = static_cast<int>(std::lround(off_x / factor));
    crop_y = static_cast<int>(std::lround(off_y / factor));
    const auto cols = axis_taps(w, W, factor, off_x);
    const auto rows = axis_taps(h, H, factor, off_y);

    // Each source row is filtered across once and added into the output rows
    // that use it.
    struct Use {
        int source, out;
        float weight;
    };
    std::vector<Use> uses;
    for (int y = 0; y < H; ++y)
        for (const Tap& t : rows[y]) uses.push_back({t.source, y, t.weight});
    // Sorting by source row brings the uses of a row together, so a single row buffer is enough.
    // In output order, neighbouring output rows would keep asking for the same source rows again.
    std::sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) {
        return a.source != b.source ? a.source < b.source : a.out < b.out;
    });
    const auto& lin = linear_table();
    // Sums stay in linear light as floats until every contribution is in; rounding to bytes
    // earlier would add an error per row.
    std::vector<float> acc(static_cast<size_t>(W) * H * 3, 0.0f);
    std::vector<float> row(static_cast<size_t>(W) * 3);
    // No source row is -1, so the first use always fills the buffer.
    int filtered = -1;
    for (const Use& u : uses) {
        if (u.source != filtered) {
            const uint8_t* src = rgba + static_cast<size_t>(u.source) * w * 4;
            for (int x = 0; x < W; ++x) {
                float r = 0, g = 0, b = 0;
                for (const Tap& t : cols[x]) {
                    const uint8_t* p = src + static_cast<size_t>(t.source) * 4;
                    // Alpha scales the linear value, not the sRGB byte, so half-transparent white
                    // gives half the light.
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
        // The colour was already laid over black, so the frame is opaque throughout.
        frame[i * 4 + 3] = 255;
    }
    return frame;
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

Status convert_picture(const uint8_t* data, size_t size, const std::string& name, PictureImport& out,
                       size_t max_pixels) {
    int w = 0, h = 0, comp = 0;
    // stb_image takes the length as an int, so the size must fit before the cast below.
    if (data == nullptr || size == 0 || size > INT_MAX)
        return Status::failure(name + ": not a picture (the file is empty or too large)");
    const int length = static_cast<int>(size);
    // Reads the dimensions without decoding, so the limits below apply before memory is spent on
    // pixels.
    if (!stbi_info_from_memory(data, length, &w, &h, &comp)) {
        return Status::failure(name + ": not a picture stb_image can read (" + stb_reason("unknown format") + ")");
    }
    if (w < PICTURE_MIN_SIDE || h < PICTURE_MIN_SIDE)
        return Status::failure(name + ": the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                               ", too small to scale up (at least " + std::to_string(PICTURE_MIN_SIDE) + " x " +
                               std::to_string(PICTURE_MIN_SIDE) + ")");
    // The product is taken in 64 bits: 50000 x 50000 is 2500000000, more than a 32-bit int holds.
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > max_pixels)
        return Status::failure(name + ": the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                               ", over the limit of " + std::to_string(max_pixels) + " pixels");
    int dw = 0, dh = 0;
    // Asks for four channels whatever the file has, because cover_frame steps through the pixels
    // four bytes at a time.
    std::unique_ptr<uint8_t, void (*)(void*)> rgba(stbi_load_from_memory(data, length, &dw, &dh, &comp, 4),
                                                   stbi_image_free);
    // The limits were checked on w and h, and cover_frame indexes with them, so the decoded size
    // must agree with the header's.
    if (!rgba || dw != w || dh != h) {
        return Status::failure(name + ": cannot decode the picture (" + stb_reason("damaged data") + ")");
    }
    // From here on out is being filled while later steps can still fail, so it is complete only
    // when success is returned.
    out.source_width = w;
    out.source_height = h;
    std::vector<uint8_t> frame = cover_frame(rgba.get(), w, h, out.crop_x, out.crop_y);
    // The full-size source is no longer needed; freeing it now lowers the peak memory during
    // colour reduction.
    rgba.reset();

    // The fixed entries, in the 8-bit form the file carries.
    const Palette defaults = make_palette();
    std::array<Rgb6, 4> fixed_colour = {Rgb6{0, 0, 0}, dark_shade(frame),
                                        Rgb6{defaults[FIXED_CREDIT * 3], defaults[FIXED_CREDIT * 3 + 1],
                                             defaults[FIXED_CREDIT * 3 + 2]},
                                        Rgb6{63, 63, 63}};
    // Runs parallel to fixed_colour: entry k there belongs in slot fixed_index[k].
    const int fixed_index[4] = {FIXED_BLACK, FIXED_BACKGROUND, FIXED_CREDIT, FIXED_WHITE};
    // Spreads 0 to 63 over 0 to 255: 63 gives 252 + 3 = 255, and 14 gives 56. Shifting right by 2
    // returns the original value, so a fixed colour that comes back unchanged is found again in
    // slot_of.
    auto widen = [](uint8_t v) { return static_cast<unsigned char>(v * 4 + v / 16); };

    std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
    if (!attr) return Status::failure(name + ": cannot reduce the colours (out of memory)");
    liq_set_max_colors(attr.get(), 256);
    // Two low bits ignored: the demo keeps 6 bits per component.
    liq_set_min_posterization(attr.get(), 2);
    // libimagequant reads the frame in place and does not copy it, so frame must stay alive and
    // unchanged until image is destroyed. Being declared earlier, it outlives it.
    std::unique_ptr<liq_image, LiqDeleter> image(liq_image_create_rgba(attr.get(), frame.data(), W, H, 0));
    if (!image) return Status::failure(name + ": cannot reduce the colours (out of memory)");
    for (const Rgb6& c : fixed_colour)
        liq_image_add_fixed_color(image.get(), liq_color{widen(c[0]), widen(c[1]), widen(c[2]), 255});
    liq_result* raw_result = nullptr;
    if (liq_error e = liq_image_quantize(image.get(), attr.get(), &raw_result); e != LIQ_OK || !raw_result)
        return Status::failure(name + ": cannot reduce the colours (libimagequant error " + std::to_string(e) + ")");
    std::unique_ptr<liq_result, LiqDeleter> result(raw_result);
    // Full dithering; it must be set before remapping, which is where it takes effect.
    liq_set_dithering_level(result.get(), 1.0f);
    std::vector<uint8_t> remapped(static_cast<size_t>(W) * H);
    if (liq_write_remapped_image(result.get(), image.get(), remapped.data(), remapped.size()) != LIQ_OK)
        return Status::failure(name + ": cannot reduce the colours (remapping failed)");
    // Fetched after remapping because that step can still adjust the palette. The result owns it,
    // so result must live as long as lp is used.
    const liq_palette* lp = liq_get_palette(result.get());
    if (!lp || lp->count == 0 || lp->count > 256)
        return Status::failure(name + ": cannot reduce the colours (no palette)");
    out.quantised_colours = static_cast<int>(lp->count);

    // Place the quantiser's colours around the fixed entries, one slot per
    // distinct 6-bit colour.
    std::array<Rgb6, 256> pal{};
    std::vector<bool> used_slot(256, false);
    // Finds the slot that already holds a 6-bit colour, so equal colours share one slot.
    std::map<Rgb6, int> slot_of;
    for (int k = 0; k < 4; ++k) {
        pal[fixed_index[k]] = fixed_colour[k];
        used_slot[fixed_index[k]] = true;
        slot_of[fixed_colour[k]] = fixed_index[k];
    }
    // Translates the quantiser's index into the slot where its colour ends up.
    std::array<int, 256> remap{};
    int next_slot = 0;
    for (unsigned k = 0; k < lp->count; ++k) {
        // Distinct 8-bit colours can become one here: (200, 100, 52) and (202, 103, 55) both turn
        // into (50, 25, 13), and the second then reuses the first one's slot.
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
        // An index beyond the palette is read as entry 0, which exists because a count of 0 was
        // refused above.
        const uint8_t v = static_cast<uint8_t>(remap[remapped[i] < lp->count ? remapped[i] : 0]);
        out.pixels[i] = v;
        seen[v] = true;
    }
    // Counts slots that pixels really use. Merged colours and fixed entries no pixel touches can
    // make it differ from quantised_colours.
    out.colours_used = static_cast<int>(std::count(seen.begin(), seen.end(), true));
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) out.palette[i * 3 + c] = pal[i][c];
    return Status::success();
}

}  // namespace kelva::forge
