// kelva-forge: makes every data file the demo reads, and pictures to check them.
//
// Commands are rows of one table; each gets the common options and its own
// arguments, so a new command is one function and one row.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/forge/files.h"
#include "tools/forge/forge.h"
#include "tools/forge/icon.h"
#include "tools/forge/import.h"
#include "tools/forge/preview.h"
#include "tools/forge/shine.h"

namespace {

using namespace kelva;
using namespace kelva::forge;

// Filled by main before any command runs and shared by all of them. Once a command name has been
// read, only --out still lands here; other dashed arguments travel to the command in its own list.
struct Options {
    std::string out = ".";
    std::string unifont = DEFAULT_UNIFONT;
    std::string preview;  // directory, when given
};

struct Command {
    const char* name;       // first argument that selects it; "" = the default
    const char* usage;      // argument summary for --help
    const char* summary;    // one line for --help
    // The return value becomes the exit status of the process. For a named command, args starts
    // after the name.
    int (*run)(const Options& options, const std::vector<std::string>& args);
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A status of 0 inside a failure becomes 1, so a failed run can't exit as a success; a non-zero
// status passes through unchanged.
int fail(const Status& s) {
    std::fprintf(stderr, "kelva-forge: %s", s.message.c_str());
    return s.exit_status ? s.exit_status : 1;
}

void progress(const std::string& line) { std::fprintf(stderr, "kelva-forge: %s\n", line.c_str()); }

Status forge_files(const Options& options, std::vector<ForgedFile>& files, ForgeFigures& figures) {
    return forge_all(options.unifont, files, &figures, progress);
}

// The default command, in two modes. With --preview it forges in memory, writes pictures and
// returns, without creating or writing options.out. Otherwise it forges, measures, writes and then
// reports. Status 2 marks bad usage.
int run_forge(const Options& options, const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "kelva-forge: unexpected argument %s (see --help)\n", args[0].c_str());
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    // Refuse an unusable output directory before any work.
    if (options.preview.empty())
        if (Status s = make_directory(options.out); !s) return fail(s);
    // Forged once in memory; the measurements, the preview and the final write all work from this
    // one set.
    std::vector<ForgedFile> files;
    ForgeFigures figures;
    if (Status s = forge_files(options, files, figures); !s) return fail(s);
    // Filled only when no preview is asked for. The two describe() calls that read these come
    // after the preview branch has returned.
    ShineFigures shine;
    GlassFigures glass;
    if (options.preview.empty()) {
        progress("measuring the metal look over frames 100-199");
        // Needs the ranges that forge_files has just stored in figures. Both measurements run
        // before anything is written, so a failure here leaves the data files already in the
        // output directory as they were.
        if (Status s = measure_level0(files, figures.ranges, shine); !s) return fail(s);
        progress("measuring the glass look after 200 frames");
        if (Status s = measure_level16(files, glass); !s) return fail(s);
    }

    if (!options.preview.empty()) {
        std::vector<std::string> written;
        if (Status s = write_preview(options.preview, files, written, progress); !s) return fail(s);
        // Results go to stdout and progress to stderr, so a script can read the file names without
        // the progress lines mixed in.
        for (const std::string& name : written) std::printf("%s\n", name.c_str());
        std::printf("previewed in %.2f s\n", seconds_since(start));
        return 0;
    }

