// kelva.mod: a well-formed 31-sample M.K. module that two players accept, that
// plays for over a minute before it repeats and is never silent or clipped.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "assets/module_check.h"
#include "tests/support/paths.h"
#include "tools/forge/music.h"

namespace {

using kelva::forge::make_music;
using kelva::forge::MusicFigures;

// The tests build one module in memory with make_music and check it three ways. module() takes the
// bytes apart by the MOD layout and keeps the result in a static, so the tests share one parsed
// copy and need no order among themselves. The layout tests compare that copy with the figures the
// generator reports about itself. render() plays the same bytes through libxmp and measures the
// sound up to the repeat, and the last test writes them to a temporary file for openmpt123.
constexpr int PERIODS[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// The file counts lengths and loop points in 16-bit words; they are doubled on reading so that
// they index the byte array directly. A stored loop length of 1 word becomes 2 here, which is the
// format's way of saying "no loop".
struct SampleHeader {
    size_t length = 0;       // bytes
    int finetune = 0;
    int volume = 0;
    size_t loop_start = 0;   // bytes
    size_t loop_length = 0;  // bytes; 2 means no loop
    size_t offset = 0;       // of the sample data in the file
};

// One decoded pattern cell. Sample numbers count from 1 and 0 means none, so the header of a
// note's sample is samples[sample - 1].
struct Event {
    int sample, period, effect, param;
};

// The module as the MOD layout describes it.
struct Module {
    std::vector<uint8_t> bytes;
    MusicFigures figures;
    std::vector<SampleHeader> samples;  // 31
    int orders = 0;
    int restart = 0;
    // Highest pattern number in the order table plus one, not the number of different patterns.
    int patterns = 0;

    // 1084 is 20 bytes of title, 31 headers of 30, 2 bytes for length and restart, 128 order slots
    // and the 4-byte signature. Pattern 1, row 2, channel 3 lies at 1084 + 1024 + 32 + 12 = 2152.
    // Nothing is range-checked, so a caller must first know that the bytes reach that far.
    const uint8_t* cell(int pattern, int row, int channel) const {
        return bytes.data() + 1084 + pattern * 1024 + row * 16 + channel * 4;
    }
    // The sample number is split over two bytes: its high nibble sits above the period in byte 0,
    // its low nibble above the effect in byte 2. The bytes 11 AC 2C 40 (hex) give sample 0x12 =
    // 18, period 0x1AC = 428, effect 0xC and parameter 64.
    Event event(int pattern, int row, int channel) const {
        const uint8_t* c = cell(pattern, row, channel);
        return {(c[0] & 0xF0) | (c[2] >> 4), ((c[0] & 0x0F) << 8) | c[1], c[2] & 0x0F, c[3]};
    }
};

// MOD words are big-endian: the bytes 01 02 give 258.
size_t be16(const uint8_t* p) { return size_t(p[0]) << 8 | p[1]; }

const Module& module() {
    static const Module m = [] {
        Module m;
        m.bytes = make_music(&m.figures);
        // Too short for the fixed part: samples stays empty and the counts stay 0, so a test must
        // check the size or the sample count before it indexes anything.
        if (m.bytes.size() < 1084) return m;
        const uint8_t* b = m.bytes.data();
        for (int i = 0; i < 31; ++i) {
            const uint8_t* h = b + 20 + 30 * i;
            SampleHeader s;
            s.length = 2 * be16(h + 22);
            s.finetune = h[24];
            s.volume = h[25];
            s.loop_start = 2 * be16(h + 26);
            s.loop_length = 2 * be16(h + 28);
            m.samples.push_back(s);
        }
        m.orders = b[950];
        m.restart = b[951];
        // All 128 slots count, also those past the song length, because a pattern named only there
        // would still take up space before the samples.
        for (int i = 0; i < 128; ++i) m.patterns = std::max(m.patterns, b[952 + i] + 1);
        // The file stores no sample offsets. The data follows the last pattern in header order, so
        // each offset is the sum of what comes before it, and one wrong length would shift all
        // later samples.
        size_t at = 1084 + size_t(m.patterns) * 1024;
        for (SampleHeader& s : m.samples) {
            s.offset = at;
            at += s.length;
        }
        return m;
    }();
    return m;
}

TEST(ForgeMusic, IsAFourChannelMkModuleWhoseSizesAddUp) {
    const Module& m = module();
    ASSERT_GE(m.bytes.size(), 1084u);
    EXPECT_EQ(std::string(m.bytes.begin() + 1080, m.bytes.begin() + 1084), "M.K.");
    EXPECT_EQ(kelva::mod_signature_channels(m.bytes.data(), m.bytes.size()), 4);
    EXPECT_EQ(m.figures.channels, 4);

    EXPECT_EQ(m.orders, m.figures.orders);
    EXPECT_GE(m.orders, 8);
    EXPECT_LE(m.orders, 128);
    EXPECT_EQ(m.restart, 127);
    EXPECT_EQ(m.patterns, m.figures.patterns);
    // A leftover number here could raise the pattern count and so move the assumed start of the
    // sample data.
    for (int i = m.orders; i < 128; ++i) EXPECT_EQ(m.bytes[952 + i], 0) << "order slot " << i;
    // Patterns are numbered from 0, so equal counts mean that no number is left out. Orders 0, 1,
    // 1, 3 would give 3 distinct values against 4 patterns and fail.
    std::set<int> distinct(m.bytes.begin() + 952, m.bytes.begin() + 952 + m.orders);
    EXPECT_EQ(int(distinct.size()), m.patterns) << "every stored pattern is played";

    // An exact match rules out both a cut-off last sample and stray bytes at the end.
    size_t expected = 1084 + size_t(m.patterns) * 1024;
    for (const SampleHeader& s : m.samples) expected += s.length;
    EXPECT_EQ(m.bytes.size(), expected);
}

TEST(ForgeMusic, SampleHeadersAreSound) {
    const Module& m = module();
    ASSERT_EQ(m.samples.size(), 31u);
    int used = 0;
    for (size_t i = 0; i < m.samples.size(); ++i) {
        const SampleHeader& s = m.samples[i];
        SCOPED_TRACE("sample " + std::to_string(i + 1));
        EXPECT_EQ(s.finetune, 0);
        EXPECT_LE(s.volume, 64);
        // An empty slot still needs the one-word loop that stands for "no loop".
        if (s.length == 0) {
            EXPECT_EQ(s.loop_start, 0u);
            EXPECT_EQ(s.loop_length, 2u);
            continue;
        }
        ++used;
        EXPECT_GT(s.volume, 0);
        if (s.loop_length > 2) {
            EXPECT_LE(s.loop_start + s.loop_length, s.length) << "loop inside the sample";
        } else {
            EXPECT_EQ(s.loop_start, 0u);
            EXPECT_EQ(s.loop_length, 2u);
        }
    }
    EXPECT_GE(used, 6) << "drums, bass, lead and harmony";
}

// A sustained note loops without a click: the step across the seam is no
// bigger than the steps inside the loop.
TEST(ForgeMusic, LoopsJoinSmoothly) {
    const Module& m = module();
    int looped = 0;
    for (size_t i = 0; i < m.samples.size(); ++i) {
        const SampleHeader& s = m.samples[i];
        if (s.length == 0 || s.loop_length <= 2) continue;
        ++looped;
        // MOD samples are signed 8-bit. Their differences are computed as int, so a step of up to
        // 255 does not wrap.
        const int8_t* pcm = reinterpret_cast<const int8_t*>(m.bytes.data() + s.offset);
        int largest = 0;
        // Starts one past the loop start so that pcm[k - 1] stays inside the loop; the step from
        // the end back to the start is measured separately as the seam.
        for (size_t k = s.loop_start + 1; k < s.loop_start + s.loop_length; ++k)
            largest = std::max(largest, std::abs(pcm[k] - pcm[k - 1]));
        // A loop of 0, 10, 20, 10 has a largest step of 10 and a seam of 10 and passes; 0, 10, 20,
        // 30 has a seam of 30 and fails.
        int seam = std::abs(pcm[s.loop_start] - pcm[s.loop_start + s.loop_length - 1]);
        EXPECT_LE(seam, largest) << "sample " << i + 1;
        // A constant loop has both figures at 0 and would pass the seam check, hence this one.
        EXPECT_GT(largest, 0) << "sample " << i + 1 << " loops silence";
    }
    EXPECT_GE(looped, 3) << "bass, lead and pad sustain";
}

// Notes are ProTracker periods of real samples; effects are the widely
// played ones, speed and tempo set once where the song starts.
TEST(ForgeMusic, PatternsUseStandardNotesAndEffects) {
    const Module& m = module();
    // event() reads without bounds checks, so the pattern area must be known to be complete first.
    ASSERT_EQ(m.bytes.size() >= 1084 + size_t(m.patterns) * 1024, true);
    // Three octaves of semitones; the period halves with each octave, as in 856, 428, 214.
    std::set<int> periods(std::begin(PERIODS), std::end(PERIODS));
    // The pattern in the first order slot, which need not be pattern 0.
    int first = m.bytes[952];
    std::vector<int> notes_per_channel(4, 0);
    int speed = 0, tempo = 0;
    for (int p = 0; p < m.patterns; ++p) {
        for (int row = 0; row < 64; ++row) {
            for (int ch = 0; ch < 4; ++ch) {
                Event e = m.event(p, row, ch);
                SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(row) +
                             " channel " + std::to_string(ch + 1));
                if (e.period != 0) {
                    EXPECT_TRUE(periods.count(e.period)) << e.period;
                    // These two are fatal because the sample number is used as an index right
                    // after.
                    ASSERT_GE(e.sample, 1);
                    ASSERT_LE(e.sample, 31);
                    EXPECT_GT(m.samples[e.sample - 1].length, 0u);
                    ++notes_per_channel[ch];
                } else {
                    EXPECT_EQ(e.sample, 0) << "instrument without a note";
                }
                switch (e.effect) {
                    case 0x0: case 0xA: case 0xD: case 0xE: break;
                    case 0xC: EXPECT_LE(e.param, 64); break;
                    // One effect sets two things: parameters below 0x20 are ticks per row, the
                    // others the tempo. 0x06 gives speed 6 and 0x7D gives tempo 125. Holding them
                    // to row 0 of the opening pattern is what lets one speed and one tempo stand
                    // for the whole song in the length formula.
                    case 0xF:
                        EXPECT_EQ(p, first);
                        EXPECT_EQ(row, 0);
                        (e.param < 0x20 ? speed : tempo) = e.param;
                        break;
                    default: ADD_FAILURE() << "effect " << e.effect;
                }
            }
        }
    }
    // Notes are counted once per stored pattern, however often the order list plays it.
    for (int ch = 0; ch < 4; ++ch) EXPECT_GT(notes_per_channel[ch], 32) << "channel " << ch + 1;
    ASSERT_GT(speed, 0);
    ASSERT_GT(tempo, 0);
    // No pattern breaks or jumps: every order plays its 64 rows.
    double seconds = m.orders * 64 * speed * 2.5 / tempo;
    // A tick lasts 2.5 / tempo seconds. With 8 orders, speed 6 and tempo 125 that is 8 * 64 * 6 *
    // 0.02 = 61.44 s.
    EXPECT_DOUBLE_EQ(m.figures.seconds, seconds);
    EXPECT_GE(seconds, 60.0);
}

TEST(ForgeMusic, SameBytesEveryRun) {
    // A second, separate call, this time without asking for figures, so the bytes may depend
    // neither on that argument nor on state left by another run.
    EXPECT_EQ(make_music(), module().bytes);
}

struct Render {
    // 0 only when the module loaded and the player started; the sound figures mean nothing
    // otherwise.
    int loaded = -1;
    int channels = 0, patterns = 0, orders = 0;
    int total_time_ms = 0;
    double loop_seconds = 0;        // playing time when the song first repeats
    std::vector<int> order_trail;   // orders in the sequence they were reached
    std::vector<double> window_rms; // mono RMS of each 10 s stretch
    long clipped = 0;
    std::vector<bool> channel_sounded = std::vector<bool>(4, false);
    std::set<int> instruments_played;
    double first_order_rms[2] = {0, 0};  // the opening order, first and second time through
};

// Plays frame by frame through the whole song once and then through the opening order again. The
// first pass feeds all the figures, the second only first_order_rms[1]. The libxmp context is
// freed on each way out.
Render render(const std::vector<uint8_t>& bytes, int rate) {
    Render r;
    xmp_context ctx = xmp_create_context();
    r.loaded = xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size()));
    if (r.loaded != 0) {
        xmp_free_context(ctx);
        return r;
    }
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    r.channels = info.mod->chn;
    r.patterns = info.mod->pat;
    r.orders = info.mod->len;
    // Format 0 is libxmp's default, signed 16-bit interleaved stereo, and the int16_t reads in the
    // loop rely on it.
    if (xmp_start_player(ctx, rate, 0) != 0) {
        r.loaded = -2;
        xmp_release_module(ctx);
        xmp_free_context(ctx);
        return r;
    }
    // Counted in stereo pairs: 111110 at 11111 Hz.
    const long window = 10L * rate;
    double played_us = 0;
    double sum = 0;
    long in_window = 0;
    double opening_sum[2] = {0, 0};
    long opening_count[2] = {0, 0};
    xmp_frame_info fi;
    while (xmp_play_frame(ctx) == 0) {
        xmp_get_frame_info(ctx, &fi);
        const int pass = fi.loop_count;
        // Stops once the repeat leaves the opening order. It also keeps pass at 0 or 1, the only
        // valid indices into the opening arrays.
        if (pass > 1 || (pass == 1 && fi.pos != 0)) break;
        const int16_t* pcm = static_cast<const int16_t*>(fi.buffer);
        if (fi.pos == 0) {
            // buffer_size is in bytes: half of it is the number of 16-bit values, taken two at a
            // time as left and right.
            for (int i = 0; i + 1 < fi.buffer_size / 2; i += 2) {
                double mono = (pcm[i] + pcm[i + 1]) / 2.0;
                opening_sum[pass] += mono * mono;
                ++opening_count[pass];
            }
        }
        // The repeat must not add to the length, the trail or the loudness windows.
        if (pass == 1) continue;
        r.total_time_ms = fi.total_time;
        // Adds up microseconds frame by frame, a measure of the length apart from libxmp's own
        // total_time.
        played_us += fi.frame_time;
        // An order lasts many frames but is entered once; frames at 0, 0, 1, 1, 0 leave the trail
        // 0, 1, 0, so a jump back would show.
        if (r.order_trail.empty() || r.order_trail.back() != fi.pos) r.order_trail.push_back(fi.pos);
        for (int ch = 0; ch < 4; ++ch) {
            const xmp_channel_info& c = fi.channel_info[ch];
            if (c.volume > 0 && c.period > 0) {
                r.channel_sounded[ch] = true;
                r.instruments_played.insert(c.instrument);
            }
        }
        for (int i = 0; i + 1 < fi.buffer_size / 2; i += 2) {
            if (std::abs(pcm[i]) >= 32767 || std::abs(pcm[i + 1]) >= 32767) ++r.clipped;
            double mono = (pcm[i] + pcm[i + 1]) / 2.0;
            sum += mono * mono;
            if (++in_window == window) {
                r.window_rms.push_back(std::sqrt(sum / in_window));
                sum = 0;
                in_window = 0;
            }
        }
    }
    // A tail shorter than half a window is dropped, as too short to judge. A song of 61.44 s gives
    // six windows and loses the last 1.44 s.
    if (in_window >= window / 2) r.window_rms.push_back(std::sqrt(sum / in_window));
    r.loop_seconds = played_us / 1e6;
    for (int pass = 0; pass < 2; ++pass)
        if (opening_count[pass] > 0) r.first_order_rms[pass] = std::sqrt(opening_sum[pass] / opening_count[pass]);
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return r;
}

