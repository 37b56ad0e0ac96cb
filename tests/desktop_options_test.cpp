// The desktop program's command line and its small pieces: the options
// parsed in this process, then the real binary's answers, exit statuses and
// data directory; the volume steps, the note's place and the stick's dead zone.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/sdl/gamepad.h"
#include "platform/sdl/note.h"
#include "platform/sdl/options.h"
#include "tests/desktop_helpers.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

using namespace std::chrono_literals;
using test::desktop::make_mod;
using test::desktop::Program;
using test::desktop::sdl_env;

// Tests the desktop command line at two levels. parse() hands parse_options a made-up argv, with
// the program name put first as main would receive it and the KELVA_DATA value passed as an
// argument, so the settings and messages are checked without starting a program. run_kelva()
// starts the built binary, waits for it to end, then collects its exit status and both output
// streams for the tests further down. Between the two, tables of inputs and wanted results check
// the volume step, the note's layout and the stick's directions as plain function calls.
ParsedOptions parse(std::vector<const char*> args, const char* kelva_data = nullptr) {
    args.insert(args.begin(), "kelva");
    return parse_options(static_cast<int>(args.size()), args.data(), kelva_data);
}

// The rows also fix the precedence rules: a repeated option keeps its last value (35 then 60 gives
// 60), --data beats KELVA_DATA, a value is cut at the first '=' so --data=a=b names "a=b", and
// --help wins over an earlier --version.
TEST(DesktopOptions, GoodCommandLinesGiveTheirSettings) {
    struct Case {
        std::vector<const char*> args;
        const char* kelva_data;
        ParsedOptions::Outcome outcome;
        // Filled in the order fullscreen, window width, window height, mute, volume, data
        // directory. The rows that spell it out show what an option left out yields: window 0 by
        // 0, volume 100, an empty directory.
        DesktopOptions want;
    } cases[] = {
        {{}, nullptr, ParsedOptions::RUN, {}},
        {{"--fullscreen", "--mute"}, nullptr, ParsedOptions::RUN, {true, 0, 0, true, 100, ""}},
        {{"--window", "640x480"}, nullptr, ParsedOptions::RUN, {false, 640, 480, false, 100, ""}},
        {{"--window=1x16384"}, nullptr, ParsedOptions::RUN, {false, 1, 16384, false, 100, ""}},
        {{"--volume", "0"}, nullptr, ParsedOptions::RUN, {false, 0, 0, false, 0, ""}},
        {{"--volume=100"}, nullptr, ParsedOptions::RUN, {false, 0, 0, false, 100, ""}},
        {{"--volume", "35", "--volume", "60"}, nullptr, ParsedOptions::RUN, {false, 0, 0, false, 60, ""}},
        {{}, "/env/dir", ParsedOptions::RUN, {false, 0, 0, false, 100, "/env/dir"}},
        {{"--data", "mine"}, "/env/dir", ParsedOptions::RUN, {false, 0, 0, false, 100, "mine"}},
        {{"--data=a=b"}, nullptr, ParsedOptions::RUN, {false, 0, 0, false, 100, "a=b"}},
        {{"--"}, nullptr, ParsedOptions::RUN, {}},
        {{"--mute", "--help", "--volume", "7"}, nullptr, ParsedOptions::HELP, {}},
        {{"-h"}, nullptr, ParsedOptions::HELP, {}},
        {{"--version"}, nullptr, ParsedOptions::VERSION, {}},
        {{"--version", "--help"}, nullptr, ParsedOptions::HELP, {}},
    };
    for (const Case& c : cases) {
        // A case has no name, so its arguments joined by spaces identify it in a failure.
        std::string trace;
        for (const char* a : c.args) trace += std::string(a) + " ";
        SCOPED_TRACE(trace);
        ParsedOptions p = parse(c.args, c.kelva_data);
        EXPECT_EQ(p.outcome, c.outcome) << p.error;
        // For help and version only the outcome is checked; the settings in those rows are
        // placeholders, even where --mute or --volume was also given.
        if (c.outcome != ParsedOptions::RUN) continue;
        EXPECT_EQ(p.options.fullscreen, c.want.fullscreen);
        EXPECT_EQ(p.options.window_w, c.want.window_w);
        EXPECT_EQ(p.options.window_h, c.want.window_h);
        EXPECT_EQ(p.options.mute, c.want.mute);
        EXPECT_EQ(p.options.volume, c.want.volume);
        EXPECT_EQ(p.options.data_dir, c.want.data_dir);
    }
}

