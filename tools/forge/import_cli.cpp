// The three import commands of kelva-forge: everything is computed in memory
// from the user's file and the data directory, then the changed files are
// replaced together.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "assets/picture.h"
#include "core/file_check.h"
#include "mesh/mesh.h"
#include "tools/forge/backdrop.h"
#include "tools/forge/import.h"
#include "tools/forge/preview.h"
#include "tools/forge/shine.h"
#include "tools/forge/solid.h"
#include "tools/forge/tables.h"

namespace kelva::forge {

namespace {

// Counted in bytes: 512 MiB is 536870912. read_whole_file accepts a file of exactly this size and
// refuses one byte more; its message shifts the value back down to print 512.
constexpr size_t FILE_LIMIT = size_t{512} << 20;

// Goes to stderr so that stdout carries the summary alone. Besides being called directly, it is
// handed as the Progress callback to picture_files, mesh_files and write_preview.
void progress_line(const std::string& line) { std::fprintf(stderr, "kelva-forge: %s\n", line.c_str()); }

// The format adds no newline after the message, unlike the two other stderr printers here. A
// failure that carries exit status 0 is turned into 1, so a caller that returns this value cannot
// report success by mistake.
int fail(const Status& s) {
    std::fprintf(stderr, "kelva-forge: %s", s.message.c_str());
    return s.exit_status ? s.exit_status : 1;
}

// Exit status 2 marks a mistake on the command line, found while run_import is still parsing and
// before a file is read or written.
int usage_error(const std::string& command, const std::string& what) {
    std::fprintf(stderr, "kelva-forge: %s: %s (see kelva-forge %s --help)\n", command.c_str(), what.c_str(),
                 command.c_str());
    return 2;
}

std::string in_dir(const std::string& dir, const char* name) { return dir + "/" + name; }

// The error_code overload does not throw. When the path cannot be examined it yields false, so
// read_data_set treats such a file as absent.
bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The data files now in `dir` (those that are there), for an import to join.
Status read_data_set(const std::string& dir, DataSet& set) {
    // Starts from an empty set, so nothing from an earlier use of `set` survives, and a failure
    // part way leaves just the files read before it.
    set = DataSet{};
    set.where = dir;
    for (const char* name : {"kelva.mod", "han.fnt", "kelvaf.kv3", "kelvap.kv3", "kelva0.kv3", "kelvat.kv3", "kelvat2.kv3"}) {
        const std::string path = in_dir(dir, name);
        // A missing file is no error: an import into a new or half-filled directory goes on with
        // fewer files. One that is there but cannot be read does stop the import.
        if (!exists(path)) continue;
        ForgedFile f{name, {}};
        if (Status s = read_whole_file(path, f.bytes); !s) return s;
        set.files.push_back(std::move(f));
    }
    return Status::success();
}

// The sizes come from the bytes in memory, so call this only once the files have been written
// successfully.
void print_written(const std::string& dir, const std::vector<ForgedFile>& files) {
    for (const ForgedFile& f : files)
        std::printf("%-12s %7zu bytes\n", in_dir(dir, f.name.c_str()).c_str(), f.bytes.size());
}

// Takes a share where 1 is the whole: 0.256 gives "25.6%".
std::string percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * share);
    return text;
}
// Converts before dividing, since two ints would truncate to 0 or 1: 512 of 4096 gives "12.5%". A
// `whole` of 0 gives "0.0%" instead of a division by zero.
std::string percent(int part, int whole) { return percent(whole > 0 ? static_cast<double>(part) / whole : 0.0); }

