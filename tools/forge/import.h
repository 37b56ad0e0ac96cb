// Bringing your own picture, object and music into a data directory. Each
// importer has a core that works on bytes in memory (what the fuzz targets
// call) and a command that reads the file, computes every file it changes in
// memory, and only then replaces them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "tools/forge/files.h"
#include "tools/forge/forge.h"
#include "tools/forge/palette.h"
#include "tools/forge/shine.h"
#include "tools/forge/sweep.h"

namespace kelva::forge {

// ---------------------------------------------------------------- pictures

// Palette entries the demo itself draws with, which every imported palette
// keeps: 0 black (caption shadow), 16 a dark shade of the picture's average
// colour (level 0's flat background), 112 the default warm gold (credit line),
// 255 white (captions).
constexpr int FIXED_BLACK = 0, FIXED_BACKGROUND = 16, FIXED_CREDIT = 112, FIXED_WHITE = 255;

constexpr int PICTURE_MIN_SIDE = 16;               // smaller images are refused
constexpr size_t PICTURE_MAX_PIXELS = 64u << 20;   // larger images are refused

// The part of the picture the viewer sees at levels 1 to 16: its top-left
// 320 x 200, shown at 4:3.
constexpr int VIEW_WIDTH = 320, VIEW_HEIGHT = 200;
constexpr double VIEW_ASPECT = 4.0 / 3.0;

// How the photo is framed in the view: `cover` fills it, cutting what lies
// beyond the view's 4:3 (about the focus); `contain` shows the whole photo,
// the view's spare width or height continuing it mirrored.
enum class PictureFit { cover, contain };

struct PictureOptions {
    PictureFit fit = PictureFit::cover;
    double focus_x = 0.5, focus_y = 0.5;  // the photo's point (0..1 across and down) to centre the view on
    bool tone = true;                     // lift dark or flat photos so the metal reads as metal
    // Where the metal's reflection reads the picture (level 0's texture
    // range, inclusive; clamped to the reflection's 512 x 480): the tone is
    // fitted to what the object will show there.
    int tone_left = 0, tone_top = 0, tone_right = VIEW_WIDTH - 1, tone_bottom = VIEW_HEIGHT - 1;
    // Better, when given: how often the object shows each 2 x 2 cell of the
    // reflection, 256 x 240 counts (reflection_weights in shine.h); the box
    // is then not used.
    std::vector<uint32_t> tone_weights;
};

// A rectangle of the source photo, in its pixels (may reach past its edges
// under `contain`).
struct SourceWindow {
    double x = 0, y = 0, width = 0, height = 0;
};

// Display luminance (0..1) at three shares of the pixels the metal shows (in
// the tone box, or as the tone weights weigh them).
struct ToneFigures {
    double p20 = 0, p50 = 0, p90 = 0;
};

struct PictureImport {
    int source_width = 0, source_height = 0;
    int crop_x = 0, crop_y = 0;      // source pixels left of and above the view (0 when it reaches past)
    SourceWindow window;             // the source rectangle shown in the view
    double shown = 0;                // share of the photo's area inside the view
    bool toned = false;              // whether the tone curve changed anything
    ToneFigures tone_before, tone_after;  // in the tone box, before and after the curve (before quantising)
    Palette palette{};               // 6-bit components, 256 distinct colours
    std::vector<uint8_t> pixels;     // 640 x 480 palette indices
    int colours_used = 0;            // distinct indices in the pixels
    int quantised_colours = 0;       // colours the quantiser made (fixed ones included)
};

// What convert_picture checks before decoding: a picture stb_image knows, of
// a size it takes. One line naming the file when not.
Status check_picture(const uint8_t* data, size_t size, const std::string& name,
                     size_t max_pixels = PICTURE_MAX_PIXELS);

// The source rectangle the view shows for a photo of `width` x `height`.
SourceWindow frame_window(int width, int height, const PictureOptions& options);

// Decodes any image stb_image reads and lays it out as the 640 x 480 picture:
// the photo framed into the view at 4:3 (`frame_window`; area averaging when
// shrinking, bilinear when enlarging), the rest of the picture continuing it
// at the same scale, mirrored past the photo's edges; toned (see
// PictureOptions) and reduced to 256 colours, dithered, distinct at 6 bits,
// with the fixed entries above. `name` appears in messages; `max_pixels`
// bounds the decoded size.
Status convert_picture(const uint8_t* data, size_t size, const std::string& name, PictureImport& out,
                       size_t max_pixels = PICTURE_MAX_PIXELS);
Status convert_picture(const uint8_t* data, size_t size, const std::string& name, const PictureOptions& options,
                       PictureImport& out, size_t max_pixels = PICTURE_MAX_PIXELS);

// Parses "--fit" and "--focus" values: "cover" or "contain"; "X,Y" with X and
// Y from 0 to 1 (or 0% to 100%). False, with `why`, on anything else.
bool parse_fit(const std::string& text, PictureFit& fit, std::string& why);
bool parse_focus(const std::string& text, double& x, double& y, std::string& why);

// ----------------------------------------------------------------- objects

constexpr int MESH_FACE_LIMIT = 4000;   // larger objects are simplified to this many faces
constexpr int MESH_FACE_LIMIT_MAX = 20000;
constexpr double MESH_COORDINATE_LIMIT = 1e9;

// An object as read from an OBJ file, in our axes (x right, y down, z toward
// the viewer), triangles clockwise on screen seen from outside, duplicate
// positions merged.
struct ObjModel {
    std::vector<std::array<double, 3>> positions;
    std::vector<std::array<uint32_t, 3>> triangles;
    size_t faces_read = 0;  // triangles after triangulation, before anything is dropped
};

// Parses OBJ text with tinyobjloader, triangulates, converts from the usual
// right-handed y-up axes, checks the coordinates (finite, below
// MESH_COORDINATE_LIMIT, spanning some space) and merges duplicate vertices.
Status read_obj(const char* text, size_t size, const std::string& name, ObjModel& model);

// Reduces the model to at most `max_faces` triangles with meshoptimizer.
// Returns whether it changed anything.
bool simplify_model(ObjModel& model, size_t max_faces);

// The model centred on its bounding box, its largest half extent scaled to
// `scale` model units, rounded to whole units; vertices that land on the same
// point are merged and faces that collapse to a line or a point dropped.
MeshData quantise_model(const ObjModel& model, int scale);

// Whether every vertex lies on or behind every face's plane, within
// `tolerance` of the object's largest half extent (1), on the model before
// rounding.
bool model_is_convex(const ObjModel& model, double tolerance = 1e-2);

// How far rounding to whole units at `scale` can move a vertex, in the
// model's own units (half a unit along each axis).
double rounding_tolerance(int scale);

// Simplifies the model with meshoptimizer as far as it can without moving
// its surface by more than half a whole unit at `scale`: the detail rounding
// would collapse anyway. Returns whether it changed anything.
bool simplify_for_grid(ObjModel& model, int scale);

// Screen, depth, texture and light limits of the demo.
bool ranges_fit(const SweepRanges& r);

struct OverlapFigures {
    int samples = 0;      // angle pairs looked at (64 tilts x 64 spins, every 4th step)
    int overlapping = 0;  // of which some pixel centre lies inside two front faces
    double pixel_share_mean = 0, pixel_share_max = 0;  // of the object's pixels, inside two
};
// Rasterises the faces that face the viewer (A >= 1, as the geometry pass
// culls them) into a coverage count at each sampled angle pair. A pixel centre
// on an edge two faces share belongs to one of them only. A convex object
// still shows a few such pixels along its outline, where rounding to whole
// units makes faces seen edge-on fold over their neighbours.
OverlapFigures measure_overlaps(const MeshData& mesh);

struct MeshImport {
    size_t faces_read = 0;        // after triangulation
    size_t faces_simplified = 0;  // after simplification to the face limit (= faces_read when not needed)
    bool simplified = false;
    size_t faces_for_grid = 0;    // after simplification to what whole units hold at `scale`
    bool simplified_for_grid = false;
    size_t faces_dropped = 0;     // of those, what rounding still turned into lines or inside out
    int scale = 0;                // half extent of the largest side, model units
    MeshData mesh;                // what goes into kelva0.kv3
    SweepRanges ranges{};         // proved over every tilt and spin
    bool convex = false;
    OverlapFigures overlaps;
};

// The whole object import in memory: read, simplify to the face limit, fit
// the largest scale whose ranges hold at every angle (the full sweep proves
// it) with the object simplified to what whole units hold there, judge
// convexity within rounding's reach, measure overlaps.
Status convert_mesh(const char* text, size_t size, const std::string& name, MeshImport& out,
                    size_t max_faces = MESH_FACE_LIMIT, const Progress& progress = {});

// ------------------------------------------------------------------- music

struct ModuleCheck {
    int channels = 0;
    std::string signature;  // the four characters at offset 1080
    std::string title;
    int patterns = 0, orders = 0;
    double seconds = 0;
};

// Accepts a module only when the demo plays it: a 4-, 6- or 8-channel MOD
// signature and a file libxmp loads.
Status check_module(const uint8_t* data, size_t size, const std::string& name, ModuleCheck& out);

// ------------------------------------------------ whole imports in memory

// The data files at hand: any of the seven, by their names. For those
// missing, the forge's own object and palette stand in.
struct DataSet {
    std::string where;               // how messages name the files: "DIR/kelva0.kv3"; empty: bare names
    std::vector<ForgedFile> files;
    const ForgedFile* find(const std::string& name) const;
    std::string path(const std::string& name) const;
};

// The set's object (the forge's when it has none; `which` names it), and its
// picture's palette (likewise). One line naming the file when it is damaged.
Status current_object(const DataSet& set, MeshData& data, std::string& which);
Status current_palette(const DataSet& set, Palette& palette, std::string& which);

// `files` with the other files the scene reads taken from `set`; false with
// the missing one's path when the set lacks one.
bool complete_scene(const DataSet& set, const std::vector<ForgedFile>& files, std::vector<ForgedFile>& out,
                    std::string& missing);

struct PictureResult {
    PictureImport picture;
    LightRange light{};          // the glass table's columns, from the object
    int blur_steps = 0;          // most blends a trail takes to fade
    std::string object_name;     // the object the glass is fitted to
    bool weighted = false;       // tone fitted to the object's own frames (else to its texture range)
};
// kelva-forge picture in memory: "kelvap.kv3", "kelvat.kv3", "kelvat2.kv3"
// for the photo in `data` with `current` the files it joins. Its tone box
// and weights are set here from the object; nothing is made on a failure.
Status picture_files(const uint8_t* data, size_t size, const std::string& name, PictureOptions options,
                     const DataSet& current, std::vector<ForgedFile>& files, PictureResult& result,
                     const Progress& progress = {});

struct MeshResult {
    MeshImport object;
    std::string palette_name;    // the palette the glass table is built with
};
// kelva-forge mesh in memory: "kelva0.kv3" and "kelvat.kv3".
Status mesh_files(const char* text, size_t size, const std::string& name, size_t max_faces, const DataSet& current,
                  std::vector<ForgedFile>& files, MeshResult& result, const Progress& progress = {});

// kelva-forge music in memory: "kelva.mod", the bytes as they are.
Status music_files(const uint8_t* data, size_t size, const std::string& name, std::vector<ForgedFile>& files,
                   ModuleCheck& module);

struct LookFigures {
    bool measured = false;       // false: the set lacks a file the scene reads
    ShineFigures metal;          // level 0, frames 100-199
    GlassFigures glass;          // level 16, frame 200
};
// The looks of `current` with `files` in place of their namesakes; `missing`
// names the first file the scene lacks when it cannot run.
Status measure_looks(const DataSet& current, const std::vector<ForgedFile>& files, LookFigures& out,
                     std::string& missing);

// ------------------------------------------------------------ the commands

// Replaces every file in `dir` at once as far as files allow: all are written
// beside their targets first (nothing is replaced when any of them fails),
// then each is renamed over its target.
Status write_files_replacing(const std::string& dir, const std::vector<ForgedFile>& files);

// Whole file contents; one line naming the file when it cannot be read.
Status read_whole_file(const std::string& path, std::vector<uint8_t>& bytes);

// "picture", "mesh" or "music" with its arguments (FILE, --help, --faces N).
// Prints progress to stderr and the closing summary to stdout; returns the
// exit status.
int run_import(const std::string& command, const std::string& out_dir, const std::string& preview,
               const std::vector<std::string>& args);

// The --help text of one import command.
std::string import_help(const std::string& command);

}  // namespace kelva::forge
