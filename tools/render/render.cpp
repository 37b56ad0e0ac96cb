// kelva-render: option parsing, the headless run and the frame-rate bench.
#include "tools/render/render.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "scene/bench.h"
#include "scene/device.h"
#include "scene/key_list.h"
#include "scene/scene.h"
#include "scene/window_look.h"
#include "tools/render/capture.h"
#include "tools/render/gif.h"
#include "tools/render/video.h"

namespace kelva::render {

// usage_error appends this to each message it builds. It carries no line break of its own, so
// usage_error adds one before and one after it.
const char* const USAGE =
    "usage: kelva-render [--data DIR] [--frames N | --seconds S] [--keys LIST] [--raw FILE] [--png DIR] "
    "[--gif FILE [--scale K] [--aspect 4:3]] [--video FILE [--size WxH]] [--every K] [--fps N] "
    "| --bench [--data DIR] | --help | --version";

// Printed by run for --help, on standard output. The limits and defaults quoted here are enforced
// elsewhere: --scale, --size, --fps and --seconds in parse_capture_option, the GIF delay rule in
// check_capture_options, the GIF's default step of 2 in gif_every. A change there has to be
// repeated in this text.
const char* const HELP =
    "kelva-render: runs the scene's set-up and frame loop without a window.\n"
    "\n"
    "usage: kelva-render [--data DIR] [--frames N | --seconds S] [--keys LIST] [--raw FILE] [--png DIR]\n"
    "                    [--gif FILE [--scale K] [--aspect 4:3]] [--video FILE [--size WxH]]\n"
    "                    [--every K] [--fps N]\n"
    "       kelva-render --bench [--data DIR]\n"
    "\n"
    "The data files (kelva0.kv3, kelvap.kv3, kelvat.kv3, kelvat2.kv3, kelvaf.kv3, han.fnt) are\n"
    "read from the current directory, or from DIR with --data; --video also reads kelva.mod.\n"
    "\n"
    "  --data DIR    read the data files from DIR\n"
    "  --frames N    stop after N presented frames (N >= 0)\n"
    "  --seconds S   stop after S seconds of the demo (S >= 0, decimals allowed): --frames S x the\n"
    "                passes per second (70, or --fps N), rounded\n"
    "  --keys LIST   key presses by frame-loop pass (passes count from 1): comma-separated\n"
    "                NAME@A-B (held from pass A through pass B) or NAME@A (pass A only),\n"
    "                NAME one of esc, left, right, up, down; e.g. right@1-16,up@20-30,esc@40\n"
    "  --raw FILE    write every presented frame to FILE, 64000 palette indices each\n"
    "                (the file is replaced at the start); FILE - is standard output\n"
    "  --png DIR     write presented frames as DIR/frame-NNNNN.png in the display's colours,\n"
    "                numbered from 1 (DIR is created when missing)\n"
    "  --gif FILE    write an animated GIF that loops for ever: the palette indices as they\n"
    "                stand, the display's colours as its colour table, every second frame\n"
    "                (frames 1, 3, 5, ...; --every K: frames 1, 1+K, 1+2K, ...). A GIF frame\n"
    "                lasts its K passes at 70 a second (N with --fps N), rounded to the GIF's\n"
    "                10 ms steps on a running clock so the clip keeps real time: at K = 2 one\n"
    "                delay of 20 ms and six of 30 ms in every seven frames. Browsers show\n"
    "                delays under 20 ms as 100 ms, so K / 70 s must be 20 ms or more (K >= 2;\n"
    "                K = 1 at --fps 50 or fewer)\n"
    "  --scale K     with --gif, enlarge by K (1 to 4) by nearest neighbour (default 1)\n"
    "  --aspect A    with --gif, 4:3 (320x240 times K: every fifth row twice, the indices as\n"
    "                they stand, the shape of the window and the video) or 16:10 (320x200,\n"
    "                the default)\n"
    "  --video FILE  write a video as the window shows the frames, with the music of\n"
    "                kelva.mod in step (silent, with a line saying why, without a module the\n"
    "                demo plays): FILE.mp4 is H.264 with AAC, its index first for streaming\n"
    "                (faststart), FILE.webm VP9 with Opus.\n"
    "                Frame n stands at n / 70 s (n / N s with --fps N)\n"
    "  --size WxH    with --video, the picture size, 4:3 with W a multiple of 8 from 160 to\n"
    "                5120 (default 1280x960)\n"
    "  --fps N       with --video or --gif, the demo's passes per second (1 to 70, default 70),\n"
    "                as on a display of that rate: the motion per frame stays, the music keeps\n"
    "                real time\n"
    "  --every K     with --png, write frames 1, 1+K, 1+2K, ... (default 1: every frame)\n"
    "  --bench       time 2000 frames at levels 0, 8 and 16 (median of 5 runs each), the\n"
    "                set-up, and the floor (a memset and a memcpy of one frame); writes nothing\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "The run ends at Escape or after --frames N frames, whichever comes first. Without --frames\n"
    "and without esc in --keys it ends after the last pass that --keys names, or after 1 frame\n"
    "when there is no --keys.\n"
    "The GIF and the video are written under a temporary name beside FILE and renamed at the\n"
    "end: a failure or Ctrl+C leaves no partial file and keeps an existing FILE. Their progress\n"
    "goes to standard error.\n"
    "Every message goes to standard error (standard output carries only --raw -'s frames,\n"
    "--help and --bench); on a failure the exit status is the failure's; a bad command line\n"
    "exits with 2.\n";

namespace {

// The 2 is the exit status that main returns for a bad command line. The message ends with a line
// break because main prints it as it stands.
Status usage_error(const std::string& what) {
    return Status::failure("kelva-render: " + what + "\n" + USAGE, 2);
}

// Digits only, so a sign, a space or an empty text is refused. On failure `value` keeps what it
// had; on success it is at least `minimum`. An upper limit is the caller's to check, as --scale
// and --fps do right after the call.
bool parse_count(const std::string& text, int minimum, int& value) {
    // Nine digits at most: 999999999 still fits a 32-bit int, so the sum below cannot overflow.
    if (text.empty() || text.size() > 9) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < minimum) return false;
    value = v;
    return true;
}

// The GIF and video options: --gif, --scale, --video, --size, --fps, --seconds.
struct CaptureOptions {
    bool taken = false;  // the last option was one of them
    bool scale_given = false, size_given = false, fps_given = false, aspect_given = false;
    std::string seconds;  // as given; "" when not
};

// Accepts digits with at most one point, such as "2", "2.5" or ".5". Signs, exponents, "inf" and
// "nan" fail on their letters or signs before strtod sees them, so an accepted value is never
// negative. A number above `limit` returns false, though `value` has been written by then.
bool parse_decimal(const std::string& text, double limit, double& value) {
    if (text.empty() || text.size() > 16 || text.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(text.begin(), text.end(), '.') > 1 || text == ".")
        return false;
    value = std::strtod(text.c_str(), nullptr);
    return value <= limit;
}

// Handles one option and reports two things: the Status says whether its value was good,
// capture.taken whether the name was known at all. An unknown name therefore returns success with
// taken false, and parse_options turns that into its "unknown option" error. The type is a
// template parameter because take_value is a lambda of the caller.
template <typename TakeValue>
Status parse_capture_option(const std::string& arg, TakeValue& take_value, Options& options,
                            CaptureOptions& capture) {
    // Set up front and withdrawn in the last branch, so each branch that knows the option can
    // return early.
    capture.taken = true;
    std::string text;
    if (arg == "--gif") {
        if (Status s = take_value(options.gif_file); !s) return s;
        if (options.gif_file.empty()) return usage_error("--gif needs a file name");
    } else if (arg == "--video") {
        if (Status s = take_value(options.video_file); !s) return s;
        if (options.video_file.empty()) return usage_error("--video needs a file name");
        // The ending picks the format, so a name with another ending is refused here, before any
        // file is opened or frame rendered.
        if (video_kind(options.video_file) == VideoKind::none)
            return usage_error("--video: \"" + options.video_file + "\" does not end in .mp4 or .webm");
    } else if (arg == "--scale") {
        if (Status s = take_value(text); !s) return s;
        // parse_count checks the lower bound and has already stored the number when the upper one
        // is tested. A 5 does reach options.scale, but the error returned ends the parsing.
        if (!parse_count(text, 1, options.scale) || options.scale > 4)
            return usage_error("--scale: \"" + text + "\" is not a whole number from 1 to 4");
        capture.scale_given = true;
    } else if (arg == "--aspect") {
        if (Status s = take_value(text); !s) return s;
        if (text != "4:3" && text != "16:10")
            return usage_error("--aspect: \"" + text + "\" is not 4:3 or 16:10");
        // Assigned either way, so a later --aspect 16:10 undoes an earlier 4:3.
        options.gif_four_three = text == "4:3";
        capture.aspect_given = true;
    } else if (arg == "--size") {
        if (Status s = take_value(text); !s) return s;
        // Split at the first x: "1280x960" gives 1280 and 960, while "1280x960x2" fails because
        // "960x2" is not all digits. Without an x the test below stops before substr is reached.
        const size_t x = text.find('x');
        int w = 0, h = 0;
        if (x == std::string::npos || !parse_count(text.substr(0, x), 1, w) ||
            !parse_count(text.substr(x + 1), 1, h))
            return usage_error("--size: \"" + text + "\" is not WxH, e.g. 1280x960");
        // Even sides for the encoders' 4:2:0 colour, so W is a multiple of 8.
        if (static_cast<long long>(w) * ASPECT_H != static_cast<long long>(h) * ASPECT_W || w % 8 != 0 ||
            w < 160 || w > 5120)
            return usage_error("--size: " + text + " is not 4:3 with the width a multiple of 8 from 160 to 5120");
        // Width and height are stored together and only after all the checks, so options never
        // holds half of a new size.
        options.width = w;
        options.height = h;
        capture.size_given = true;
    } else if (arg == "--fps") {
        if (Status s = take_value(text); !s) return s;
        if (!parse_count(text, 1, options.fps) || options.fps > 70)
            return usage_error("--fps: \"" + text + "\" is not a whole number from 1 to 70");
        capture.fps_given = true;
    } else if (arg == "--seconds") {
        // The text is kept, not the frame count: --fps may still follow on the command line.
        // check_capture_options does the conversion once the rate is final. The parse here is just
        // the check, and since it refuses an empty text, an empty capture.seconds can stand for
        // "not given".
        if (Status s = take_value(capture.seconds); !s) return s;
        double seconds = 0;
        if (!parse_decimal(capture.seconds, 1e6, seconds))
            return usage_error("--seconds: \"" + capture.seconds + "\" is not a number of seconds (0 to 1000000)");
    } else {
        capture.taken = false;
    }
    return Status::success();
}

// Rules between options, which can be judged only after the whole command line is read, as the
// order of the options is free. Also turns --seconds into options.frames, so the rest of the
// program knows one kind of limit.
Status check_capture_options(Options& options, const CaptureOptions& capture) {
    if (capture.scale_given && options.gif_file.empty()) return usage_error("--scale needs --gif");
    if (capture.aspect_given && options.gif_file.empty()) return usage_error("--aspect needs --gif");
    if (capture.size_given && options.video_file.empty()) return usage_error("--size needs --video");
    if (capture.fps_given && options.video_file.empty() && options.gif_file.empty())
        return usage_error("--fps needs --video or --gif");
    if (!capture.seconds.empty()) {
        // A negative options.frames means that no --frames was given; 0 is a real limit and
        // clashes with --seconds too.
        if (options.frames >= 0) return usage_error("--seconds and --frames cannot both be given");
        double seconds = 0;
        // The result needs no check: the same text passed the same test in parse_capture_option.
        parse_decimal(capture.seconds, 1e6, seconds);
        // Rounded to the nearest pass: 2.5 s at 70 passes a second is 175 frames, 0.01 s is 0.7
        // and so 1 frame. The largest product, 1000000 s at 70, is 70000000 and fits an int.
        options.frames = static_cast<int>(std::llround(seconds * options.fps));
    }
    // Tested with the step the GIF will really use, the default of 2 included. At 70 passes a
    // second a step of 1 fails (100 * 1 < 2 * 70) and 2 passes (200 >= 140); at 50 a step of 1
    // just passes (100 >= 100).
    if (!options.gif_file.empty() && !gif_timing_possible(gif_every(options), options.fps))
        return usage_error("--every " + std::to_string(gif_every(options)) + " at " + std::to_string(options.fps) +
                           " passes a second gives GIF delays under 20 ms, which browsers show as 100 ms");
    return Status::success();
}

// Has to be called before the directory changes, as a relative path is completed from the current
// one. If that directory cannot be found out, the path is returned as given.
std::string absolute(const std::string& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.string();
}

// Lets the frame loop run from a directory and puts the old one back.
class DirectoryChange {
public:
    // An empty `dir` means to stay here and counts as success. The old directory is read before
    // chdir, while it is still the current one.
    Status enter(const std::string& dir) {
        if (dir.empty()) return Status::success();
        std::error_code error;
        old_ = std::filesystem::current_path(error);
        if (chdir(dir.c_str()) != 0)
            return Status::failure("kelva-render: cannot enter data directory " + dir + ": " +
                                   std::strerror(errno));
        // Set only after chdir worked, so the destructor moves nothing when no directory was
        // entered.
        entered_ = true;
        return Status::success();
    }
    ~DirectoryChange() {
        if (entered_ && chdir(old_.c_str()) != 0) {
        }
    }

private:
    std::filesystem::path old_;
    bool entered_ = false;
};

// Every message goes to standard error: standard output may be the frames.
int fail(const Status& s) {
    // No line break is added: the messages passed in bring their own.
    std::fputs(s.message.c_str(), stderr);
    return s.exit_status;
}

// Looks in the current directory, and one of the files is enough. With some present and others
// missing the user is already in a data directory, so data_hint stays silent.
bool has_data_files() {
    for (const char* file : {"kelva0.kv3", "kelvap.kv3", "kelvat.kv3", "kelvat2.kv3", "kelvaf.kv3", "han.fnt"})
        if (std::filesystem::exists(file)) return true;
    return false;
}

// The installed data directory: share/games/kelva beside the games/ this
// binary is installed in; the usual one when it runs from elsewhere.
std::string installed_data_dir() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // Two steps up from the binary: /opt/demo/games/kelva-render gives
        // /opt/demo/share/games/kelva. The link is read from /proc, so where that is not available
        // the fixed path below is returned, without a check that it exists.
        std::filesystem::path data = exe.parent_path().parent_path() / "share/games/kelva";
        if (std::filesystem::is_directory(data, error)) return data.string();
    }
    return "/usr/share/games/kelva";
}

