#include "scene/bench.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "scene/keyboard.h"

namespace kelva {

namespace {

// Keeps the compiler from dropping or merging the stores to `p`.
inline void keep(void* p) { asm volatile("" : : "r"(p) : "memory"); }

}  // namespace

std::vector<KeyEvent> bench_keys(int level) {
    if (level <= 0) return {};
    return {{1, KEY_RIGHT}, {level + 1, static_cast<uint8_t>(KEY_RIGHT + 0x80)}};
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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
    return median(seconds) / frames * 1e6;
}

std::string bench_level_line(int level, double seconds_per_frame) {
    char line[96];
    std::snprintf(line, sizeof line, "level %d: %.0f frames/s, %.1f us/frame\n", level,
                  1.0 / seconds_per_frame, seconds_per_frame * 1e6);
    return line;
}

std::string bench_setup_line(double seconds) {
    char line[64];
    std::snprintf(line, sizeof line, "setup: %.1f ms\n", seconds * 1e3);
    return line;
}

std::string bench_floor_line(double microseconds) {
    char line[64];
    std::snprintf(line, sizeof line, "floor: %.2f us\n", microseconds);
    return line;
}

}  // namespace kelva
