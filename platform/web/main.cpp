// kelva in a browser: the functions the page's script calls. The page owns
// the animation frames (before each it asks kelva_web_pace how many passes to
// run: the desktop's rule, 70 a second), the canvas, the keys and the audio
// output; everything else is the scene's and
// the module player's own code. Messages go to standard output, which the
// page shows in its text line and writes to the console.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform/web/key_codes.h"
#include "platform/web/web_device.h"
#include "platform/xmp/module_player.h"
#include "scene/bench.h"
#include "scene/key_list.h"
#include "scene/keyboard.h"
#include "scene/pacing.h"
#include "scene/scancodes.h"
#include "scene/scene.h"
#include "scene/window_look.h"

namespace {

using kelva::Status;
using kelva::web::WebDevice;

WebDevice display;
kelva::PassPacer pacer;   // the running scene's passes
void* music = nullptr;    // the loaded module's player while the scene runs with sound
bool scene_running = false;
int look[6];              // picture rectangle and pre-scale factor for the page

void say(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void stop_music() {
    if (music == nullptr) return;
    kelva::player::stop(music);
    kelva::player::release(music);
    music = nullptr;
}

// A page time in ms (performance.now(), an animation frame's stamp) in ns;
// what is not a time counts as 0.
int64_t page_ns(double ms) {
    if (!std::isfinite(ms) || std::fabs(ms) > 9e12) return 0;
    return std::llround(ms * 1e6);
}

// Every run's set-up time since the first level of the bench.
std::vector<double> bench_setups;

}  // namespace

extern "C" {

// A key went down (also each auto-repeat) or up: its set-1 bytes are queued
// for the next pass. Returns the key's USB usage, 0 for a key without one.
EMSCRIPTEN_KEEPALIVE int kelva_web_key(const char* code, int down) {
    const int usage = kelva::web::usage_of_code(code);
    if (usage == 0) return 0;
    const kelva::Set1Bytes bytes = down ? kelva::set1_make(usage) : kelva::set1_break(usage);
    for (int i = 0; i < bytes.count; ++i) display.queue_key(bytes.bytes[i]);
    return usage;
}

// The first frame, for the page to show under its start overlay: set-up, one
// pass, and (after the page has drawn it) kelva_web_end. A set-up that fails
// prints the line a start would print. With `check` it also loads kelva.mod
// and prints the start's line when that fails: that is how the page tries
// files dropped before the start. Returns 0 when something failed.
EMSCRIPTEN_KEEPALIVE int kelva_web_preview(int check) {
    if (scene_running) return 0;
    kelva::device = &display;
    if (check) {
        const kelva::player::Loaded loaded = kelva::player::load_file("kelva.mod");
        if (loaded.context == nullptr) {
            say("Error loading file.\n");
            return 0;
        }
        kelva::player::release(loaded.context);
    }
    if (Status s = kelva::set_up_scene(); !s) {
        say(s.message);
        return 0;
    }
    scene_running = true;
    return kelva::frame_pass() ? 1 : 0;
}

// The desktop's start-up: sound first ("SB not found." runs the scene
// silent), then the module ("Error loading file." and no scene), then the
// scene's set-up. `sound` is whether the page has Web Audio. Returns 0 when
// nothing runs, 1 when the scene runs with music, 2 when it runs silent.
EMSCRIPTEN_KEEPALIVE int kelva_web_start(int sound) {
    if (scene_running) return 0;
    kelva::device = &display;
    if (!sound) {
        say("SB not found.\n");
    } else {
        const kelva::player::Loaded loaded = kelva::player::load_file("kelva.mod");
        if (loaded.context == nullptr) {
            say("Error loading file.\n");
            return 0;
        }
        if (!kelva::player::start(loaded.context, kelva::player::DEMO_RATE)) {
            say("Error initializing SB.\n");
            kelva::player::release(loaded.context);
            return 0;
        }
        music = loaded.context;
    }
    if (Status s = kelva::set_up_scene(); !s) {
        say(s.message);
        stop_music();
        return 0;
    }
    scene_running = true;
    return music != nullptr ? 1 : 2;
}

// One pass of the frame loop. Once Escape ends it: tear-down, then the music
// stopped, as on the desktop; returns 0 from then on.
EMSCRIPTEN_KEEPALIVE int kelva_web_pass() {
    if (!scene_running) return 0;
    if (kelva::frame_pass()) return 1;
    kelva::tear_down_scene();
    stop_music();
    scene_running = false;
    return 0;
}

// The pace: before the page draws a frame at `now_ms`, the passes to run
// (0 to 4; kelva_web_pass each, then the newest frame drawn). The count
// starts at the first call after kelva_web_pace_reset (the scene's start);
// hold stops it (a hidden tab) and resume starts it anew at `now_ms`, with
// no catch-up for the time held.
EMSCRIPTEN_KEEPALIVE int kelva_web_pace(double now_ms) { return pacer.step(page_ns(now_ms)); }
EMSCRIPTEN_KEEPALIVE void kelva_web_pace_reset() { pacer.reset(); }
EMSCRIPTEN_KEEPALIVE void kelva_web_pace_hold() { pacer.hold(); }
EMSCRIPTEN_KEEPALIVE void kelva_web_pace_resume(double now_ms) { pacer.resume(page_ns(now_ms)); }
// Passes counted since the scene's start.
EMSCRIPTEN_KEEPALIVE double kelva_web_passes() { return static_cast<double>(pacer.passes()); }

// Ends a running scene from outside (new files dropped, the preview drawn).
EMSCRIPTEN_KEEPALIVE void kelva_web_end() {
    if (scene_running) kelva::tear_down_scene();
    stop_music();
    scene_running = false;
}

// `bytes` bytes of 11111 Hz interleaved signed 16-bit stereo from the
// playing module; silence when none plays.
EMSCRIPTEN_KEEPALIVE void kelva_web_music_render(void* buffer, int bytes) {
    if (music == nullptr) {
        std::fill(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + bytes, 0);
        return;
    }
    kelva::player::render(music, buffer, bytes);
}

EMSCRIPTEN_KEEPALIVE int kelva_web_music_rate() { return kelva::player::DEMO_RATE; }

// What the page draws: display memory, the colour table (6-bit components),
// its change counter and the display mode.
EMSCRIPTEN_KEEPALIVE uint8_t* kelva_web_screen() { return display.display_memory(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* kelva_web_colours() { return display.colours(); }
EMSCRIPTEN_KEEPALIVE uint32_t kelva_web_colour_version() { return display.colour_version(); }
EMSCRIPTEN_KEEPALIVE int kelva_web_mode() { return display.mode(); }

// For the page's tests: the current look and how many keys the scene holds.
EMSCRIPTEN_KEEPALIVE int kelva_web_level() { return kelva::morph_level; }
EMSCRIPTEN_KEEPALIVE int kelva_web_keys_held() {
    int held = 0;
    for (uint8_t down : kelva::key_down) held += down != 0;
    return held;
}

// The window's look for an output of out_w x out_h device pixels: six ints,
// the 4:3 picture rectangle (x, y, w, h), then the pre-scale factor k and 0.
EMSCRIPTEN_KEEPALIVE const int* kelva_web_look(int out_w, int out_h, int max_texture) {
    const kelva::Rect r = kelva::picture_rect(out_w, out_h);
    look[0] = r.x, look[1] = r.y, look[2] = r.w, look[3] = r.h;
    look[4] = kelva::prescale_factor(r.w, r.h, max_texture);
    look[5] = 0;
    return look;
}

// Test mode: the whole run as kelva-render --keys LIST [--frames N] --raw
// makes it, unpaced and silent; frames < 0 stands for no --frames. Returns
// the number of frames kept (kelva_web_recorded), or -1 after a message.
EMSCRIPTEN_KEEPALIVE int kelva_web_test(const char* keys, int frames) {
    if (scene_running) return -1;
    std::vector<kelva::KeyEvent> events;
    if (Status s = kelva::parse_key_list(keys != nullptr ? keys : "", events); !s) {
        say(s.message);
        return -1;
    }
    // As kelva-render without --frames.
    const int limit = frames >= 0 ? frames : kelva::default_frame_limit(events);
    // Every frame stays in memory: beyond this the page would run out of it.
    constexpr int MAX_KEPT_FRAMES = 15000;
    const int most = limit >= 0 ? limit : kelva::last_key_pass(events);
    if (most > MAX_KEPT_FRAMES) {
        say("kelva: a test run keeps at most " + std::to_string(MAX_KEPT_FRAMES) + " frames in memory, this one " +
            std::to_string(most) + "\n");
        return -1;
    }
    display.start_script(events, limit, true);
    kelva::device = &display;
    const Status s = kelva::run_scene();
    if (!s) {
        say(s.message);
        display.end_script();
        return -1;
    }
    return display.frames_presented();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* kelva_web_recorded() { return display.recorded().data(); }
EMSCRIPTEN_KEEPALIVE int kelva_web_recorded_size() { return static_cast<int>(display.recorded().size()); }
EMSCRIPTEN_KEEPALIVE void kelva_web_test_done() { display.end_script(); }

// The bench, as kelva-render --bench: BENCH_FRAMES frames at `level` (median
// of BENCH_RUNS runs), one line; kelva_web_bench_end then gives the set-up and
// floor lines. The page runs the levels of kelva_web_bench_levels in order.
// Returns 0 after a failure (its message printed).
EMSCRIPTEN_KEEPALIVE int kelva_web_bench(int level) {
    if (scene_running) return 0;
    if (level == kelva::BENCH_LEVELS[0]) bench_setups.clear();
    kelva::BenchLevel result;
    if (Status s = kelva::bench_level(level, "kelva", result); !s) {
        say(s.message);
        return 0;
    }
    bench_setups.insert(bench_setups.end(), result.setup_seconds.begin(), result.setup_seconds.end());
    say(kelva::bench_level_line(level, result.frame_seconds));
    return 1;
}
// What the bench runs, for the page: the levels (kelva_web_bench_level_count
// of them), the frames per run and the runs per level.
EMSCRIPTEN_KEEPALIVE const int* kelva_web_bench_levels() { return kelva::BENCH_LEVELS; }
EMSCRIPTEN_KEEPALIVE int kelva_web_bench_level_count() { return static_cast<int>(std::size(kelva::BENCH_LEVELS)); }
EMSCRIPTEN_KEEPALIVE int kelva_web_bench_frames() { return kelva::BENCH_FRAMES; }
EMSCRIPTEN_KEEPALIVE int kelva_web_bench_runs() { return kelva::BENCH_RUNS; }
EMSCRIPTEN_KEEPALIVE void kelva_web_bench_end() {
    if (bench_setups.empty()) return;
    say(kelva::bench_setup_line(kelva::median(bench_setups)));
    say(kelva::bench_floor_line(kelva::floor_microseconds(kelva::BENCH_FRAMES, kelva::BENCH_RUNS)));
}

}  // extern "C"