// The demo plays at 11111 Hz: the whole song at that rate, up to its repeat.
TEST(ForgeMusic, PlaysInLibxmpForItsFullLengthNeverSilentNorClipped) {
    const Module& m = module();
    Render r = render(m.bytes, 11111);
    ASSERT_EQ(r.loaded, 0);
    EXPECT_EQ(r.channels, 4);
    EXPECT_EQ(r.patterns, m.figures.patterns);
    EXPECT_EQ(r.orders, m.figures.orders);

    EXPECT_GE(r.total_time_ms, 60000);
    EXPECT_NEAR(r.total_time_ms, m.figures.seconds * 1000, 25);
    EXPECT_NEAR(r.loop_seconds, m.figures.seconds, 0.05) << "the song repeats where expected";
    std::vector<int> every_order;
    for (int i = 0; i < m.orders; ++i) every_order.push_back(i);
    // Each order is reached once and in rising order, with no skips or jumps back.
    EXPECT_EQ(r.order_trail, every_order);

    ASSERT_GE(r.window_rms.size(), 6u);
    for (size_t w = 0; w < r.window_rms.size(); ++w)
        EXPECT_GT(r.window_rms[w], 600) << "stretch from " << 10 * w << " s";
    EXPECT_EQ(r.clipped, 0);
    // Nothing from the end hangs over into the repeat: the opening sounds the same again.
    ASSERT_GT(r.first_order_rms[0], 0);
    // If the song never repeated, the second figure would still be 0 and fail here. An opening RMS
    // of 2000 allows 1940 to 2060.
    EXPECT_NEAR(r.first_order_rms[1], r.first_order_rms[0], 0.03 * r.first_order_rms[0]);

    for (int ch = 0; ch < 4; ++ch) EXPECT_TRUE(r.channel_sounded[ch]) << "channel " << ch + 1;
    for (size_t i = 0; i < m.samples.size(); ++i) {
        if (m.samples[i].length > 0) {
            // libxmp numbers instruments from 0, so i is looked up as it is and only the message
            // adds 1.
            EXPECT_TRUE(r.instruments_played.count(int(i))) << "sample " << i + 1 << " never plays";
        }
    }
}

