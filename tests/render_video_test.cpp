// kelva-render --video read back by FFmpeg's own tools (ffprobe and ffmpeg):
// codecs, frame rate, size, length, the music in step with the pictures, a
// decoded frame against its --raw frame, the silent cases, and no file left
// behind by a failed or interrupted run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/xmp/module_player.h"
#include "scene/display.h"
#include "tests/support/fixtures.h"
#include "tests/support/interrupt.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

// A MOD whose one note, a looped square wave, is struck on row `row` of its
// only pattern; the tempo (131 BPM) keeps the onset off the frame grid.
std::string late_note_mod(int row) {
    std::string m(1084, '\0');
    std::memcpy(&m[0], "video test", 10);
    const int s = 20;  // instrument 1
    m[s + 23] = 32;    // 32 words of sample
    m[s + 25] = 64;    // full volume
    m[s + 29] = 32;    // loop over all of it
    for (int i = 1; i < 31; ++i) m[20 + 30 * i + 29] = 1;
    m[950] = 1;  // song length: one pattern
    m[951] = 127;
    std::memcpy(&m[1080], "M.K.", 4);
    std::string pattern(64 * 4 * 4, '\0');
    pattern[2] = 0x0F;  // row 0, channel 1: effect F, tempo 131 BPM
    pattern[3] = static_cast<char>(131);
    const int period = 428;
    char* note = &pattern[row * 16];
    note[0] = static_cast<char>(period >> 8);
    note[1] = static_cast<char>(period & 0xFF);
    note[2] = 0x10;  // instrument 1
    m += pattern;
    for (int i = 0; i < 64; ++i) m += static_cast<char>(i < 32 ? 0x70 : 0x90);
    return m;
}

// Seconds to the first sample louder than `level` in interleaved stereo.
double onset(const int16_t* samples, size_t frames, int rate, int level) {
    for (size_t i = 0; i < 2 * frames; ++i)
        if (std::abs(samples[i]) > level) return static_cast<double>(i / 2) / rate;
    return -1;
}

// Where libxmp itself, with the demo's settings, puts the module's first note.
double xmp_onset(const std::string& mod) {
    const player::Loaded loaded = player::load(reinterpret_cast<const uint8_t*>(mod.data()), mod.size());
    EXPECT_NE(loaded.context, nullptr);
    if (loaded.context == nullptr) return -1;
    EXPECT_TRUE(player::start(loaded.context, player::DEMO_RATE));
    std::vector<int16_t> samples(2 * player::DEMO_RATE * 3);
    player::render(loaded.context, samples.data(), static_cast<int>(samples.size() * 2));
    player::stop(loaded.context);
    player::release(loaded.context);
    return onset(samples.data(), samples.size() / 2, player::DEMO_RATE, 2000);
}

// ffprobe's view: one map per stream (in file order) and the container's.
struct Probe {
    std::vector<std::map<std::string, std::string>> streams;
    std::map<std::string, std::string> format;
    const std::map<std::string, std::string>* stream(const std::string& type) const {
        for (const auto& s : streams)
            if (s.at("codec_type") == type) return &s;
        return nullptr;
    }
};

Probe probe(const std::string& file) {
    std::string out;
    EXPECT_EQ(test::run_command("ffprobe -v error -count_frames -show_entries "
                                "stream=codec_type,codec_name,width,height,r_frame_rate,avg_frame_rate,"
                                "nb_read_frames,sample_rate,channels:format=duration -of compact '" +
                                    file + "'",
                                &out),
              0)
        << out;
    Probe p;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> fields;
        std::istringstream parts(line);
        std::string part, kind;
        std::getline(parts, kind, '|');
        while (std::getline(parts, part, '|')) {
            const size_t eq = part.find('=');
            if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
        }
        if (kind == "stream") p.streams.push_back(fields);
        if (kind == "format") p.format = fields;
    }
    return p;
}

// When the first decoded frame of stream `kind` ("v" or "a") stands, in seconds.
double first_frame_time(const std::string& file, const char* kind) {
    std::string out;
    EXPECT_EQ(test::run_command(std::string("ffprobe -v error -select_streams ") + kind +
                                    " -show_entries frame=pts_time -of csv=p=0 -read_intervals %+#1 '" + file + "'",
                                &out),
              0)
        << out;
    return std::atof(out.c_str());
}