// The looks the demo will show with `files` replacing their namesakes in the
// set: level 0's metal and level 16's glass, as the forge measures its own
// set. Two lines; one saying why when the set lacks a file the scene reads.
void print_looks(const DataSet& current, const std::vector<ForgedFile>& files) {
    progress_line("measuring the metal and glass looks");
    LookFigures looks;
    std::string missing;
    // The import is already on disk by now, so a failed measurement is only reported in the
    // summary and does not change the exit status. Cutting at the first newline keeps the closing
    // bracket on the same line; a message without one is taken whole.
    if (Status s = measure_looks(current, files, looks, missing); !s) {
        std::printf("looks: not measured (%s)\n", s.message.substr(0, s.message.find('\n')).c_str());
        return;
    }
    // Here the measuring call succeeded but had too few files to work with, which is normal in a
    // directory that does not hold the full set yet.
    if (!looks.measured) {
        std::printf("looks: not measured (no %s to run the scene with)\n", missing.c_str());
        return;
    }
    std::printf("level 0 metal, frames 100-199: %s\n", describe(looks.metal).c_str());
    std::printf("level 16 glass, frame 200: %s\n", describe(looks.glass).c_str());
}

// Everything that can refuse the photo runs before make_directory, so a rejected photo changes
// nothing on disk. `current` keeps the old files to the end, because print_looks lays `files` over
// them once more.
int import_picture(const std::string& file, const std::string& dir, PictureOptions options) {
    std::vector<uint8_t> bytes;
    if (Status s = read_whole_file(file, bytes); !s) return fail(s);
    DataSet current;
    // Checked before the data directory is read, so an unsuitable photo is refused without loading
    // up to seven other files first.
    if (Status s = check_picture(bytes.data(), bytes.size(), file); !s) return fail(s);
    if (Status s = read_data_set(dir, current); !s) return fail(s);
    std::vector<ForgedFile> files;
    PictureResult result;
    // `options` is passed by value: the tone box and weights set inside do not come back, and the
    // copy here still holds what the user asked for, which the summary below reads.
    if (Status s = picture_files(bytes.data(), bytes.size(), file, options, current, files, result, progress_line); !s)
        return fail(s);
    // clear() alone would keep the capacity; shrink_to_fit asks for the memory back before the
    // files are written and the looks measured. Nothing below may read the source bytes.
    bytes.clear();
    bytes.shrink_to_fit();
    // These are references into `result`, not copies, so `result` must stay unchanged while the
    // summary is printed.
    const PictureImport& picture = result.picture;
    const LightRange& light = result.light;
    const int blur_steps = result.blur_steps;
    const std::string& object_name = result.object_name;

    // Made only after the conversion succeeded, so a failed one leaves no new empty directory
    // behind.
    if (Status s = make_directory(dir); !s) return fail(s);
    if (Status s = write_files_replacing(dir, files); !s) return fail(s);
    print_written(dir, files);
    const SourceWindow& v = picture.window;
    // The window's right and bottom edges are exclusive, hence the - 1: x 80 with width 480 prints
    // columns 80..559. Under `contain` the figures may lie outside the photo: x -50 with width 400
    // prints -50..349.
    std::printf("picture: %s, %d x %d; the view (the top-left 320 x 200, seen at 4:3) shows %s of it, "
                "columns %ld..%ld and rows %ld..%ld (--fit %s); the rest of the picture continues it, mirrored past "
                "its edges\n",
                file.c_str(), picture.source_width, picture.source_height, percent(picture.shown).c_str(),
                std::lround(v.x), std::lround(v.x + v.width) - 1, std::lround(v.y), std::lround(v.y + v.height) - 1,
                options.fit == PictureFit::cover ? "cover" : "contain");
    // A square photo cut to 4:3 still shows 75.0% and gets no note; an upright 9:16 one shows
    // about 42.2% and does. With `contain` the advice would be pointless, so it is left out.
    if (options.fit == PictureFit::cover && picture.shown < 0.6)
        std::printf("note: the view shows only %s of the photo; --fit contain shows all of it, --focus X,Y another "
                    "part\n",
                    percent(picture.shown).c_str());
    // Whole percents, rounded to nearest: 0.347 becomes 35.
    auto pc = [](double share) { return static_cast<int>(std::lround(share * 100)); };
    // Three outcomes: a curve that changed something prints figures before and after; tone fitting
    // that changed nothing prints the measured figures once; with --no-tone neither branch runs
    // and the summary has no tone line.
    if (picture.toned)
        std::printf("tone: lifted for the metal where the object reflects it: luminance p20 %d%% -> %d%%, median %d%% "
                    "-> %d%%, p90 %d%% -> %d%%\n",
                    pc(picture.tone_before.p20), pc(picture.tone_after.p20), pc(picture.tone_before.p50),
                    pc(picture.tone_after.p50), pc(picture.tone_before.p90), pc(picture.tone_after.p90));
    else if (options.tone)
        std::printf("tone: left as it is (luminance p20 %d%%, median %d%%, p90 %d%% where the object reflects it)\n",
                    pc(picture.tone_before.p20), pc(picture.tone_before.p50), pc(picture.tone_before.p90));
    // The two counts can differ: the first counts palette entries that at least one pixel carries,
    // the second the entries the palette was built with.
    std::printf("colours: %d used, %d from the quantiser with 0, 16, 112, 255 fixed\n", picture.colours_used,
                picture.quantised_colours);
    std::printf("tables: glass for light columns %d..%d of %s; blur trails fade within %d steps\n",
                light.column_min, light.column_max, object_name.c_str(), blur_steps);
    print_looks(current, files);
    return 0;
}