    // The seven belong together: a directory in the way of one replaces none.
    if (Status s = write_files_replacing(options.out, files); !s) return fail(s);
    // The width of 12 is a minimum: "./han.fnt" is padded with three spaces, while a longer path
    // is printed whole and pushes its size to the right.
    for (const ForgedFile& f : files)
        std::printf("%-12s %7zu bytes\n", (options.out + "/" + f.name).c_str(), f.bytes.size());
    const SweepRanges& r = figures.ranges;
    // The texture limits come in pairs, merged here into the one range that encloses both: 3..90
    // and 10..120 would print as 3..120.
    std::printf("object: light columns %d..%d, screen columns %d..%d, texture %d..%d x %d..%d\n",
                r.column_min, r.column_max, r.screen_x_min, r.screen_x_max,
                std::min(r.reflect_u_min[0], r.reflect_u_min[1]),
                std::max(r.reflect_u_max[0], r.reflect_u_max[1]),
                std::min(r.reflect_v_min[0], r.reflect_v_min[1]),
                std::max(r.reflect_v_max[0], r.reflect_v_max[1]));
    std::printf("blur: every trail reaches the picture within %d steps\n", figures.blur_steps);
    std::printf("level 0 metal, frames 100-199: %s\n", describe(shine).c_str());
    std::printf("level 16 glass, frame 200: %s\n", describe(glass).c_str());
    std::printf("forged %zu files in %.2f s\n", files.size(), seconds_since(start));
    return 0;
}

// The import commands share run_import, and the word passed first tells it which one is meant.
// These wrappers only fit it to the signature that Command::run asks for.
int run_picture(const Options& o, const std::vector<std::string>& a) { return run_import("picture", o.out, o.preview, a); }
int run_mesh(const Options& o, const std::vector<std::string>& a) { return run_import("mesh", o.out, o.preview, a); }
int run_music(const Options& o, const std::vector<std::string>& a) { return run_import("music", o.out, o.preview, a); }
// The forge:: qualifier is needed: a plain run_icon would find this wrapper first, which takes
// Options and not a string.
int run_icon(const Options& o, const std::vector<std::string>& a) { return forge::run_icon(o.out, a); }

// The default row must stay first, because main falls back to COMMANDS[0]. Its empty name keeps it
// out of the name lookups.
const Command COMMANDS[] = {
    {"", "[--out DIR] [--unifont FILE] [--preview DIR]",
     "make the seven data files (or, with --preview, PNG pictures of them)", run_forge},
    {"picture", "FILE [--out DIR] [--fit cover|contain] [--focus X,Y]", "import an image as kelvap.kv3, framed for the view, and rebuild both tables",
     run_picture},
    {"mesh", "FILE.obj [--out DIR] [--faces N]", "import an OBJ object as kelva0.kv3 and refit kelvat.kv3",
     run_mesh},
    {"music", "FILE [--out DIR]", "import a MOD module the demo plays as kelva.mod (each import: COMMAND --help)", run_music},
    {"icon", "[--data DIR] [--out DIR]",
     "draw the menu icon from the object in DIR at 16 to 256 pixels (icon --help)", run_icon},
};

// A named command gets its own --help and options.
bool named_command(const std::vector<std::string>& rest) {
    // Only the first collected word counts, so in "foo picture --help" no command is named and the
    // general help appears.
    for (const Command& c : COMMANDS)
        if (*c.name && !rest.empty() && rest[0] == c.name) return true;
    return false;
}

void print_help() {
    std::printf(
        "usage: kelva-forge [options]\n"
        "\n"
        "Makes every data file the kelva demo reads, the same bytes on every run:\n"
        "  kelva.mod    the music (4-channel MOD)\n"
        "  han.fnt      Hangul component font     kelvaf.kv3  Latin 8 x 16 font\n"
        "  kelvap.kv3   the 640 x 480 picture (PCX, 256 colours)\n"
        "  kelva0.kv3   the object\n"
        "  kelvat.kv3   translucency table        kelvat2.kv3 motion-blur table\n"
        "\n"
        "commands:\n");
    // The inner "%s" adds a space only after a real name, so the default row doesn't print two
    // spaces before its usage.
    for (const Command& c : COMMANDS)
        std::printf("  kelva-forge %s%s%s\n      %s\n", c.name, *c.name ? " " : "", c.usage, c.summary);
    std::printf(
        "\n"
        "options:\n"
        "  --out DIR        write the files into DIR (created when missing; default: .)\n"
        "  --preview DIR    write PNG pictures instead: picture, palette, shade rows,\n"
        "                   fonts, the object drawn at levels 0, 8 and 16, and one\n"
        "                   full spin at the three levels side by side\n"
        "  --unifont FILE   GNU Unifont hex file for the fonts\n"
        "                   (default: %s, Debian package \"unifont\")\n"
        "  --help           this text\n"
        "  --version        the version\n",
        DEFAULT_UNIFONT);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the value and moves i past it, so the loop doesn't see it
        // again. The argument is taken as it stands, even with a leading dash.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kelva-forge: %s needs a value (see --help)\n", a.c_str());
                return false;
            }
            into = argv[++i];
            // An empty --preview would quietly mean no preview at all.
            if (into.empty()) {
                std::fprintf(stderr, "kelva-forge: %s needs a non-empty value (see --help)\n", a.c_str());
                return false;
            }
            return true;
        };
        // This test must come before the others, or "picture --help" would print the general help.
        // For "mesh a.obj --faces 500 --out d", rest becomes mesh, a.obj, --faces, 500, and
        // options.out becomes d. A lone "-" is too short to be an option and counts as a plain
        // argument.
        if (a.size() > 1 && a[0] == '-' && a != "--out" && named_command(rest)) {
            rest.push_back(a);
        } else if (a == "--help" || a == "-h") {
            print_help();
            return 0;
        } else if (a == "--version") {
            std::printf("kelva-forge %s\n", KELVA_VERSION);
            return 0;
        } else if (a == "--out") {
            if (!value(options.out)) return 2;
        } else if (a == "--unifont") {
            if (!value(options.unifont)) return 2;
        } else if (a == "--preview") {
            if (!value(options.preview)) return 2;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "kelva-forge: unknown option %s (see --help)\n", a.c_str());
            return 2;
        } else {
            rest.push_back(a);
        }
    }
    for (const Command& c : COMMANDS) {
        if (*c.name && !rest.empty() && rest[0] == c.name)
            return c.run(options, std::vector<std::string>(rest.begin() + 1, rest.end()));
    }
    // An unknown word also ends up here: "foo" reaches run_forge as an argument, which refuses it
    // with status 2.
    return COMMANDS[0].run(options, rest);
}
