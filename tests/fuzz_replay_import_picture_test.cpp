// fuzz/fuzz_import_picture.cpp on its committed inputs (see tests/fuzz_replay.h).
#include "fuzz/fuzz_import_picture.cpp"
#include "tests/fuzz_replay.h"

KELVA_REPLAY(import_picture)
