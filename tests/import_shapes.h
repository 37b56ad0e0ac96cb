// Test objects as OBJ text the way modelling tools write them (y up, right
// handed, faces counter-clockwise seen from outside), and small image files.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <stb_image_write.h>

namespace kelva::test {

// Builds closed test solids as a vertex list and a face list, then turns them into the inputs an
// importer reads. Each shape function fills v and lets the faces refer to it by position, so later
// vertices may only be appended. obj_text writes a finished Shape as OBJ text, and png_bytes
// encodes pixels to a PNG in memory. No state is kept between calls.
struct Shape {
    std::vector<std::array<double, 3>> v;
    std::vector<std::vector<int>> f;  // 0-based, counter-clockwise from outside
};

inline std::string obj_text(const Shape& s) {
    std::string out = "# test object\no shape\n";
    // A number at nine significant digits takes at most 16 characters, so a vertex line stays far
    // below 128.
    char line[128];
    for (const auto& p : s.v) {
        std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", p[0], p[1], p[2]);
        out += line;
    }
    for (const auto& face : s.f) {
        out += "f";
        // OBJ counts vertices from 1, so the face {0, 11, 5} becomes "f 1 12 6".
        for (int i : face) out += " " + std::to_string(i + 1);
        out += "\n";
    }
    return out;
}

// Subdivided icosahedron on the unit sphere: 20 * 4^level faces.
inline Shape icosphere(int level) {
    const double t = (1 + std::sqrt(5.0)) / 2;
    Shape s;
    s.v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
           {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    // The twelve corners start about 1.902 from the origin; dividing by that length puts them on
    // the unit sphere.
    for (auto& p : s.v) {
        const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (double& c : p) c /= l;
    }
    s.f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
           {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
           {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (int k = 0; k < level; ++k) {
        // Midpoints are shared within one level only, since the next level splits a new set of
        // edges. Level 1 adds one vertex for each of the 30 edges, giving 42.
        std::map<std::pair<int, int>, int> mid;
        auto middle = [&](int a, int b) {
            // The two faces at an edge walk it in opposite directions. Ordering the pair gives
            // both the same key, so the edge gets one midpoint and the surface stays joined.
            const auto key = std::minmax(a, b);
            auto it = mid.find(key);
            if (it != mid.end()) return it->second;
            std::array<double, 3> p{};
            for (int c = 0; c < 3; ++c) p[c] = (s.v[a][c] + s.v[b][c]) / 2;
            const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            for (double& c : p) c /= l;
            s.v.push_back(p);
            return mid[key] = static_cast<int>(s.v.size()) - 1;
        };
        std::vector<std::vector<int>> next;
        for (const auto& f : s.f) {
            const int ab = middle(f[0], f[1]), bc = middle(f[1], f[2]), ca = middle(f[2], f[0]);
            // Three corner triangles and the middle one, each listed in the parent's turning
            // direction so that they still face outwards.
            next.push_back({f[0], ab, ca});
            next.push_back({f[1], bc, ab});
            next.push_back({f[2], ca, bc});
            next.push_back({ab, bc, ca});
        }
        s.f = std::move(next);
    }
    return s;
}

// Ring torus around the z axis: 2 * nu * nv faces, quads split in two.
inline Shape torus(double R, double r, int nu, int nv) {
    Shape s;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const double u = 2 * pi * i / nu, w = 2 * pi * j / nv;
            s.v.push_back({(R + r * std::cos(w)) * std::cos(u), (R + r * std::cos(w)) * std::sin(u), r * std::sin(w)});
        }
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            // The remainders close the ring both ways. With nu = 4 and nv = 3, the last quad (i =
            // 3, j = 2) has a = 11, b = 2, c = 0, d = 9.
            const int a = i * nv + j, b = ((i + 1) % nu) * nv + j, c = ((i + 1) % nu) * nv + (j + 1) % nv,
                      d = i * nv + (j + 1) % nv;
            s.f.push_back({a, b, c});
            s.f.push_back({a, c, d});
        }
    return s;
}

// Latitude-longitude sphere: 2 * nu * (nv - 1) faces, fans at the poles.
inline Shape uv_sphere(int nu, int nv) {
    Shape s;
    const double pi = 3.14159265358979323846;
    s.v.push_back({0, 1, 0});
    for (int j = 1; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            const double th = pi * j / nv, ph = 2 * pi * i / nu;
            // The minus on z makes growing ph run counter-clockwise seen from above, which the
            // face orders below rely on.
            s.v.push_back({std::sin(th) * std::cos(ph), std::cos(th), -std::sin(th) * std::sin(ph)});
        }
    s.v.push_back({0, -1, 0});
    const int south = static_cast<int>(s.v.size()) - 1;
    for (int i = 0; i < nu; ++i) s.f.push_back({0, 1 + i, 1 + (i + 1) % nu});
    // There are nv - 1 rings and so nv - 2 bands between them; with nv = 2 the two fans share a
    // single ring.
    for (int j = 0; j < nv - 2; ++j)
        for (int i = 0; i < nu; ++i) {
            const int a = 1 + j * nu + i, b = 1 + j * nu + (i + 1) % nu, c = 1 + (j + 1) * nu + (i + 1) % nu,
                      d = 1 + (j + 1) * nu + i;
            s.f.push_back({a, d, c});
            s.f.push_back({a, c, b});
        }
    // The ring is walked backwards here, because the south pole is seen from below.
    for (int i = 0; i < nu; ++i) s.f.push_back({south, 1 + (nv - 2) * nu + (i + 1) % nu, 1 + (nv - 2) * nu + i});
    return s;
}

// A solid of revolution about y through rings (radius, height), bottom to
// top, `n` segments, each end closed by one polygon (the reader splits it).
// Rings of one radius make a cylinder; a radius that narrows and widens
// again makes a waist, which is not convex.
inline Shape lathe(const std::vector<std::pair<double, double>>& rings, int n) {
    Shape s;
    const double pi = 3.14159265358979323846;
    for (const auto& [r, y] : rings)
        for (int i = 0; i < n; ++i) s.v.push_back({r * std::cos(2 * pi * i / n), y, -r * std::sin(2 * pi * i / n)});
    const int k = static_cast<int>(rings.size());
    for (int j = 0; j + 1 < k; ++j)
        for (int i = 0; i < n; ++i)
            s.f.push_back({j * n + i, j * n + (i + 1) % n, (j + 1) * n + (i + 1) % n, (j + 1) * n + i});
    std::vector<int> bottom, top;
    for (int i = n - 1; i >= 0; --i) bottom.push_back(i);
    for (int i = 0; i < n; ++i) top.push_back((k - 1) * n + i);
    s.f.push_back(bottom);
    s.f.push_back(top);
    return s;
}

inline Shape cylinder(int n, double r = 1, double half_height = 1) { return lathe({{r, -half_height}, {r, half_height}}, n); }

// A box with quad faces (the reader splits them), half sides a, b, c.
inline Shape box(double a, double b, double c) {
    Shape s;
    s.v = {{-a, -b, -c}, {a, -b, -c}, {a, b, -c}, {-a, b, -c}, {-a, -b, c}, {a, -b, c}, {a, b, c}, {-a, b, c}};
    // In order +z, -z, +x, -x, +y, -y. The half sides must be positive, or the faces may turn
    // inwards.
    s.f = {{4, 5, 6, 7}, {1, 0, 3, 2}, {5, 1, 2, 6}, {0, 4, 7, 3}, {7, 6, 2, 3}, {0, 1, 5, 4}};
    return s;
}

// PNG bytes of an RGBA image.
inline std::vector<uint8_t> png_bytes(int w, int h, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            // Appending keeps the result whole even if the encoder delivers it in several pieces.
            auto* v = static_cast<std::vector<uint8_t>*>(context);
            v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

}  // namespace kelva::test
