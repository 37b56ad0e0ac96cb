// Edge scanner, span loops and the texture-mapped reflection filler.
#include "raster/edge.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/arith.h"
#include "core/divide.h"
#include "core/simd_targets.h"
#include "core/state.h"

#if defined(KELVA_SIMD)
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "raster/reflection_fast.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#endif

// Everything up to the per-target part is compiled once, whatever the
// targets: the edge scanner, the general path and the shared helpers.
#ifndef KELVA_RASTER_EDGE_SHARED
#define KELVA_RASTER_EDGE_SHARED
namespace kelva {

namespace {

constexpr int32_t TEXTURE_LAST_COLUMN = 511;
constexpr int32_t TEXTURE_LAST_ROW = 479;
constexpr int32_t SHADE_LAST_ROW_OFFSET = 31 * 256;

// The window's rows, narrowed to the rows that edge_table and the target have.
int64_t window_first_row() { return std::max<int64_t>(clip_window.top, 0); }
int64_t window_last_row() { return std::min<int64_t>(clip_window.bottom, EDGE_ROWS - 1); }

// One span between two crossings of row y, both ends drawn.
void draw_reflection_span(int y, int32_t x_left, int32_t u_left, int32_t v_left, int32_t x_right,
                          int32_t u_right, int32_t v_right, const uint8_t* texture,
                          uint8_t* target, const uint8_t* table) {
    // Crossings come from 16.16 values shifted down, so they lie within
    // -32768..32767 and count cannot overflow.
    const int32_t count = wrap_add(wrap_sub(x_right, x_left), 1);

    // Texture coordinates outside the texture are pulled to its border. Every
    // texel of the span lies between the two ends, so this keeps all reads
    // inside; coordinates already inside are unchanged.
    u_left = clamp32(u_left, 0, TEXTURE_LAST_COLUMN);
    u_right = clamp32(u_right, 0, TEXTURE_LAST_COLUMN);
    v_left = clamp32(v_left, 0, TEXTURE_LAST_ROW);
    v_right = clamp32(v_right, 0, TEXTURE_LAST_ROW);

    // Keep the span inside the 640-pixel target row.
    if (x_right < 0 || x_left > TARGET_LAST_COLUMN) return;

    // The + 1 spreads the pixels over the whole inclusive texel range. A
    // lone pixel at its span's start uses no step, so the two divisions are
    // left out there (most spans of a finely divided object are one pixel).
    int32_t u_step = 0, v_step = 0;
    if (count > 1) {
        u_step = wrap_div(wrap_mul(wrap_add(wrap_sub(u_right, u_left), 1), 65536), count);
        v_step = wrap_div(wrap_mul(wrap_add(wrap_sub(v_right, v_left), 1), 512), count);
    }
    uint32_t u = static_cast<uint32_t>(u_left) << 16;
    int32_t v = v_left * 512;

    // Clipping on the left advances the start by the skipped pixels' steps,
    // so the pixels that remain get the same texels as in the whole span.
    if (x_left < 0) {
        const int32_t skipped = wrap_sub(0, x_left);
        u += static_cast<uint32_t>(wrap_mul(skipped, u_step));
        v = wrap_add(v, wrap_mul(skipped, v_step));
        x_left = 0;
    }
    if (x_right > TARGET_LAST_COLUMN) x_right = TARGET_LAST_COLUMN;

    uint8_t* dst = target + row_offset[y] + x_left;
    const int drawn = x_right - x_left + 1;
    if (table == nullptr)
        copy_span(u, v, texture, drawn, dst, u_step, v_step);
    else
        remap_span(u, v, texture, drawn, dst, u_step, v_step, table);
}

// One edge walked down its rows from its top end, as scan_edge walks it:
// the 16.16 column and texture column packed as column * 2^32 + texture
// column, the 16.16 texture row alone, and their steps per row. Every value
// an edge of a tame triangle takes lies between its ends' values, so the
// texture column stays in 0..2^32 - 1 and one 64-bit addition of the packed
// step is exactly the two 32-bit ones. Kept in the filler's own variables, so
// the byte stores of the spans cannot alias them and they stay in registers.
struct EdgeWalk {
    int64_t xu, step_xu;
    int32_t v, step_v;

