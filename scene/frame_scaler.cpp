#include "scene/frame_scaler.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelva {

namespace {

// The four bytes of `a` and `b` mixed as (a * (256 - w) + b * w + 128) >> 8
// each, two bytes at a time in the even and odd byte lanes of a word.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t v = 256 - w;
    const uint32_t even = ((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8;
    const uint32_t odd = ((a >> 8 & 0x00FF00FFu) * v + (b >> 8 & 0x00FF00FFu) * w + 0x00800080u);
    return (even & 0x00FF00FFu) | (odd & 0xFF00FF00u);
}

}  // namespace

void FrameScaler::prepare(int w, int h) {
    if (w == w_ && h == h_) return;
    const int k = prescale_factor(w, h, 0);
    across_ = scale_taps(w, 320, k);
    down_ = scale_taps(h, 200, k);
    border_columns_.clear();
    for (int x = 0; x < w; ++x)
        if (across_[x].first != across_[x].second && across_[x].weight != 0)
            border_columns_.push_back(x);
    for (auto& r : rows_) r.assign(static_cast<size_t>(w), 0);
    line_.assign(static_cast<size_t>(w), 0);
    w_ = w;
    h_ = h;
}

// The border columns in [x0, x1).
namespace {
struct Span {
    const int* begin;
    const int* end;
};
Span columns_within(const std::vector<int>& columns, int x0, int x1) {
    const int* b = std::lower_bound(columns.data(), columns.data() + columns.size(), x0);
    const int* e = std::lower_bound(b, columns.data() + columns.size(), x1);
    return {b, e};
}
}  // namespace

// A source row enlarged to the picture's width (columns [x0, x1) of it): its
// own exact pixels where no vertical blending follows (the form
// (p * (256 - w) + q * w + 128) >> 8 at the border columns is what the full
// two-stage sum rounds to then).
const uint32_t* FrameScaler::across_row(const uint8_t* indices, int source_row, int x0, int x1) {
    for (int s = 0; s < 2; ++s)
        if (row_of_[s] == source_row) return rows_[s].data();
    // Rows are asked for top down: replace the older of the two.
    const int s = row_of_[0] < row_of_[1] ? 0 : 1;
    const uint8_t* src = indices + 320 * source_row;
    uint32_t* out = rows_[s].data();
    for (int x = x0; x < x1; ++x) out[x] = pixel_[src[across_[x].first]];
    const Span border = columns_within(border_columns_, x0, x1);
    for (const int* c = border.begin; c != border.end; ++c) {
        const ScaleTap& t = across_[*c];
        out[*c] = mix(pixel_[src[t.first]], pixel_[src[t.second]], static_cast<uint32_t>(t.weight));
    }
    row_of_[s] = source_row;
    return out;
}

// An output row between two source rows: (top * (256 - w) + bottom * w +
// 32768) >> 16 of the enlarged-across values in 1/256ths. Where the column
// copies one source pixel those are 256 times a byte, which makes it mix();
// the border columns take the whole sum.
void FrameScaler::blend_rows(const uint8_t* indices, const ScaleTap& down, const uint32_t* top,
                             const uint32_t* bottom, uint32_t* out, int x0, int x1) const {
    const uint32_t wb = static_cast<uint32_t>(down.weight), wt = 256 - wb;
    for (int x = x0; x < x1; ++x) out[x] = mix(top[x], bottom[x], wb);
    const uint8_t* a = indices + 320 * down.first;
    const uint8_t* b = indices + 320 * down.second;
    const Span border = columns_within(border_columns_, x0, x1);
    for (const int* c = border.begin; c != border.end; ++c) {
        const ScaleTap& t = across_[*c];
        const uint32_t wq = static_cast<uint32_t>(t.weight), wp = 256 - wq;
        const uint8_t* ap = bytes_[a[t.first]];
        const uint8_t* aq = bytes_[a[t.second]];
        const uint8_t* bp = bytes_[b[t.first]];
        const uint8_t* bq = bytes_[b[t.second]];
        uint8_t px[4];
        for (int ch = 0; ch < 4; ++ch) {
            const uint32_t upper = ap[ch] * wp + aq[ch] * wq;
            const uint32_t lower = bp[ch] * wp + bq[ch] * wq;
            px[ch] = static_cast<uint8_t>((upper * wt + lower * wb + 32768) >> 16);
        }
        std::memcpy(&out[*c], px, 4);
    }
}

// The colours as the layout lays them out: red, green and blue at their
// bytes, 255 in the fourth (past the pixel's end for 3-byte pixels).
void FrameScaler::set_colours(const uint32_t* colours, PixelLayout layout) {
    const int spare = 0 + 1 + 2 + 3 - layout.red - layout.green - layout.blue;
    for (int i = 0; i < 256; ++i) {
        bytes_[i][layout.red] = static_cast<uint8_t>(colours[i] >> 16);
        bytes_[i][layout.green] = static_cast<uint8_t>(colours[i] >> 8);
        bytes_[i][layout.blue] = static_cast<uint8_t>(colours[i]);
        bytes_[i][spare] = 255;
        std::memcpy(&pixel_[i], bytes_[i], 4);
    }
}

void FrameScaler::scale(const uint8_t* indices, const uint32_t* colours, PixelLayout layout,
                        void* pixels, size_t pitch, int out_w, int out_h) {
    if (out_w < 1 || out_h < 1) return;
    set_colours(colours, layout);
    prepare(out_w, out_h);
    scale_part(indices, layout, static_cast<uint8_t*>(pixels), pitch, 0, w_, 0, h_);
}

void FrameScaler::scale_part(const uint8_t* indices, PixelLayout layout, uint8_t* base,
                             size_t pitch, int x0, int x1, int y0, int y1) {
    const size_t size = static_cast<size_t>(layout.size);
    auto put = [&](uint8_t* out, const uint32_t* row) {
        out += size * static_cast<size_t>(x0);
        if (size == 4) {
            std::memcpy(out, row + x0, static_cast<size_t>(x1 - x0) * 4);
            return;
        }
        int x = x0;
        if constexpr (std::endian::native == std::endian::little) {
            // Four pixels' first three bytes as three words at a time.
            for (; x + 4 <= x1; x += 4, out += 12) {
                const uint32_t* p = row + x;
                const uint32_t words[3] = {(p[0] & 0xFFFFFFu) | p[1] << 24,
                                           (p[1] >> 8 & 0xFFFFu) | p[2] << 16,
                                           (p[2] >> 16 & 0xFFu) | p[3] << 8};
                std::memcpy(out, words, 12);
            }
        }
        for (; x < x1; ++x, out += 3) std::memcpy(out, &row[x], 3);
    };
    row_of_[0] = row_of_[1] = -1;  // new rows or columns: nothing kept from before
    for (int y = y0; y < y1; ++y) {
        const ScaleTap& t = down_[y];
        uint8_t* out = base + static_cast<size_t>(y) * pitch;
        const uint32_t* top = across_row(indices, t.first, x0, x1);
        if (t.first == t.second || t.weight == 0) {
            put(out, top);
            continue;
        }
        const uint32_t* bottom = across_row(indices, t.second, x0, x1);
        blend_rows(indices, t, top, bottom, line_.data(), x0, x1);
        put(out, line_.data());
    }
}

void FrameScaler::covered(const std::vector<ScaleTap>& taps, int first, int last, int* lo,
                          int* hi) {
    // Both source pixels of the taps rise with the output position.
    *lo = static_cast<int>(std::partition_point(taps.begin(), taps.end(),
                                                [&](const ScaleTap& t) { return t.second < first; }) -
                           taps.begin());
    *hi = static_cast<int>(std::partition_point(taps.begin(), taps.end(),
                                                [&](const ScaleTap& t) { return t.first <= last; }) -
                           taps.begin());
}

void FrameScaler::redraw(const uint8_t* indices, const uint32_t* colours, PixelLayout layout,
                         void* pixels, size_t pitch, int out_w, int out_h, bool full,
                         std::vector<Rect>* updated) {
    updated->clear();
    const Rect dest = picture_rect(out_w, out_h);
    if (dest.w <= 0) {
        drawn_ = false;
        return;
    }
    const bool same = drawn_ && !full && pixels == shown_pixels_ && pitch == shown_pitch_ &&
                      out_w == shown_w_ && out_h == shown_h_ && layout.red == shown_layout_.red &&
                      layout.green == shown_layout_.green && layout.blue == shown_layout_.blue &&
                      layout.size == shown_layout_.size &&
                      std::memcmp(colours, shown_colours_, sizeof shown_colours_) == 0;
    if (!same) {
        draw(indices, colours, layout, pixels, pitch, out_w, out_h);
        updated->push_back({0, 0, out_w, out_h});
    } else {
        set_colours(colours, layout);
        prepare(dest.w, dest.h);
        auto* base = static_cast<uint8_t*>(pixels) + static_cast<size_t>(dest.y) * pitch +
                     static_cast<size_t>(layout.size) * static_cast<size_t>(dest.x);
        for (int band = 0; band < 200; band += BAND) {
            // The columns where this band's rows differ.
            int first = 320, last = -1;
            for (int row = band; row < band + BAND; ++row) {
                const uint8_t* now = indices + 320 * row;
                const uint8_t* was = shown_.data() + 320 * row;
                if (std::memcmp(now, was, 320) == 0) continue;
                int a = 0, b = 319;
                while (now[a] == was[a]) ++a;
                while (now[b] == was[b]) --b;
                first = std::min(first, a);
                last = std::max(last, b);
            }
            if (last < 0) continue;
            int x0, x1, y0, y1;
            covered(across_, first, last, &x0, &x1);
            covered(down_, band, band + BAND - 1, &y0, &y1);
            if (x0 >= x1 || y0 >= y1) continue;
            scale_part(indices, layout, base, pitch, x0, x1, y0, y1);
            updated->push_back({dest.x + x0, dest.y + y0, x1 - x0, y1 - y0});
        }
    }
    std::memcpy(shown_.data(), indices, shown_.size());
    std::memcpy(shown_colours_, colours, sizeof shown_colours_);
    shown_layout_ = layout;
    shown_pixels_ = pixels;
    shown_pitch_ = pitch;
    shown_w_ = out_w;
    shown_h_ = out_h;
    drawn_ = true;
}

void FrameScaler::draw(const uint8_t* indices, const uint32_t* colours, PixelLayout layout,
                       void* pixels, size_t pitch, int out_w, int out_h) {
    const Rect dest = picture_rect(out_w, out_h);
    if (dest.w <= 0) return;
    auto* base = static_cast<uint8_t*>(pixels);
    const size_t size = static_cast<size_t>(layout.size);

    // Black, a 4-byte pixel's fourth byte opaque.
    const int spare = 0 + 1 + 2 + 3 - layout.red - layout.green - layout.blue;
    uint8_t black[4] = {0, 0, 0, 0};
    black[spare] = 255;
    auto at = [&](int y, int x) { return base + static_cast<size_t>(y) * pitch + size * x; };
    auto fill_black = [&](int x, int y, int w, int h) {
        for (int r = y; r < y + h; ++r) {
            uint8_t* row = at(r, x);
            for (int i = 0; i < w; ++i) std::memcpy(row + size * i, black, size);
        }
    };
    fill_black(0, 0, out_w, dest.y);                                       // above
    fill_black(0, dest.y + dest.h, out_w, out_h - dest.y - dest.h);        // below
    fill_black(0, dest.y, dest.x, dest.h);                                 // left
    fill_black(dest.x + dest.w, dest.y, out_w - dest.x - dest.w, dest.h);  // right

    scale(indices, colours, layout, at(dest.y, dest.x), pitch, dest.w, dest.h);
}

}  // namespace kelva
