// A long run of the frame loop: kelva-render on the forged data and on three
// extreme objects, with a seeded random key script that visits every level
// and tilts far both ways, so the angles go round many times. Every run must
// end cleanly (under the sanitizers: with no report) and two runs must give
// the same frames, byte for byte.
//
// KELVA_SOAK_FRAMES sets the frames per run (2000 unless given; the long soak
// is 100000); KELVA_SOAK_SEED the key script's seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/extreme_meshes.h"
#include "tests/support/paths.h"
#include "tools/forge/forge.h"

namespace kelva {
namespace {

namespace fs = std::filesystem;

long env_number(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value > 0 ? value : fallback;
}

struct Hold {
    const char* key;
    int first, last;  // passes, inclusive
};

// Holds of each key one after another with gaps between them, from pass
// `start` to `frames`; a key never overlaps itself.
void add_holds(std::vector<Hold>& holds, std::mt19937& random, const char* key, int start, int frames,
               int gap_min, int gap_max, int hold_min, int hold_max) {
    std::uniform_int_distribution<int> gap(gap_min, gap_max), hold(hold_min, hold_max);
    for (int pass = start + gap(random); pass <= frames; ) {
        const int last = std::min(frames, pass + hold(random) - 1);
        holds.push_back({key, pass, last});
        pass = last + 1 + gap(random);
    }
}

// The script: right through all 17 levels and back first, then random
// presses of left and right and long tilts, up and down in turn (a turn is
// about 43 passes of tilt). Also gives the lowest and highest tilt the script reaches.
struct ScriptFigures {
    int lowest_tilt = 0, highest_tilt = 0;
    int up_turns = 0, down_turns = 0;  // whole turns tilted each way
    int levels_seen = 0;
};

std::string key_script(int frames, uint32_t seed, ScriptFigures& figures) {
    std::mt19937 random(seed);
    std::vector<Hold> holds{{"right", 1, 20}, {"left", 30, 50}};
    add_holds(holds, random, "right", 60, frames, 40, 600, 1, 40);
    add_holds(holds, random, "left", 60, frames, 40, 600, 1, 40);
    // Tilts alternate, up first, each long enough to go round several times.
    const int tilt_max = std::clamp(frames / 5, 200, 3000);
    std::uniform_int_distribution<int> tilt_hold(tilt_max / 4, tilt_max), tilt_gap(10, 200);
    bool tilt_up = true;
    for (int pass = 1; pass <= frames; tilt_up = !tilt_up) {
        const int last = std::min(frames, pass + tilt_hold(random) - 1);
        holds.push_back({tilt_up ? "up" : "down", pass, last});
        pass = last + 1 + tilt_gap(random);
    }

    // The levels and tilts the frame loop will go through.
    std::vector<int> held(static_cast<size_t>(frames) + 2, 0);
    auto bit = [](const char* key) {
        const std::string k = key;
        return k == "left" ? 1 : k == "right" ? 2 : k == "up" ? 4 : 8;
    };
    for (const Hold& h : holds)
        for (int p = h.first; p <= h.last; ++p) held[p] |= bit(h.key);
    int level = 0, tilt = -16, up = 0, down = 0;
    unsigned seen = 1;
    figures.lowest_tilt = figures.highest_tilt = tilt;
    for (int p = 1; p <= frames; ++p) {
        if ((held[p] & 1) && level > 0) --level;
        if ((held[p] & 2) && level < 16) ++level;
        if (held[p] & 4) tilt -= 6;
        if (held[p] & 8) tilt += 6;
        up += (held[p] & 12) == 4;
        down += (held[p] & 12) == 8;
        seen |= 1u << level;
        figures.lowest_tilt = std::min(figures.lowest_tilt, tilt);
        figures.highest_tilt = std::max(figures.highest_tilt, tilt);
    }
    figures.up_turns = up * 6 / 256;
    figures.down_turns = down * 6 / 256;
    figures.levels_seen = __builtin_popcount(seen);

    std::string list;
    for (const Hold& h : holds) {
        if (!list.empty()) list += ',';
        list += std::string(h.key) + "@" + std::to_string(h.first) + "-" + std::to_string(h.last);
    }
    return list;
}

struct RenderRun {
    int status = -1;    // kelva-render's exit status
    std::string hash;   // SHA-256 of every frame, 64000 bytes each
    std::string output;
    std::string errors;
};

// Frames go through a pipe straight into sha256sum: 100000 frames are
// 6.4 GB, too much to keep.
RenderRun render(const std::string& data, int frames, const std::string& keys, const std::string& work) {
    const std::string command = "{ '" + test::bin_dir() + "/kelva-render' --data '" + data + "' --frames " +
                                std::to_string(frames) + " --keys '" + keys + "' --raw /dev/fd/3 3>&1 >'" +
                                work + "/out.txt' 2>'" + work + "/err.txt'; echo $? >'" + work +
                                "/status'; } | sha256sum >'" + work + "/hash'";
    RenderRun run;
    if (test::run_command(command) != 0) return run;
    run.status = std::atoi(test::read_file(work + "/status").c_str());
    run.hash = test::read_file(work + "/hash").substr(0, 64);
    run.output = test::read_file(work + "/out.txt");
    run.errors = test::read_file(work + "/err.txt");
    return run;
}

struct DataSet {
    const char* name;
    kelva::forge::MeshData (*mesh)();  // null: the forged object
};

void PrintTo(const DataSet& set, std::ostream* out) { *out << set.name; }

class Soak : public ::testing::TestWithParam<DataSet> {};

TEST_P(Soak, FramesRunCleanAndRepeat) {
    const int frames = static_cast<int>(env_number("KELVA_SOAK_FRAMES", 2000));
    const uint32_t seed = static_cast<uint32_t>(env_number("KELVA_SOAK_SEED", 20261220));
    const DataSet& set = GetParam();

    std::string data = test::forged_data_dir();
    const std::string work = test::make_temp_dir(std::string("soak_") + set.name);
    if (set.mesh != nullptr) {
        data = work + "/data";
        fs::create_directories(data);
        for (const auto& entry : fs::directory_iterator(test::forged_data_dir()))
            fs::copy_file(entry.path(), fs::path(data) / entry.path().filename());
        test::write_file(data + "/kelva0.kv3", kelva::forge::format_mesh(set.mesh()));
    }

    ScriptFigures figures;
    const std::string keys = key_script(frames, seed, figures);
    EXPECT_EQ(figures.levels_seen, 17) << "the script misses a level";
    if (frames >= 2000) {
        EXPECT_GE(figures.up_turns, 4) << "the script tilts up fewer than 4 turns";
        EXPECT_GE(figures.down_turns, 4) << "the script tilts down fewer than 4 turns";
    }

    std::string hashes[2];
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string dir = work + "/run" + std::to_string(attempt);
        fs::create_directories(dir);
        const RenderRun run = render(data, frames, keys, dir);
        ASSERT_EQ(run.status, 0) << run.output << run.errors.substr(0, 4000);
        EXPECT_EQ(run.output, "");
        EXPECT_NE(run.errors.find("kelva-render: " + std::to_string(frames) + " frames\n"), std::string::npos);
        EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors.substr(0, 4000);
        EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << run.errors.substr(0, 4000);
        ASSERT_EQ(run.hash.size(), 64u);
        hashes[attempt] = run.hash;
    }
    EXPECT_EQ(hashes[0], hashes[1]) << "two runs gave different frames";
    std::printf("soak %s: %d frames, %d turns up, %d down, tilt %d..%d, frames sha256 %s\n", set.name,
                frames, figures.up_turns, figures.down_turns, figures.lowest_tilt, figures.highest_tilt,
                hashes[0].c_str());
}

INSTANTIATE_TEST_SUITE_P(Data, Soak,
                         ::testing::Values(DataSet{"forged", nullptr},
                                           DataSet{"wide", test::extreme_wide_mesh},
                                           DataSet{"behind", test::extreme_behind_mesh},
                                           DataSet{"long_normals", test::extreme_long_normals_mesh}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelva
