// Shadowed captions a whole row at a time.
#include "assets/caption_rows.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/simd_targets.h"
#include "core/state.h"

#if defined(KELVA_SIMD)
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "assets/caption_rows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#endif

// The vector loop's constants, once for all its targets (the plain loop needs none).
#if defined(KELVA_SIMD) && !defined(KELVA_CAPTION_ROWS_SHARED)
#define KELVA_CAPTION_ROWS_SHARED
namespace kelva {
namespace caption_rows {

constexpr int GLYPH_ROWS = 16;
constexpr int MAX_LANES = 64;
constexpr int MAX_CHARACTERS = CAPTION_CHARACTERS_MAX;
// One row of the glyphs side by side, in whole groups of eight columns: the
// character before the first, then the characters, as far as the last
// vector's 16-byte window reads (its pixels lie in the row's 640 columns).
constexpr int MAX_STRIDE = 8 * ((640 / 8 - 1 + 16 + 7) / 8);

// Lane j of a vector of pixels, in a window of glyph row bytes that starts
// one glyph before the vector's first: the byte and bit of its own pixel
// (glyph j / 8, bit 7 - j % 8) and of the pixel left of it, whose shadow it
// takes from the row above (pixel j - 1; for j = 0 the window's first glyph,
// bit 0).
struct LaneBits {
    alignas(64) uint8_t solid_at[MAX_LANES], solid_bit[MAX_LANES];
    alignas(64) uint8_t shadow_at[MAX_LANES], shadow_bit[MAX_LANES];
};
constexpr LaneBits make_lane_bits() {
    LaneBits b{};
    for (int j = 0; j < MAX_LANES; ++j) {
        b.solid_at[j] = static_cast<uint8_t>(1 + j / 8);
        b.solid_bit[j] = static_cast<uint8_t>(0x80 >> (j % 8));
        b.shadow_at[j] = static_cast<uint8_t>((j + 7) / 8);
        b.shadow_bit[j] = static_cast<uint8_t>(0x80 >> ((j + 7) % 8));
    }
    return b;
}
constexpr LaneBits LANE_BITS = make_lane_bits();

}  // namespace caption_rows
}  // namespace kelva
#endif  // KELVA_SIMD && !KELVA_CAPTION_ROWS_SHARED

#if defined(KELVA_SIMD)
HWY_BEFORE_NAMESPACE();
namespace kelva {
namespace HWY_NAMESPACE {

#if HWY_TARGET != HWY_SCALAR
// Glyph rows side by side: rows[r * stride + c] = row r of character c - 1,
// for columns 0 .. 8 * groups - 1 (zero for the character before the first,
// those from `count` on, and those without a glyph). Eight columns at a
// time, their 16 x 16 bytes turned by three rounds of interleaves.
void transpose_glyphs(const uint8_t* const* glyphs, int count, int groups, uint8_t* rows,
                      int stride) {
    namespace hn = hwy::HWY_NAMESPACE;
    using caption_rows::GLYPH_ROWS;
    const hn::Full128<uint8_t> d8;
    const hn::Full128<uint16_t> d16;
    const hn::Full128<uint32_t> d32;
    const hn::Full64<uint8_t> half;
    using V = hn::Vec128<uint8_t>;
    auto glyph = [&](int k) {
        return k >= 0 && k < count && glyphs[k] != nullptr ? hn::LoadU(d8, glyphs[k])
                                                           : hn::Zero(d8);
    };
    // Lanes of d from a and b in turn, from their lower or upper halves.
    auto lower = [](auto d, V a, V b) {
        return hn::BitCast(hn::Full128<uint8_t>(),
                           hn::InterleaveLower(d, hn::BitCast(d, a), hn::BitCast(d, b)));
    };
    auto upper = [](auto d, V a, V b) {
        return hn::BitCast(hn::Full128<uint8_t>(),
                           hn::InterleaveUpper(d, hn::BitCast(d, a), hn::BitCast(d, b)));
    };
    for (int g = 0; g < groups; ++g, rows += 8) {
        if (8 * g - 1 >= count) {
            // Past the characters: zeros.
            for (int r = 0; r < GLYPH_ROWS; ++r)
                hn::StoreU(hn::Zero(half), half, rows + r * stride);
            continue;
        }
        V c[8];
        for (int k = 0; k < 8; ++k) c[k] = glyph(8 * g + k - 1);
        // Two columns per 16-bit lane: rows 0..7, then 8..15.
        const V p01 = lower(d8, c[0], c[1]), p23 = lower(d8, c[2], c[3]),
                p45 = lower(d8, c[4], c[5]), p67 = lower(d8, c[6], c[7]);
        const V q01 = upper(d8, c[0], c[1]), q23 = upper(d8, c[2], c[3]),
                q45 = upper(d8, c[4], c[5]), q67 = upper(d8, c[6], c[7]);
        // Four columns per 32-bit lane: rows 0..3, 4..7, 8..11, 12..15.
        const V f[8] = {lower(d16, p01, p23), lower(d16, p45, p67), upper(d16, p01, p23),
                        upper(d16, p45, p67), lower(d16, q01, q23), lower(d16, q45, q67),
                        upper(d16, q01, q23), upper(d16, q45, q67)};
        // Eight columns per 64-bit half: two rows a vector.
        for (int k = 0; k < 4; ++k) {
            const V lo = lower(d32, f[2 * k], f[2 * k + 1]);
            const V hi = upper(d32, f[2 * k], f[2 * k + 1]);
            uint8_t* const at = rows + 4 * k * stride;
            hn::StoreU(hn::LowerHalf(half, lo), half, at);
            hn::StoreU(hn::UpperHalf(half, lo), half, at + stride);
            hn::StoreU(hn::LowerHalf(half, hi), half, at + 2 * stride);
            hn::StoreU(hn::UpperHalf(half, hi), half, at + 3 * stride);
        }
    }
}
#endif

bool PlotCaptionShadowed(int offset, const uint8_t* const* glyphs, int count, uint8_t* target,
                         int colour, int step, int room) {
#if HWY_TARGET == HWY_SCALAR
    (void)offset, (void)glyphs, (void)count, (void)target, (void)colour, (void)step, (void)room;
    return false;
#else
    namespace hn = hwy::HWY_NAMESPACE;
    using namespace caption_rows;
    const hn::ScalableTag<uint8_t> d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    static_assert(hn::MaxLanes(d) <= MAX_LANES);
    // The last glyph's shadow takes one column after its eight.
    if (count < 1 || count > MAX_CHARACTERS || 8 * count + 1 > room) return false;
    const int vectors = (8 * count + 1 + lanes - 1) / lanes;
    if (vectors * lanes > room) return false;

    // The glyph rows side by side, as far as the last vector's window reads.
    const int glyphs_per_vector = lanes / 8;
    const int groups = ((vectors - 1) * glyphs_per_vector + 16 + 7) / 8;
    const int stride = 8 * groups;
    uint8_t rows[GLYPH_ROWS * MAX_STRIDE];
    transpose_glyphs(glyphs, count, groups, rows, stride);

    const auto solid_at = hn::LoadU(d, LANE_BITS.solid_at);
    const auto solid_bit = hn::LoadU(d, LANE_BITS.solid_bit);
    const auto shadow_at = hn::LoadU(d, LANE_BITS.shadow_at);
    const auto shadow_bit = hn::LoadU(d, LANE_BITS.shadow_bit);
    const int pitch = row_offset[1];
    // A vector of columns at a time, down the caption's rows 0..16: row r
    // takes the glyphs' row r (none on the last) over the shadow of their row
    // r - 1 (none on the first). A solid pixel is the ink, else a shadowed one
    // 0, else it keeps its value. The vectors' pixels do not overlap, and
    // their masks come from the glyphs alone, so the order is free.
    for (int v = 0; v < vectors; ++v) {
        const uint8_t* window = rows + v * glyphs_per_vector;
        uint8_t* p = target + offset + v * lanes;
        uint8_t ink = static_cast<uint8_t>(colour);
        auto above = hn::Zero(d);
        for (int r = 0; r <= GLYPH_ROWS; ++r, window += stride, p += pitch) {
            const auto own = r < GLYPH_ROWS ? hn::LoadDup128(d, window) : hn::Zero(d);
            const auto solid = hn::TestBit(hn::TableLookupBytes(own, solid_at), solid_bit);
            const auto shadow = hn::TestBit(hn::TableLookupBytes(above, shadow_at), shadow_bit);
            const auto kept = hn::IfThenZeroElse(shadow, hn::LoadU(d, p));
            hn::StoreU(hn::IfThenElse(solid, hn::Set(d, ink), kept), d, p);
            above = own;
            ink = static_cast<uint8_t>(ink + step);
        }
    }
    return true;
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace kelva
HWY_AFTER_NAMESPACE();
#endif  // KELVA_SIMD

#if !defined(KELVA_SIMD) || HWY_ONCE
namespace kelva {

#if defined(KELVA_SIMD)
HWY_EXPORT(PlotCaptionShadowed);

namespace {
const auto chosen_plot = best_target_entry(HWY_DISPATCH_TABLE(PlotCaptionShadowed));
}  // namespace

bool plot_caption_shadowed(int offset, const uint8_t* const* glyphs, int count, uint8_t* target,
                           int colour, int step, int room) {
    return chosen_plot(offset, glyphs, count, target, colour, step, room);
}

std::vector<CaptionTarget> caption_targets() {
    return for_every_target([](const char* name, size_t index) {
        return CaptionTarget{name, HWY_DISPATCH_TABLE(PlotCaptionShadowed)[index]};
    });
}
#else
bool plot_caption_shadowed(int, const uint8_t* const*, int, uint8_t*, int, int, int) {
    return false;
}

std::vector<CaptionTarget> caption_targets() { return {{"plain", plot_caption_shadowed}}; }
#endif

}  // namespace kelva
#endif  // !KELVA_SIMD || HWY_ONCE