// Messages are compared whole and carry no newline. A shortened name such as --full is refused,
// "-1" after --volume is read as its value rather than as an option, and an empty value is
// reported differently from a missing one. A bad option after --help still makes the line bad.
TEST(DesktopOptions, BadCommandLinesSayWhatIsWrongInOneLine) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "kelva: unknown option '--bogus'"},
        {{"--full"}, "kelva: unknown option '--full'"},
        {{"-x"}, "kelva: unknown option '-x'"},
        {{"stray"}, "kelva: unexpected argument 'stray'"},
        {{"--", "stray"}, "kelva: unexpected argument 'stray'"},
        {{"--mute=yes"}, "kelva: option '--mute' takes no value"},
        {{"--window"}, "kelva: option '--window' needs a value"},
        {{"--volume"}, "kelva: option '--volume' needs a value"},
        {{"--data"}, "kelva: option '--data' needs a value"},
        {{"--data="}, "kelva: --data: empty directory name"},
        {{"--window", "640"}, "kelva: --window '640': not a size such as 640x480"},
        {{"--window", "0x480"}, "kelva: --window '0x480': not a size such as 640x480"},
        {{"--window", "640x-480"}, "kelva: --window '640x-480': not a size such as 640x480"},
        {{"--window", "640x480x2"}, "kelva: --window '640x480x2': not a size such as 640x480"},
        {{"--window", "99999999999x4"}, "kelva: --window '99999999999x4': not a size such as 640x480"},
        {{"--volume", "101"}, "kelva: --volume '101': not a whole number from 0 to 100"},
        {{"--volume", "-1"}, "kelva: --volume '-1': not a whole number from 0 to 100"},
        {{"--volume", "5%"}, "kelva: --volume '5%': not a whole number from 0 to 100"},
        {{"--volume", ""}, "kelva: --volume '': not a whole number from 0 to 100"},
        {{"--help", "--bogus"}, "kelva: unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ParsedOptions p = parse(c.args);
        EXPECT_EQ(p.outcome, ParsedOptions::BAD);
        EXPECT_EQ(p.error, c.error);
    }
}

// A step goes to the next multiple of ten in its direction, not simply ten away: 35 goes up to 40
// or down to 30, and 5 goes down to 0. At 0 and 100 a further step outwards changes nothing.
TEST(DesktopOptions, VolumeStepsByTenWithinNoneAndAll) {
    struct Case {
        int volume, direction, want;
    } cases[] = {
        {100, +1, 100}, {100, -1, 90}, {10, -1, 0}, {0, -1, 0}, {0, +1, 10},
        {35, +1, 40},   {35, -1, 30},  {5, -1, 0},  {95, +1, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(volume_step(c.volume, c.direction), c.want) << c.volume << " " << c.direction;
}

// The note lies wholly inside the window, its lit cells inside its box, at
// every size down to none; a window too small for it gets none.
TEST(DesktopNote, StaysInsideItsBoxAndTheWindow) {
    const char* texts[] = {"paused", "muted", "unmuted", "volume 100%", "volume 0%"};
    const int sizes[][2] = {{960, 720}, {320, 240}, {1920, 1080}, {7680, 4320}, {61, 20}, {1, 1}, {0, 0}};
    for (const char* text : texts) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(text) + " in " + std::to_string(size[0]) + "x" +
                         std::to_string(size[1]));
            NoteLayout n = note_layout(text, size[0], size[1]);
            // A box of width 0 means no note, and then there must be no cells left to draw either.
            if (n.box.w == 0) {
                EXPECT_TRUE(n.cells.empty());
                continue;
            }
            EXPECT_GE(n.box.x, 0);
            EXPECT_GE(n.box.y, 0);
            EXPECT_LE(n.box.x + n.box.w, size[0]);
            EXPECT_LE(n.box.y + n.box.h, size[1]);
            // Without this a box with nothing lit in it would pass, since the loop below would
            // have no cells to check.
            EXPECT_FALSE(n.cells.empty());
            for (const Rect& c : n.cells) {
                EXPECT_GE(c.x, n.box.x);
                EXPECT_GE(c.y, n.box.y);
                EXPECT_LE(c.x + c.w, n.box.x + n.box.w);
                EXPECT_LE(c.y + c.h, n.box.y + n.box.h);
            }
        }
    }
    // The loop above accepts a layout that gives no note at any size, so these pin down both
    // sides: no text or a 30 by 10 window gives none, while the longest text must still fit at 320
    // by 240.
    EXPECT_EQ(note_layout("", 960, 720).box.w, 0);
    EXPECT_EQ(note_layout("paused", 30, 10).box.w, 0);
    EXPECT_GT(note_layout("volume 100%", 320, 240).box.w, 0);
}