// Same order as import_picture: compute in memory, then make the directory, then replace the
// files, then print. The largest extra cost is the work inside mesh_files, which reports through
// progress_line.
int import_mesh(const std::string& file, const std::string& dir, size_t max_faces) {
    std::vector<uint8_t> bytes;
    if (Status s = read_whole_file(file, bytes); !s) return fail(s);
    DataSet current;
    if (Status s = read_data_set(dir, current); !s) return fail(s);
    std::vector<ForgedFile> files;
    MeshResult result;
    // The size goes along with the pointer because the buffer is the raw file with no terminating
    // zero; treating it as a C string would read past its end.
    if (Status s = mesh_files(reinterpret_cast<const char*>(bytes.data()), bytes.size(), file, max_faces, current,
                              files, result, progress_line);
        !s)
        return fail(s);
    bytes.clear();
    bytes.shrink_to_fit();
    const MeshImport& object = result.object;
    const std::string& palette_name = result.palette_name;
    const SweepRanges& r = object.ranges;

    if (Status s = make_directory(dir); !s) return fail(s);
    if (Status s = write_files_replacing(dir, files); !s) return fail(s);
    print_written(dir, files);
    // The next few calls build one summary line piece by piece. The optional pieces bring their
    // own leading punctuation, and the newline comes last, so a new piece has to go before it.
    std::printf("object: %s, %zu faces read", file.c_str(), object.faces_read);
    if (object.simplified) std::printf(", simplified with meshoptimizer to %zu", object.faces_simplified);
    std::printf(", %d model units from its centre to the far side of its bounding box", object.scale);
    if (object.simplified_for_grid)
        std::printf("; %zu kept by meshoptimizer as the detail whole units hold at that size", object.faces_for_grid);
    std::printf("; %zu faces written with %zu vertices", object.mesh.faces.size(), object.mesh.vertices.size());
    if (object.faces_dropped > 0)
        std::printf(" (%zu more that whole units turned into lines or inside out dropped)", object.faces_dropped);
    std::printf("\n");
    // The texture limits are stored as two entries for each direction; taking the smaller minimum
    // and the larger maximum gives one range that covers both. Minimums of 12 and 20 print as 12.
    std::printf("ranges at every tilt and spin: light columns %d..%d, screen columns %d..%d, texture %d..%d x %d..%d\n",
                r.column_min, r.column_max, r.screen_x_min, r.screen_x_max,
                std::min(r.reflect_u_min[0], r.reflect_u_min[1]), std::max(r.reflect_u_max[0], r.reflect_u_max[1]),
                std::min(r.reflect_v_min[0], r.reflect_v_min[1]), std::max(r.reflect_v_max[0], r.reflect_v_max[1]));
    // `convex` judges the model before rounding while these figures measure the rounded mesh, so a
    // convex object can still show a small overlap. The closing words differ for that reason.
    const OverlapFigures& o = object.overlaps;
    std::printf("%s: as written, front faces overlap at %d of %d sampled angle pairs (%s), on %s of the object's "
                "pixels on average, at most %s%s\n",
                object.convex ? "convex as given" : "not convex", o.overlapping, o.samples,
                percent(o.overlapping, o.samples).c_str(), percent(o.pixel_share_mean).c_str(),
                percent(o.pixel_share_max).c_str(),
                object.convex ? " (slivers along the outline, where simplifying or rounding to whole units folds faces)"
                              : "; there the face later in the file is drawn over the other, nearer or not");
    // The limits are inclusive, so this catches a span of at most four columns: 100..103 gets the
    // note, 100..104 does not.
    if (r.column_max - r.column_min < 4)
        std::printf("note: the faces are small, so the glass barely shades across them (light columns %d..%d); "
                    "--faces with a smaller number gives broader shading\n",
                    r.column_min, r.column_max);
    std::printf("glass table fitted with %s\n", palette_name.c_str());
    print_looks(current, files);
    return 0;
}

