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

struct PictureImport {
    int source_width = 0, source_height = 0;
    int crop_x = 0, crop_y = 0;      // source pixels cut off left/top (and as many right/bottom)
    Palette palette{};               // 6-bit components, 256 distinct colours
    std::vector<uint8_t> pixels;     // 640 x 480 palette indices
    int colours_used = 0;            // distinct indices in the pixels
    int quantised_colours = 0;       // colours the quantiser made (fixed ones included)
};

// Decodes any image stb_image reads, scales it to cover 640 x 480 (centre
// crop; area averaging when shrinking, bilinear when enlarging), and reduces
// it to 256 colours, dithered, distinct at 6 bits, with the fixed entries
// above. `name` appears in messages; `max_pixels` bounds the decoded size.
Status convert_picture(const uint8_t* data, size_t size, const std::string& name,
                       PictureImport& out, size_t max_pixels = PICTURE_MAX_PIXELS);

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

// Whether every vertex lies on or behind every face's plane (within 1% of the
// object's largest half extent), on the model before rounding.
bool model_is_convex(const ObjModel& model);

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
    size_t faces_simplified = 0;  // after simplification (= faces_read when not needed)
    bool simplified = false;
    int scale = 0;                // half extent of the largest side, model units
    MeshData mesh;                // what goes into kelva0.kv3
    SweepRanges ranges{};         // proved over every tilt and spin
    bool convex = false;
    OverlapFigures overlaps;
};

// The whole object import in memory: read, simplify, fit the largest scale
// whose ranges hold at every angle (the full sweep proves it), measure
// convexity and overlaps.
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
