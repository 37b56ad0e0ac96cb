// The desktop program's command line, GNU style: long options, each value
// either as the next argument or after '=', "--" ending the options. The
// scene takes no settings: these stay in the desktop platform.
#pragma once
#include <string>

namespace kelva {

struct DesktopOptions {
    bool fullscreen = false;  // --fullscreen: start in fullscreen
    int window_w = 0;         // --window WxH; 0 x 0: sized to the screen
    int window_h = 0;
    bool mute = false;        // --mute: start muted
    int volume = 100;         // --volume N, 0..100 per cent
    std::string data_dir;     // --data DIR, else KELVA_DATA; empty: the current directory
};

struct ParsedOptions {
    enum Outcome { RUN, HELP, VERSION, BAD } outcome = RUN;
    DesktopOptions options;
    std::string error;  // for BAD: one line, "kelva: " and what is wrong, no line end
};

// `kelva_data` is the environment's KELVA_DATA (null when unset); --data wins.
ParsedOptions parse_options(int argc, const char* const* argv, const char* kelva_data);

// The text --help prints; also the usage after an error.
std::string usage_text();
// "kelva VERSION" and the licence line, for --version.
std::string version_text();

// Volume steps for the - and + keys: 10 per cent, kept within 0..100.
int volume_step(int volume, int direction);

}  // namespace kelva