// Needs nothing from the data directory, so no DataSet is read and no looks are measured. With a
// single file to replace, it uses write_file_replacing instead of the group version.
int import_music(const std::string& file, const std::string& dir) {
    std::vector<uint8_t> bytes;
    if (Status s = read_whole_file(file, bytes); !s) return fail(s);
    ModuleCheck module;
    std::vector<ForgedFile> files;
    if (Status s = music_files(bytes.data(), bytes.size(), file, files, module); !s) return fail(s);
    if (Status s = make_directory(dir); !s) return fail(s);
    const std::string path = in_dir(dir, "kelva.mod");
    // Relies on music_files having put the module first in `files` when it succeeds.
    if (Status s = write_file_replacing(path, files[0].bytes); !s) return fail(s);
    std::printf("%-12s %7zu bytes\n", path.c_str(), bytes.size());
    // Rounded to whole seconds before splitting into minutes, so 59.6 prints 1:00 and not 0:60;
    // 187.4 prints 3:07.
    const int seconds = static_cast<int>(std::lround(module.seconds));
    std::printf("music: %s accepted: \"%s\", %d channels (\"%s\"), %d pattern%s, %d order%s, %d:%02d\n",
                file.c_str(), module.title.c_str(), module.channels, module.signature.c_str(), module.patterns,
                module.patterns == 1 ? "" : "s", module.orders, module.orders == 1 ? "" : "s", seconds / 60,
                seconds % 60);
    return 0;
}

}  // namespace

// `bytes` is meaningful only when the result is a success: it is emptied at the start and filled
// as chunks arrive, so a read error can leave part of the file in it.
Status read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::error_code error;
    // Asked first so that a directory gets its own wording instead of the more general one below.
    if (std::filesystem::is_directory(path, error)) return Status::failure("cannot read " + path + ": is a directory");
    if (!check_regular_file(path.c_str())) return Status::failure("cannot read " + path + ": not a regular file");
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return Status::failure("cannot read " + path + ": " + std::strerror(errno));
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Checked before the chunk is appended, so the buffer does not grow past the limit
        // whatever the file's length turns out to be.
        if (bytes.size() + n > FILE_LIMIT) {
            std::fclose(f);
            bytes.clear();
            return Status::failure("cannot read " + path + ": over " + std::to_string(FILE_LIMIT >> 20) + " MiB");
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    // errno is copied before fclose, which may overwrite it.
    const bool bad = std::ferror(f) != 0;
    const int saved = errno;
    std::fclose(f);
    if (bad) return Status::failure("cannot read " + path + ": " + std::strerror(saved));
    return Status::success();
}

