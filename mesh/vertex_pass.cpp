// The vertex loop of the geometry pass, one vertex at a time and, where the
// build has SIMD (KELVA_SIMD, Highway with dispatch at run time), a whole
// vector of vertices at a time with the same values.
#include "mesh/vertex_pass.h"

#include "core/arith.h"

#if defined(KELVA_SIMD)
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "mesh/vertex_pass.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#endif

// Everything from here to HWY_ONCE is compiled once per SIMD target.
#if defined(KELVA_SIMD)
HWY_BEFORE_NAMESPACE();
namespace kelva {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// project_range on a vector of vertices at a time. Every integer operation
// wraps as 32-bit lanes do, and shifts of signed lanes are arithmetic.
//
// Each division a / d of 32-bit integers (d >= 1 in both uses: the distance
// is at least 1, and 1024 - Z for Z < 1024 never wraps below 1) is exact in
// doubles: the rounded quotient of two such integers never crosses an
// integer (a quotient n + f / d with f not 0 lies at least 1 / d from every
// integer, and the rounding error is below |a / d| * 2^-53 <= 2^-22 / d), so
// its truncation is the integer quotient. The two divisions by the
// projection divisor are done so. The three by the distance go through a
// multiplication by its reciprocal and one correction instead, as a
// division costs more than that: the product p differs from a / d by less
// than |a / d| * 2^-51 <= 2^-20 / d (two roundings), so p truncates to n
// as well, except that an exact multiple can come out one nearer zero. Its
// remainder a - q * d, exact through FMA's single rounding (it is below
// 2^33), is then +-d rather than 0, and q moves one away from zero.
size_t ProjectWide(const VertexPass& pass, size_t n) {
    // A local copy, so that the stores (which could alias the caller's
    // record) do not make every pointer be read again.
    const VertexPass p = pass;
    const hn::ScalableTag<double> df;
    const hn::Rebind<int32_t, decltype(df)> di;
    const size_t lanes = hn::Lanes(df);
    const auto sin_a = hn::Set(di, p.sin_a), cos_a = hn::Set(di, p.cos_a);
    const auto sin_b = hn::Set(di, p.sin_b), cos_b = hn::Set(di, p.cos_b);
    const auto centre_x = hn::Set(di, p.centre_x), centre_y = hn::Set(di, p.centre_y);
    const auto light_x = hn::Set(di, p.light_x), light_y = hn::Set(di, p.light_y),
               light_z = hn::Set(di, p.light_z);
    const auto viewpoint = hn::Set(di, 1024), one = hn::Set(di, 1), scale = hn::Set(di, 512);
    const auto round = hn::Set(di, p.quarter ? 3 : 0);
    const int shift_bits = p.quarter ? 2 : 0;
    const auto one_d = hn::Set(df, 1.0);
    using VD = decltype(one_d);
    const auto distance = hn::Set(df, static_cast<double>(p.distance));
    const auto distance_reciprocal = hn::Div(one_d, distance);
    auto divide_by_distance = [&](decltype(sin_a) a_int) {
        const auto a = hn::PromoteTo(df, a_int);
        const auto q = hn::Trunc(hn::Mul(a, distance_reciprocal));
        const auto r = hn::NegMulAdd(q, distance, a);
        return hn::DemoteTo(di, hn::IfThenElse(hn::Ge(hn::Abs(r), distance),
                                               hn::Add(q, hn::CopySign(one_d, a)), q));
    };
    // DemoteTo truncates toward zero.
    auto divide_exactly = [&](decltype(sin_a) a_int, VD d) {
        return hn::DemoteTo(di, hn::Div(hn::PromoteTo(df, a_int), d));
    };

    size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const auto x = hn::LoadU(di, p.x + i), y = hn::LoadU(di, p.y + i), z = hn::LoadU(di, p.z + i);
        const auto z1 = hn::ShiftRight<10>(hn::Add(hn::Mul(sin_b, x), hn::Mul(cos_b, z)));
        const auto px = divide_by_distance(hn::Sub(hn::Mul(cos_b, x), hn::Mul(sin_b, z)));
        const auto py = divide_by_distance(hn::Sub(hn::Mul(cos_a, y), hn::Mul(sin_a, z1)));
        const auto pz = divide_by_distance(hn::Add(hn::Mul(sin_a, y), hn::Mul(cos_a, z1)));
        const auto seen = hn::Lt(pz, viewpoint);
        const auto denominator = hn::PromoteTo(df, hn::IfThenElse(seen, hn::Sub(viewpoint, pz), one));
        const auto qx = divide_exactly(hn::Mul(px, scale), denominator);
        const auto qy = divide_exactly(hn::Mul(py, scale), denominator);
        const auto sx = hn::Add(hn::IfThenElseZero(seen, qx), centre_x);
        const auto sy = hn::Add(hn::IfThenElseZero(seen, qy), centre_y);
        hn::StoreU(sx, di, p.screen_x + i);
        hn::StoreU(sy, di, p.screen_y + i);
        hn::StoreU(pz, di, p.depth + i);
        const auto light = hn::Add(hn::Add(hn::Mul(hn::LoadU(di, p.normal_x + i), light_x),
                                           hn::Mul(hn::LoadU(di, p.normal_y + i), light_y)),
                                   hn::Mul(hn::LoadU(di, p.normal_z + i), light_z));
        hn::StoreU(light, di, p.light + i);
        // Z / 4 truncates toward zero: Z plus 3 when negative, shifted by 2.
        const auto shift = hn::ShiftRightSame(hn::Add(pz, hn::And(hn::ShiftRight<31>(pz), round)),
                                              shift_bits);
        hn::StoreU(hn::Add(sx, shift), di, p.reflect_u + i);
        hn::StoreU(hn::Add(sy, shift), di, p.reflect_v + i);
    }
    return i;
}

}  // namespace HWY_NAMESPACE
}  // namespace kelva
HWY_AFTER_NAMESPACE();
#endif

