// fuzz/fuzz_keys.cpp on its committed inputs (see tests/robust_replay.h).
#include "fuzz/fuzz_keys.cpp"
#include "tests/robust_replay.h"

KELVA_REPLAY(keys)
