// fuzz/fuzz_import_music.cpp on its committed inputs (see tests/robust_replay.h).
#include "fuzz/fuzz_import_music.cpp"
#include "tests/robust_replay.h"

KELVA_REPLAY(import_music)
