// Truncating division through a multiplication by a tabled reciprocal, for
// divisors that are nearly always small and positive: the glass filler's row
// counts and span widths, divided on every row.
#pragma once
#include <cstdint>

#include "core/arith.h"

namespace kelva {

// Divisors 1..RECIPROCAL_LIMIT go through the table; any other falls back to
// wrap_div.
constexpr int32_t RECIPROCAL_LIMIT = 2048;

// Number of bits to shift for divisor d: 32 + ceil(log2 d).
constexpr int reciprocal_shift(uint32_t d) {
    int bits = 0;
    while ((uint32_t{1} << bits) < d) ++bits;
    return 32 + bits;
}

// reciprocal[d] = ceil(2^k / d) with k = reciprocal_shift(d). For every
// magnitude n <= 2^31, (n * reciprocal[d]) >> k is exactly floor(n / d): the
// excess n * (reciprocal[d] * d - 2^k) / 2^k stays below 1/2, so it never
// reaches the next multiple; and the product stays below 2^64.
struct ReciprocalTable {
    uint64_t reciprocal[RECIPROCAL_LIMIT + 1];
    uint8_t shift[RECIPROCAL_LIMIT + 1];
};
constexpr ReciprocalTable make_reciprocal_table() {
    ReciprocalTable t{};
    for (uint32_t d = 1; d <= static_cast<uint32_t>(RECIPROCAL_LIMIT); ++d) {
        const int k = reciprocal_shift(d);
        t.reciprocal[d] = ((uint64_t{1} << k) + d - 1) / d;
        t.shift[d] = static_cast<uint8_t>(k);
    }
    return t;
}
inline constexpr ReciprocalTable RECIPROCALS = make_reciprocal_table();

// Equal to wrap_div(a, d) for every a and d.
inline int32_t exact_div(int32_t a, int32_t d) {
    if (d < 1 || d > RECIPROCAL_LIMIT) return wrap_div(a, d);
    // Sign by mask rather than by branch: the sign of a row's step is anyone's guess.
    const uint32_t sign = static_cast<uint32_t>(a < 0) * 0xFFFFFFFFu;
    const uint32_t magnitude = (static_cast<uint32_t>(a) ^ sign) - sign;
    const uint32_t q = static_cast<uint32_t>(
        (uint64_t{magnitude} * RECIPROCALS.reciprocal[d]) >> RECIPROCALS.shift[d]);
    return static_cast<int32_t>((q ^ sign) - sign);
}

}  // namespace kelva
