// kelva-render: the scene's set-up and frame loop on a headless device.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "platform/headless/headless.h"
#include "tools/render/video.h"

namespace kelva::render {

struct Options {
    std::string data_dir;         // empty: the current directory
    int frames = -1;              // -1: not given
    std::string keys;             // the --keys lists as given, joined by commas
    std::vector<KeyEvent> events; // parsed from keys
    std::string raw_file;         // empty: none
    std::string png_dir;          // empty: none
    int every = 1;                // --every K for --png (default 1)
    bool every_given = false;     // --gif steps by 2 unless --every is given
    std::string gif_file;         // empty: none
    int scale = 1;                // --gif: nearest-neighbour factor 1..4
    bool gif_four_three = false;  // --gif --aspect 4:3: 320 x 240, rows repeated
    std::string video_file;       // empty: none
    int width = VIDEO_WIDTH, height = VIDEO_HEIGHT;  // --video --size
    int fps = 70;                 // passes per second of the clip (--fps)
    bool bench = false;
    bool help = false;
    bool version = false;
};

extern const char* const USAGE;  // one line
extern const char* const HELP;   // the whole --help text

// Fails (status 2) on an unknown option, a missing or bad value, or a
// combination that makes no sense; the message names the option.
Status parse_options(int argc, char** argv, Options& options);

// The frame limit a run uses: --frames when given; otherwise none when the
// key list presses Escape, else the last pass the key list names (1 without
// a list).
int effective_frame_limit(const Options& options);

// The --every step for PNG files and for the GIF.
int png_every(const Options& options);
int gif_every(const Options& options);

// 6-bit colour table to 8-bit RGB: v << 2 | v >> 4 per component.
void widen_frame(const uint8_t* pixels, const uint8_t* colours, uint8_t* rgb);
// DIR/frame-NNNNN.png (at least 5 digits).
std::string png_path(const std::string& dir, int frame);
// Writes a 320 x 200 indexed frame as an RGB PNG; fails naming the file.
Status write_png(const std::string& path, const uint8_t* pixels, const uint8_t* colours);

// Runs everything the options ask for; returns the process exit status and
// prints its messages to standard output.
int run(const Options& options);

}  // namespace kelva::render
