/*
 * Turns the command line into a ParsedOptions and supplies the texts and volume steps that go with
 * it. parse_options walks the arguments once, splits each into a name and an optional value, and
 * hands numbers to the strict helpers above it. The first error ends the walk through bad(), so it
 * outranks a help or version request seen earlier. Nothing is printed here; the outcome tells the
 * caller what to do.
 */
#include "platform/sdl/options.h"

#include <cstdlib>

namespace kelva {

namespace {

// A whole decimal number in [lo, hi], nothing else in the text.
bool whole_number(const std::string& text, long lo, long hi, int* out) {
    // Nine digits at most keep the value within 999999999, which fits a 32-bit long and int, so
    // strtol cannot overflow. Signs and spaces fail the digit test, while leading zeros pass:
    // "007" is 7.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

// WxH: two whole numbers of 1 to 16384, 'x' between them.
bool window_size_value(const std::string& text, int* w, int* h) {
    // The split is at the first x, so "640x480x2" leaves "480x2" for the height, which the digit
    // test rejects. A missing side, as in "x480", fails as empty text.
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    return whole_number(text.substr(0, x), 1, 16384, w) &&
           whole_number(text.substr(x + 1), 1, 16384, h);
}

// Starts from a fresh result, so options parsed before the error, even a width stored ahead of a
// bad height, are not passed on.
ParsedOptions bad(std::string what) {
    ParsedOptions p;
    p.outcome = ParsedOptions::BAD;
    p.error = "kelva: " + what;
    return p;
}

}  // namespace

ParsedOptions parse_options(int argc, const char* const* argv, const char* kelva_data) {
    ParsedOptions parsed;
    DesktopOptions& o = parsed.options;
    // Set before the loop so that --data can overwrite it. An empty variable leaves the same empty
    // name as an unset one.
    if (kelva_data != nullptr) o.data_dir = kelva_data;
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            // No positional arguments exist, so "--" is accepted only as the last argument.
            if (i + 1 < argc) return bad(std::string("unexpected argument '") + argv[i + 1] + "'");
            break;
        }
        if (arg.rfind("--", 0) != 0) {
            if (arg == "-h") {
                help = true;
                continue;
            }
            // A lone "-" is reported as an unexpected argument, not as an option.
            if (arg.size() > 1 && arg[0] == '-') return bad("unknown option '" + arg + "'");
            return bad("unexpected argument '" + arg + "'");
        }
        std::string name = arg, value;
        bool has_value = false;
        // Only the first '=' splits, so "--data=a=b" names the directory "a=b".
        if (size_t eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        const bool takes_value = name == "--window" || name == "--volume" || name == "--data";
        const bool flag = name == "--help" || name == "--version" || name == "--fullscreen" ||
                          name == "--mute";
        if (!takes_value && !flag) return bad("unknown option '" + name + "'");
        if (flag && has_value) return bad("option '" + name + "' takes no value");
        // has_value tells "--volume=" from "--volume": the first carries an empty value, which the
        // number check rejects, and the second takes the next argument.
        if (takes_value && !has_value) {
            if (i + 1 >= argc) return bad("option '" + name + "' needs a value");
            // The next argument is taken whatever it looks like: "--data --mute" names a directory
            // "--mute". Advancing i keeps it from being read again as an option.
            value = argv[++i];
        }
        if (name == "--help") {
            help = true;
        } else if (name == "--version") {
            version = true;
        } else if (name == "--fullscreen") {
            o.fullscreen = true;
        } else if (name == "--mute") {
            o.mute = true;
        } else if (name == "--window") {
            if (!window_size_value(value, &o.window_w, &o.window_h))
                return bad("--window '" + value + "': not a size such as 640x480");
        } else if (name == "--volume") {
            if (!whole_number(value, 0, 100, &o.volume))
                return bad("--volume '" + value + "': not a whole number from 0 to 100");
        } else if (name == "--data") {
            if (value.empty()) return bad("--data: empty directory name");
            o.data_dir = value;
        }
    }
    // Decided after the loop, so the order of the two flags does not matter and help wins over
    // version.
    if (help)
        parsed.outcome = ParsedOptions::HELP;
    else if (version)
        parsed.outcome = ParsedOptions::VERSION;
    return parsed;
}

std::string usage_text() {
    return "Usage: kelva [OPTION]...\n"
           "The real-time 3D demo: a mesh morphs from metal to glass while a MOD tune plays.\n"
           "It reads its seven data files from the current directory.\n"
           "\n"
           "  --fullscreen     start in fullscreen (Alt+Enter switches)\n"
           "  --window WxH     open the window at W x H pixels (default: 960x720 or\n"
           "                   the largest 4:3 size the screen holds)\n"
           "  --mute           start with the music muted (M switches)\n"
           "  --volume N       music volume in per cent, 0 to 100 (default 100)\n"
           "  --data DIR       run in DIR, where the data files are (default:\n"
           "                   $KELVA_DATA, else the current directory)\n"
           "  --help           print this help and exit\n"
           "  --version        print the version and exit\n"
           "\n"
           "Keys: Left/Right morph, Up/Down tilt, Escape quits, P or Pause pauses,\n"
           "M mutes, - and + change the volume, Alt+Enter fullscreen, F12 screenshot.\n"
           "A game controller: d-pad or left stick as the arrows, Start pauses,\n"
           "Back ends, A or B mutes.\n";
}

std::string version_text() {
    return std::string("kelva ") + KELVA_VERSION +
           "\nLicence: MIT; the fonts derived from GNU Unifont keep their own terms.\n";
}

int volume_step(int volume, int direction) {
    int v = volume + (direction < 0 ? -10 : 10);
    // Off-step volumes (from --volume) land on the next multiple of ten.
    if (direction < 0 && volume % 10 != 0) v = volume - volume % 10;
    // Going up, 65 becomes 65 - 5 + 10 = 70; going down, the line above gives 60.
    if (direction > 0 && volume % 10 != 0) v = volume - volume % 10 + 10;
    // At the ends the step is cut off: 100 up gives 110, returned as 100, and 0 down gives -10,
    // returned as 0.
    return v < 0 ? 0 : v > 100 ? 100 : v;
}

}  // namespace kelva
