// Whole-array checks that let the face loop drop its per-face tests when a
// frame's record passes them: one pass over each array instead of a test
// per face.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kelva {

// Whether each of the n values is below `bound` (signed comparison).
bool all_below(const int32_t* values, size_t n, int32_t bound);

// Whether each of the n values, read as unsigned, is below `bound`: every
// one a valid index into `bound` entries.
bool all_indices_below(const int32_t* values, size_t n, uint32_t bound);

}  // namespace kelva
