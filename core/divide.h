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

}  // namespace kelva
