// Any file under any of the scene's six names: each data file in turn is
// replaced by every other data file, by nothing, by random bytes, by a
// directory, by a single byte. The scene either runs its frames or stops in
// set-up with one line that names the file, and puts the display back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "scene/device.h"
#include "scene/scene.h"
#include "tests/support/fixtures.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

namespace fs = std::filesystem;

const char* const NAMES[] = {"kelva0.kv3", "kelvap.kv3", "kelvat.kv3", "kelvat2.kv3", "kelvaf.kv3", "han.fnt"};

struct Outcome {
    Status status;
    int frames = 0;
    std::vector<int> modes;
};

Outcome run_in(const std::string& dir) {
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    HeadlessDevice headless;
    headless.set_frame_limit(3);
    std::vector<KeyEvent> keys;
    EXPECT_TRUE(parse_key_list("right@1-3,up@2-3", keys).ok);
    headless.set_key_script(keys);
    device = &headless;
    Outcome out;
    out.status = run_scene();
    device = nullptr;
    fs::current_path(back);
    out.frames = headless.frames_presented();
    out.modes = headless.mode_history();
    return out;
}

TEST(RobustFiles, AnyFileUnderAnyNameRunsOrStopsWithOneLineNamingIt) {
    const std::string fixture = test::make_temp_dir("robust_files_fixture");
    ASSERT_TRUE(test::write_fixture_data(fixture));
    std::mt19937 random(7);
    std::vector<uint8_t> noise(100000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());

    struct Replacement {
        std::string what;
        std::string from;  // another data file's name, or "" for the bytes below
        std::vector<uint8_t> bytes;
        bool directory = false;
    };
    std::vector<Replacement> replacements = {
        {"empty", "", {}},
        {"one byte", "", {0xC5}},
        {"random bytes", "", noise},
        {"a directory", "", {}, true},
    };
    for (const char* other : NAMES) replacements.push_back({std::string("the bytes of ") + other, other, {}});

    int ran = 0, stopped = 0;
    for (const char* name : NAMES) {
        for (const Replacement& r : replacements) {
            if (r.from == name) continue;
            SCOPED_TRACE(std::string(name) + " replaced by " + r.what);
            const std::string dir = test::make_temp_dir("robust_files");
            for (const char* n : NAMES) fs::copy_file(fs::path(fixture) / n, fs::path(dir) / n);
            const fs::path target = fs::path(dir) / name;
            fs::remove(target);
            if (r.directory) {
                fs::create_directory(target);
            } else if (!r.from.empty()) {
                fs::copy_file(fs::path(fixture) / r.from, target);
            } else {
                ASSERT_TRUE(test::write_bytes(target.string(), r.bytes));
            }

            const Outcome out = run_in(dir);
            if (out.status.ok) {
                ++ran;
                EXPECT_EQ(out.frames, 3);
            } else {
                ++stopped;
                const std::string& m = out.status.message;
                EXPECT_NE(m.find(name), std::string::npos) << m;
                ASSERT_FALSE(m.empty());
                EXPECT_EQ(m.find('\n', 1), m.size() - 1) << "more than one line: " << m;
                EXPECT_NE(out.status.exit_status, 0);
                EXPECT_EQ(out.frames, 0);
                EXPECT_EQ(out.modes, (std::vector<int>{0x13, 3})) << "display not put back";
            }
        }
    }
    // Fonts and tables take any bytes of the right length; the object file
    // and the picture refuse most of these.
    EXPECT_GT(ran, 0);
    EXPECT_GT(stopped, 0);
    std::printf("%d replacements ran their frames, %d stopped in set-up\n", ran, stopped);
}

// A FIFO would block the open until a writer came, and /dev/zero never ends:
// under any data name, either stops set-up at once with one line naming it.
TEST(RobustFiles, FifoOrDeviceUnderAnyNameStopsWithOneLine) {
    const std::string fixture = test::make_temp_dir("robust_special_fixture");
    ASSERT_TRUE(test::write_fixture_data(fixture));
    for (const char* name : NAMES) {
        for (const bool fifo : {true, false}) {
            SCOPED_TRACE(std::string(name) + (fifo ? " as a FIFO" : " as a link to /dev/zero"));
            const std::string dir = test::make_temp_dir("robust_special");
            for (const char* n : NAMES) fs::copy_file(fs::path(fixture) / n, fs::path(dir) / n);
            const fs::path target = fs::path(dir) / name;
            fs::remove(target);
            if (fifo) {
                ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
            } else {
                fs::create_symlink("/dev/zero", target);
            }
            const Outcome out = run_in(dir);
            ASSERT_FALSE(out.status.ok);
            EXPECT_EQ(out.status.message, std::string(name) + ": not a regular file\n");
            EXPECT_NE(out.status.exit_status, 0);
            EXPECT_EQ(out.modes, (std::vector<int>{0x13, 3}));
        }
    }
}

}  // namespace
}  // namespace kelva