// The dead zone includes its own edge: a deflection of exactly STICK_DEAD_ZONE gives no direction,
// one more does. The axes are judged separately, so a full diagonal sets two directions, and the
// lowest value, -32768, must work although its negation does not fit in 16 bits.
TEST(DesktopGamepad, StickCountsOnlyBeyondTheDeadZone) {
    struct Case {
        int x, y;
        // In the order left, right, up, down; a negative y is up, as SDL reports it.
        PadDirections want;
    } cases[] = {
        {0, 0, {}},
        {STICK_DEAD_ZONE, -STICK_DEAD_ZONE, {}},
        {STICK_DEAD_ZONE + 1, 0, {false, true, false, false}},
        {-32768, 0, {true, false, false, false}},
        {0, -32768, {false, false, true, false}},
        {0, 32767, {false, false, false, true}},
        {32767, 32767, {false, true, false, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(stick_directions(c.x, c.y), c.want) << c.x << "," << c.y;
}

// The binary itself: what it prints, where, and with which status.
struct Outcome {
    // Empty when the wait ended without an exit status. An empty optional equals no number, so
    // comparing it with the wanted status fails as it should.
    std::optional<int> status;
    std::string out, err;
};
Outcome run_kelva(const std::vector<std::string>& args, const std::string& dir,
              std::map<std::string, std::string> env = {}) {
    auto all = sdl_env("", "dummy", "");
    // Applied after the defaults, so a caller's variable replaces one of the same name.
    for (const auto& [k, v] : env) all[k] = v;
    Program p(test::bin_dir() + "/kelva", dir, all, dir + "/out.txt", args);
    Outcome r;
    // The output files are read only after this wait, when the program has had its time to finish
    // writing them.
    r.status = p.wait(20s);
    r.out = test::read_file(dir + "/out.txt");
    r.err = test::read_file(dir + "/out.txt.err");
    return r;
}

TEST(DesktopCommandLine, HelpAndVersionPrintAndEndWithoutOpeningAnything) {
    const std::string dir = test::make_temp_dir("desktop_cli_help");
    // A data directory that cannot be entered would end a normal run with status 1, so status 0
    // here shows that help is answered before the directory is used.
    Outcome help = run_kelva({"--help"}, dir, {{"KELVA_DATA", "/nonexistent"}});
    ASSERT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(help.out.rfind("Usage: kelva [OPTION]...\n", 0), 0u) << help.out;
    for (const char* option : {"--fullscreen", "--window WxH", "--mute", "--volume N", "--data DIR",
                               "KELVA_DATA", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.err, "");
    Outcome version = run_kelva({"--version"}, dir);
    ASSERT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind(std::string("kelva ") + KELVA_VERSION + "\n", 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");
}

TEST(DesktopCommandLine, BadOptionsGiveOneLineAndTheUsageOnStderrWithStatusTwo) {
    const std::string dir = test::make_temp_dir("desktop_cli_bad");
    const std::vector<std::string> cases[] = {
        {"--bogus"}, {"--window", "big"}, {"--volume", "200"}, {"--volume"}, {"extra"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        Outcome r = run_kelva(args, dir);
        ASSERT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(r.err.rfind("kelva: ", 0), 0u) << r.err;
        // If there were no newline, npos + 1 would wrap to 0 and the rest would be the whole text,
        // which begins with "kelva: " and so fails the comparison below.
        const std::string rest = r.err.substr(r.err.find('\n') + 1);
        // An exact match, so a second line of error before the usage would fail too.
        EXPECT_EQ(rest, usage_text());
    }
}

// --data and KELVA_DATA name the directory the demo runs in: one holding
// only an unplayable module ends at "Error loading file." with the
// directory named; --data wins over KELVA_DATA; a missing one is one line.
TEST(DesktopCommandLine, DataDirectoryComesFromTheOptionElseTheEnvironment) {
    namespace fs = std::filesystem;
    const std::string base = test::make_temp_dir("desktop_cli_data");
    // The working directory of every run below. It holds no module, so a message naming it shows
    // that neither the option nor the variable chose a directory.
    fs::create_directories(base + "/here");
    fs::create_directories(base + "/chosen");
    fs::create_directories(base + "/from env");
    // A file that cannot be played makes the program end by itself with an error that names the
    // directory it used.
    test::write_file(base + "/chosen/kelva.mod", "not a module");
    test::write_file(base + "/from env/kelva.mod", "not a module");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // An empty string is still set in the environment; the "current" row shows that it counts
        // as no directory given.
        std::string kelva_data;
        int status;
        std::string out;
        // The semicolon in the wanted text marks the end of the directory name, so a longer path
        // cannot match. The "relative" row expects the resolved path, not "../chosen".
        std::string err;  // within stderr
    } cases[] = {
        {"option", {"--data", base + "/chosen"}, "", 1, "Error loading file.\n",
         "kelva.mod from " + base + "/chosen;"},
        {"environment", {}, base + "/from env", 1, "Error loading file.\n",
         "kelva.mod from " + base + "/from env;"},
        {"option_wins", {"--data=" + base + "/chosen"}, base + "/from env", 1,
         "Error loading file.\n", "kelva.mod from " + base + "/chosen;"},
        {"relative", {"--data", "../chosen"}, "", 1, "Error loading file.\n",
         "kelva.mod from " + base + "/chosen;"},
        {"current", {}, "", 1, "Error loading file.\n", "kelva.mod from " + base + "/here;"},
        {"missing", {"--data", base + "/none"}, "", 1, "",
         "kelva: cannot enter data directory " + base + "/none: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = run_kelva(c.args, base + "/here", {{"KELVA_DATA", c.kelva_data}});
        ASSERT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

// The manual page and the README name every option, the environment
// variable and the player's keys.
TEST(DesktopCommandLine, ManualPageAndReadmeDocumentTheOptions) {
    const std::string page = test::read_file(test::source_dir() + "/packaging/man/kelva.6");
    const std::string readme = test::read_file(test::source_dir() + "/README.md");
    // An unread page would otherwise slip past the last check, which passes when a phrase is
    // absent.
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(readme.empty());
    for (const char* option : {"fullscreen", "window", "mute", "volume", "data", "help", "version"}) {
        // The page is roff source, where each hyphen of an option is written as a backslash and a
        // minus; the README has plain hyphens.
        EXPECT_NE(page.find(std::string("\\-\\-") + option), std::string::npos) << "kelva.6: --" << option;
        EXPECT_NE(readme.find(std::string("--") + option), std::string::npos) << "README: --" << option;
    }
    for (const char* text : {"KELVA_DATA", "Pause", "GAME CONTROLLERS", "status 2"})
        EXPECT_NE(page.find(text), std::string::npos) << "kelva.6: " << text;
    // The page must not say that arguments are ignored, since the parser rejects a stray one with
    // status 2.
    EXPECT_EQ(page.find("any given are ignored"), std::string::npos);
}

}  // namespace
}  // namespace kelva
