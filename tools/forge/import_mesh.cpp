// An object of the user's: an OBJ file read by tinyobjloader, simplified by
// meshoptimizer when large, turned into the demo's axes and sized so that the
// range sweep proves it stays on screen, in the texture and in the light
// columns at every tilt and spin.
#include <meshoptimizer.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>

#include "mesh/geometry.h"
#include "scene/scene.h"
#include "tools/forge/geometry_state.h"
#include "tools/forge/import.h"
#include "tools/forge/vec3.h"

namespace kelva::forge {

namespace {

constexpr size_t OBJ_FACE_LIMIT = 4000000;
constexpr int SCALE_LIMIT = 128;  // no object of the demo's size comes near this
constexpr int COARSE_STEP = 8;    // 32 x 32 angle pairs for the scale search
constexpr int OVERLAP_STEP = 4;   // 64 x 64 angle pairs

std::string first_line(const std::string& text) {
    std::string s = text.substr(0, text.find('\n'));
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// The range sweep on every `step`-th tilt and spin: a quick estimate for the
// scale search (the full sweep proves the result).
SweepRanges coarse_ranges(const MeshData& data, int step) {
    SweepRanges r = sweep_ranges(data, step);
    // Between the sampled angles the light can reach a little further.
    const auto column = [](int64_t light) { return static_cast<int32_t>((light + 1048576) >> 16); };
    if (data.vertices.empty()) return r;
    r.column_min = column(r.light_min - std::abs(int64_t{r.light_min}) / 256);
    r.column_max = column(r.light_max + std::abs(int64_t{r.light_max}) / 256);
    return r;
}

// ranges_fit with a margin of `m` pixels and texels for the coarse estimate.
bool fits_with_margin(const SweepRanges& r, int m) {
    if (r.screen_x_min < m || r.screen_x_max > 639 - m) return false;
    if (r.depth_max >= 1024 - m) return false;
    for (int k = 0; k < 2; ++k) {
        if (r.reflect_u_min[k] < m || r.reflect_u_max[k] > 511 - m) return false;
        if (r.reflect_v_min[k] < m || r.reflect_v_max[k] > 479 - m) return false;
    }
    return r.column_min >= 0 && r.column_max <= 255;
}

// Keeps only the vertices the triangles use, in order of first use.
void compact(ObjModel& model) {
    std::vector<uint32_t> remap(model.positions.size(), UINT32_MAX);
    std::vector<Real3> kept;
    for (auto& t : model.triangles)
        for (uint32_t& v : t) {
            if (remap[v] == UINT32_MAX) {
                remap[v] = static_cast<uint32_t>(kept.size());
                kept.push_back(model.positions[v]);
            }
            v = remap[v];
        }
    model.positions = std::move(kept);
}

// tinyobjloader reads a coordinate it cannot parse ("nan", "inf", "x") as 0;
// such a vertex line is refused here. Returns the 1-based line of the first
// bad coordinate, 0 when there is none.
size_t bad_vertex_line(const char* text, size_t size, std::string& token) {
    size_t line = 1;
    for (size_t at = 0; at < size;) {
        size_t end = at;
        while (end < size && text[end] != '\n') ++end;
        size_t p = at;
        while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
        if (end - p >= 2 && text[p] == 'v' && (text[p + 1] == ' ' || text[p + 1] == '\t')) {
            p += 2;
            for (int k = 0; k < 3; ++k) {
                while (p < end && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r')) ++p;
                size_t q = p;
                while (q < end && text[q] != ' ' && text[q] != '\t' && text[q] != '\r') ++q;
                token.assign(text + p, q - p);
                char* stop = nullptr;
                const double v = token.empty() ? 0 : std::strtod(token.c_str(), &stop);
                if (token.empty() || *stop != '\0' || !std::isfinite(v)) return line;
                p = q;
            }
        }
        at = end + 1;
        ++line;
    }
    return 0;
}

}  // namespace

Status read_obj(const char* text, size_t size, const std::string& name, ObjModel& model) {
    model = ObjModel{};
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    config.vertex_color = false;
    std::string token;
    if (const size_t line = bad_vertex_line(text ? text : "", text ? size : 0, token))
        return Status::failure(name + ": line " + std::to_string(line) +
                               (token.empty() ? std::string(": a vertex with fewer than three coordinates")
                                              : ": vertex coordinate \"" + token.substr(0, 40) +
                                                    "\" is not a finite number"));
    tinyobj::ObjReader reader;
    if (!reader.ParseFromString(std::string(text ? text : "", text ? size : 0), "", config)) {
        const std::string why = first_line(reader.Error());
        return Status::failure(name + ": not an OBJ file tinyobjloader can read" +
                               (why.empty() ? std::string() : " (" + why + ")"));
    }
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    const size_t vertex_count = attrib.vertices.size() / 3;
    size_t faces = 0;
    for (const tinyobj::shape_t& shape : reader.GetShapes())
        for (unsigned char n : shape.mesh.num_face_vertices) faces += n == 3;
    if (faces == 0) return Status::failure(name + ": the OBJ file has no faces");
    if (faces > OBJ_FACE_LIMIT)
        return Status::failure(name + ": " + std::to_string(faces) + " faces, over the limit of " +
                               std::to_string(OBJ_FACE_LIMIT));

    // Triangles with their corners' positions, checked, in our axes: y turns
    // from up to down, which mirrors the object, so each triangle's order is
    // reversed to keep its outside clockwise on screen.
    std::vector<float> corners;
    std::vector<Real3> corner_pos;
    corner_pos.reserve(faces * 3);
    for (const tinyobj::shape_t& shape : reader.GetShapes()) {
        size_t at = 0;
        for (unsigned char n : shape.mesh.num_face_vertices) {
            if (at + n > shape.mesh.indices.size()) break;
            if (n == 3) {
                Real3 tri[3];
                for (int k = 0; k < 3; ++k) {
                    const int vi = shape.mesh.indices[at + k].vertex_index;
                    if (vi < 0 || static_cast<size_t>(vi) >= vertex_count)
                        return Status::failure(name + ": a face names vertex " + std::to_string(vi + 1) +
                                               ", which does not exist");
                    for (int c = 0; c < 3; ++c) {
                        const double v = attrib.vertices[3 * static_cast<size_t>(vi) + c];
                        if (!std::isfinite(v) || std::fabs(v) > MESH_COORDINATE_LIMIT)
                            return Status::failure(name + ": vertex " + std::to_string(vi + 1) +
                                                   " has a coordinate beyond 1e9 in size");
                    }
                    tri[k] = {attrib.vertices[3 * static_cast<size_t>(vi)],
                              -attrib.vertices[3 * static_cast<size_t>(vi) + 1],
                              attrib.vertices[3 * static_cast<size_t>(vi) + 2]};
                }
                corner_pos.push_back(tri[0]);
                corner_pos.push_back(tri[2]);
                corner_pos.push_back(tri[1]);
            }
            at += n;
        }
    }
    model.faces_read = corner_pos.size() / 3;

    // Centred on the bounding box, the largest half extent 1.
    Real3 low = corner_pos[0], high = corner_pos[0];
    for (const Real3& p : corner_pos)
        for (int c = 0; c < 3; ++c) low[c] = std::min(low[c], p[c]), high[c] = std::max(high[c], p[c]);
    double half = 0;
    for (int c = 0; c < 3; ++c) half = std::max(half, (high[c] - low[c]) / 2);
    if (!(half > 0) || !std::isfinite(half)) return Status::failure(name + ": all vertices lie on one point");
    corners.reserve(corner_pos.size() * 3);
    for (Real3& p : corner_pos)
        for (int c = 0; c < 3; ++c) {
            p[c] = (p[c] - (low[c] + high[c]) / 2) / half;
            corners.push_back(static_cast<float>(p[c]));
        }

    // Corners at the same place become one vertex, so faces share normals.
    std::vector<unsigned int> remap(corner_pos.size());
    const size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, corner_pos.size(), corners.data(),
                                                      corner_pos.size(), 3 * sizeof(float));
    model.positions.assign(unique, Real3{});
    for (size_t i = 0; i < corner_pos.size(); ++i)
        model.positions[remap[i]] = {static_cast<double>(corners[i * 3]), static_cast<double>(corners[i * 3 + 1]),
                                     static_cast<double>(corners[i * 3 + 2])};
    for (size_t f = 0; f < corner_pos.size() / 3; ++f) {
        const std::array<uint32_t, 3> t{remap[f * 3], remap[f * 3 + 1], remap[f * 3 + 2]};
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;  // a point or a line
        const Real3& a = model.positions[t[0]];
        const Real3 n = cross(sub(model.positions[t[1]], a), sub(model.positions[t[2]], a));
        if (n[0] == 0 && n[1] == 0 && n[2] == 0) continue;  // a line
        model.triangles.push_back(t);
    }
    if (model.triangles.empty()) return Status::failure(name + ": every face of the OBJ file is a point or a line");
    compact(model);
    return Status::success();
}

bool simplify_model(ObjModel& model, size_t max_faces) {
    if (model.triangles.size() <= max_faces || max_faces == 0) return false;
    std::vector<float> pos;
    pos.reserve(model.positions.size() * 3);
    for (const Real3& p : model.positions)
        for (double c : p) pos.push_back(static_cast<float>(c));
    std::vector<unsigned int> indices;
    indices.reserve(model.triangles.size() * 3);
    for (const auto& t : model.triangles) indices.insert(indices.end(), t.begin(), t.end());
    std::vector<unsigned int> out(indices.size());
    const size_t target = max_faces * 3;
    size_t count = indices.size();
    // Tighter error bounds first; topology can stop the simplifier short, so
    // loosen it, and as a last resort take the sloppy simplifier.
    for (float error : {0.02f, 0.1f, 1.0f}) {
        count = meshopt_simplify(out.data(), indices.data(), indices.size(), pos.data(), model.positions.size(),
                                 3 * sizeof(float), target, error, 0, nullptr);
        if (count <= target) break;
    }
    if (count > target)
        count = meshopt_simplifySloppy(out.data(), indices.data(), indices.size(), pos.data(),
                                       model.positions.size(), 3 * sizeof(float), target, 1.0f, nullptr);
    if (count == 0) return false;  // nothing left: keep the object as it was
    model.triangles.clear();
    for (size_t i = 0; i + 2 < count; i += 3) model.triangles.push_back({out[i], out[i + 1], out[i + 2]});
    compact(model);
    return true;
}

double rounding_tolerance(int scale) { return scale > 0 ? 0.5 * std::sqrt(3.0) / scale : 1.0; }

bool simplify_for_grid(ObjModel& model, int scale) {
    if (scale <= 0 || model.triangles.size() <= 1) return false;
    std::vector<float> pos;
    pos.reserve(model.positions.size() * 3);
    for (const Real3& p : model.positions)
        for (double c : p) pos.push_back(static_cast<float>(c));
    std::vector<unsigned int> indices;
    indices.reserve(model.triangles.size() * 3);
    for (const auto& t : model.triangles) indices.insert(indices.end(), t.begin(), t.end());
    // Half a whole unit, in the simplifier's measure (relative to its own
    // scale of the object): what rounding moves a vertex by along an axis.
    const float extent = meshopt_simplifyScale(pos.data(), model.positions.size(), 3 * sizeof(float));
    if (!(extent > 0)) return false;
    const float error = static_cast<float>(0.5 / scale) / extent;
    std::vector<unsigned int> out(indices.size());
    const size_t count = meshopt_simplify(out.data(), indices.data(), indices.size(), pos.data(),
                                          model.positions.size(), 3 * sizeof(float), 3, error, 0, nullptr);
    if (count == 0 || count == indices.size()) return false;
    model.triangles.clear();
    for (size_t i = 0; i + 2 < count; i += 3) model.triangles.push_back({out[i], out[i + 1], out[i + 2]});
    compact(model);
    return true;
}

MeshData quantise_model(const ObjModel& model, int scale) {
    MeshData out;
    std::map<std::array<int32_t, 3>, int32_t> index_of;
    std::vector<int32_t> remap(model.positions.size());
    for (size_t i = 0; i < model.positions.size(); ++i) {
        std::array<int32_t, 3> p{};
        for (int c = 0; c < 3; ++c) p[c] = static_cast<int32_t>(std::lround(model.positions[i][c] * scale));
        auto [it, added] = index_of.emplace(p, static_cast<int32_t>(index_of.size()));
        remap[i] = it->second;
        (void)added;
    }
    std::vector<std::array<int32_t, 3>> points(index_of.size());
    for (const auto& [p, i] : index_of) points[i] = p;
    std::vector<int32_t> used(points.size(), -1);
    for (const auto& t : model.triangles) {
        const int32_t a = remap[t[0]], b = remap[t[1]], c = remap[t[2]];
        if (a == b || b == c || a == c) continue;
        const Vec whole = face_normal(points[a], points[b], points[c]);
        if (whole == Vec{}) continue;  // a line
        // A sliver that rounding turned inside out would show its back.
        const Real3& fa = model.positions[t[0]];
        const Real3 n = cross(sub(model.positions[t[1]], fa), sub(model.positions[t[2]], fa));
        if (n[0] * whole[0] + n[1] * whole[1] + n[2] * whole[2] <= 0) continue;
        std::array<int32_t, 3> face{};
        const int32_t corner[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            int32_t& u = used[corner[k]];
            if (u < 0) {
                u = static_cast<int32_t>(out.vertices.size());
                out.vertices.push_back(points[corner[k]]);
            }
            face[k] = u;
        }
        out.faces.push_back(face);
    }
    return out;
}

bool model_is_convex(const ObjModel& model, double tolerance) {
    const double TOLERANCE = tolerance;
    for (const auto& t : model.triangles) {
        const Real3& a = model.positions[t[0]];
        const Real3 n = cross(sub(model.positions[t[1]], a), sub(model.positions[t[2]], a));
        const double length = std::sqrt(dot(n, n));
        if (!(length > 1e-12)) continue;
        for (const Real3& p : model.positions)
            if (dot(n, sub(p, a)) > TOLERANCE * length) return false;
    }
    return true;
}

bool ranges_fit(const SweepRanges& r) { return fits_with_margin(r, 0); }

OverlapFigures measure_overlaps(const MeshData& data) {
    OverlapFigures figures;
    constexpr int BW = 640, BH = 480;
    std::vector<uint8_t> count(static_cast<size_t>(BW) * BH);
    GeometryState state;
    morph_level = 0;
    Mesh m = make_record(data);
    double share_sum = 0;
    for (int tilt = 0; tilt < 256; tilt += OVERLAP_STEP) {
        for (int spin = 0; spin < 256; spin += OVERLAP_STEP) {
            mesh_table[0].tilt = tilt;
            mesh_table[0].spin = spin;
            transform_vertices(m, 0);
            ++figures.samples;
            int64_t covered = 0, doubled = 0;
            int64_t touched_x0 = BW, touched_x1 = -1, touched_y0 = BH, touched_y1 = -1;
            for (int f = 0; f < m.face_count; ++f) {
                const int v[3] = {m.face_p[f], m.face_q[f], m.face_r[f]};
                // Doubled coordinates: vertices on even numbers, pixel centres on odd.
                int64_t x[3], y[3];
                for (int k = 0; k < 3; ++k) x[k] = 2 * int64_t{m.screen_x[v[k]]}, y[k] = 2 * int64_t{m.screen_y[v[k]]};
                const int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
                if (area < 4) continue;  // culled as the geometry pass culls (A < 1)
                const int64_t x0 = std::max<int64_t>(0, (std::min({x[0], x[1], x[2]}) - 1) / 2);
                const int64_t x1 = std::min<int64_t>(BW - 1, (std::max({x[0], x[1], x[2]}) + 1) / 2);
                const int64_t y0 = std::max<int64_t>(0, (std::min({y[0], y[1], y[2]}) - 1) / 2);
                const int64_t y1 = std::min<int64_t>(BH - 1, (std::max({y[0], y[1], y[2]}) + 1) / 2);
                touched_x0 = std::min(touched_x0, x0), touched_x1 = std::max(touched_x1, x1);
                touched_y0 = std::min(touched_y0, y0), touched_y1 = std::max(touched_y1, y1);
                for (int64_t py = y0; py <= y1; ++py) {
                    for (int64_t px = x0; px <= x1; ++px) {
                        const int64_t sx = 2 * px + 1, sy = 2 * py + 1;
                        bool inside = true;
                        for (int e = 0; e < 3 && inside; ++e) {
                            const int a = e, b = (e + 1) % 3;
                            const int64_t dx = x[b] - x[a], dy = y[b] - y[a];
                            const int64_t side = dx * (sy - y[a]) - dy * (sx - x[a]);
                            // A centre on an edge belongs to one of the two faces that share it.
                            inside = side > 0 || (side == 0 && (dy > 0 || (dy == 0 && dx < 0)));
                        }
                        if (!inside) continue;
                        uint8_t& c = count[static_cast<size_t>(py) * BW + px];
                        if (c == 0) ++covered;
                        else if (c == 1) ++doubled;
                        if (c < 255) ++c;
                    }
                }
            }
            for (int64_t py = touched_y0; py <= touched_y1; ++py)
                std::fill_n(&count[static_cast<size_t>(py) * BW + touched_x0], touched_x1 - touched_x0 + 1, 0);
            if (doubled > 0) ++figures.overlapping;
            const double share = covered > 0 ? static_cast<double>(doubled) / covered : 0;
            share_sum += share;
            figures.pixel_share_max = std::max(figures.pixel_share_max, share);
        }
    }
    figures.pixel_share_mean = figures.samples > 0 ? share_sum / figures.samples : 0;
    return figures;
}

Status convert_mesh(const char* text, size_t size, const std::string& name, MeshImport& out, size_t max_faces,
                    const Progress& progress) {
    auto say = [&](const std::string& line) {
        if (progress) progress(line);
    };
    out = MeshImport{};
    ObjModel model;
    if (Status s = read_obj(text, size, name, model); !s) return s;
    out.faces_read = model.faces_read;
    // Convexity is judged on the object as given when that is affordable (the
    // check takes faces x vertices steps), else as simplified.
    const bool judge_given = static_cast<double>(model.triangles.size()) * model.positions.size() <= 4e8;
    ObjModel given;
    if (judge_given && model.triangles.size() > max_faces) given = model;
    if (model.triangles.size() > max_faces) {
        say("simplifying " + std::to_string(model.triangles.size()) + " faces to at most " +
            std::to_string(max_faces) + " with meshoptimizer");
        out.simplified = simplify_model(model, max_faces);
    }
    out.faces_simplified = model.triangles.size();

    // The largest scale whose coarse sweep fits with a margin (bisection; the
    // ranges grow with the scale), then the full sweep proves it, stepping
    // down should an angle between the samples reach further. At each scale
    // tried the object is first simplified to the detail whole units can
    // hold, so that rounding has next to nothing left to collapse.
    say("searching the largest size that stays in range at every angle");
    int good = 0, bad = SCALE_LIMIT + 1;
    while (bad - good > 1) {
        const int mid = (good + bad) / 2;
        const MeshData m = quantise_model(model, mid);
        if (fits_with_margin(coarse_ranges(m, COARSE_STEP), 2)) good = mid;
        else bad = mid;
    }
    ObjModel fitted;
    int attempts = 0;
    for (int scale = good; scale >= 1; scale -= attempts++ < 3 ? 1 : std::max(1, scale / 8)) {
        ObjModel grid = model;
        const bool reduced = simplify_for_grid(grid, scale);
        MeshData m = quantise_model(grid, scale);
        if (m.faces.empty()) break;
        say("sweeping all 65536 tilt and spin pairs at size " + std::to_string(scale) + " (" +
            std::to_string(m.vertices.size()) + " vertices)");
        const SweepRanges r = sweep_ranges(m);
        if (ranges_fit(r)) {
            out.scale = scale;
            out.faces_for_grid = grid.triangles.size();
            out.simplified_for_grid = reduced;
            out.mesh = std::move(m);
            out.ranges = r;
            fitted = std::move(grid);
            break;
        }
    }
    if (out.scale == 0)
        return Status::failure(name + ": too fine for the demo: at the largest size that stays in range at every "
                                      "angle, whole model units turn every face into a line");
    out.faces_dropped = out.faces_for_grid - out.mesh.faces.size();
    // To within what rounding moves a vertex: the object as given, or the
    // one simplified to the face limit.
    out.convex = model_is_convex(given.triangles.empty() ? model : given, rounding_tolerance(out.scale));
    say("measuring overlapping faces at 4096 angle pairs");
    out.overlaps = measure_overlaps(out.mesh);
    return Status::success();
}

}  // namespace kelva::forge
