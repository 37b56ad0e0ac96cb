// fuzz/fuzz_fonts.cpp on its committed inputs (see tests/fuzz_replay.h).
#include "fuzz/fuzz_fonts.cpp"
#include "tests/fuzz_replay.h"

KELVA_REPLAY(fonts)
