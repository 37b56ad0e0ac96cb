// The system's shared state: the eight buffers, the row and sine tables, the
// current look and the colour offset, with the image sizes they are made for.
// core/ is the ground floor: it includes nothing of ours.
#pragma once
#include <cstdint>

#include "core/status.h"

namespace kelva {

// The eight buffers, allocated once (in this order) by allocate_buffers() and
// never released. Null until then.
inline uint8_t* palette = nullptr;             // 768: 256 x (r, g, b), 0..63
inline uint8_t* faded_palette = nullptr;       // 768: scratch for the shade build
inline uint8_t* shade_tables = nullptr;        // 8192: 32 rows of 256
inline uint8_t* translucency_table = nullptr;  // 65536: [pixel * 256 + light column]
inline uint8_t* blur_table = nullptr;          // 65536: [previous * 256 + picture]
inline uint8_t* back_buffer = nullptr;         // 640 x 480; visible window 320 x 200
inline uint8_t* picture = nullptr;             // 640 x 480
inline uint8_t* env_map = nullptr;             // 512 x 480; also held by mesh_table[0]

constexpr int IMAGE_WIDTH = 640;
constexpr int IMAGE_HEIGHT = 480;
constexpr int IMAGE_BYTES = IMAGE_WIDTH * IMAGE_HEIGHT;
constexpr int32_t TARGET_LAST_COLUMN = IMAGE_WIDTH - 1;
constexpr int ENV_WIDTH = 512;
constexpr int ENV_HEIGHT = 480;
constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 200;
constexpr int TABLE_BYTES = 65536;

inline int32_t row_offset[480];   // row_offset[r] = 640 r
inline int32_t sine_table[320];   // sin(i * 3.14 / 128) * 1024, truncated
inline int32_t morph_level = 0;   // 0..16, the current look
inline int32_t colour_offset[3];  // added to r, g, b on upload and fade

// The first set-up step: allocates the eight buffers in order; a buffer that
// already exists is kept (the scene runs once per process, tests run it again).
Status allocate_buffers();
// The next two: row_offset and sine_table.
void fill_row_offset();
void build_sine_table();

}  // namespace kelva
