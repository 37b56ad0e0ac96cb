// Ramps of the form component = t - offset (clamped to 0..63): lowering every
// component by the same amount moves a colour down its own ramp, which is what
// the shade rows do.
#include "tools/forge/palette.h"

#include <algorithm>

namespace kelva::forge {

namespace {

struct Ramp {
    int offset[3];   // per component, subtracted from t
    int t_low, t_high;  // t of the first and the last entry
};

// Ramp k fills entries 32 k .. 32 k + 31, darkest first.
constexpr Ramp RAMPS[8] = {
    {{12, 9, 0}, 0, 40},     // night blue: sky top; entry 16 is level 0's backdrop
    {{26, 18, 0}, 6, 86},    // sky blue to pale cyan: upper sky
    {{4, 18, 0}, 4, 72},     // violet and rose: dusk sky, far hills
    {{0, 10, 30}, 4, 88},    // gold: sun, highlights, the credit line (entry 112)
    {{0, 20, 38}, 3, 96},    // ember red to orange: horizon glow
    {{30, 6, 0}, 4, 88},     // teal to aqua: the grid on the ground
    {{0, 4, 9}, 2, 68},      // warm grey-brown: ground and rock
    {{0, 0, 0}, 2, 63},      // neutral grey to white (entry 255)
};

}  // namespace

Palette make_palette() {
    Palette p{};
    for (int k = 0; k < 8; ++k) {
        const Ramp& r = RAMPS[k];
        for (int i = 0; i < 32; ++i) {
            // Integer interpolation of t: the same bytes on every machine.
            const int t = r.t_low + ((r.t_high - r.t_low) * i + 15) / 31;
            for (int c = 0; c < 3; ++c)
                p[(32 * k + i) * 3 + c] = static_cast<uint8_t>(std::clamp(t - r.offset[c], 0, 63));
        }
    }
    p[0] = p[1] = p[2] = 0;
    // Make every entry unique (the darkest ramp ends can meet): nudge a later
    // duplicate up in its strongest component until it differs.
    for (int i = 1; i < 256; ++i) {
        for (bool clash = true; clash;) {
            clash = false;
            for (int j = 0; j < i; ++j) {
                if (std::equal(&p[i * 3], &p[i * 3] + 3, &p[j * 3])) {
                    clash = true;
                    break;
                }
            }
            if (clash) {
                int strongest = 0;
                for (int c = 1; c < 3; ++c)
                    if (RAMPS[i / 32].offset[c] < RAMPS[i / 32].offset[strongest]) strongest = c;
                if (p[i * 3 + strongest] < 63) ++p[i * 3 + strongest];
                else --p[i * 3 + (strongest + 1) % 3];
            }
        }
    }
    return p;
}

std::array<uint8_t, 768> palette_bytes(const Palette& palette) {
    std::array<uint8_t, 768> out{};
    for (int i = 0; i < 768; ++i) out[i] = static_cast<uint8_t>(palette[i] * 4 + palette[i] / 16);
    return out;
}

}  // namespace kelva::forge
