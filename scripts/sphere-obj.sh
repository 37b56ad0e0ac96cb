#!/bin/bash
# Writes a UV sphere of SEGMENTS x RINGS (default 80 x 75: 11,840 triangles)
# as a Wavefront OBJ file to standard output, faces wound counter-clockwise
# seen from outside.
set -euo pipefail
segments=${1:-80}
rings=${2:-75}
awk -v S="$segments" -v R="$rings" 'BEGIN {
    pi = atan2(0, -1)
    print "v 0 1 0"
    for (r = 1; r < R; ++r) {
        t = pi * r / R
        for (s = 0; s < S; ++s) {
            p = 2 * pi * s / S
            printf "v %.6f %.6f %.6f\n", sin(t) * cos(p), cos(t), sin(t) * sin(p)
        }
    }
    print "v 0 -1 0"
    bottom = 2 + (R - 1) * S
    for (s = 0; s < S; ++s) {
        n = (s + 1) % S
        printf "f 1 %d %d\n", 2 + n, 2 + s
    }
    for (r = 0; r < R - 2; ++r) {
        for (s = 0; s < S; ++s) {
            n = (s + 1) % S
            a = 2 + r * S + s; b = 2 + r * S + n
            c = 2 + (r + 1) * S + s; d = 2 + (r + 1) * S + n
            printf "f %d %d %d\n", a, b, d
            printf "f %d %d %d\n", a, d, c
        }
    }
    last = 2 + (R - 2) * S
    for (s = 0; s < S; ++s) {
        n = (s + 1) % S
        printf "f %d %d %d\n", last + s, last + n, bottom
    }
}'
