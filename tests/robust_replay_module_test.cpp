// fuzz/fuzz_module.cpp on its committed inputs (see tests/robust_replay.h).
#include "fuzz/fuzz_module.cpp"
#include "tests/robust_replay.h"

KELVA_REPLAY(module)