// Works in three passes: look for directories in the way, write every temporary file, then rename.
// Each rename swaps one file whole, but the group is not one step: if a later rename fails, the
// earlier ones stay in place and the message lists them.
Status write_files_replacing(const std::string& dir, const std::vector<ForgedFile>& files) {
    // The process id keeps two imports running at once from writing to the same temporary file.
    // The suffix goes on the full target path, so both names lie in one directory, as a plain
    // rename across file systems would fail.
    const std::string tag = ".part" + std::to_string(static_cast<long>(getpid()));
    // A rename fails on a directory in the way: find that before anything
    // is replaced.
    for (const ForgedFile& f : files) {
        const std::string path = in_dir(dir, f.name.c_str());
        std::error_code error;
        if (std::filesystem::is_directory(path, error))
            return Status::failure("cannot write " + path + ": a directory is in the way");
    }
    std::vector<std::string> temps;
    // Captures `temps` by reference, so it removes whatever has been created by the time it is
    // called.
    auto remove_temps = [&] {
        for (const std::string& t : temps) std::remove(t.c_str());
    };
    for (const ForgedFile& f : files) {
        const std::string path = in_dir(dir, f.name.c_str());
        const std::string temp = path + tag;
        FILE* out = std::fopen(temp.c_str(), "wb");
        if (!out) {
            // Saved first, because removing the temporary files may change errno. This file is not
            // in `temps` yet, as it could not be opened.
            const int saved = errno;
            remove_temps();
            return Status::failure("cannot write " + path + ": " + std::strerror(saved));
        }
        // Recorded as soon as the file exists, so a half-written one is cleaned up too. One entry
        // for each file in order also keeps temps[i] matched with files[i] for the renames below.
        temps.push_back(temp);
        // An empty vector's data() may be null, so the write is skipped and an empty file results.
        bool ok = f.bytes.empty() || std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) == f.bytes.size();
        int saved = errno;
        // Buffered data may fail only when it is flushed or closed, for example on a full disk, so
        // both results count. The `&& ok` keeps the errno of the first failure, while fclose still
        // runs in every case.
        if (std::fflush(out) != 0 && ok) ok = false, saved = errno;
        if (std::fclose(out) != 0 && ok) ok = false, saved = errno;
        if (!ok) {
            remove_temps();
            return Status::failure("cannot write " + path + ": " + std::strerror(saved));
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string path = in_dir(dir, files[i].name.c_str());
        if (std::rename(temps[i].c_str(), path.c_str()) != 0) {
            const int saved = errno;
            // Starts at i because the earlier temporary files no longer exist under those names:
            // they have become the targets.
            for (size_t j = i; j < temps.size(); ++j) std::remove(temps[j].c_str());
            std::string done;
            // The first name opens the bracket and later ones add a comma; the return line closes
            // it. A failure at i = 2 after a.kv3 and b.kv3 gives " (already replaced: a.kv3,
            // b.kv3)". At i = 0 nothing is added.
            for (size_t j = 0; j < i; ++j) done += (j ? ", " : " (already replaced: ") + files[j].name;
            return Status::failure("cannot write " + path + ": " + std::strerror(saved) + (i ? done + ")" : ""));
        }
    }
    return Status::success();
}