// The whole sound track as ffmpeg decodes it: 48 kHz stereo, signed 16 bits.
std::vector<int16_t> decode_audio(const std::string& file) {
    const std::string pcm = file + ".pcm";
    std::string out;
    EXPECT_EQ(test::run_command("ffmpeg -v error -y -i '" + file + "' -map 0:a -f s16le -ac 2 -ar 48000 '" + pcm + "'",
                                &out),
              0)
        << out;
    const std::string bytes = test::read_file(pcm);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Decoded picture number n (from 0) as 8-bit RGB.
std::string decode_frame(const std::string& file, int n) {
    const std::string rgb = file + ".rgb";
    std::string out;
    EXPECT_EQ(test::run_command("ffmpeg -v error -y -i '" + file + "' -vf 'select=eq(n\\," + std::to_string(n) +
                                    ")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + rgb + "'",
                                &out),
              0)
        << out;
    return test::read_file(rgb);
}

// The decoded picture scaled back down to 320 x 200: the pixel at the centre
// of each frame pixel's area.
std::vector<uint8_t> scale_down(const std::string& rgb, int w, int h) {
    std::vector<uint8_t> small(64000 * 3);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const int sx = (2 * x + 1) * w / 640, sy = (2 * y + 1) * h / 400;
            for (int c = 0; c < 3; ++c)
                small[3 * (320 * y + x) + c] = static_cast<uint8_t>(rgb[3 * (static_cast<size_t>(sy) * w + sx) + c]);
        }
    return small;
}

int colour_distance(const uint8_t* rgb, const uint8_t* colours, int index) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += std::abs(rgb[c] - widen_component(colours[3 * index + c]));
    return d;
}

class Video : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data_dir_ = test::make_temp_dir("video-data");
        ASSERT_TRUE(test::write_fixture_data(data_dir_));
        test::write_file(data_dir_ + "/kelva.mod", late_note_mod(NOTE_ROW));
    }
    static int render(const std::string& args, std::string* out, const std::string& data = data_dir_) {
        return test::run_command(test::bin_dir() + "/kelva-render --data '" + data + "' " + args, out);
    }
    static constexpr int NOTE_ROW = 7;
    static inline std::string data_dir_;
};

