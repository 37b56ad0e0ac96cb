// Convex hull of integer points (exact integer orientation tests) and the
// demo's default object built from it.
#include "tools/forge/solid.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "tools/forge/vec3.h"

namespace kelva::forge {

namespace {

int64_t norm2(const Vec& u) { return dot(u, u); }

struct Face {
    int a, b, c;
    Vec normal;  // (b - a) x (c - a), outward
    bool alive;
};

}  // namespace

MeshData convex_hull(const std::vector<Point>& input) {
    MeshData out;
    std::vector<Point> pts;
    for (const Point& p : input)
        if (std::find(pts.begin(), pts.end(), p) == pts.end()) pts.push_back(p);
    if (pts.size() < 4) return out;

    // A starting tetrahedron with the largest spread we can find cheaply.
    int i0 = 0, i1 = -1, i2 = -1, i3 = -1;
    int64_t best = 0;
    for (int i = 1; i < static_cast<int>(pts.size()); ++i)
        if (int64_t d = norm2(sub(pts[i], pts[i0])); d > best) best = d, i1 = i;
    if (i1 < 0) return out;
    best = 0;
    for (int i = 0; i < static_cast<int>(pts.size()); ++i)
        if (int64_t d = norm2(cross(sub(pts[i1], pts[i0]), sub(pts[i], pts[i0]))); d > best)
            best = d, i2 = i;
    if (i2 < 0) return out;
    const Vec n012 = cross(sub(pts[i1], pts[i0]), sub(pts[i2], pts[i0]));
    best = 0;
    for (int i = 0; i < static_cast<int>(pts.size()); ++i)
        if (int64_t d = std::llabs(dot(n012, sub(pts[i], pts[i0]))); d > best) best = d, i3 = i;
    if (i3 < 0) return out;

    std::vector<Face> faces;
    std::map<std::pair<int, int>, int> edge_face;  // directed edge -> face holding it
    auto add_face = [&](int a, int b, int c) {
        Face f{a, b, c, cross(sub(pts[b], pts[a]), sub(pts[c], pts[a])), true};
        const int index = static_cast<int>(faces.size());
        faces.push_back(f);
        edge_face[{a, b}] = index;
        edge_face[{b, c}] = index;
        edge_face[{c, a}] = index;
    };
    if (dot(n012, sub(pts[i3], pts[i0])) > 0) std::swap(i1, i2);  // i3 behind face 0 1 2
    add_face(i0, i1, i2);
    add_face(i0, i3, i1);
    add_face(i1, i3, i2);
    add_face(i2, i3, i0);

    for (int p = 0; p < static_cast<int>(pts.size()); ++p) {
        if (p == i0 || p == i1 || p == i2 || p == i3) continue;
        std::vector<int> visible;
        for (int f = 0; f < static_cast<int>(faces.size()); ++f)
            if (faces[f].alive && dot(faces[f].normal, sub(pts[p], pts[faces[f].a])) > 0)
                visible.push_back(f);
        if (visible.empty()) continue;  // inside, or on the surface
        std::vector<std::pair<int, int>> horizon;
        for (int f : visible) faces[f].alive = false;
        for (int f : visible) {
            const int v[3] = {faces[f].a, faces[f].b, faces[f].c};
            for (int e = 0; e < 3; ++e) {
                const int u = v[e], w = v[(e + 1) % 3];
                auto twin = edge_face.find({w, u});
                if (twin != edge_face.end() && faces[twin->second].alive) horizon.push_back({u, w});
            }
        }
        for (int f : visible) {
            edge_face.erase({faces[f].a, faces[f].b});
            edge_face.erase({faces[f].b, faces[f].c});
            edge_face.erase({faces[f].c, faces[f].a});
        }
        for (auto [u, w] : horizon) add_face(u, w, p);
    }

    std::vector<int> remap(pts.size(), -1);
    for (const Face& f : faces) {
        if (!f.alive) continue;
        std::array<int32_t, 3> tri{};
        const int corner[3] = {f.a, f.b, f.c};
        for (int k = 0; k < 3; ++k) {
            int& r = remap[corner[k]];
            if (r < 0) {
                r = static_cast<int>(out.vertices.size());
                out.vertices.push_back(pts[corner[k]]);
            }
            tri[k] = r;
        }
        out.faces.push_back(tri);
    }
    return out;
}

namespace {

// Deterministic trigonometry: a fixed-step table of sines computed once by
// recurrence, so the points do not depend on the maths library.
double turn_sin(int numerator, int denominator) {
    // sin(2 pi n / d) by rotation recurrence with a fixed number of steps.
    constexpr int STEPS = 4096;
    static std::array<double, STEPS + 1> table = [] {
        std::array<double, STEPS + 1> t{};
        const double step = 6.283185307179586 / STEPS;
        // cos/sin of one step from short series (exact to double precision).
        double c1 = 1, s1 = step, term = step;
        double cterm = 1;
        for (int k = 1; k < 12; ++k) {
            cterm *= -step * step / ((2 * k - 1) * (2 * k));
            c1 += cterm;
            term *= -step * step / ((2 * k) * (2 * k + 1));
            s1 += term;
        }
        double c = 1, s = 0;
        for (int i = 0; i <= STEPS; ++i) {
            t[i] = s;
            const double nc = c * c1 - s * s1;
            s = s * c1 + c * s1;
            c = nc;
        }
        return t;
    }();
    int64_t n = (int64_t{numerator} % denominator + denominator) % denominator;
    const int64_t scaled = n * STEPS;  // position in table steps, times denominator
    const int64_t i = scaled / denominator;
    const double frac = static_cast<double>(scaled % denominator) / denominator;
    return table[i] + (table[i + 1] - table[i]) * frac;
}
double turn_cos(int numerator, int denominator) {
    return turn_sin(numerator * 4 + denominator, denominator * 4);
}

}  // namespace

MeshData make_solid() {
    // Rings of latitude: eight points each around the middle (broad facets that
    // the glass shades across) and dense domes at either pole. The radius keeps
    // every reflection coordinate inside the texture at level 0, where the
    // depth moves it most. Alternate rings are turned by half a step so the
    // hull forms triangles, not long bands.
    struct Ring {
        int latitude;  // degrees from the north pole (y up on screen is -y)
        int count;
    };
    static const Ring rings[] = {
        {0, 1},   {7, 16},  {15, 16},  {24, 16},  {35, 16},  {58, 8},  {90, 8},
        {122, 8}, {145, 16}, {156, 16}, {165, 16}, {173, 16}, {180, 1},
    };
    const double radius = 26.5;
    // Squashed unequally along the three axes, so that spinning and tilting
    // turn a changing outline and changing facets toward the viewer (the
    // reflection depends on the view only, so a round ball would look still).
    static const double STRETCH[3] = {1.0, 0.85, 0.68};
    std::vector<Point> points;
    int ring_index = 0;
    for (const Ring& ring : rings) {
        const double y = -radius * turn_cos(ring.latitude, 360);
        const double r = radius * turn_sin(ring.latitude, 360);
        for (int k = 0; k < ring.count; ++k) {
            const int twist = (ring_index % 2) ? 1 : 0;
            const int num = 2 * k + twist, den = 2 * ring.count;
            const double x = r * turn_cos(num, den) * STRETCH[0];
            const double z = r * turn_sin(num, den) * STRETCH[2];
            points.push_back({static_cast<int32_t>(std::lround(x)),
                              static_cast<int32_t>(std::lround(y * STRETCH[1])),
                              static_cast<int32_t>(std::lround(z))});
        }
        ++ring_index;
    }
    return convex_hull(points);
}

}  // namespace kelva::forge