std::string import_help(const std::string& command) {
    // The tail shared by all three texts, so the common options are worded once. Each text must
    // end in a newline before it is joined on.
    const char* out_line =
        "  --out DIR    the data directory to import into (default: the current directory;\n"
        "               created when missing)\n"
        "  --help       this text\n";
    if (command == "picture")
        return std::string(
                   "usage: kelva-forge picture FILE [--out DIR] [--fit cover|contain] [--focus X,Y] [--no-tone]\n"
                   "\n"
                   "Makes FILE the demo's background picture, kelvap.kv3. Any image stb_image reads\n"
                   "(PNG, JPEG, BMP, GIF, TGA, PSD, PNM, HDR, PIC) of at least 16 x 16 pixels is framed\n"
                   "for the view: at levels 1 to 16 the demo shows the picture's top-left 320 x 200, seen\n"
                   "at 4:3, so the photo is scaled there keeping its aspect, cut to 4:3 about its centre\n"
                   "(averaged over each pixel's area when shrinking, bilinear when enlarging). The rest of\n"
                   "the 640 x 480 picture, which the metal reflects, continues the photo at the same\n"
                   "scale, mirrored past its edges, so the reflection has no seam. Transparent parts are\n"
                   "laid over black. A photo too dark or too flat for the metal to read as metal is\n"
                   "lifted by a tone curve fitted to the part the object reflects (never darkened; the\n"
                   "summary says by how much). It is then reduced to 256 colours with dithering by\n"
                   "libimagequant, distinct at the demo's 6 bits per component. Entries the demo draws\n"
                   "with are fixed: 0 black (caption shadows), 16 a dark shade of the picture's average\n"
                   "colour (level 0's background), 112 gold (the credit line), 255 white (the captions).\n"
                   "Both tables depend on the palette and are rebuilt with it: kelvat.kv3 (glass, clear\n"
                   "enough for a photo to show through, fitted to the light columns of the object\n"
                   "kelva0.kv3 in DIR, or of the forge's own object when there is none) and kelvat2.kv3\n"
                   "(motion blur; every trail fades).\n"
                   "The three files are replaced together, and only when all of them could be made. With\n"
                   "the other data files in DIR, the summary gives the metal's and the glass's figures.\n"
                   "\n"
                   "  --fit cover    fill the view, cutting what lies beyond 4:3 (the default)\n"
                   "  --fit contain  show the whole photo; the view's spare width or height continues it\n"
                   "                 mirrored\n"
                   "  --focus X,Y    with cover, the point of the photo to centre the view on, X across\n"
                   "                 and Y down from 0 to 1 (or 0% to 100%); default 0.5,0.5\n"
                   "  --no-tone      keep the photo's own tones\n"
                   "  --preview DIR  after the import, PNG pictures of the data directory (kelva-forge --help)\n")
        +                out_line;
    if (command == "mesh")
        return std::string(
                   "usage: kelva-forge mesh FILE.obj [--out DIR] [--faces N]\n"
                   "\n"
                   "Makes the object in FILE.obj the demo's object, kelva0.kv3. The OBJ file is read by\n"
                   "tinyobjloader with y up and faces counter-clockwise seen from outside, as modelling\n"
                   "tools write them; polygons are split into triangles and vertices at one place merged. An\n"
                   "object of more than N faces (default 4000) is simplified with meshoptimizer first.\n"
                   "At the size chosen, meshoptimizer then takes away the detail finer than half a whole\n"
                   "unit, which rounding to whole units would collapse; the summary says how many faces\n"
                   "were read, kept and written. Convexity is judged before rounding, to within what\n"
                   "rounding moves a vertex.\n"
                   "It is centred on its bounding box and given the largest size (in whole model units)\n"
                   "at which every tilt and spin keeps it within screen columns 0..639, in front of the\n"
                   "viewpoint, inside the 512 x 480 reflection texture at every look and inside light\n"
                   "columns 0..255; a sweep of all 65536 angle pairs through the demo's geometry code\n"
                   "proves it. The glass table kelvat.kv3 is rebuilt for the object's light columns with\n"
                   "the palette of kelvap.kv3 in DIR (the forge's own palette when there is none).\n"
                   "The demo draws faces in file order without sorting them by depth: where the object is\n"
                   "not convex, front faces can cover each other on screen and the later one in the file\n"
                   "wins. The summary says whether the object as given is convex, and for the object as\n"
                   "written at what share of 64 x 64 sampled tilt and spin pairs some pixel centre lies\n"
                   "inside two faces that face the viewer, and on what share of the object's pixels.\n"
                   "Both files are replaced together, and only when both could be made.\n"
                   "\n"
                   "  --faces N    simplify above N faces (4 to 20000; default 4000). The demo's normals\n"
                   "               come from whole-unit faces, so fewer, larger faces shade the glass more\n"
                   "  --preview DIR  after the import, PNG pictures of the data directory (kelva-forge --help)\n") +
               out_line;
    if (command == "music")
        return std::string(
                   "usage: kelva-forge music FILE [--out DIR]\n"
                   "\n"
                   "Makes FILE the demo's music, kelva.mod, when the demo will play it: a 31-instrument\n"
                   "MOD file with \"M.K.\" or \"FLT4\" (4 channels), \"6CHN\" or \"8CHN\" at byte 1080\n"
                   "that libxmp loads. Anything else is refused and nothing changes.\n"
                   "\n") +
               out_line;
    // An unknown command has no text and gives an empty string.
    return {};
}

