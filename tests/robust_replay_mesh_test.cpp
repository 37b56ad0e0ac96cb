// fuzz/fuzz_mesh.cpp on its committed inputs (see tests/robust_replay.h).
#include "fuzz/fuzz_mesh.cpp"
#include "tests/robust_replay.h"

KELVA_REPLAY(mesh)
