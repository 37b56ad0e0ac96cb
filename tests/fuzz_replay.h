// Replays a fuzz target's committed inputs (fuzz/corpus/<what>/) through the
// target itself, so every suite, with or without clang, checks the target's
// invariants on the seeds and on every reproducer kept there. A broken
// invariant stops the test binary, which fails the test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace kelva::test {

inline int replay_corpus(const std::string& what) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(source_dir()) / "fuzz" / "corpus" / what;
    int inputs = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = read_file(entry.path().string());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++inputs;
    }
    return inputs;
}

}  // namespace kelva::test

// One test per target file: KELVA_REPLAY(picture) in fuzz_replay_picture_test.cpp.
#define KELVA_REPLAY(what)                                                   \
    TEST(RobustReplay, what) {                                               \
        EXPECT_GE(kelva::test::replay_corpus(#what), 3) << "too few inputs"; \
    }
