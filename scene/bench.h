// The frame-rate bench that kelva-render --bench and the browser's ?bench=1
// both print: the same runs, the same figures, the same lines.
#pragma once
#include <string>
#include <vector>

#include "core/status.h"
#include "scene/key_list.h"

namespace kelva {

// Frames timed per run, and runs per figure (the median is printed).
constexpr int BENCH_FRAMES = 2000;
constexpr int BENCH_RUNS = 5;
// The looks timed, in the order printed.
constexpr int BENCH_LEVELS[] = {0, 8, 16};

// Right held for `level` passes: the look goes from 0 to `level` before the
// timed frames start.
std::vector<KeyEvent> bench_keys(int level);

double median(std::vector<double> values);

// One level's figures.
struct BenchLevel {
    double frame_seconds = 0;           // per frame, the median of the runs
    std::vector<double> setup_seconds;  // each run's set-up, in run order
};

// Runs the scene BENCH_RUNS times on a memory device (scene/memory_device.h)
// with bench_keys(level) and a frame limit of level + BENCH_FRAMES, timing the
// set-up (to the first pass) and the BENCH_FRAMES frames after the look has
// reached `level`. The device the program had is put back. Fails with the
// scene's message, or "PROGRAM: the frame loop ended early" when Escape came
// before the limit.
Status bench_level(int level, const std::string& program, BenchLevel& result);

// The memory floor of one frame: microseconds for a memset and a memcpy of
// 64,000 bytes (clearing a frame and copying it out), the median of `runs`
// runs of `frames` each.
double floor_microseconds(int frames, int runs);

// The printed lines, each ending in a newline.
std::string bench_level_line(int level, double seconds_per_frame);
std::string bench_setup_line(double seconds);
std::string bench_floor_line(double microseconds);

}  // namespace kelva
