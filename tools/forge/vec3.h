// Three-component vectors for the forge's geometry: exact 64-bit arithmetic on
// whole-unit points (no product of two differences of 32-bit coordinates can
// overflow it), and the same operations on doubles for imported models.
#pragma once
#include <array>
#include <cstdint>

namespace kelva::forge {

using Point = std::array<int32_t, 3>;
using Vec = std::array<int64_t, 3>;
using Real3 = std::array<double, 3>;

inline Vec sub(const Point& a, const Point& b) {
    return {int64_t{a[0]} - b[0], int64_t{a[1]} - b[1], int64_t{a[2]} - b[2]};
}
inline Real3 sub(const Real3& a, const Real3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

template <class T>
std::array<T, 3> cross(const std::array<T, 3>& u, const std::array<T, 3>& v) {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

template <class T>
T dot(const std::array<T, 3>& u, const std::array<T, 3>& v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

// (Q - P) x (R - P): it points outward for a face whose corners run clockwise
// on screen seen from outside.
inline Vec face_normal(const Point& p, const Point& q, const Point& r) {
    return cross(sub(q, p), sub(r, p));
}

}  // namespace kelva::forge
