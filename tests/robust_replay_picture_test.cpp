// fuzz/fuzz_picture.cpp on its committed inputs (see tests/robust_replay.h).
#include "fuzz/fuzz_picture.cpp"
#include "tests/robust_replay.h"

KELVA_REPLAY(picture)
