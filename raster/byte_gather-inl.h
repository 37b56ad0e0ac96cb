// Scattered bytes read a vector at a time by one gather, for the fillers'
// per-target code: included from their SIMD target sections, once per target
// (Highway's per-target header).
#if defined(KELVA_RASTER_BYTE_GATHER_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KELVA_RASTER_BYTE_GATHER_INL_H_
#undef KELVA_RASTER_BYTE_GATHER_INL_H_
#else
#define KELVA_RASTER_BYTE_GATHER_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace kelva {
namespace HWY_NAMESPACE {

// Byte at[i] of `base` in the low byte of lane i (32-bit lanes), the bytes
// above it left as they come. Each lane reads the four bytes from its index
// on; the last three indices (above `last_word`, the index of base's last
// four bytes) read those last four instead and shift their byte down, so no
// read passes base's end, and base needs no padding. An index past the end
// reads those last four bytes too, and its lane's value means nothing.
template <class D>
HWY_INLINE hwy::HWY_NAMESPACE::Vec<D> BytesAt(D d, const uint8_t* base,
                                              hwy::HWY_NAMESPACE::Vec<D> at, uint32_t last_word) {
    namespace hn = hwy::HWY_NAMESPACE;
    const auto word = hn::Min(at, hn::Set(d, last_word));
    const auto words = hn::GatherOffset(d, reinterpret_cast<const uint32_t*>(base),
                                        hn::BitCast(hn::RebindToSigned<D>(), word));
    return hn::Shr(words, hn::ShiftLeft<3>(hn::Sub(at, word)));
}

}  // namespace HWY_NAMESPACE
}  // namespace kelva
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