    int32_t x() const { return static_cast<int32_t>(xu >> 48); }
    int32_t u() const { return static_cast<int32_t>(static_cast<uint32_t>(xu) >> 16); }
    void next() {
        xu += step_xu;
        v += step_v;
    }
};

// The edge from its top end a down to b (ya < yb, both inside the tame
// ranges, so nothing wraps): row ya + 1 + j gets the start plus j steps. An
// edge one row tall never takes a step, so its divisions are left out.
[[gnu::always_inline]] inline EdgeWalk start_edge(int xa, int ya, int ua, int va, int xb, int yb,
                                                  int ub, int vb) {
    EdgeWalk e{(int64_t{xa} << 48) + (int64_t{ua} << 16), 0, va * 65536, 0};
    const int32_t dy = yb - ya;
    if (dy == 2) {
        // The differences are whole multiples of 65536, so halving them is
        // exact: the quotients without a division.
        e.step_xu = int64_t{(xb - xa) * 32768} * (int64_t{1} << 32) + (ub - ua) * 32768;
        e.step_v = (vb - va) * 32768;
    } else if (dy > 2) {
        e.step_xu = int64_t{small_quotient((xb - xa) * 65536, dy)} * (int64_t{1} << 32) +
                    small_quotient((ub - ua) * 65536, dy);
        e.step_v = small_quotient((vb - va) * 65536, dy);
    }
    return e;
}

// A triangle's vertex: target column and row, texture column and row.
struct Vertex {
    int x, y, u, v;
};

// Vertex K of a, b, c, chosen at compile time.
template <int K>
[[gnu::always_inline]] inline const Vertex& pick(const Vertex& a, const Vertex& b,
                                                 const Vertex& c) {
    if constexpr (K == 0) return a;
    else if constexpr (K == 1) return b;
    else return c;
}

// The 256 entries that selector `shade` picks. A selector that is not a row
// offset of the table is pulled into it, so the entries read always lie
// inside shade_tables.
inline const uint8_t* shade_table(int shade) {
    return shade_tables + clamp32(shade, 0, SHADE_LAST_ROW_OFFSET);
}

// The largest of a, b and c taken as unsigned: negative values count as huge.
inline uint32_t max3(uint32_t a, uint32_t b, uint32_t c) { return std::max(std::max(a, b), c); }

constexpr std::array<uint8_t, 256> make_identity() {
    std::array<uint8_t, 256> colours{};
    for (int c = 0; c < 256; ++c) colours[c] = static_cast<uint8_t>(c);
    return colours;
}
constexpr std::array<uint8_t, 256> IDENTITY = make_identity();

// How the tame path colours a texel: as it stands, through a shade table
// by loads or gathers, or through a shade table whose entries its wide spans
// pick from registers by byte permutes (AVX-512 with VBMI).
enum class Shading { NONE, TABLE, PERMUTED_TABLE };

}  // namespace

int reflection_shade(int shade) {
    if (shade == SHADE_NONE || shade_tables == nullptr) return shade;
    return std::memcmp(shade_table(shade), IDENTITY.data(), IDENTITY.size()) == 0 ? SHADE_NONE
                                                                                   : shade;
}

void scan_edge(int xa, int ya, int xb, int yb, int ua, int va, int ub, int vb) {
    if (ya == yb) return;  // horizontal edges cross no row
    if (ya > yb) {
        std::swap(xa, xb);
        std::swap(ya, yb);
        std::swap(ua, ub);
        std::swap(va, vb);
    }
    // a is now the top end, b the bottom end.
    // Row ya + j gets the values after j - 1 steps. Rows above the window are
    // stepped over in one go: the running sums wrap as 32-bit, so start plus
    // n steps equals n single additions.
    const int64_t first_row = std::max<int64_t>(int64_t{ya} + 1, window_first_row());
    const int64_t last_row = std::min<int64_t>(yb, window_last_row());
    if (first_row > last_row) return;
    const int32_t skipped = low32(first_row - (int64_t{ya} + 1));

    // An edge that crosses one row from its start (every edge one row tall)
    // uses no step, so its three divisions are left out.
    int32_t step_x = 0, step_u = 0, step_v = 0;
    if (skipped != 0 || last_row != first_row) {
        const int32_t dy = wrap_sub(yb, ya);
        step_x = wrap_div(wrap_mul(wrap_sub(xb, xa), 65536), dy);
        step_u = wrap_div(wrap_mul(wrap_sub(ub, ua), 65536), dy);
        step_v = wrap_div(wrap_mul(wrap_sub(vb, va), 65536), dy);
    }
    int32_t x = wrap_add(wrap_mul(xa, 65536), wrap_mul(skipped, step_x));
    int32_t u = wrap_add(wrap_mul(ua, 65536), wrap_mul(skipped, step_u));
    int32_t v = wrap_add(wrap_mul(va, 65536), wrap_mul(skipped, step_v));

    for (int y = static_cast<int>(first_row); y <= static_cast<int>(last_row); ++y) {
        if (edge_table.first_x[y] == EDGE_EMPTY) {
            edge_table.first_x[y] = x >> 16;
            edge_table.first_u[y] = u >> 16;
            edge_table.first_v[y] = v >> 16;
        } else {
            edge_table.second_x[y] = x >> 16;
            edge_table.second_u[y] = u >> 16;
            edge_table.second_v[y] = v >> 16;
        }
        x = wrap_add(x, step_x);
        u = wrap_add(u, step_u);
        v = wrap_add(v, step_v);
    }
}

namespace {

// Any other triangle: rows and spans clipped, texture coordinates clamped,
// every sum wrapping as 32-bit. Kept out of the fast path's way.
[[gnu::noinline]] void fill_general_triangle(int xa, int ya, int xb, int yb, int xc, int yc, int ua,
                                             int va, int ub, int vb, int uc, int vc,
                                             const uint8_t* texture, uint8_t* target,
                                             int shade) {
    const uint8_t* table = shade == SHADE_NONE ? nullptr : shade_table(shade);
    const int64_t ymin = std::max<int64_t>(std::min({ya, yb, yc}), window_first_row());
    const int64_t ymax = std::min<int64_t>(std::max({ya, yb, yc}), window_last_row());
    if (ymin > ymax) return;
    const int first_row = static_cast<int>(ymin);
    const int last_row = static_cast<int>(ymax);

    for (int y = first_row; y <= last_row; ++y) {
        edge_table.first_x[y] = EDGE_EMPTY;
        edge_table.second_x[y] = EDGE_EMPTY;
    }
    scan_edge(xa, ya, xb, yb, ua, va, ub, vb);
    scan_edge(xb, yb, xc, yc, ub, vb, uc, vc);
    scan_edge(xc, yc, xa, ya, uc, vc, ua, va);

    for (int y = first_row; y <= last_row; ++y) {
        const int32_t fx = edge_table.first_x[y];
        const int32_t sx = edge_table.second_x[y];
        // The topmost vertex's row has no crossing. A row with only one
        // crossing cannot arise from three edges; skip it rather than guess.
        if (fx == EDGE_EMPTY || sx == EDGE_EMPTY) continue;
        if (fx < sx) {
            draw_reflection_span(y, fx, edge_table.first_u[y], edge_table.first_v[y], sx,
                                 edge_table.second_u[y], edge_table.second_v[y], texture, target,
                                 table);
        } else {
            // On equal columns the second crossing is the left one.
            draw_reflection_span(y, sx, edge_table.second_u[y], edge_table.second_v[y], fx,
                                 edge_table.first_u[y], edge_table.first_v[y], texture, target,
                                 table);
        }
    }
}

}  // namespace

namespace {

// copy_span and remap_span: the texels of `count` pixels, through `table`
// when Remap. The upper bits of v are already the row's byte offset.
template <bool Remap>
void stepped_texels(uint32_t u, int32_t v, const uint8_t* texture, int count, uint8_t* dst,
                    int32_t u_step, int32_t v_step, const uint8_t* table) {
    uint32_t row = static_cast<uint32_t>(v);
    const uint32_t du = static_cast<uint32_t>(u_step);
    const uint32_t dv = static_cast<uint32_t>(v_step);
    for (; count > 0; --count) {
        const uint8_t t = texture[static_cast<int32_t>((u >> 16) + (row & ~511u))];
        *dst++ = Remap ? table[t] : t;
        u += du;
        row += dv;
    }
}

}  // namespace

void copy_span(uint32_t u, int32_t v, const uint8_t* texture, int count, uint8_t* dst,
               int32_t u_step, int32_t v_step) {
    stepped_texels<false>(u, v, texture, count, dst, u_step, v_step, nullptr);
}

void remap_span(uint32_t u, int32_t v, const uint8_t* texture, int count, uint8_t* dst,
                int32_t u_step, int32_t v_step, const uint8_t* table) {
    stepped_texels<true>(u, v, texture, count, dst, u_step, v_step, table);
}

}  // namespace kelva
#endif  // KELVA_RASTER_EDGE_SHARED