#if !defined(KELVA_SIMD) || HWY_ONCE
namespace kelva {

#if defined(KELVA_SIMD)
HWY_EXPORT(ProjectWide);
size_t project_wide(const VertexPass& pass, size_t n) {
    return HWY_DYNAMIC_DISPATCH(ProjectWide)(pass, n);
}
#else
size_t project_wide(const VertexPass&, size_t) { return 0; }
#endif

// In one body without calls or branches:
// - the distance divides through its multiplier (exact for every int32);
// - 1024 - Z never wraps to 0 or -1 when Z < 1024, so the double division
//   is wrap_div's; a vertex at or behind the viewpoint divides by 1 and
//   takes 0;
// - Z / 4 truncates toward zero: Z plus 3 when negative, shifted by 2.
void project_range(const VertexPass& pass, size_t first, size_t last) {
    // A local copy, so that the stores (which could alias the caller's
    // record) do not make every value be read again.
    const VertexPass p = pass;
    const RepeatedDivisor distance(p.distance);
    const int shift_bits = p.quarter ? 2 : 0;
    const int32_t round_mask = p.quarter ? 3 : 0;
    for (size_t i = first; i < last; ++i) {
        const int32_t x = p.x[i], y = p.y[i], z = p.z[i];
        const int32_t z1 = wrap_add(wrap_mul(p.sin_b, x), wrap_mul(p.cos_b, z)) >> 10;
        const int32_t px = distance.divide(wrap_sub(wrap_mul(p.cos_b, x), wrap_mul(p.sin_b, z)));
        const int32_t py = distance.divide(wrap_sub(wrap_mul(p.cos_a, y), wrap_mul(p.sin_a, z1)));
        const int32_t pz = distance.divide(wrap_add(wrap_mul(p.sin_a, y), wrap_mul(p.cos_a, z1)));
        const bool seen = pz < 1024;
        const double denominator = seen ? static_cast<double>(wrap_sub(1024, pz)) : 1.0;
        const int32_t qx = static_cast<int32_t>(static_cast<double>(wrap_mul(px, 512)) / denominator);
        const int32_t qy = static_cast<int32_t>(static_cast<double>(wrap_mul(py, 512)) / denominator);
        const int32_t sx = wrap_add(seen ? qx : 0, p.centre_x);
        const int32_t sy = wrap_add(seen ? qy : 0, p.centre_y);
        p.screen_x[i] = sx;
        p.screen_y[i] = sy;
        p.depth[i] = pz;
        p.light[i] = wrap_add(wrap_add(wrap_mul(p.normal_x[i], p.light_x), wrap_mul(p.normal_y[i], p.light_y)),
                              wrap_mul(p.normal_z[i], p.light_z));
        const int32_t shift = wrap_add(pz, (pz >> 31) & round_mask) >> shift_bits;
        p.reflect_u[i] = wrap_add(sx, shift);
        p.reflect_v[i] = wrap_add(sy, shift);
    }
}

void project_vertices(const VertexPass& pass, size_t n) {
    project_range(pass, project_wide(pass, n), n);
}

}  // namespace kelva
#endif
