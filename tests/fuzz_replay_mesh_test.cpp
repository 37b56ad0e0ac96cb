// fuzz/fuzz_mesh.cpp on its committed inputs (see tests/fuzz_replay.h).
#include "fuzz/fuzz_mesh.cpp"
#include "tests/fuzz_replay.h"

KELVA_REPLAY(mesh)