TEST_F(Video, StreamsTimingPicturesAndMusicInStep) {
    struct Case {
        const char* file;
        const char* options;
        int width, height, fps;
        const char* video_codec;
        const char* audio_codec;
        double max_error;  // mean per component, 0..255, scaled-down picture
    };
    const Case cases[] = {
        {"clip.mp4", "", 1280, 960, 70, "h264", "aac", 6},
        {"clip.webm", "--size 640x480 --fps 60", 640, 480, 60, "vp9", "opus", 10},
    };
    const std::vector<uint8_t> palette = test::fixture_palette();
    const double xmp = xmp_onset(late_note_mod(NOTE_ROW));
    ASSERT_GT(xmp, 0.5) << "the note comes late enough to show a shift";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string dir = test::make_temp_dir("video-streams");
        const std::string file = dir + "/" + c.file;
        std::string out;
        // Level 8 from pass 8, tilting on: the object moves in every frame.
        ASSERT_EQ(render(std::string("--keys right@1-8,up@20-200 --seconds 2 ") + c.options + " --video " + file +
                             " --raw " + dir + "/f.raw",
                         &out),
                  0)
            << out;
        const int frames = 2 * c.fps;
        EXPECT_NE(out.find("kelva-render: " + std::to_string(frames) + " frames"), std::string::npos) << out;
        EXPECT_EQ(out.find("silent"), std::string::npos) << out;

        const Probe p = probe(file);
        ASSERT_EQ(p.streams.size(), 2u);
        const auto* v = p.stream("video");
        const auto* a = p.stream("audio");
        ASSERT_TRUE(v && a);
        EXPECT_EQ(v->at("codec_name"), c.video_codec);
        EXPECT_EQ(v->at("width"), std::to_string(c.width));
        EXPECT_EQ(v->at("height"), std::to_string(c.height));
        EXPECT_EQ(v->at("r_frame_rate"), std::to_string(c.fps) + "/1");
        EXPECT_EQ(v->at("avg_frame_rate"), std::to_string(c.fps) + "/1");
        EXPECT_EQ(v->at("nb_read_frames"), std::to_string(frames));
        EXPECT_EQ(a->at("codec_name"), c.audio_codec);
        EXPECT_EQ(a->at("sample_rate"), "48000");
        EXPECT_EQ(a->at("channels"), "2");
        EXPECT_NEAR(std::stod(p.format.at("duration")), 2.0, 0.5 / c.fps);

        // The sound: as long as the pictures, not silent, and the note sounds
        // where libxmp puts it, within one frame, whatever the frame rate.
        const std::vector<int16_t> sound = decode_audio(file);
        EXPECT_NEAR(sound.size() / 2 / 48000.0, 2.0, 1.0 / c.fps);
        // The decoded sound starts with its first frame; the time counts from
        // the first picture.
        const double sound_start = first_frame_time(file, "a") - first_frame_time(file, "v");
        EXPECT_NEAR(sound_start, 0, 0.002) << "sound and pictures start together";
        const double heard = sound_start + onset(sound.data(), sound.size() / 2, 48000, 2000);
        EXPECT_NEAR(heard, xmp, 1.0 / c.fps) << "libxmp at " << xmp << " s";
        long loud = 0;
        for (int16_t s : sound) loud += std::abs(s) > 2000;
        EXPECT_GT(loud, 48000) << "half a second or more of the note";

        // A picture from the middle, scaled back down, is its --raw frame up to
        // the codec's error; its neighbour three frames on is clearly not.
        const std::string raw = test::read_file(dir + "/f.raw");
        ASSERT_EQ(raw.size(), 64000u * frames);
        const int n = frames / 2;
        const std::string decoded = decode_frame(file, n);
        ASSERT_EQ(decoded.size(), static_cast<size_t>(c.width) * c.height * 3);
        const std::vector<uint8_t> small = scale_down(decoded, c.width, c.height);
        const auto* right = reinterpret_cast<const uint8_t*>(raw.data()) + 64000 * n;
        const auto* wrong = right + 64000 * 3;
        double error = 0;
        long differing = 0, nearer_right = 0;
        double right_there = 0, wrong_there = 0;
        for (int p = 0; p < 64000; ++p) {
            const int to_right = colour_distance(&small[3 * p], palette.data(), right[p]);
            error += to_right;
            if (colour_distance(&small[3 * p], palette.data(), wrong[p]) - to_right == 0) continue;
            // Pixels whose two frames differ plainly in colour.
            int apart = 0;
            for (int k = 0; k < 3; ++k)
                apart += std::abs(widen_component(palette[3 * right[p] + k]) - widen_component(palette[3 * wrong[p] + k]));
            if (apart < 60) continue;
            ++differing;
            const int to_wrong = colour_distance(&small[3 * p], palette.data(), wrong[p]);
            nearer_right += to_right < to_wrong;
            right_there += to_right;
            wrong_there += to_wrong;
        }
        error /= 64000 * 3;
        EXPECT_LT(error, c.max_error);
        ASSERT_GT(differing, 300) << "the object moved";
        EXPECT_GT(nearer_right, differing * 9 / 10);
        EXPECT_GT(wrong_there, 4 * right_there);
    }
}

