// The reflection filler's fast form for one SIMD target (or, without SIMD,
// the plain one): included from reflection_fast.cpp once per target, after
// the part all targets share. With 512-bit vectors the spans take sixteen
// pixels a vector, by gathers (texel_wide) or, with VBMI, with the shade
// entries picked by byte permutes (texel_wide_permuted); this build's
// machine has no AVX-512, so their gains are not measured here. Every other
// target draws its spans pixel by pixel (texel_run).
#if defined(KELVA_RASTER_REFLECTION_FAST_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KELVA_RASTER_REFLECTION_FAST_INL_H_
#undef KELVA_RASTER_REFLECTION_FAST_INL_H_
#else
#define KELVA_RASTER_REFLECTION_FAST_INL_H_
#endif

// The tame triangles' path, once per SIMD target (or once, plainly, without
// SIMD).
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
// offset, through `table` when kRemap. Every index lies in 0..2^18 - 1, so it
// is taken unsigned. Pixel by pixel.
template <bool kRemap>
[[gnu::always_inline]] inline void texel_run(uint32_t u, uint32_t row, const uint8_t* texture,
                                             int count, uint8_t* dst, uint32_t du, uint32_t dv,
                                             const uint8_t* table) {
    auto texel = [&](uint32_t at_u, uint32_t at_row) {
        const uint8_t t = texture[size_t{at_u >> 16} + (at_row & ~511u)];
        return kRemap ? table[t] : t;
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
template <bool kRemap>
[[gnu::noinline]] void texel_wide(uint32_t u, uint32_t row, const uint8_t* texture, int32_t count,
                                  uint8_t* p, uint32_t du, uint32_t dv, const uint8_t* table) {
    constexpr auto d = SpanTexels::d;
    SpanTexels span(u, row, du, dv);
    auto pixels = [&]() {
        auto t = span.texels(texture);
        if constexpr (kRemap) t = BytesAt(d, table, hn::And(t, hn::Set(d, 0xFFu)), 256 - 4);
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
template <Shading kShading>
[[gnu::always_inline]] inline void reflection_span(uint8_t* row, int32_t x_left, int32_t count,
                                                   uint32_t u, uint32_t v, uint32_t du,
                                                   uint32_t dv, const uint8_t* texture,
                                                   const uint8_t* table) {
    constexpr bool kRemap = kShading != Shading::NONE;
#if KELVA_EDGE_PERMUTES
    if constexpr (kShading == Shading::PERMUTED_TABLE) {
        texel_wide_permuted(u, v, texture, count, row + x_left, du, dv, table);
        return;
    }
#endif
#if KELVA_EDGE_WIDE
    // Every span length through the vectors, even two or three pixels: a
    // branch on the length between two forms costs more than it saves.
    texel_wide<kRemap>(u, v, texture, count, row + x_left, du, dv, table);
#else
    texel_run<kRemap>(u, v, texture, count, row + x_left, du, dv, table);
#endif
}

// The rows first..last, crossed by the long edge (top to bottom vertex) and
// one short edge; kLongFirst when the long edge comes first in scan order.
// kSide: where the long edge lies, when known (LEFT: never right of the
// short one; RIGHT: never left of it).
// `row` is row first of the target; rows lie IMAGE_WIDTH bytes apart (as
// row_offset gives them), so one running pointer serves every row.
template <Shading kShading, bool kLongFirst, LongEdge kSide = LongEdge::EITHER_SIDE>
[[gnu::always_inline]] inline void walk_rows(int first, int last, EdgeWalk& long_edge,
                                             EdgeWalk& short_edge, const uint8_t* texture,
                                             uint8_t* row, const uint8_t* table) {
    constexpr bool kRemap = kShading != Shading::NONE;
    // The loop ends on the row pointer, so no row counter is kept besides it.
    const uint8_t* const stop = row + ptrdiff_t{last - first + 1} * IMAGE_WIDTH;
    for (int y = first; row != stop; ++y, row += IMAGE_WIDTH) {
        const EdgeWalk& f = kLongFirst ? long_edge : short_edge;
        const EdgeWalk& s = kLongFirst ? short_edge : long_edge;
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
        constexpr bool long_left = kSide == LongEdge::LEFT;
        const bool first_left =
            kSide == LongEdge::EITHER_SIDE ? fx < sx : (kLongFirst == long_left);
        const int32_t x_left = first_left ? fx : sx, x_right = first_left ? sx : fx;
        const int32_t u_left = first_left ? fu : su, u_right = first_left ? su : fu;
        const int32_t v_left = first_left ? fv : sv, v_right = first_left ? sv : fv;
        const int32_t count = x_right - x_left + 1;
        uint8_t* const dst = row + x_left;
        if (count == 1) {
            // A lone pixel takes its texel as it stands and needs no step.
            const uint8_t texel = kSide == LongEdge::EITHER_SIDE ? texture[u_left + v_left * 512] : texture[su + sv * 512];
            *dst = kRemap ? table[texel] : texel;
            continue;
        }
        // The left crossing never lies right of the right one, so count >= 2
        // here, and the division's special divisors cannot occur.
        if (count < 2) __builtin_unreachable();
        const int32_t u_step = small_quotient((u_right - u_left + 1) * 65536, count);
        const int32_t v_step = small_quotient((v_right - v_left + 1) * 512, count);
        reflection_span<kShading>(row, x_left, count, static_cast<uint32_t>(u_left) << 16,
                           static_cast<uint32_t>(v_left * 512), static_cast<uint32_t>(u_step),
                           static_cast<uint32_t>(v_step), texture, table);
    }
}

// A tame triangle whose vertices kTop, kMid and kBottom (of a, b, c) are
// its top, middle and bottom by row. Where rows tie, either order serves: a
// part whose end rows tie has no rows.
template <Shading kShading, int kTop, int kMid, int kBottom>
[[gnu::always_inline]] inline void fill_sorted(const Vertex& a, const Vertex& b, const Vertex& c,
                                               const uint8_t* texture, uint8_t* target,
                                               const uint8_t* table) {
    constexpr bool kRemap = kShading != Shading::NONE;
    const Vertex& top = pick<kTop>(a, b, c);
    const Vertex& mid = pick<kMid>(a, b, c);
    const Vertex& bottom = pick<kBottom>(a, b, c);

    // The top row has no crossing.
    edge_table.first_x[top.y] = EDGE_EMPTY;
    edge_table.second_x[top.y] = EDGE_EMPTY;
    if (top.y == bottom.y) return;

    // Edge k joins vertex k and vertex k + 1 (mod 3) and is scanned k-th, so
    // the edge without vertex k is scanned (k + 1) mod 3-th. Of the two edges
    // crossing a row, the long one (top to bottom, without M) comes first
    // above the middle row when it is scanned before the one without B, below
    // it when before the one without T.
    constexpr bool UPPER_LONG_FIRST = (kMid + 1) % 3 < (kBottom + 1) % 3;
    constexpr bool LOWER_LONG_FIRST = (kMid + 1) % 3 < (kTop + 1) % 3;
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
        row[top.x] = kRemap ? table[texel] : texel;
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
                walk_rows<kShading, UPPER_LONG_FIRST>(y + 1, mid.y, long_edge, upper, texture,
                                                      row + IMAGE_WIDTH, table);
            else if ((bottom.x - top.x) * (mid.y - top.y) <=
                     (mid.x - top.x) * (bottom.y - top.y))
                walk_rows<kShading, UPPER_LONG_FIRST, LongEdge::LEFT>(
                    y + 1, mid.y, long_edge, upper, texture, row + IMAGE_WIDTH, table);
            else
                walk_rows<kShading, UPPER_LONG_FIRST, LongEdge::RIGHT>(
                    y + 1, mid.y, long_edge, upper, texture, row + IMAGE_WIDTH, table);
        }
    } else {
        long_edge = start_edge(top.x, top.y, top.u, top.v, bottom.x, bottom.y, bottom.u, bottom.v);
    }
    if (mid.y < bottom.y) {
        EdgeWalk lower = start_edge(mid.x, mid.y, mid.u, mid.v, bottom.x, bottom.y, bottom.u,
                                    bottom.v);
        walk_rows<kShading, LOWER_LONG_FIRST>(mid.y + 1, bottom.y, long_edge, lower, texture,
                                              target + row_offset[mid.y + 1], table);
    }
}

// The filler for a triangle whose vertices kTop, kMid and kBottom are its
// top, middle and bottom by row. The fast form takes a tame triangle, one
// that needs none of the rule's care: every vertex on a row of the window, in
// columns 0..639, and at texture coordinates inside the texture. Then no row
// or span is clipped, no clamp changes a value (every crossing lies between
// its edge's ends) and nothing wraps, and the rule comes down to
// fill_sorted: each row below the top vertex is crossed by exactly two
// edges, down to the middle vertex's row the two that meet at the top
// vertex, below it the two that meet at the bottom vertex, each edge walked
// once from its top end. The pixels and edge_table come out the same.
// A shade table is used in the form kTableShading.
template <Shading kTableShading, int kTop, int kMid, int kBottom>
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
        (int{pick<kTop>(a, b, c).y >= window_first_row()} &
         int{pick<kBottom>(a, b, c).y <= window_last_row()} &
         int{max3(xa, xb, xc) <= static_cast<uint32_t>(TARGET_LAST_COLUMN)} &
         int{(static_cast<uint32_t>(ua) | static_cast<uint32_t>(ub) | static_cast<uint32_t>(uc)) <=
             static_cast<uint32_t>(TEXTURE_LAST_COLUMN)} &
         int{max3(va, vb, vc) <= static_cast<uint32_t>(TEXTURE_LAST_ROW)}) != 0;
    if (!tame)
        fill_reflection_rule(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc, vc, texture, target,
                             shade);
    else if (shade == SHADE_NONE)
        fill_sorted<Shading::NONE, kTop, kMid, kBottom>(a, b, c, texture, target, nullptr);
    else
        fill_sorted<kTableShading, kTop, kMid, kBottom>(a, b, c, texture, target,
                                                        reflection_table(shade));
}

// The vertices' order by row picks one of six forms, so no vertex is looked
// up at run time.
template <Shading kTableShading>
void fill_reflection(int xa, int ya, int xb, int yb, int xc, int yc, int ua, int va, int ub,
                     int vb, int uc, int vc, const uint8_t* texture, uint8_t* target, int shade) {
    if (ya <= yb) {
        if (yb <= yc)
            fill_ordered<kTableShading, 0, 1, 2>(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc,
                                                vc, texture, target, shade);
        else if (ya <= yc)
            fill_ordered<kTableShading, 0, 2, 1>(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc,
                                                vc, texture, target, shade);
        else
            fill_ordered<kTableShading, 2, 0, 1>(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc,
                                                vc, texture, target, shade);
    } else {
        if (ya <= yc)
            fill_ordered<kTableShading, 1, 0, 2>(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc,
                                                vc, texture, target, shade);
        else if (yb <= yc)
            fill_ordered<kTableShading, 1, 2, 0>(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc,
                                                vc, texture, target, shade);
        else
            fill_ordered<kTableShading, 2, 1, 0>(xa, ya, xb, yb, xc, yc, ua, va, ub, vb, uc,
                                                vc, texture, target, shade);
    }
}

template <Shading kTableShading>
void span_for_tests(uint8_t* row, int32_t x_left, int32_t count, uint32_t u, uint32_t v,
                    uint32_t du, uint32_t dv, const uint8_t* texture, const uint8_t* table) {
    if (table == nullptr)
        reflection_span<Shading::NONE>(row, x_left, count, u, v, du, dv, texture, nullptr);
    else
        reflection_span<kTableShading>(row, x_left, count, u, v, du, dv, texture, table);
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


#endif  // per-target include guard