// From here to HWY_ONCE: the tame triangles' path, once per SIMD target (or
// once, plainly, without SIMD).
#undef KELVA_EDGE_WIDE
#undef KELVA_EDGE_PERMUTES
#if defined(KELVA_SIMD) && HWY_TARGET <= HWY_AVX3
#define KELVA_EDGE_WIDE 1
#else
#define KELVA_EDGE_WIDE 0
#endif
// AVX3 code that may also use VBMI's byte permutes, run only where the
// processor has them (shade_permutes). The target names every feature, as an
// explicit one replaces the target's own under clang.
#if defined(KELVA_SIMD) && HWY_TARGET == HWY_AVX3
#define KELVA_EDGE_PERMUTES 1
#define KELVA_VBMI [[gnu::target(HWY_TARGET_STR ",avx512vbmi")]]
#else
#define KELVA_EDGE_PERMUTES 0
#endif

#if defined(KELVA_SIMD)
#include "raster/byte_gather-inl.h"
HWY_BEFORE_NAMESPACE();
namespace kelva {
namespace HWY_NAMESPACE {
#else
namespace kelva {
namespace plain {
#endif

namespace {

// The texels of one span of a tame triangle, `count` >= 1 pixels from dst
// on: u in 16.16, the upper bits of row already the texture row's byte
// offset, through `table` when Remap. Every index lies in 0..2^18 - 1, so it
// is taken unsigned. Pixel by pixel.
template <bool Remap>
[[gnu::always_inline]] inline void texel_run(uint32_t u, uint32_t row, const uint8_t* texture,
                                             int count, uint8_t* dst, uint32_t du, uint32_t dv,
                                             const uint8_t* table) {
    auto texel = [&](uint32_t at_u, uint32_t at_row) {
        const uint8_t t = texture[size_t{at_u >> 16} + (at_row & ~511u)];
        return Remap ? table[t] : t;
    };
    // Counted up to the span's end, so the count is the loop's only test.
    uint8_t* const end = dst + count;
    for (ptrdiff_t i = -ptrdiff_t{count}; i != 0; ++i) {
        end[i] = texel(u, row);
        u += du;
        row += dv;
    }
}

#if KELVA_EDGE_WIDE
namespace hn = hwy::HWY_NAMESPACE;

constexpr uint32_t TEXTURE_LAST_INDEX = 512 * (TEXTURE_LAST_ROW + 1) - 1;

// Sixteen pixels of a span at a time, on processors with 512-bit registers:
// each lane's texture index (u + i du) >> 16 + (row + i dv) & ~511
// worked out at once, exact in 32-bit lanes, and the texels read by one
// gather (BytesAt). Lanes past the span's end may hold any index: BytesAt
// keeps their reads inside the texture. Sixteen rather than eight: most
// spans of an object of a few hundred faces then take one gather and no
// second pass, which outweighs the wider gather's cost on the shortest.
struct SpanTexels {
    static constexpr int32_t LANES = 16;
    static constexpr hn::CappedTag<uint32_t, LANES> d{};
    static_assert(hn::MaxLanes(d) == LANES);
    using V = hn::Vec<hn::CappedTag<uint32_t, LANES>>;
    V us, rows, u_steps, row_steps;