// Parses all arguments before touching a file, then runs one import and, if asked, the preview.
// Options are matched together with the command, so --faces given to "picture" falls through to
// the unknown option error.
int run_import(const std::string& command, const std::string& out_dir, const std::string& preview,
               const std::vector<std::string>& args) {
    std::string file;
    size_t max_faces = MESH_FACE_LIMIT;
    PictureOptions picture_options;
    // The caller's value is the default; a --preview among the arguments replaces it.
    std::string preview_dir = preview;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Acts as soon as it is reached: mistakes after it go unnoticed, while one before it has
        // already ended the run.
        if (a == "--help" || a == "-h") {
            std::fputs(import_help(command).c_str(), stdout);
            return 0;
        }
        if (a == "--faces" && command == "mesh") {
            if (i + 1 >= args.size()) return usage_error(command, "--faces needs a value");
            // Stepping i past the value keeps the loop from reading it as an argument of its own,
            // even when it begins with a dash.
            const std::string& v = args[++i];
            char* end = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so an older error
            // would otherwise be taken for a bad number.
            errno = 0;
            const long n = std::strtol(v.c_str(), &end, 10);
            // `end` must have reached the terminating zero: "4000" passes, "4k" stops at the k and
            // is refused. Both limits are inclusive, so 4 and 20000 pass and 3 does not.
            if (v.empty() || *end != '\0' || errno != 0 || n < 4 || n > MESH_FACE_LIMIT_MAX)
                return usage_error(command, "--faces takes a number from 4 to " + std::to_string(MESH_FACE_LIMIT_MAX) +
                                                ", not " + v);
            // Converted after the range check; a negative number would otherwise become a huge
            // unsigned one.
            max_faces = static_cast<size_t>(n);
        } else if ((a == "--fit" || a == "--focus") && command == "picture") {
            if (i + 1 >= args.size()) return usage_error(command, a + " needs a value");
            const std::string& v = args[++i];
            std::string why;
            // The parsers write straight into picture_options. When an option is repeated, the
            // last valid value stands.
            if (a == "--fit" ? !parse_fit(v, picture_options.fit, why)
                             : !parse_focus(v, picture_options.focus_x, picture_options.focus_y, why))
                return usage_error(command, why);
        } else if (a == "--preview") {
            // An empty name is refused here because further down an empty preview_dir means that
            // no preview was asked for.
            if (i + 1 >= args.size() || args[i + 1].empty()) return usage_error(command, "--preview needs a directory");
            preview_dir = args[++i];
        } else if (a == "--no-tone" && command == "picture") {
            picture_options.tone = false;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is too short for this branch and is taken as a file name.
            return usage_error(command, "unknown option " + a);
        } else if (file.empty()) {
            // An empty argument leaves `file` empty, so the check after the loop still asks for
            // one.
            file = a;
        } else {
            return usage_error(command, "unexpected argument " + a);
        }
    }
    if (file.empty()) return usage_error(command, "which file? (a FILE argument is needed)");
    // steady_clock is not moved by changes to the system time. The figure covers the whole import
    // with its summary, but not the preview.
    const auto start = std::chrono::steady_clock::now();
    // Stays 2 when the command is none of the three; then nothing is imported, timed or previewed.
    int status = 2;
    if (command == "picture") status = import_picture(file, out_dir, picture_options);
    else if (command == "mesh") status = import_mesh(file, out_dir, max_faces);
    else if (command == "music") status = import_music(file, out_dir);
    if (status == 0)
        std::printf("imported in %.2f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (status == 0 && !preview_dir.empty()) {
        // The pictures of the data directory as it now stands.
        DataSet now;
        std::vector<ForgedFile> set;
        std::string missing;
        // Read back from disk, since the import functions keep their data sets to themselves and
        // the preview is meant to show what the directory really holds.
        if (Status s = read_data_set(out_dir, now); !s) return fail(s);
        // The empty list means no file takes precedence over those just read. A directory without
        // the full set is no failure: the import itself is done, so the status stays 0.
        if (!complete_scene(now, {}, set, missing)) {
            std::printf("preview: not written (no %s)\n", missing.c_str());
            return 0;
        }
        std::vector<std::string> written;
        // An error here does give a failing exit status, although the imported files stay in
        // place.
        if (Status s = write_preview(preview_dir, set, written, progress_line); !s) return fail(s);
        for (const std::string& name : written) std::printf("%s\n", name.c_str());
    }
    return status;
}

}  // namespace kelva::forge