// After a set-up failure with no --data and no data files here: the two ways
// to point at them.
void data_hint(const Options& options) {
    // With --data given the user has already chosen a directory, and the failure's own message is
    // enough.
    if (!options.data_dir.empty() || has_data_files()) return;
    std::error_code error;
    const std::string here = std::filesystem::current_path(error).string();
    std::fprintf(stderr,
                 "kelva-render: no data files in %s: name a data directory with --data DIR, or run "
                 "kelva-render inside one (installed: %s, share/games/kelva under the install prefix)\n",
                 here.c_str(), installed_data_dir().c_str());
}

// The frame times are printed level by level, but the set-up times of all levels go into one list,
// whose median gives a single line at the end. The first level that fails ends the bench with its
// exit status; lines already printed stay.
int run_bench() {
    std::vector<double> setups;
    for (int level : BENCH_LEVELS) {
        BenchLevel result;
        if (Status s = bench_level(level, "kelva-render", result); !s) return fail(s);
        setups.insert(setups.end(), result.setup_seconds.begin(), result.setup_seconds.end());
        std::fputs(bench_level_line(level, result.frame_seconds).c_str(), stdout);
        // Shows each level's line as soon as it is measured, even when standard output is a pipe
        // and would be buffered.
        std::fflush(stdout);
    }
    std::fputs(bench_setup_line(median(setups)).c_str(), stdout);
    std::fputs(bench_floor_line(floor_microseconds(BENCH_FRAMES, BENCH_RUNS)).c_str(), stdout);
    return 0;
}

}  // namespace

