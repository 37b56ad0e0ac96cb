// The frame-rate bench that kelva-render --bench and the browser's ?bench=1
// both print: the same runs, the same figures, the same lines.
#pragma once
#include <string>
#include <vector>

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

// The memory floor of one frame: microseconds for a memset and a memcpy of
// 64,000 bytes (clearing a frame and copying it out), the median of `runs`
// runs of `frames` each.
double floor_microseconds(int frames, int runs);

// The printed lines, each ending in a newline.
std::string bench_level_line(int level, double seconds_per_frame);
std::string bench_setup_line(double seconds);
std::string bench_floor_line(double microseconds);

}  // namespace kelva
