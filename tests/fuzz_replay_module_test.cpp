// fuzz/fuzz_module.cpp on its committed inputs (see tests/fuzz_replay.h).
#include "fuzz/fuzz_module.cpp"
#include "tests/fuzz_replay.h"

KELVA_REPLAY(module)
