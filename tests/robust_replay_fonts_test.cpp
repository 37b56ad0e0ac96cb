// fuzz/fuzz_fonts.cpp on its committed inputs (see tests/robust_replay.h).
#include "fuzz/fuzz_fonts.cpp"
#include "tests/robust_replay.h"

KELVA_REPLAY(fonts)
