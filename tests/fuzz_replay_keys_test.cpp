// fuzz/fuzz_keys.cpp on its committed inputs (see tests/fuzz_replay.h).
#include "fuzz/fuzz_keys.cpp"
#include "tests/fuzz_replay.h"

KELVA_REPLAY(keys)
