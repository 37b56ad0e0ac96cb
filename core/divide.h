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
// one 64-bit multiplication: cheaper than exact_div where both lie in those
// ranges (the reflection filler's tame triangles: columns 0..639, texture
// columns 0..511 and rows 0..479, spans of at most 640 pixels, edges of at
// most 479 rows), and quicker than a floating-point product. The factor is
// M = floor(2^36 / d) + 1 = (2^36 + e) / d with 0 < e <= d, so a M / 2^36 =
// a / d + a e / (d 2^36): the excess has a's sign and is below 2^-10 < 1 / d
// in size, the least distance from a quotient that is not whole to the next
// whole number. For a >= 0 the product's floor is the quotient's; for a < 0
// it is one below the truncated quotient, which adding one restores. The
// product stays below 2^26 (2^36 + 1) < 2^63.
constexpr int32_t SMALL_DIVISOR_LIMIT = 640;

struct SmallDivisorFactors {
    int64_t of[SMALL_DIVISOR_LIMIT + 1];
};
constexpr SmallDivisorFactors make_small_divisor_factors() {
    SmallDivisorFactors f{};
    for (int d = 1; d <= SMALL_DIVISOR_LIMIT; ++d) f.of[d] = (int64_t{1} << 36) / d + 1;
    return f;
}
inline constexpr SmallDivisorFactors SMALL_DIVISOR_FACTORS = make_small_divisor_factors();

inline int32_t small_quotient(int32_t a, int32_t d) {
    return static_cast<int32_t>((int64_t{a} * SMALL_DIVISOR_FACTORS.of[d]) >> 36) +
           static_cast<int32_t>(static_cast<uint32_t>(a) >> 31);
}

}  // namespace kelva