    SpanTexels(uint32_t u, uint32_t row, uint32_t du, uint32_t dv)
        : u_steps(hn::Set(d, du)), row_steps(hn::Set(d, dv)) {
        const auto lanes = hn::Iota(d, 0);
        us = hn::Add(hn::Set(d, u), hn::Mul(lanes, u_steps));
        rows = hn::Add(hn::Set(d, row), hn::Mul(lanes, row_steps));
    }
    // The lanes' texels in their low bytes.
    V texels(const uint8_t* texture) const {
        const auto at = hn::Add(hn::ShiftRight<16>(us), hn::And(rows, hn::Set(d, ~511u)));
        return BytesAt(d, texture, at, TEXTURE_LAST_INDEX - 3);
    }
    // On to the next sixteen pixels.
    void next() {
        us = hn::Add(us, hn::ShiftLeft<4>(u_steps));
        rows = hn::Add(rows, hn::ShiftLeft<4>(row_steps));
    }
};
constexpr hn::Rebind<uint8_t, decltype(SpanTexels::d)> SPAN_BYTES{};

// texel_run by SpanTexels, the table entries read by a second gather. The
// last vector (the span's last 1 .. 16 pixels) goes without a branch on its
// length, through a masked store that leaves the pixels after the span alone:
// lanes past the end are not stored. (Storing those pixels back as read would
// make each span wait for the store of the span just before it on the row.)
//
// Out of line: its vector registers would otherwise weigh on every
// triangle's set-up, which the many tiny triangles of a finely divided
// object feel most.
template <bool Remap>
[[gnu::noinline]] void texel_wide(uint32_t u, uint32_t row, const uint8_t* texture, int32_t count,
                                  uint8_t* p, uint32_t du, uint32_t dv, const uint8_t* table) {
    constexpr auto d = SpanTexels::d;
    SpanTexels span(u, row, du, dv);
    auto pixels = [&]() {
        auto t = span.texels(texture);
        if constexpr (Remap) t = BytesAt(d, table, hn::And(t, hn::Set(d, 0xFFu)), 256 - 4);
        return hn::TruncateTo(SPAN_BYTES, t);
    };

    if (count > SpanTexels::LANES) [[unlikely]] {
        do {
            hn::StoreU(pixels(), SPAN_BYTES, p);
            span.next();
            count -= SpanTexels::LANES;
            p += SpanTexels::LANES;
        } while (count > SpanTexels::LANES);
    }
    hn::BlendedStore(pixels(), hn::FirstN(SPAN_BYTES, static_cast<size_t>(count)), SPAN_BYTES, p);
}

#if KELVA_EDGE_PERMUTES
// A shade table's 256 entries in four 512-bit registers (named, not an
// array, so that they stay in registers).
struct ShadeRegisters {
    __m512i q0, q1, q2, q3;
};

// Entry t of the table for the low byte t of each lane: two permutes, each
// over two registers' 128 entries, and a select by t's top bit.
KELVA_VBMI [[gnu::always_inline]] inline hn::Vec128<uint8_t> shade_entries(
    const ShadeRegisters& shades, SpanTexels::V t) {
    const __m512i texels = _mm512_castsi128_si512(_mm512_cvtepi32_epi8(t.raw));
    const __m512i low = _mm512_permutex2var_epi8(shades.q0, texels, shades.q1);
    const __m512i high = _mm512_permutex2var_epi8(shades.q2, texels, shades.q3);
    const __m512i picked = _mm512_mask_blend_epi8(_mm512_movepi8_mask(texels), low, high);
    return hn::Vec128<uint8_t>{_mm512_castsi512_si128(picked)};
}

// texel_wide<true> on processors with VBMI: the table's entries come from
// registers loaded once a span (its 256 bytes exactly) instead of a second
// gather per vector, which is quicker.
KELVA_VBMI [[gnu::noinline]] void texel_wide_permuted(uint32_t u, uint32_t row,
                                                       const uint8_t* texture, int32_t count,
                                                       uint8_t* p, uint32_t du, uint32_t dv,
                                                       const uint8_t* table) {
    const ShadeRegisters shades{_mm512_loadu_si512(table), _mm512_loadu_si512(table + 64),
                                _mm512_loadu_si512(table + 128), _mm512_loadu_si512(table + 192)};
    SpanTexels span(u, row, du, dv);
    if (count > SpanTexels::LANES) [[unlikely]] {
        do {
            hn::StoreU(shade_entries(shades, span.texels(texture)), SPAN_BYTES, p);
            span.next();
            count -= SpanTexels::LANES;
            p += SpanTexels::LANES;
        } while (count > SpanTexels::LANES);
    }
    hn::BlendedStore(shade_entries(shades, span.texels(texture)),
                     hn::FirstN(SPAN_BYTES, static_cast<size_t>(count)), SPAN_BYTES, p);
}
#endif  // KELVA_EDGE_PERMUTES
#endif  // KELVA_EDGE_WIDE

// `count` (>= 1) pixels of row from column x_left on, as texel_run: the span
// lies in the target's row.
template <Shading S>
[[gnu::always_inline]] inline void reflection_span(uint8_t* row, int32_t x_left, int32_t count,
                                                   uint32_t u, uint32_t v, uint32_t du,
                                                   uint32_t dv, const uint8_t* texture,
                                                   const uint8_t* table) {
    constexpr bool Remap = S != Shading::NONE;
#if KELVA_EDGE_WIDE
    // Every span length through the vectors, even two or three pixels: a
    // branch on the length between two forms costs more than it saves.
#if KELVA_EDGE_PERMUTES
    if constexpr (S == Shading::PERMUTED_TABLE)
        texel_wide_permuted(u, v, texture, count, row + x_left, du, dv, table);
    else
#endif
        texel_wide<Remap>(u, v, texture, count, row + x_left, du, dv, table);
#else
    texel_run<Remap>(u, v, texture, count, row + x_left, du, dv, table);
#endif
}
// The rows first..last, crossed by the long edge (top to bottom vertex) and
// one short edge; LongFirst when the long edge comes first in scan order.
// Side 0: either edge may be left; 1: the long edge never lies right of the
// short one; 2: never left of it.
// `row` is row first of the target; rows lie IMAGE_WIDTH bytes apart (as
// row_offset gives them), so one running pointer serves every row.
template <Shading S, bool LongFirst, int Side = 0>
[[gnu::always_inline]] inline void walk_rows(int first, int last, EdgeWalk& long_edge,
                                             EdgeWalk& short_edge, const uint8_t* texture,
                                             uint8_t* row, const uint8_t* table) {
    constexpr bool Remap = S != Shading::NONE;
    // The loop ends on the row pointer, so no row counter is kept besides it.
    const uint8_t* const stop = row + ptrdiff_t{last - first + 1} * IMAGE_WIDTH;
    for (int y = first; row != stop; ++y, row += IMAGE_WIDTH) {
        const EdgeWalk& f = LongFirst ? long_edge : short_edge;
        const EdgeWalk& s = LongFirst ? short_edge : long_edge;
        const int32_t fx = f.x(), fu = f.u(), fv = f.v >> 16;
        const int32_t sx = s.x(), su = s.u(), sv = s.v >> 16;
        edge_table.first_x[y] = fx;
        edge_table.first_u[y] = fu;
        edge_table.first_v[y] = fv;
        edge_table.second_x[y] = sx;
        edge_table.second_u[y] = su;
        edge_table.second_v[y] = sv;
        long_edge.next();
        short_edge.next();

        // On equal columns the second crossing is the left one.
        // With the side known, a row is drawn from the long or the short edge;
        // a tie is a lone pixel, which takes the second crossing either way.
        constexpr bool long_left = Side == 1;
        const bool first_left =
            Side == 0 ? fx < sx : (LongFirst == long_left);
        const int32_t x_left = first_left ? fx : sx, x_right = first_left ? sx : fx;
        const int32_t u_left = first_left ? fu : su, u_right = first_left ? su : fu;
        const int32_t v_left = first_left ? fv : sv, v_right = first_left ? sv : fv;
        const int32_t count = x_right - x_left + 1;
        uint8_t* const dst = row + x_left;
        if (count == 1) {
            // A lone pixel takes its texel as it stands and needs no step.
            const uint8_t texel = Side == 0 ? texture[u_left + v_left * 512] : texture[su + sv * 512];
            *dst = Remap ? table[texel] : texel;
            continue;
        }
        // The left crossing never lies right of the right one, so count >= 2
        // here, and the division's special divisors cannot occur.
        if (count < 2) __builtin_unreachable();
        const int32_t u_step = small_quotient((u_right - u_left + 1) * 65536, count);
        const int32_t v_step = small_quotient((v_right - v_left + 1) * 512, count);
        reflection_span<S>(row, x_left, count, static_cast<uint32_t>(u_left) << 16,
                           static_cast<uint32_t>(v_left * 512), static_cast<uint32_t>(u_step),
                           static_cast<uint32_t>(v_step), texture, table);
    }
}

// A tame triangle whose vertices T, M and B (of a, b, c) are its top, middle
// and bottom by row. Where rows tie, either order serves: a part whose end
// rows tie has no rows.
template <Shading S, int T, int M, int B>
[[gnu::always_inline]] inline void fill_sorted(const Vertex& a, const Vertex& b, const Vertex& c,
                                               const uint8_t* texture, uint8_t* target,
                                               const uint8_t* table) {
    constexpr bool Remap = S != Shading::NONE;
    const Vertex& top = pick<T>(a, b, c);
    const Vertex& mid = pick<M>(a, b, c);
    const Vertex& bottom = pick<B>(a, b, c);

    // The top row has no crossing.
    edge_table.first_x[top.y] = EDGE_EMPTY;
    edge_table.second_x[top.y] = EDGE_EMPTY;
    if (top.y == bottom.y) return;

    // Edge k joins vertex k and vertex k + 1 (mod 3) and is scanned k-th, so
    // the edge without vertex k is scanned (k + 1) mod 3-th. Of the two edges
    // crossing a row, the long one (top to bottom, without M) comes first
    // above the middle row when it is scanned before the one without B, below
    // it when before the one without T.
    constexpr bool UPPER_LONG_FIRST = (M + 1) % 3 < (B + 1) % 3;
    constexpr bool LOWER_LONG_FIRST = (M + 1) % 3 < (T + 1) % 3;
    EdgeWalk long_edge;
    if (top.y < mid.y) {
        // On the row below the top vertex both edges are still at that vertex:
        // the span is its one pixel, and it takes its texel as it stands.
        const int y = top.y + 1;
        edge_table.first_x[y] = edge_table.second_x[y] = top.x;
        edge_table.first_u[y] = edge_table.second_u[y] = top.u;
        edge_table.first_v[y] = edge_table.second_v[y] = top.v;
        const uint8_t texel = texture[top.u + top.v * 512];
        uint8_t* const row = target + row_offset[y];
        row[top.x] = Remap ? table[texel] : texel;
        if (y == bottom.y) return;  // that row was the last
        long_edge = start_edge(top.x, top.y, top.u, top.v, bottom.x, bottom.y, bottom.u, bottom.v);
        long_edge.next();
        if (y < mid.y) {
            EdgeWalk upper = start_edge(top.x, top.y, top.u, top.v, mid.x, mid.y, mid.u, mid.v);
            upper.next();
            // Both edges leave the top vertex, each by its truncated slope, and
            // truncation keeps the slopes' order: the long edge keeps to one side.
            // (Worth its test from two rows on.)
            if (mid.y == y + 1)
                walk_rows<S, UPPER_LONG_FIRST>(y + 1, mid.y, long_edge, upper, texture,
                                               row + IMAGE_WIDTH, table);
            else if ((bottom.x - top.x) * (mid.y - top.y) <=
                     (mid.x - top.x) * (bottom.y - top.y))
                walk_rows<S, UPPER_LONG_FIRST, 1>(y + 1, mid.y, long_edge, upper, texture,
                                                  row + IMAGE_WIDTH, table);
            else
                walk_rows<S, UPPER_LONG_FIRST, 2>(y + 1, mid.y, long_edge, upper, texture,
                                                  row + IMAGE_WIDTH, table);
        }
    } else {
        long_edge = start_edge(top.x, top.y, top.u, top.v, bottom.x, bottom.y, bottom.u, bottom.v);
    }
    if (mid.y < bottom.y) {
        EdgeWalk lower = start_edge(mid.x, mid.y, mid.u, mid.v, bottom.x, bottom.y, bottom.u,
                                    bottom.v);
        walk_rows<S, LOWER_LONG_FIRST>(mid.y + 1, bottom.y, long_edge, lower, texture,
                                       target + row_offset[mid.y + 1], table);
    }
}

// The filler for a triangle whose vertices T, M and B are its top, middle
// and bottom by row. The fast path takes a tame triangle, one that needs
// none of the general path's care: every vertex on a row of the window, in
// columns 0..639, and at texture coordinates inside the texture. Then no row
// or span is clipped, no clamp changes a value (every crossing lies between
// its edge's ends) and nothing wraps, and the general path comes down to
// fill_sorted: each row below the top vertex is crossed by exactly two
// edges, down to the middle vertex's row the two that meet at the top
// vertex, below it the two that meet at the bottom vertex, each edge walked
// once from its top end. The pixels and edge_table come out the same.
// A shade table is used in the form TableShading.
template <Shading TableShading, int T, int M, int B>
[[gnu::always_inline]] inline void fill_ordered(int xa, int ya, int xb, int yb, int xc, int yc,
                                                int ua, int va, int ub, int vb, int uc, int vc,
                                                const uint8_t* texture, uint8_t* target,
                                                int shade) {
    const Vertex a{xa, ya, ua, va}, b{xb, yb, ub, vb}, c{xc, yc, uc, vc};
    // Each range test is one unsigned comparison of the largest of three
    // values taken unsigned (negative ones count as huge); 511 is all ones
    // below bit 9, so the texture columns are inside when their bits
    // together are. Rows inside the window also mean it has rows. The tests
    // are joined by & on ints, so that all five are one branch.
    const bool tame =
        (int{pick<T>(a, b, c).y >= window_first_row()} &
         int{pick<B>(a, b, c).y <= window_last_row()} &
         int{max3(xa, xb, xc) <= static_cast<uint32_t>(TARGET_LAST_COLUMN)} &
         int{(static_cast<uint32_t>(ua) | static_cast<uint32_t>(ub) | static_cast<uint32_t>(uc)) <=
             static_cast<uint32_t>(TEXTURE_LAST_COLUMN)} &
         int{max3(va, vb, vc) <= static_cast<uint32_t>(TEXTURE_LAST_ROW)}) != 0;
    if (!tame)
        fill_general_triangle(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc, vc, texture, target,
                              shade);
    else if (shade == SHADE_NONE)
        fill_sorted<Shading::NONE, T, M, B>(a, b, c, texture, target, nullptr);
    else
        fill_sorted<TableShading, T, M, B>(a, b, c, texture, target, shade_table(shade));
}

// The vertices' order by row picks one of six forms, so no vertex is looked
// up at run time.
template <Shading TableShading>
void fill_reflection(int xa, int ya, int xb, int yb, int xc, int yc, int ua, int va, int ub,
                     int vb, int uc, int vc, const uint8_t* texture, uint8_t* target, int shade) {
    if (ya <= yb) {
        if (yb <= yc)
            fill_ordered<TableShading, 0, 1, 2>(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc,
                                                vc, texture, target, shade);
        else if (ya <= yc)
            fill_ordered<TableShading, 0, 2, 1>(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc,
                                                vc, texture, target, shade);
        else
            fill_ordered<TableShading, 2, 0, 1>(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc,
                                                vc, texture, target, shade);
    } else {
        if (ya <= yc)
            fill_ordered<TableShading, 1, 0, 2>(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc,
                                                vc, texture, target, shade);
        else if (yb <= yc)
            fill_ordered<TableShading, 1, 2, 0>(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc,
                                                vc, texture, target, shade);
        else
            fill_ordered<TableShading, 2, 1, 0>(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc,
                                                vc, texture, target, shade);
    }
}

template <Shading TableShading>
void span_for_tests(uint8_t* row, int32_t x_left, int32_t count, uint32_t u, uint32_t v,
                    uint32_t du, uint32_t dv, const uint8_t* texture, const uint8_t* table) {
    if (table == nullptr)
        reflection_span<Shading::NONE>(row, x_left, count, u, v, du, dv, texture, nullptr);
    else
        reflection_span<TableShading>(row, x_left, count, u, v, du, dv, texture, table);
}

}  // namespace

void FillReflection(int xa, int ya, int xb, int yb, int xc, int yc, int ua, int va, int ub, int vb,
                    int uc, int vc, const uint8_t* texture, uint8_t* target, int shade) {
    fill_reflection<Shading::TABLE>(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc, vc, texture,
                                    target, shade);
}

// FillReflection with the shade look-ups by byte permutes, on the one target
// that has that form; on the others FillReflection itself.
void FillReflectionPermuted(int xa, int ya, int xb, int yb, int xc, int yc, int ua, int va,
                            int ub, int vb, int uc, int vc, const uint8_t* texture,
                            uint8_t* target, int shade) {
#if KELVA_EDGE_PERMUTES
    fill_reflection<Shading::PERMUTED_TABLE>(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc, vc,
                                             texture, target, shade);
#else
    FillReflection(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc, vc, texture, target, shade);
#endif
}

// reflection_span on this target in either form, for tests.
void ReflectionSpan(uint8_t* row, int32_t x_left, int32_t count, uint32_t u, uint32_t v,
                    uint32_t du, uint32_t dv, const uint8_t* texture, const uint8_t* table) {
    span_for_tests<Shading::TABLE>(row, x_left, count, u, v, du, dv, texture, table);
}
void ReflectionSpanPermuted(uint8_t* row, int32_t x_left, int32_t count, uint32_t u, uint32_t v,
                            uint32_t du, uint32_t dv, const uint8_t* texture,
                            const uint8_t* table) {
#if KELVA_EDGE_PERMUTES
    span_for_tests<Shading::PERMUTED_TABLE>(row, x_left, count, u, v, du, dv, texture, table);
#else
    ReflectionSpan(row, x_left, count, u, v, du, dv, texture, table);
#endif
}

}  // namespace HWY_NAMESPACE (or plain)
}  // namespace kelva
#if defined(KELVA_SIMD)
HWY_AFTER_NAMESPACE();
#endif

#if !defined(KELVA_SIMD) || HWY_ONCE
namespace kelva {

#if defined(KELVA_SIMD)
HWY_EXPORT(FillReflection);
HWY_EXPORT(FillReflectionPermuted);
HWY_EXPORT(ReflectionSpan);
HWY_EXPORT(ReflectionSpanPermuted);

namespace {

// Whether the processor takes the form with byte permutes: the widest target
// this build has for it is AVX3 (AVX-512), and it has VBMI too. Highway's own
// target for such processors, AVX3_DL, is left out of the build: in the
// Highway this is built with, its narrowing of 32-bit lanes to bytes
// (TruncateTo) gives wrong bytes.
bool shade_permutes() {
    const int64_t targets = hwy::SupportedTargets() & HWY_TARGETS;
    return (targets & -targets) == HWY_AVX3 && __builtin_cpu_supports("avx512vbmi");
}

// The filler of the widest target the processor runs, picked at start-up:
// one indirect jump a triangle.
const auto chosen_filler = best_target_entry(shade_permutes()
                                                 ? HWY_DISPATCH_TABLE(FillReflectionPermuted)
                                                 : HWY_DISPATCH_TABLE(FillReflection));

}  // namespace

void fill_reflection_triangle(int xa, int ya, int xb, int yb, int xc, int yc, int ua, int va,
                              int ub, int vb, int uc, int vc, const uint8_t* texture,
                              uint8_t* target, int shade) {
    chosen_filler(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc, vc, texture, target, shade);
}

std::vector<ReflectionTarget> reflection_targets() {
    std::vector<ReflectionTarget> targets = for_every_target([](const char* name, size_t index) {
        return ReflectionTarget{name, HWY_DISPATCH_TABLE(FillReflection)[index],
                                HWY_DISPATCH_TABLE(ReflectionSpan)[index]};
    });
    if (shade_permutes())
        targets.push_back({"AVX3 with VBMI",
                           best_target_entry(HWY_DISPATCH_TABLE(FillReflectionPermuted)),
                           best_target_entry(HWY_DISPATCH_TABLE(ReflectionSpanPermuted))});
    return targets;
}
#else
void fill_reflection_triangle(int xa, int ya, int xb, int yb, int xc, int yc, int ua, int va,
                              int ub, int vb, int uc, int vc, const uint8_t* texture,
                              uint8_t* target, int shade) {
    plain::FillReflection(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc, vc, texture, target, shade);
}

std::vector<ReflectionTarget> reflection_targets() {
    return {{"plain", plain::FillReflection, plain::ReflectionSpan}};
}
#endif

}  // namespace kelva
#endif  // !KELVA_SIMD || HWY_ONCE
