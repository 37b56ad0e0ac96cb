// The whole-array checks, a vector at a time where the build has SIMD
// (KELVA_SIMD, Highway with dispatch at run time): the largest value,
// compared once at the end.
#include "mesh/face_checks.h"

#include <algorithm>

#if defined(KELVA_SIMD)
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "mesh/face_checks.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#endif

// Everything from here to HWY_ONCE is compiled once per SIMD target.
#if defined(KELVA_SIMD)
HWY_BEFORE_NAMESPACE();
namespace kelva {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <typename T>
T LargestFrom(const T* values, size_t first, size_t n, T largest) {
    for (size_t i = first; i < n; ++i) largest = std::max(largest, values[i]);
    return largest;
}

// The largest of the n values, two vectors a step, the rest one at a time.
template <typename T>
T Largest(const T* values, size_t n) {
    const hn::ScalableTag<T> d;
    const size_t lanes = hn::Lanes(d);
    T largest = hwy::LowestValue<T>();
    size_t i = 0;
    if (n >= 2 * lanes) {
        auto a = hn::LoadU(d, values), b = hn::LoadU(d, values + lanes);
        for (i = 2 * lanes; i + 2 * lanes <= n; i += 2 * lanes) {
            a = hn::Max(a, hn::LoadU(d, values + i));
            b = hn::Max(b, hn::LoadU(d, values + i + lanes));
        }
        largest = hn::GetLane(hn::MaxOfLanes(d, hn::Max(a, b)));
    }
    return LargestFrom(values, i, n, largest);
}

int32_t LargestSigned(const int32_t* values, size_t n) { return Largest(values, n); }
uint32_t LargestUnsigned(const uint32_t* values, size_t n) { return Largest(values, n); }

}  // namespace HWY_NAMESPACE
}  // namespace kelva
HWY_AFTER_NAMESPACE();
#endif

#if !defined(KELVA_SIMD) || HWY_ONCE
namespace kelva {

#if defined(KELVA_SIMD)
HWY_EXPORT(LargestSigned);
HWY_EXPORT(LargestUnsigned);
#else
namespace {
// The largest of the n values (n >= 1).
template <typename T>
T largest_of(const T* values, size_t n) {
    T largest = values[0];
    for (size_t i = 1; i < n; ++i) largest = std::max(largest, values[i]);
    return largest;
}
}  // namespace
#endif

bool all_below(const int32_t* values, size_t n, int32_t bound) {
    if (n == 0) return true;
#if defined(KELVA_SIMD)
    return HWY_DYNAMIC_DISPATCH(LargestSigned)(values, n) < bound;
#else
    return largest_of(values, n) < bound;
#endif
}

bool all_indices_below(const int32_t* values, size_t n, uint32_t bound) {
    if (n == 0) return true;
    // The same bytes read as unsigned.
    const auto* unsigned_values = reinterpret_cast<const uint32_t*>(values);
#if defined(KELVA_SIMD)
    return HWY_DYNAMIC_DISPATCH(LargestUnsigned)(unsigned_values, n) < bound;
#else
    return largest_of(unsigned_values, n) < bound;
#endif
}

}  // namespace kelva
#endif