TEST_F(Video, WithoutAModuleTheDemoPlaysTheVideoIsSilent) {
    struct Case {
        const char* name;
        const char* mod;  // null: no kelva.mod
        const char* says;
    };
    const Case cases[] = {
        {"missing", nullptr, "kelva.mod: not found; the video is silent"},
        {"other_kind", "not a module at all, and far too short", "kelva.mod: not a module the demo plays; the video is silent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = test::make_temp_dir(std::string("video-silent-") + c.name);
        ASSERT_TRUE(test::write_fixture_data(data));
        if (c.mod != nullptr) test::write_file(data + "/kelva.mod", c.mod);
        const std::string file = data + "/clip.mp4";
        std::string out;
        ASSERT_EQ(test::run_command("(" + test::bin_dir() + "/kelva-render --data '" + data + "' --frames 14 --video " +
                                        file + " 2>" + data + "/err.txt)",
                                    &out),
                  0)
            << out;
        // On standard error: one line naming the file and why, the
        // progress, then the usual count; nothing on standard output.
        EXPECT_EQ(out, "");
        const std::string err = test::read_file(data + "/err.txt");
        EXPECT_EQ(err.rfind("kelva-render: " + data + "/" + c.says + "\n", 0), 0u) << err;
        EXPECT_EQ(err.substr(err.rfind('\n', err.size() - 2) + 1), "kelva-render: 14 frames\n") << err;
        const Probe p = probe(file);
        ASSERT_EQ(p.streams.size(), 1u);
        EXPECT_EQ(p.streams[0].at("codec_type"), "video");
        EXPECT_EQ(p.streams[0].at("nb_read_frames"), "14");
    }
}

TEST_F(Video, AFailedOrInterruptedRunLeavesNothingAndKeepsTheOldFile) {
    const std::string dir = test::make_temp_dir("video-fail");
    const std::string file = dir + "/clip.webm";
    test::write_file(file, "an older clip");
    std::string out;
    // A data file missing: the scene fails after the video was started.
    const std::string broken = test::make_temp_dir("video-fail-data");
    ASSERT_TRUE(test::write_fixture_data(broken));
    std::filesystem::remove(broken + "/kelvat.kv3");
    EXPECT_NE(render("--frames 5 --video " + file, &out, broken), 0);
    EXPECT_NE(out.find("kelvat.kv3"), std::string::npos) << out;
    EXPECT_EQ(test::read_file(file), "an older clip");
    EXPECT_EQ(test::list_dir(dir), std::vector<std::string>{"clip.webm"});
    // Nowhere to write; names that say no format; sizes that are not 4:3.
    EXPECT_EQ(render("--frames 5 --video " + dir + "/none/clip.mp4", &out), 1);
    EXPECT_NE(out.find(dir + "/none/clip.mp4"), std::string::npos) << out;
    struct Case {
        const char* args;
        const char* says;
    };
    const Case errors[] = {
        {"--video clip.avi", "does not end in .mp4 or .webm"},
        {"--video .mp4", "does not end in .mp4 or .webm"},
        {"--video x.mp4 --size 1280x720", "is not 4:3"},
        {"--video x.mp4 --size 1284x963", "is not 4:3"},
        {"--video x.mp4 --size 80x60", "is not 4:3"},
        {"--video x.mp4 --size 1280", "is not WxH"},
        {"--size 640x480", "--size needs --video"},
        {"--video x.mp4 --fps 71", "--fps: \"71\""},
        {"--video x.mp4 --seconds 2 --frames 1", "cannot both be given"},
    };
    for (const Case& c : errors) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(render(c.args, &out), 2);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    EXPECT_EQ(test::list_dir(dir), std::vector<std::string>{"clip.webm"});

    // Ctrl+C in the middle of a long run; once the temporary file exists the
    // run is under way.
    bool started = false;
    const int status = test::interrupt_render(
        {"--data", data_dir_, "--size", "320x240", "--seconds", "10000", "--video", file},
        [&] { return test::list_dir(dir).size() == 2; }, 300, &started);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(started);
    ASSERT_TRUE(WIFEXITED(status)) << "ends on its own after cleaning up";
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_EQ(test::read_file(file), "an older clip");
    EXPECT_EQ(test::list_dir(dir), std::vector<std::string>{"clip.webm"});
}

TEST_F(Video, ProgressOnStandardError) {
    const std::string dir = test::make_temp_dir("video-progress");
    std::string out;
    ASSERT_EQ(test::run_command("(" + test::bin_dir() + "/kelva-render --data '" + data_dir_ +
                                    "' --size 320x240 --frames 140 --video " + dir + "/p.mp4 2>" + dir +
                                    "/err.txt)",
                                &out),
              0)
        << out;
    // Not a terminal: one line per tenth, then the count.
    std::string err = test::read_file(dir + "/err.txt");
    const std::string summary = "kelva-render: 140 frames\n";
    ASSERT_GE(err.size(), summary.size());
    EXPECT_EQ(err.substr(err.size() - summary.size()), summary);
    err.resize(err.size() - summary.size());
    std::istringstream lines(err);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        const std::string frame = "frame " + std::to_string(14 * count) + "/140  " + std::to_string(10 * count) + "%  ";
        EXPECT_EQ(line.rfind(frame, 0), 0u) << line;
        EXPECT_NE(line.find("\u00d7 real time"), std::string::npos) << line;
    }
    EXPECT_EQ(count, 10) << err;
}

}  // namespace
}  // namespace kelva