// A second, independent player reads the same length.
TEST(ForgeMusic, OpenmptReadsItToo) {
    if (kelva::test::run_command("command -v openmpt123") != 0) GTEST_SKIP() << "openmpt123 not installed";
    const Module& m = module();
    std::string dir = kelva::test::make_temp_dir("forge_music");
    std::string path = dir + "/kelva.mod";
    kelva::test::write_file(path, std::string(m.bytes.begin(), m.bytes.end()));
    std::string out;
    ASSERT_EQ(kelva::test::run_command("openmpt123 --info '" + path + "'", &out), 0) << out;
    EXPECT_NE(out.find("M.K."), std::string::npos) << out;

    size_t at = out.find("Duration");
    ASSERT_NE(at, std::string::npos) << out;
    // Looks for a colon followed by a space, because the time itself contains a colon.
    size_t colon = out.find(": ", at);
    ASSERT_NE(colon, std::string::npos) << out;
    int minutes = 0;
    double seconds = 0;
    // A value of 01:12.5 is read as 1 minute and 12.5 seconds, 72.5 in all.
    ASSERT_EQ(std::sscanf(out.c_str() + colon + 2, "%d:%lf", &minutes, &seconds), 2) << out;
    EXPECT_NEAR(minutes * 60 + seconds, m.figures.seconds, 0.05) << out;

    at = out.find("Channels");
    ASSERT_NE(at, std::string::npos) << out;
    colon = out.find(": ", at);
    EXPECT_EQ(std::atoi(out.c_str() + colon + 2), 4) << out;
}

}  // namespace
