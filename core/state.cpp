// The shared buffers and tables, filled before any loader runs.
#include "core/state.h"

#include <cmath>
#include <new>

namespace kelva {

namespace {

// Allocates `bytes` into `buffer` unless it already exists. On a cache line's
// start, so that each 320-pixel row of the 640-byte-wide images lies on five
// lines rather than six: every frame copies and draws them row by row.
bool allocate(uint8_t*& buffer, int bytes) {
    if (buffer == nullptr) buffer = new (std::align_val_t{64}, std::nothrow) uint8_t[bytes]();
    return buffer != nullptr;
}

}  // namespace

Status allocate_buffers() {
    struct Entry {
        uint8_t*& buffer;
        int bytes;
        const char* name;
    };
    const Entry entries[] = {
        {palette, 768, "palette"},
        {faded_palette, 768, "faded_palette"},
        {shade_tables, 8192, "shade_tables"},
        {translucency_table, TABLE_BYTES, "translucency_table"},
        {blur_table, TABLE_BYTES, "blur_table"},
        {back_buffer, IMAGE_BYTES, "back_buffer"},
        {picture, IMAGE_BYTES, "picture"},
        {env_map, ENV_WIDTH * ENV_HEIGHT, "env_map"},
    };
    for (const Entry& e : entries) {
        if (!allocate(e.buffer, e.bytes))
            return Status::failure(std::string("out of memory allocating ") + e.name);
    }
    return Status::success();
}

void fill_row_offset() {
    for (int r = 0; r < 480; ++r) row_offset[r] = 640 * r;
}

void build_sine_table() {
    // The factor is 3.14, not pi, and the product is truncated toward zero.
    for (int i = 0; i < 320; ++i)
        sine_table[i] = static_cast<int32_t>(std::sin(i * 3.14 * 0.0078125) * 1024.0);
}

}  // namespace kelva
