// The 32-bit arithmetic's fast forms against the plain integer quotient:
// the division through doubles, the repeated divisor and the small quotient.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "core/arith.h"
#include "core/divide.h"
#include "tests/raster_fixture.h"

namespace kelva {
namespace {

// ---- Division ------------------------------------------------------------

TEST(ArithFastPaths, DivisionThroughDoublesIsTheIntegerQuotient) {
    auto plain = [](int32_t a, int32_t b) -> int32_t {
        if (b == 0) return 0;
        if (b == -1) return wrap_sub(0, a);
        return static_cast<int32_t>(int64_t{a} / b);
    };
    std::vector<int32_t> values = {INT32_MIN, INT32_MIN + 1, -65536, -2, -1, 0, 1, 2, 3, 65535,
                                   65536, INT32_MAX - 1, INT32_MAX};
    test::Lcg random(41);
    for (int i = 0; i < 200; ++i)
        values.push_back(static_cast<int32_t>(random.next() << 8 ^ random.next()));
    for (int32_t b : values)
        for (int32_t a : values) ASSERT_EQ(wrap_div(a, b), plain(a, b)) << a << " / " << b;
    // Exact multiples and their neighbours, where a rounded quotient would
    // show first.
    for (int32_t b = 1; b < 5000; b += 7)
        for (int64_t q : {int64_t{1}, int64_t{3}, int64_t{INT32_MAX / b}, -int64_t{INT32_MAX / b}})
            for (int d = -1; d <= 1; ++d) {
                const int64_t a = q * b + d;
                if (a < INT32_MIN || a > INT32_MAX) continue;
                ASSERT_EQ(wrap_div(static_cast<int32_t>(a), b), plain(static_cast<int32_t>(a), b));
                ASSERT_EQ(wrap_div(static_cast<int32_t>(a), -b), plain(static_cast<int32_t>(a), -b));
            }
}

TEST(ArithFastPaths, RepeatedDivisorIsTheIntegerQuotient) {
    auto plain = [](int32_t a, int32_t b) -> int32_t {
        if (b == 0) return 0;
        if (b == -1) return wrap_sub(0, a);
        return static_cast<int32_t>(int64_t{a} / b);
    };
    std::vector<int32_t> divisors = {INT32_MIN, -300, -1, 0, 1, 2, 3, 7, 255, 256, 257, 300, 1023,
                                     1024, 65535, 65537, (1 << 30) - 1, 1 << 30, (1 << 30) + 1,
                                     INT32_MAX - 1, INT32_MAX};
    test::Lcg random(43);
    for (int i = 0; i < 60; ++i) divisors.push_back(static_cast<int32_t>(random.next() >> (i % 24)));
    for (int32_t d : divisors) {
        const RepeatedDivisor divisor(d);
        std::vector<int32_t> values = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
        // Exact multiples and their neighbours, where a quotient one too
        // small or large would show first.
        if (d > 0)
            for (int64_t q : {int64_t{1}, int64_t{2}, int64_t{INT32_MAX / d}, int64_t{INT32_MIN / d}})
                for (int e = -1; e <= 1; ++e) {
                    const int64_t a = q * d + e;
                    if (a >= INT32_MIN && a <= INT32_MAX) values.push_back(static_cast<int32_t>(a));
                }
        for (int i = 0; i < 300; ++i) values.push_back(static_cast<int32_t>(random.next() << 8 ^ random.next()));
        for (int32_t a : values) ASSERT_EQ(divisor.divide(a), plain(a, d)) << a << " / " << d;
    }
}

// Every divisor of its range, on the exact multiples and their neighbours
// (where a product that fell short of a whole quotient would show) across the
// whole range of numerators, and on random numerators.
TEST(ArithFastPaths, SmallQuotientIsTheIntegerQuotient) {
    constexpr int64_t LIMIT = int64_t{1} << 26;  // numerators lie strictly inside +-2^26
    test::Lcg random(47);
    for (int32_t d = 1; d <= SMALL_DIVISOR_LIMIT; ++d) {
        const int64_t most = (LIMIT - 2) / d;
        const int64_t stride = std::max<int64_t>(1, most / 500);
        for (int64_t q = -most; q <= most; q += (q > -most + 3 && q < most - 3) ? stride : 1)
            for (int e = -1; e <= 1; ++e) {
                const int32_t a = static_cast<int32_t>(q * d + e);
                ASSERT_EQ(small_quotient(a, d), wrap_div(a, d)) << a << " / " << d;
            }
        for (int i = 0; i < 200; ++i) {
            const int32_t a = random.range(static_cast<int>(1 - LIMIT), static_cast<int>(LIMIT - 1));
            ASSERT_EQ(small_quotient(a, d), wrap_div(a, d)) << a << " / " << d;
        }
    }
}

}  // namespace
}  // namespace kelva