// Walks the arguments once, storing into `options`, then checks the combinations. The first error
// returns at once and leaves `options` partly filled. --help and --version are only noted here and
// acted on in run, so a mistake elsewhere on the line is reported instead of the help.
Status parse_options(int argc, char** argv, Options& options) {
    CaptureOptions capture;
    bool run_option = false;  // an option other than --bench, --data and --help
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_value = false;
        if (arg.rfind("--", 0) == 0) {
            // Split at the first equals sign, so a value may contain more of them: --raw=a=b names
            // the file a=b. `arg` is cut down to the bare name, which the comparisons below rely
            // on.
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                has_value = true;
            }
        }
        // Gives the value after the equals sign or else takes the next argument, moving i past it
        // so that the loop does not read it as an option. The next argument is taken whatever it
        // looks like: after --gif, the word --png would be the file name. An empty value passes
        // here; the callers that need one refuse it.
        auto take_value = [&](std::string& out) -> Status {
            if (!has_value) {
                if (i + 1 >= argc) return usage_error(arg + " needs a value");
                value = argv[++i];
            }
            out = value;
            return Status::success();
        };
        // For options without a value: --bench=5 is an error instead of being taken as --bench.
        auto flag = [&]() -> Status {
            return has_value ? usage_error(arg + " takes no value") : Status::success();
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            if (Status s = flag(); !s) return s;
            options.help = true;
        } else if (arg == "--version") {
            if (Status s = flag(); !s) return s;
            options.version = true;
        } else if (arg == "--bench") {
            if (Status s = flag(); !s) return s;
            options.bench = true;
        } else if (arg == "--data") {
            if (Status s = take_value(options.data_dir); !s) return s;
            if (options.data_dir.empty()) return usage_error("--data needs a directory");
        } else if (arg == "--frames") {
            if (Status s = take_value(text); !s) return s;
            if (!parse_count(text, 0, options.frames))
                return usage_error("--frames: \"" + text + "\" is not a number of frames (0 or more)");
        } else if (arg == "--every") {
            if (Status s = take_value(text); !s) return s;
            if (!parse_count(text, 1, options.every))
                return usage_error("--every: \"" + text + "\" is not a whole number of 1 or more");
            options.every_given = true;
        } else if (arg == "--keys") {
            if (Status s = take_value(text); !s) return s;
            std::vector<KeyEvent> events;
            // This list is parsed alone first, so that an error speaks of the text just given. The
            // last character of the message is cut off because usage_error adds its own line
            // break.
            if (Status s = parse_key_list(text, events); !s)
                return usage_error("--keys: " + s.message.substr(0, s.message.size() - 1));
            // Lists given more than once count as one, so that releases come
            // before presses at a pass whichever list names them.
            if (!text.empty()) options.keys += (options.keys.empty() ? "" : ",") + text;
            // Parsed again from the joined text, replacing the earlier events: --keys right@1-16
            // --keys esc@40 ends up as the list right@1-16,esc@40.
            options.events.clear();
            parse_key_list(options.keys, options.events);
        } else if (arg == "--raw") {
            if (Status s = take_value(options.raw_file); !s) return s;
            if (options.raw_file.empty()) return usage_error("--raw needs a file name");
        } else if (arg == "--png") {
            if (Status s = take_value(options.png_dir); !s) return s;
            if (options.png_dir.empty()) return usage_error("--png needs a directory");
        } else if (Status s = parse_capture_option(arg, take_value, options, capture); !s) {
            // Comes last in the chain: the call runs for names not matched above. A bad value ends
            // here; a good one falls through to the next test, where capture.taken tells it from
            // an unknown option.
            return s;
        } else if (!capture.taken) {
            return usage_error("unknown option \"" + std::string(argv[i]) + "\"");
        }
        // Compares the name without its value, so --data=DIR counts as --data. Any other option
        // that got this far is one that --bench refuses.
        if (arg != "--help" && arg != "-h" && arg != "--version" && arg != "--bench" && arg != "--data")
            run_option = true;
    }
    if (options.bench && run_option) return usage_error("--bench takes no other option than --data");
    if (options.every_given && options.png_dir.empty() && options.gif_file.empty())
        return usage_error("--every needs --png or --gif");
    // Must follow the loop, since it needs the final --fps, --every and file names.
    if (Status s = check_capture_options(options, capture); !s) return s;
    return Status::success();
}

