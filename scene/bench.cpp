/*
 * Measures how long the scene's frame loop takes per frame at a given level, and how long a bare
 * fill and copy of one frame takes as a lower bound. Each timed run puts a stamping device in the
 * global `device`, drives run_scene with scripted keys and a frame limit, then reads the stamps
 * back. Medians over several runs damp outliers, and the line functions at the end turn seconds or
 * microseconds into printable text.
 */
#include "scene/bench.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "scene/device.h"
#include "scene/keyboard.h"
#include "scene/memory_device.h"
#include "scene/scene.h"

namespace kelva {

namespace {

// Keeps the compiler from dropping or merging the stores to `p`.
inline void keep(void* p) { asm volatile("" : : "r"(p) : "memory"); }

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Records when each pass of the frame loop starts reading the keys.
class TimedDevice : public MemoryDevice {
public:
    // Passes count from 1, so slot 0 stays unused and one slot is spare beyond the last pass.
    explicit TimedDevice(int passes) : times_(passes + 2) {}
    void pump_keys() override {
        // Read before the base call, so the stamp marks the start of the pass and key handling
        // counts towards it.
        const int pass = passes() + 1;
        if (pass < static_cast<int>(times_.size())) times_[pass] = Clock::now();
        MemoryDevice::pump_keys();
    }
    Clock::time_point at(int pass) const { return times_[pass]; }

private:
    std::vector<Clock::time_point> times_;
};

}  // namespace

// Holds the right key for `level` passes: level 3 presses it at pass 1 and releases it at pass 4.
// Level 0 or below needs no keys.
std::vector<KeyEvent> bench_keys(int level) {
    if (level <= 0) return {};
    return {{1, KEY_RIGHT}, {level + 1, static_cast<uint8_t>(KEY_RIGHT + 0x80)}};
}

// Takes its own copy because it sorts; {4, 1, 3, 2} gives 2.5, and an empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Status bench_level(int level, const std::string& program, BenchLevel& result) {
    const int frames = level + BENCH_FRAMES;
    std::vector<double> seconds;
    std::vector<double> setups;
    for (int run = 0; run < BENCH_RUNS; ++run) {
        // Pass frames + 1 reads the Escape of the frame limit: its start ends the timing.
        TimedDevice timed(frames + 1);
        timed.set_key_script(bench_keys(level));
        timed.set_frame_limit(frames);
        Device* const previous = device;
        device = &timed;
        const Clock::time_point start = Clock::now();
        const Status s = run_scene();
        // Restored before the status check, so an early return can't leave `device` pointing at
        // the dead local.
        device = previous;
        if (!s) return s;
        if (timed.frames_presented() != frames)
            return Status::failure(program + ": the frame loop ended early");
        setups.push_back(seconds_between(start, timed.at(1)));
        // Skips the `level` passes with the key held; the span covers exactly BENCH_FRAMES passes,
        // the divisor below.
        seconds.push_back(seconds_between(timed.at(level + 1), timed.at(frames + 1)));
    }
    // `result` is written only once every run has succeeded.
    result.frame_seconds = median(seconds) / BENCH_FRAMES;
    result.setup_seconds = std::move(setups);
    return Status::success();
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
            // The fill byte changes each frame and wraps after 255.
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

// 0.002 seconds per frame prints as 500 frames/s, 2000.0 us/frame.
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
