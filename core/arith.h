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

// Division by one divisor many times over, through a multiplication: equal
// to wrap_div(a, d) for every a. For d >= 1 it takes m = ceil(2^k / d) with
// k = 32 + ceil(log2 d); for every magnitude n <= 2^31, (n * m) >> k is
// exactly floor(n / d), because the excess n * (m * d - 2^k) / 2^k stays
// below 1/2, and n * m stays below 2^64. Other divisors go to wrap_div.
class RepeatedDivisor {
public:
    explicit RepeatedDivisor(int32_t d) : divisor_(d) {
        if (d < 1) return;
        shift_ = 32;
        while ((uint64_t{1} << (shift_ - 32)) < static_cast<uint64_t>(d)) ++shift_;
        multiplier_ = ((uint64_t{1} << shift_) + static_cast<uint64_t>(d) - 1) / static_cast<uint64_t>(d);
    }
    int32_t divide(int32_t a) const {
        if (multiplier_ == 0) return wrap_div(a, divisor_);
        // Sign by mask rather than by branch.
        const uint32_t sign = static_cast<uint32_t>(a < 0) * 0xFFFFFFFFu;
        const uint32_t magnitude = (static_cast<uint32_t>(a) ^ sign) - sign;
        const uint32_t q = static_cast<uint32_t>((uint64_t{magnitude} * multiplier_) >> shift_);
        return static_cast<int32_t>((q ^ sign) - sign);
    }

private:
    int32_t divisor_;
    uint64_t multiplier_ = 0;
    int shift_ = 0;
};

}  // namespace kelva
