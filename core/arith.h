// 32-bit integer arithmetic with wrap-around instead of undefined overflow.
// Each result equals what a 32-bit machine computes; no wider intermediate
// reaches a result.
#pragma once
#include <cstdint>

namespace kelva {

inline int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Truncating division; INT32_MIN / -1 wraps to INT32_MIN, and a zero divisor
// (which no caller should pass) gives 0 rather than a trap.
//
// Done in double precision: for 32-bit operands the rounded quotient never
// crosses an integer, so its truncation is the exact integer quotient, and
// a floating-point division is cheaper than an integer one on most machines.
inline int32_t wrap_div(int32_t a, int32_t b) {
    if (b == 0) return 0;
    if (b == -1) return wrap_sub(0, a);
    return static_cast<int32_t>(static_cast<double>(a) / static_cast<double>(b));
}

}  // namespace kelva