// An explicit limit wins, 0 included. Otherwise the limit follows from the key events. Both the
// device and the progress display take it from here, so they agree on the length of the run.
int effective_frame_limit(const Options& options) {
    return options.frames >= 0 ? options.frames : default_frame_limit(options.events);
}

// The two steps differ only when --every is absent: the GIF then takes 2, because 1 would make its
// delays too short at 70 passes a second. With --every both use the same number.
int png_every(const Options& options) { return options.every; }
int gif_every(const Options& options) { return options.every_given ? options.every : 2; }

// Order matters throughout: output paths are fixed first, then the data directory is entered, the
// outputs are opened, the scene runs and feeds them frame by frame, and the clips are finished
// last. Returns the process's exit status.
int run(const Options& options) {
    if (options.help) {
        std::fputs(HELP, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("kelva-render %s\n", KELVA_VERSION);
        return 0;
    }
    // Output paths are taken from where the tool was started.
    const std::string raw_file =
        options.raw_file.empty() ? "" : options.raw_file == "-" ? "standard output" : absolute(options.raw_file);
    const std::string png_dir = options.png_dir.empty() ? "" : absolute(options.png_dir);
    const std::string gif_file = options.gif_file.empty() ? "" : absolute(options.gif_file);
    const std::string video_file = options.video_file.empty() ? "" : absolute(options.video_file);

    // Declared before the outputs, so it is destroyed after them: the old directory comes back
    // once they are closed.
    DirectoryChange directory;
    if (Status s = directory.enter(options.data_dir); !s) return fail(s);
    // Comes after the change of directory, as --bench may be combined with --data, and before any
    // output is opened.
    if (options.bench) return run_bench();

    // "-" is standard output, which then carries nothing but the frames.
    const bool raw_to_stdout = options.raw_file == "-";
    // The deleter is a plain function pointer, so one type serves both cases: fclose for a file
    // opened here, and for standard output a flush that leaves the stream open.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> raw(nullptr, std::fclose);
    if (raw_to_stdout) {
        raw = std::unique_ptr<std::FILE, int (*)(std::FILE*)>(stdout, [](std::FILE* f) { return std::fflush(f); });
    } else if (!raw_file.empty()) {
        raw.reset(std::fopen(raw_file.c_str(), "wb"));
        if (!raw)
            return fail(Status::failure("kelva-render: cannot write " + raw_file + ": " + std::strerror(errno)));
    }
    if (!png_dir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(png_dir, error);
        if (error)
            return fail(Status::failure("kelva-render: cannot create " + png_dir + ": " + error.message()));
    }
    // The clips: written whole or not at all, Ctrl+C included.
    const bool capturing = !gif_file.empty() || !video_file.empty();
    // Done before the clips are opened, so that an interrupt during the run is noted, ends the
    // frame loop through the callback below and still reaches the clean-up.
    if (capturing) catch_interrupts();
    GifWriter gif;
    if (!gif_file.empty())
        if (Status s = gif.open(gif_file, options.scale, gif_every(options), options.fps, options.gif_four_three); !s) return fail(s);
    VideoWriter video;
    if (!video_file.empty()) {
        std::string silent;
        // The module is looked up by its bare name because the data directory is already the
        // current one. A missing or unplayable module is no error: `silent` receives the reason
        // and the run goes on.
        if (Status s = video.open(video_file, options.width, options.height, options.fps, "kelva.mod", &silent); !s)
            return fail(s);
        // For the message only: puts the directory back in front of the name, as the user gave it.
        const std::string module = options.data_dir.empty() ? "kelva.mod" : options.data_dir + "/kelva.mod";
        if (!silent.empty())
            std::fprintf(stderr, "kelva-render: %s: %s; the video is silent\n", module.c_str(), silent.c_str());
    }
    Progress progress;
    if (capturing) progress.start(effective_frame_limit(options), options.fps);

    HeadlessDevice headless;
    headless.set_key_script(options.events);
    headless.set_frame_limit(effective_frame_limit(options));
    // A Status is true on success. Below, "output_error && ..." therefore reads "nothing has
    // failed so far", and the first failure is the one kept.
    Status output_error;
    int frame = 0;
    // Called for each presented frame; the local variables are captured by reference, which works
    // because run_scene returns before they go out of scope. The outputs are served in a fixed
    // order, and once one has failed the remaining ones are skipped.
    headless.set_frame_callback([&](const uint8_t* pixels, const uint8_t* colours) {
        ++frame;
        // After a failure the frames still presented before the loop stops are counted but written
        // nowhere.
        if (!output_error) return;
        if (raw && std::fwrite(pixels, 1, 64000, raw.get()) != 64000)
            output_error = Status::failure("kelva-render: cannot write " + raw_file + ": " + std::strerror(errno));
        // Frames count from 1, hence the - 1: with a step of 3, frames 1, 4 and 7 are written. The
        // file name carries the frame's own number, so the numbering has gaps.
        if (output_error && !png_dir.empty() && (frame - 1) % png_every(options) == 0)
            output_error = write_png(png_path(png_dir, frame), pixels, colours);
        if (output_error && !gif_file.empty() && (frame - 1) % gif_every(options) == 0)
            output_error = gif.add(pixels, colours);
        // The video takes each frame; --every does not thin it out.
        if (output_error && !video_file.empty()) output_error = video.add(pixels, colours);
        if (!output_error || interrupt_signal() != 0) headless.request_stop();
        if (capturing)
            progress.frame_done(frame);
        else if (frame % 1000 == 0)
            std::fprintf(stderr, "kelva-render: %d frames\n", frame);
    });
    // run_scene takes no arguments and finds the device through this global. It points at a local
    // object, so it is cleared as soon as the scene returns.
    device = &headless;
    Status s = run_scene();
    device = nullptr;
    progress.finish();
    // A failed scene returns before the clips are finished, so neither gets its final name. The
    // hint comes after the failure's message.
    if (!s) {
        fail(s);
        data_hint(options);
        return s.exit_status;
    }
    // Brings out errors in data still buffered, such as a full disk, while they can be reported:
    // the deleter's own result is dropped. An earlier failure keeps its message.
    if (raw && std::fflush(raw.get()) != 0 && output_error)
        output_error = Status::failure("kelva-render: cannot write " + raw_file + ": " + std::strerror(errno));
    // Turned into a failure before the finish calls, which are then skipped. The exit status
    // follows the shell's custom: SIGINT is 2, so 130. A real output error that came first is
    // reported instead.
    if (output_error && interrupt_signal() != 0)
        output_error = Status::failure("kelva-render: interrupted; " + (gif_file.empty() ? video_file : gif_file) +
                                           (gif_file.empty() || video_file.empty() ? "" : " and " + video_file) +
                                           " not written",
                                       128 + interrupt_signal());
    // This is where the clips get their names. If the GIF fails here, the video is not finished
    // either. A run that presented no frame fails too when a GIF was asked for, as
    // GifWriter::finish refuses an empty one.
    if (output_error && !gif_file.empty()) output_error = gif.finish();
    if (output_error && !video_file.empty()) output_error = video.finish();
    if (!output_error) return fail(output_error);
    // To standard error, so that the frames of --raw - stay the whole content of standard output.
    std::fprintf(stderr, "kelva-render: %d frames\n", headless.frames_presented());
    return 0;
}

}  // namespace kelva::render
