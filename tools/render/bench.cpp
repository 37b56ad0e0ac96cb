// The memory floor that --bench sets the frame times against.
#include "tools/render/bench.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelva::render {

namespace {

// Keeps the compiler from dropping or merging the stores to `p`.
inline void keep(void* p) { asm volatile("" : : "r"(p) : "memory"); }

}  // namespace

double floor_microseconds(int frames, int runs) {
    constexpr size_t FRAME_BYTES = 64000;
    // Two buffers of the frame loop's sizes: the back buffer and display memory.
    std::vector<uint8_t> back(FRAME_BYTES), screen(FRAME_BYTES);
    std::vector<double> seconds;
    uint8_t value = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            std::memset(back.data(), value++, FRAME_BYTES);
            keep(back.data());
            std::memcpy(screen.data(), back.data(), FRAME_BYTES);
            keep(screen.data());
        }
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2] / frames * 1e6;
}

}  // namespace kelva::render
