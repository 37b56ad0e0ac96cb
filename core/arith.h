// 32-bit integer arithmetic with wrap-around instead of undefined overflow.
// Each result equals what a 32-bit machine computes; no wider intermediate
// reaches a result.
#pragma once
#include <cstdint>

namespace kelva {

// Low 32 bits of a wider value, as a 32-bit machine would hold it.
inline int32_t low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// value pulled into low .. high.
inline int32_t clamp32(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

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

// Truncating division by d >= 1 through a multiplication: with
// k = 32 + ceil(log2 d) and m = ceil(2^k / d), (n * m) >> k is exactly
// floor(n / d) for every magnitude n <= 2^31, because the excess
// n * (m * d - 2^k) / 2^k stays below 1/2, and n * m stays below 2^64.
constexpr int reciprocal_shift(uint32_t d) {
    int bits = 0;
    while ((uint64_t{1} << bits) < d) ++bits;
    return 32 + bits;
}
constexpr uint64_t reciprocal_multiplier(uint32_t d) {
    return ((uint64_t{1} << reciprocal_shift(d)) + d - 1) / d;
}
// a / d truncated, for the d that `multiplier` and `shift` were made for.
inline int32_t divide_by_reciprocal(int32_t a, uint64_t multiplier, int shift) {
    // Sign by mask rather than by branch: a step's sign is anyone's guess.
    const uint32_t sign = static_cast<uint32_t>(a < 0) * 0xFFFFFFFFu;
    const uint32_t magnitude = (static_cast<uint32_t>(a) ^ sign) - sign;
    const uint32_t q = static_cast<uint32_t>((uint64_t{magnitude} * multiplier) >> shift);
    return static_cast<int32_t>((q ^ sign) - sign);
}

// Division by one divisor many times over: equal to wrap_div(a, d) for every
// a. Divisors below 1 go to wrap_div.
class RepeatedDivisor {
public:
    explicit RepeatedDivisor(int32_t d) : divisor_(d) {
        if (d < 1) return;
        shift_ = reciprocal_shift(static_cast<uint32_t>(d));
        multiplier_ = reciprocal_multiplier(static_cast<uint32_t>(d));
    }
    int32_t divide(int32_t a) const {
        if (multiplier_ == 0) return wrap_div(a, divisor_);
        return divide_by_reciprocal(a, multiplier_, shift_);
    }

private:
    int32_t divisor_;
    uint64_t multiplier_ = 0;
    int shift_ = 0;
};

}  // namespace kelva
