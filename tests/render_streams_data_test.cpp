// kelva-render's streams: frames alone on standard output with --raw -,
// every message on standard error, the hint where the data is when there is
// none, and the MP4's index before its data.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/paths.h"

namespace kelva {
namespace {

struct Streams {
    int status = -1;
    std::string out, err;
};

// kelva-render in `dir` with `args`, its two streams kept apart.
Streams render_in(const std::string& dir, const std::string& args) {
    Streams r;
    r.status = test::run_command("(cd '" + dir + "' && '" + test::bin_dir() + "/kelva-render' " + args + " >'" +
                                 dir + "/out' 2>'" + dir + "/err')");
    r.out = test::read_file(dir + "/out");
    r.err = test::read_file(dir + "/err");
    return r;
}

TEST(RenderStreams, RawDashWritesTheFramesAloneToStandardOutput) {
    const std::string dir = test::make_temp_dir("render_raw_dash");
    const std::string data = "--data '" + test::forged_data_dir() + "' --keys right@2-9 --frames 12";
    Streams to_file = render_in(dir, data + " --raw '" + dir + "/frames.raw'");
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    const std::string frames = test::read_file(dir + "/frames.raw");
    ASSERT_EQ(frames.size(), 12u * 64000);
    Streams to_stdout = render_in(dir, data + " --raw -");
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_TRUE(to_stdout.out == frames) << "standard output is not the frames, byte for byte";
    EXPECT_EQ(to_stdout.err, "kelva-render: 12 frames\n");
}

TEST(RenderStreams, EveryMessageGoesToStandardError) {
    const std::string dir = test::make_temp_dir("render_messages");
    const std::string data = "--data '" + test::forged_data_dir() + "'";
    struct Case {
        const char* name;
        std::string args;
        int status;
        const char* err;  // within standard error
    } cases[] = {
        {"bad_option", "--bogus --raw -", 2, "kelva-render: unknown option"},
        {"missing_data_dir", "--data /nonexistent --raw -", 1, "cannot enter data directory /nonexistent"},
        {"unwritable_raw", data + " --raw /nonexistent/f.raw", 1, "cannot write /nonexistent/f.raw"},
        {"silent_video", data + " --frames 2 --size 160x120 --video '" + dir + "/v.webm'", 0,
         "the video is silent"},
    };
    // A data set without its module, so that the video is silent.
    test::run_command("cp -r '" + test::forged_data_dir() + "' '" + dir + "/nomod' && rm '" + dir + "/nomod/kelva.mod'");
    cases[3].args = "--data '" + dir + "/nomod' --frames 2 --size 160x120 --video '" + dir + "/v.webm'";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Streams r = render_in(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "") << "a message on standard output";
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

// Run where there are no data files and without --data: both ways to point
// at the data are named, and the installed data directory.
TEST(RenderStreams, WithoutDataTheHintNamesDataAndTheInstalledDirectory) {
    const std::string dir = test::make_temp_dir("render_no_data");
    Streams r = render_in(dir, "--frames 1 --raw -");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--data DIR"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("run kelva-render inside one"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("share/games/kelva"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir), std::string::npos) << "the directory searched: " << r.err;
    // With --data the failure is the file's own, without the hint.
    Streams named = render_in(dir, "--data . --frames 1");
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err.find("share/games/kelva"), std::string::npos) << named.err;
}

// The top-level boxes of an MP4 file, in order.
std::vector<std::string> mp4_boxes(const std::string& bytes) {
    std::vector<std::string> boxes;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint64_t size = (uint64_t{static_cast<uint8_t>(bytes[at])} << 24) |
                        (uint64_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
                        (uint64_t{static_cast<uint8_t>(bytes[at + 2])} << 8) | static_cast<uint8_t>(bytes[at + 3]);
        boxes.push_back(bytes.substr(at + 4, 4));
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int i = 0; i < 8; ++i) size = size << 8 | static_cast<uint8_t>(bytes[at + 8 + i]);
        }
        if (size < 8) break;
        at += size;
    }
    return boxes;
}

TEST(RenderStreams, Mp4HasItsIndexBeforeItsDataForStreaming) {
    const std::string dir = test::make_temp_dir("render_faststart");
    Streams r = render_in(dir, "--data '" + test::forged_data_dir() + "' --frames 14 --size 160x120 --video '" + dir +
                                   "/clip.mp4'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> boxes = mp4_boxes(test::read_file(dir + "/clip.mp4"));
    auto index = std::find(boxes.begin(), boxes.end(), "moov");
    auto data = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(index, boxes.end());
    ASSERT_NE(data, boxes.end());
    EXPECT_LT(index - boxes.begin(), data - boxes.begin()) << "moov after mdat";
}

}  // namespace
}  // namespace kelva
