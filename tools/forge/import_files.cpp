// The three imports from bytes in memory to the files they change, in memory:
// what kelva-forge picture|mesh|music writes and what the page's importer
// offers, made by the same code from the same inputs.
#include <algorithm>
#include <cmath>

#include "mesh/mesh.h"
#include "tools/forge/backdrop.h"
#include "tools/forge/forge.h"
#include "tools/forge/import.h"
#include "tools/forge/shine.h"
#include "tools/forge/solid.h"
#include "tools/forge/tables.h"

namespace kelva::forge {

namespace {

// The files set_up_scene reads (the music is read by start-up).
const char* const SCENE_FILES[] = {"han.fnt", "kelvaf.kv3", "kelvap.kv3", "kelva0.kv3", "kelvat.kv3", "kelvat2.kv3"};

// Leading newlines go first, so "\nbad face\nmore" becomes "bad face". Without that step the cut
// at the first newline would leave an empty string. Text made only of newlines comes back empty.
std::string without_newlines(std::string line) {
    while (!line.empty() && line.front() == '\n') line.erase(0, 1);
    return line.substr(0, line.find('\n'));
}

}  // namespace

// The pointer refers into files, so it holds only while that vector is left unchanged. With
// duplicate names the first entry wins, and an absent name gives null, which callers here test
// for.
const ForgedFile* DataSet::find(const std::string& name) const {
    for (const ForgedFile& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

std::string DataSet::path(const std::string& name) const { return where.empty() ? name : where + "/" + name; }

// Fills data from the set's kelva0.kv3, or from make_solid when the set has none, so an absent
// file is not an error but an unreadable one is. On failure data and which keep what they held,
// since both are written only after the parse succeeds.
Status current_object(const DataSet& set, MeshData& data, std::string& which) {
    const ForgedFile* f = set.find("kelva0.kv3");
    if (f == nullptr) {
        data = make_solid();
        which = "the forge's object (no " + set.path("kelva0.kv3") + ")";
        return Status::success();
    }
    Mesh m;
    const std::string path = set.path("kelva0.kv3");
    if (Status s = parse_mesh(reinterpret_cast<const char*>(f->bytes.data()), f->bytes.size(), path.c_str(), 1, m); !s)
        return Status::failure(without_newlines(s.message) + " (the glass table is fitted to this object)");
    // Faces refer to vertices by index, so data must start empty and take the vertices in the
    // mesh's own order. Vertices left over from the caller would shift every index.
    data = MeshData{};
    for (int i = 0; i < m.vertex_count; ++i) data.vertices.push_back({m.vertex_x[i], m.vertex_y[i], m.vertex_z[i]});
    for (int i = 0; i < m.face_count; ++i) data.faces.push_back({m.face_p[i], m.face_q[i], m.face_r[i]});
    which = path;
    return Status::success();
}

// Works like current_object: an absent file falls back to the forge's own palette, while a file
// that is too short is an error.
Status current_palette(const DataSet& set, Palette& palette, std::string& which) {
    const ForgedFile* f = set.find("kelvap.kv3");
    if (f == nullptr) {
        palette = make_palette();
        which = "the forge's palette (no " + set.path("kelvap.kv3") + ")";
        return Status::success();
    }
    // The palette is the file's last 768 bytes, as the demo reads it.
    if (f->bytes.size() < 768)
        return Status::failure(set.path("kelvap.kv3") + ": damaged picture file: file is " +
                               std::to_string(f->bytes.size()) +
                               " bytes, too short for its 768-byte palette (the glass table takes its palette)");
    // The shift turns 8-bit levels into 6-bit ones, so 255 becomes 63 and 3 becomes 0. In a file
    // of 1000 bytes the palette starts at byte 232.
    for (size_t i = 0; i < 768; ++i) palette[i] = f->bytes[f->bytes.size() - 768 + i] >> 2;
    which = set.path("kelvap.kv3");
    return Status::success();
}

// Entries in files take precedence over those of the same name in set. With kelva0.kv3 and
// kelvat.kv3 in files, only the other four names are looked up in set. On false, missing holds the
// path of the first name found in neither, and out is only partly filled.
bool complete_scene(const DataSet& set, const std::vector<ForgedFile>& files, std::vector<ForgedFile>& out,
                    std::string& missing) {
    out = files;
    for (const char* name : SCENE_FILES) {
        if (std::any_of(out.begin(), out.end(), [&](const ForgedFile& f) { return f.name == name; })) continue;
        const ForgedFile* f = set.find(name);
        if (f == nullptr) {
            missing = set.path(name);
            return false;
        }
        out.push_back(*f);
    }
    return true;
}

// options is taken by value, so the tone fields set below stay local to this call. Every failure
// returns with files empty.
Status picture_files(const uint8_t* data, size_t size, const std::string& name, PictureOptions options,
                     const DataSet& current, std::vector<ForgedFile>& files, PictureResult& result,
                     const Progress& progress) {
    auto say = [&](const std::string& line) {
        if (progress) progress(line);
    };
    files.clear();
    result = PictureResult{};
    // Checked before the object is swept, so a picture that is refused costs no sweep.
    if (Status s = check_picture(data, size, name); !s) return s;
    MeshData object;
    if (Status s = current_object(current, object, result.object_name); !s) return s;
    say("sweeping " + result.object_name + " for its light columns and where it reflects the picture");
    const SweepRanges ranges = sweep_ranges(object);
    result.light = {ranges.column_min, ranges.column_max};
    options.tone_left = ranges.reflect_u_min[0], options.tone_right = ranges.reflect_u_max[0];
    options.tone_top = ranges.reflect_v_min[0], options.tone_bottom = ranges.reflect_v_max[0];
    // Where the metal shows the picture, from the object's own frames when
    // the set has what the scene needs (else the texture range above).
    std::vector<ForgedFile> scene;
    std::string missing;
    if (options.tone && complete_scene(current, {}, scene, missing)) {
        say("measuring where the metal shows the picture");
        // A failed measurement does not fail the import: the weights are cleared and the tone
        // range set above serves instead.
        if (!reflection_weights(scene, options.tone_weights)) options.tone_weights.clear();
    }
    result.weighted = !options.tone_weights.empty();
    say("framing " + name + " for the view, laying out 640 x 480 and reducing it to 256 colours");
    if (Status s = convert_picture(data, size, name, options, result.picture); !s) return s;
    const PictureImport& picture = result.picture;

    say("building kelvat.kv3 and kelvat2.kv3 for the new palette");
    const auto file_palette = palette_bytes(picture.palette);
    files.push_back({"kelvap.kv3", encode_pcx(PICTURE_WIDTH, PICTURE_HEIGHT, picture.pixels.data(), file_palette.data())});
    files.push_back({"kelvat.kv3", build_translucency(picture.palette, result.light, glass_look_for(picture.palette))});
    files.push_back({"kelvat2.kv3", build_blur(picture.palette)});
    // files.back() is the kelvat2.kv3 just added, so this must run before anything else is pushed.
    result.blur_steps = blur_max_steps(files.back().bytes);
    if (result.blur_steps < 0) {
        files.clear();
        return Status::failure(name + ": the blur table would leave trails that never fade");
    }
    return Status::success();
}

// The counterpart of picture_files: here the object is new and the palette comes from the current
// set. kelvat.kv3 depends on both, so it is rebuilt along with the mesh.
Status mesh_files(const char* text, size_t size, const std::string& name, size_t max_faces, const DataSet& current,
                  std::vector<ForgedFile>& files, MeshResult& result, const Progress& progress) {
    files.clear();
    result = MeshResult{};
    if (progress) progress("reading " + name);
    if (Status s = convert_mesh(text, size, name, result.object, max_faces, progress); !s) return s;
    Palette palette;
    if (Status s = current_palette(current, palette, result.palette_name); !s) return s;
    const SweepRanges& r = result.object.ranges;
    const LightRange light{r.column_min, r.column_max};
    if (progress)
        progress("building kelvat.kv3 for light columns " + std::to_string(light.column_min) + ".." +
                 std::to_string(light.column_max));
    const std::string mesh_text = format_mesh(result.object.mesh);
    files.push_back({"kelva0.kv3", std::vector<uint8_t>(mesh_text.begin(), mesh_text.end())});
    files.push_back({"kelvat.kv3", build_translucency(palette, light, glass_look_for(palette))});
    return Status::success();
}

// The module's bytes are copied unchanged once check_module accepts them. On failure files stays
// empty.
Status music_files(const uint8_t* data, size_t size, const std::string& name, std::vector<ForgedFile>& files,
                   ModuleCheck& module) {
    files.clear();
    if (Status s = check_module(data, size, name, module); !s) return s;
    files.push_back({"kelva.mod", std::vector<uint8_t>(data, data + size)});
    return Status::success();
}

// An incomplete scene returns success with out.measured false and missing set, so callers must
// look at measured before using the figures.
Status measure_looks(const DataSet& current, const std::vector<ForgedFile>& files, LookFigures& out,
                     std::string& missing) {
    out = LookFigures{};
    std::vector<ForgedFile> scene;
    if (!complete_scene(current, files, scene, missing)) return Status::success();
    DataSet after;
    after.where = current.where;
    // The merged scene makes current_object read the new kelva0.kv3 when files brings one, not the
    // one it replaces. As the scene is complete, the fallback to the forge's object is not reached
    // here.
    after.files = scene;
    MeshData object;
    std::string which;
    if (Status s = current_object(after, object, which); !s) return s;
    if (Status s = measure_level0(scene, sweep_ranges(object), out.metal); !s) return s;
    if (Status s = measure_level16(scene, out.glass); !s) return s;
    // Set last, so a failure in the glass measurement leaves measured false even though the metal
    // figures may already be filled.
    out.measured = true;
    return Status::success();
}

}  // namespace kelva::forge
