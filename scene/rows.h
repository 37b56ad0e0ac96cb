// Whole 320-pixel rows copied and filled in straight-line 16-byte moves. A
// plain memcpy or memset of one row becomes a string instruction here, whose
// start-up costs more than the row itself; every frame moves 200 such rows
// two or three times.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/state.h"

namespace kelva {

namespace rows_detail {
constexpr int CHUNK = 16;
static_assert(SCREEN_WIDTH % CHUNK == 0);
template <size_t... K>
inline void copy_chunks(uint8_t* dst, const uint8_t* src, std::index_sequence<K...>) {
    (std::memcpy(dst + K * CHUNK, src + K * CHUNK, CHUNK), ...);
}
template <size_t... K>
inline void fill_chunks(uint8_t* dst, uint8_t value, std::index_sequence<K...>) {
    (std::memset(dst + K * CHUNK, value, CHUNK), ...);
}
}  // namespace rows_detail

// SCREEN_WIDTH bytes from src to dst; the two must not overlap.
inline void copy_screen_row(uint8_t* dst, const uint8_t* src) {
    rows_detail::copy_chunks(dst, src,
                             std::make_index_sequence<SCREEN_WIDTH / rows_detail::CHUNK>{});
}

// SCREEN_WIDTH bytes at dst set to value.
inline void fill_screen_row(uint8_t* dst, uint8_t value) {
    rows_detail::fill_chunks(dst, value,
                             std::make_index_sequence<SCREEN_WIDTH / rows_detail::CHUNK>{});
}

}  // namespace kelva
