// A caption's Latin characters in shadow and solid, drawn a whole caption row
// at a time with SIMD rather than a glyph at a time.
#pragma once
#include <cstdint>
#include <vector>

namespace kelva {

// The most characters a caption row of 640 columns holds with the last one's
// shadow.
constexpr int CAPTION_CHARACTERS_MAX = (640 - 1) / 8;

// Whether this build has the SIMD form at all; without it
// plot_caption_shadowed never draws, and callers need not prepare for it.
#if defined(KELVA_SIMD)
constexpr bool CAPTION_ROWS_BUILT = true;
#else
constexpr bool CAPTION_ROWS_BUILT = false;
#endif

// Draws `count` characters 8 columns apart from target + offset on, each as
// plot_narrow_shadowed draws it and in turn: glyphs[k] is character k's 16
// rows, or null for a code that only moves the pen. colour and step are
// plot_narrow_shadowed's. `room` is how many columns the target row has from
// the caption's first column on. Reads and writes whole vectors of the rows
// (putting back unchanged the pixels that no glyph or shadow touches).
// Returns false, and draws nothing, where it cannot: the build or the
// processor has no SIMD for it, or its vectors would reach past `room`.
bool plot_caption_shadowed(int offset, const uint8_t* const* glyphs, int count, uint8_t* target,
                           int colour, int step, int room);

// plot_caption_shadowed compiled for one SIMD target, for the tests.
struct CaptionTarget {
    const char* name;
    bool (*plot)(int offset, const uint8_t* const* glyphs, int count, uint8_t* target, int colour,
                 int step, int room);
};
// Every target this build has and the processor runs (one, "plain", that
// never draws, where the build has no SIMD).
std::vector<CaptionTarget> caption_targets();

}  // namespace kelva
