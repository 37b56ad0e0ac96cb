// Truncating division through a multiplication by a tabled reciprocal, for
// divisors that are nearly always small and positive: the glass filler's row
// counts and span widths, and the reflection filler's spans and edges,
// divided on every row.
#pragma once
#include <cstdint>

#include "core/arith.h"

namespace kelva {

// Divisors 1..RECIPROCAL_LIMIT go through the table; any other falls back to
// wrap_div.
constexpr int32_t RECIPROCAL_LIMIT = 2048;

// The reciprocals of 1..RECIPROCAL_LIMIT (core/arith.h), worked out once.
struct ReciprocalTable {
    uint64_t reciprocal[RECIPROCAL_LIMIT + 1];
    uint8_t shift[RECIPROCAL_LIMIT + 1];
};
constexpr ReciprocalTable make_reciprocal_table() {
    ReciprocalTable t{};
    for (uint32_t d = 1; d <= static_cast<uint32_t>(RECIPROCAL_LIMIT); ++d) {
        t.reciprocal[d] = reciprocal_multiplier(d);
        t.shift[d] = static_cast<uint8_t>(reciprocal_shift(d));
    }
    return t;
}
inline constexpr ReciprocalTable RECIPROCALS = make_reciprocal_table();

// Equal to wrap_div(a, d) for every a and d.
inline int32_t exact_div(int32_t a, int32_t d) {
    if (d < 1 || d > RECIPROCAL_LIMIT) return wrap_div(a, d);
    return divide_by_reciprocal(a, RECIPROCALS.reciprocal[d], RECIPROCALS.shift[d]);
}

// Quotients a / d for |a| < 2^26 and 1 <= d <= SMALL_DIVISOR_LIMIT, through
// one floating-point multiplication: cheaper than exact_div where both lie
// in those ranges (the reflection filler's tame triangles: columns 0..639,
// texture columns 0..511 and rows 0..479, spans of at most 640 pixels, edges
// of at most 479 rows). Each factor is 1 / d made larger by about 2^-40 of
// itself. A quotient that is a whole number then never falls short of it;
// any other lies at least 1 / d (> 2^-10) from the next whole number away
// from zero, while the product exceeds the true quotient by less than
// 2^26 * 2^-39 = 2^-13. So truncating the product gives wrap_div(a, d).
constexpr int32_t SMALL_DIVISOR_LIMIT = 640;

struct SmallDivisorFactors {
    double of[SMALL_DIVISOR_LIMIT + 1];
};
constexpr SmallDivisorFactors make_small_divisor_factors() {
    SmallDivisorFactors f{};
    for (int d = 1; d <= SMALL_DIVISOR_LIMIT; ++d) f.of[d] = (1.0 / d) * (1.0 + 0x1p-40);
    return f;
}
inline constexpr SmallDivisorFactors SMALL_DIVISOR_FACTORS = make_small_divisor_factors();

inline int32_t small_quotient(int32_t a, int32_t d) {
    return static_cast<int32_t>(static_cast<double>(a) * SMALL_DIVISOR_FACTORS.of[d]);
}

}  // namespace kelva
