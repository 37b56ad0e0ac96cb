// The demo's tune. The score below is plain data: a chord progression per
// pattern, bar-long drum and bass figures, melody phrases written note by
// note. The builder turns it into ProTracker pattern cells; the instruments
// are synthesised into 8-bit signed PCM.
//
// Channels: 1 drums, 2 bass, 3 lead (or bell), 4 pad chords (or arpeggio).
// Tuning: every pitched sample holds 32 samples per cycle of its note (the
// bass 64), so a note plays in tune at any ProTracker period.
#include "tools/forge/music.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelva::forge {
namespace {

constexpr int ROWS = 64;
constexpr int CHANNELS = 4;
constexpr int SPEED = 6;    // ticks per row
constexpr int TEMPO = 125;  // BPM: a tick is 2.5 / TEMPO seconds
constexpr int SAMPLE_SLOTS = 31;
constexpr int HEADER_SIZE = 1084;
constexpr int PATTERN_SIZE = ROWS * CHANNELS * 4;

// ProTracker periods, finetune 0, C-1 .. B-3.
constexpr uint16_t PERIODS[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
constexpr int NOTE_C2 = 12;
constexpr int NOTE_C3 = 24;

// Playback rate of a sample at C-2 on a PAL Amiga.
constexpr double C2_RATE = 7093789.2 / (2 * 428);
constexpr double TWO_PI = 6.283185307179586;

// ---------------------------------------------------------------- synthesis

// xorshift32: the same noise on every run.
struct Noise {
    uint32_t state;
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state >> 8) * (2.0 / 16777216.0) - 1.0;
    }
};

// sin(2 pi * cycles * i / period) with the phase reduced in integers first.
double cycle_sin(int64_t cycles, int64_t i, int64_t period, double offset = 0) {
    int64_t phase = (cycles * i) % period;
    return std::sin(TWO_PI * static_cast<double>(phase) / static_cast<double>(period) + offset);
}

// Linear fade to silence over the last `span` samples.
void fade_tail(std::vector<double>& x, size_t span) {
    span = std::min(span, x.size());
    for (size_t k = 0; k < span; ++k) x[x.size() - 1 - k] *= static_cast<double>(k) / span;
}

struct Sample {
    std::string name;
    std::vector<int8_t> pcm;
    int volume = 64;
    size_t loop_start = 0;   // bytes, even
    size_t loop_length = 0;  // bytes, even; 0 for a one-shot
};

// Scales to `peak` and rounds to 8-bit signed; the first word stays silent,
// as trackers expect of a one-shot.
Sample make_sample(std::string name, const std::vector<double>& x, double peak, int volume,
                   size_t loop_start = 0, size_t loop_length = 0) {
    double top = 0;
    for (double v : x) top = std::max(top, std::fabs(v));
    double scale = top > 0 ? peak / top : 0;
    Sample s;
    s.name = std::move(name);
    s.volume = volume;
    s.loop_start = loop_start;
    s.loop_length = loop_length;
    s.pcm.resize(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        long v = std::lround(x[i] * scale);
        s.pcm[i] = static_cast<int8_t>(std::clamp(v, -127L, 127L));
    }
    if (loop_length == 0 || loop_start >= 2) {
        for (size_t i = 0; i < std::min<size_t>(2, s.pcm.size()); ++i) s.pcm[i] = 0;
    }
    return s;
}

// Kick, played at C-2: a sine falling from about 150 Hz to 46 Hz, a click on top.
Sample synth_kick() {
    const int n = 2600;
    std::vector<double> x(n);
    Noise noise{0x6b69636bu};
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        double t = i / C2_RATE;
        double freq = 46 + 105 * std::exp(-t / 0.03);
        double body = std::sin(phase) * std::exp(-t / 0.19);
        phase += TWO_PI * freq / C2_RATE;
        x[i] = std::tanh(1.7 * body) + 0.35 * noise.next() * std::exp(-t / 0.0015);
    }
    fade_tail(x, 500);
    return make_sample("kick", x, 124, 64);
}

// Snare, played at C-3 (twice the C-2 rate): two drum-head tones and bright noise.
Sample synth_snare() {
    const double rate = 2 * C2_RATE;
    const int n = 4000;
    std::vector<double> x(n);
    Noise noise{0x736e6172u};
    double low = 0;
    for (int i = 0; i < n; ++i) {
        double t = i / rate;
        double tone = 0.7 * std::sin(TWO_PI * 185 * t) * std::exp(-t / 0.05) +
                      0.35 * std::sin(TWO_PI * 330 * t) * std::exp(-t / 0.03);
        double white = noise.next();
        low += 0.2 * (white - low);
        double hiss = (white - low) * std::exp(-t / 0.08);
        x[i] = tone * std::min(1.0, i / 6.0) + 0.95 * hiss;
    }
    fade_tail(x, 600);
    return make_sample("snare", x, 120, 56);
}

// Hi-hats, played at C-3: differentiated noise, short or ringing.
Sample synth_hat(bool open) {
    const double rate = 2 * C2_RATE;
    const int n = open ? 5600 : 1500;
    const double decay = open ? 0.11 : 0.02;
    std::vector<double> x(n);
    Noise noise{open ? 0x6f686174u : 0x63686174u};
    double previous = 0;
    for (int i = 0; i < n; ++i) {
        double t = i / rate;
        double white = noise.next();
        x[i] = (white - previous) * std::exp(-t / decay);
        previous = white;
    }
    fade_tail(x, open ? 1200 : 300);
    return make_sample(open ? "open hat" : "closed hat", x, 110, open ? 34 : 32);
}

// Bass: a saw through a filter that closes after the pluck, then one looped cycle.
Sample synth_bass() {
    const int cycle = 64, attack = 1600, n = attack + cycle;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        double t = std::min(i, attack) / C2_RATE;
        double bright = 2.5 + 10 * std::exp(-t / 0.05);
        double level = (0.8 + 0.2 * std::exp(-t / 0.08)) * std::min(1.0, i / 24.0);
        double v = 0;
        for (int h = 1; h <= 20; ++h) {
            double a = (1.0 / h) / (1 + std::pow(h / bright, 4));
            v += a * cycle_sin(h, i, cycle);
        }
        x[i] = level * v;
    }
    return make_sample("bass", x, 118, 48, attack, cycle);
}

// Lead: a hollow square-like tone with a quieter copy 1/128 sharp beside it,
// so the loop holds 128 and 129 cycles and slowly beats.
Sample synth_lead() {
    const int loop = 4096, attack = 2048, n = attack + loop;
    static constexpr double harmonics[] = {1.0, 0.28, 0.42, 0.12, 0.22, 0.06, 0.10};
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        double t = std::min(i, attack) / C2_RATE;
        double level = std::min(1.0, i / 50.0) * (0.78 + 0.22 * std::exp(-t / 0.09));
        double sparkle = 1 + 0.5 * std::exp(-t / 0.05);
        double v = 0;
        for (int h = 1; h <= 7; ++h) {
            double a = harmonics[h - 1] * (h >= 3 ? sparkle : 1.0);
            v += a * (cycle_sin(128 * h, i, loop) + 0.35 * cycle_sin(129 * h, i, loop, 0.7 * h));
        }
        x[i] = level * v;
    }
    return make_sample("lead", x, 120, 50, attack, loop);
}

// Pad: a whole triad in one sample, root at the played note, each voice a soft
// saw doubled by a slightly sharp copy. Just intonation (4:5:6, 10:12:15) keeps
// every voice a whole number of cycles inside the loop.
Sample synth_pad(bool minor) {
    struct Voice { int cycles; double amp; };
    const int loop = minor ? 4160 : 4096;
    const int root = minor ? 130 : 128;
    const int third = minor ? 156 : 160;
    const int fifth = minor ? 195 : 192;
    const Voice voices[] = {{root / 2, 0.35}, {root, 1.0},       {third, 0.8},    {fifth, 0.75},
                            {root + 1, 0.7},  {third + 1, 0.6},  {fifth + 1, 0.55}};
    const int attack = 2400, n = attack + loop;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        double swell = std::sin(0.5 * 3.141592653589793 * std::min(1.0, double(i) / attack));
        double v = 0;
        int k = 0;
        for (const Voice& voice : voices) {
            for (int h = 1; h <= 5; ++h)
                v += voice.amp / std::pow(h, 1.4) * cycle_sin(int64_t(voice.cycles) * h, i, loop, 1.3 * k + 0.4 * h);
            ++k;
        }
        x[i] = swell * swell * v;
    }
    return make_sample(minor ? "pad minor" : "pad major", x, 118, 34, attack, loop);
}

// Pluck for arpeggios: higher harmonics die first, the whole note in ~0.4 s.
Sample synth_pluck() {
    const int n = 3200;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        double t = i / C2_RATE;
        double v = 0;
        for (int h = 1; h <= 10; ++h) v += (1.0 / h) * std::exp(-t * (4 + 3 * h)) * cycle_sin(h, i, 32);
        x[i] = std::min(1.0, i / 8.0) * v;
    }
    fade_tail(x, 400);
    return make_sample("pluck", x, 118, 40);
}

// Bell: a few inharmonic partials, each with its own decay.
Sample synth_bell() {
    struct Partial { double ratio, amp, decay; };
    static constexpr Partial partials[] = {{1.0, 1.0, 0.9},  {2.0, 0.45, 0.6},  {3.0, 0.22, 0.4},
                                           {4.2, 0.3, 0.22}, {5.43, 0.14, 0.16}, {6.79, 0.09, 0.1}};
    const int n = 16000;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
        double t = i / C2_RATE;
        double v = 0;
        for (const Partial& p : partials)
            v += p.amp * std::exp(-t / p.decay) * std::sin(TWO_PI * p.ratio * i / 32.0);
        x[i] = std::min(1.0, i / 16.0) * v;
    }
    fade_tail(x, 2500);
    return make_sample("bell", x, 118, 44);
}

enum Instrument { KICK = 1, SNARE, HAT, OPEN_HAT, BASS, LEAD, PAD_MINOR, PAD_MAJOR, PLUCK, BELL };

std::vector<Sample> synth_samples() {
    std::vector<Sample> s;
    s.push_back(synth_kick());
    s.push_back(synth_snare());
    s.push_back(synth_hat(false));
    s.push_back(synth_hat(true));
    s.push_back(synth_bass());
    s.push_back(synth_lead());
    s.push_back(synth_pad(true));
    s.push_back(synth_pad(false));
    s.push_back(synth_pluck());
    s.push_back(synth_bell());
    return s;
}

// -------------------------------------------------------------------- score

struct Chord {
    int root = 0;  // pitch class, C = 0
    bool minor = false;
    bool operator==(const Chord&) const = default;
};

struct Figure {
    const char* name;
    const char* cells;  // one character per row of a bar
};

// Drums, one bar each: K kick, S snare, s ghost snare, r snare roll getting
// louder, h closed hat, H accented hat, O open hat.
constexpr Figure DRUMS[] = {
    {"none", "................"},
    {"hats", "h.h.h.h.h.h.h.h."},
    {"pulse", "K.h.h.h.K.h.h.hh"},
    {"floor", "K.h.K.h.K.h.K.hH"},
    {"beat", "K.h.S.h.K.h.S.hs"},
    {"beat2", "K.h.S.hsK.hKS.h."},
    {"beat_open", "K.h.S.h.K.h.S.O."},
    {"fill", "K.h.S.h.K.S.SsSS"},
    {"fill2", "K.h.S.sSK.sSSsSS"},
    {"roll", "r.r.r.r.rrrrrrrr"},
    {"stop", "K..............."},
};

// Ends a sustained note: a volume slide down by 15 a tick, silent within a row.
constexpr int RELEASE = 0x0F;

// Bass, one bar each, on the chord of the moment: R root, O octave, F fifth,
// - release. Notes hold until the next one or a release.
constexpr Figure BASS_LINES[] = {
    {"none", "................"},
    {"long", "R.......R......."},
    {"groove", "R..R..R-R..O.F.R"},
    {"groove2", "R..R..R-O..R.F.O"},
    {"drive", "R.R.O.R.R.R.O.RF"},
    {"walk", "R...R...F...O.F."},
    {"last", "R.......-......."},
};

// Arpeggio over the chord: 1 root, 3 third, 5 fifth, 8 octave.
constexpr const char* ARPEGGIO = "1358853113588531";

enum class Harmony { PAD, ARPEGGIO };

struct PatternScore {
    const char* chords;                   // four bars, '|' between, one or two chords a bar
    std::array<const char*, 4> drums;     // DRUMS names
    std::array<const char*, 4> bass;      // BASS_LINES names
    int melody_instrument;
    const char* melody;                   // "E-3:6" note and rows, "r:2" rest, "@40" volume
    Harmony harmony;
    int volume_from, volume_to;           // harmony channel volume, row 0 and row 63
    int fade_from_row = 0;                // volume_from holds until here
};

// Ten patterns, played in order, 4 bars of 16 rows each: intro, verse twice,
// bridge twice, chorus twice over an arpeggio, a bell break and an outro
// that falls back to the intro.
const PatternScore SCORE[] = {
    // intro: the pad swells in alone, hats join, a bell answers
    {"Am | F | C | G",
     {"none", "none", "hats", "hats"},
     {"none", "none", "none", "none"},
     BELL, "r:32 E-3:4 G-3:4 C-3:8 D-3:4 B-2:4 G-2:8",
     Harmony::PAD, 12, 34},
    // intro 2: bass and kick enter, a snare roll builds into the verse
    {"Am | F | C | G",
     {"pulse", "pulse", "floor", "roll"},
     {"long", "long", "long", "walk"},
     BELL, "E-3:4 C-3:4 A-2:8 F-3:4 C-3:4 A-2:8 G-3:4 E-3:4 C-3:8 D-3:4 B-2:4 G-2:8",
     Harmony::PAD, 34, 34},
    // verse, first half: the question, ending open on G
    {"Am | F | C | G",
     {"beat", "beat", "beat", "beat_open"},
     {"groove", "groove", "groove", "groove2"},
     LEAD,
     "E-3:6 D-3:2 C-3:4 D-3:2 E-3:2  F-3:6 E-3:2 C-3:6 r:2 "
     "G-3:4 E-3:2 C-3:2 D-3:4 E-3:4  D-3:6 B-2:2 G-2:6 r:2",
     Harmony::PAD, 34, 34},
    // verse, second half: the answer climbs higher, turns on E
    {"Am | F | C | G E",
     {"beat", "beat2", "beat", "fill"},
     {"groove", "groove", "groove", "groove2"},
     LEAD,
     "E-3:6 D-3:2 C-3:4 D-3:2 E-3:2  A-3:6 G-3:2 F-3:4 E-3:4 "
     "G-3:6 E-3:2 D-3:4 C-3:4  B-2:6 D-3:2 E-3:6 r:2",
     Harmony::PAD, 34, 34},
    // bridge: long high notes over a driving bass
    {"F | G | Em | Am",
     {"beat", "beat", "beat", "beat_open"},
     {"drive", "drive", "drive", "drive"},
     LEAD,
     "C-3:2 F-3:2 A-3:8 G-3:2 F-3:2  G-3:6 D-3:2 B-2:4 D-3:4 "
     "E-3:2 G-3:2 B-3:8 A-3:2 G-3:2  A-3:10 r:2 E-3:2 G-3:2",
     Harmony::PAD, 34, 34},
    // bridge again, resting on the dominant
    {"F | G | E | E",
     {"beat", "beat2", "beat", "fill2"},
     {"drive", "drive", "drive", "groove2"},
     LEAD,
     "A-3:6 G-3:2 F-3:4 C-3:4  D-3:2 G-3:2 B-3:8 A-3:2 G-3:2 "
     "G#3:6 E-3:2 B-2:4 E-3:4  G#3:4 A-3:2 B-3:8 r:2",
     Harmony::PAD, 34, 36},
    // chorus: the hook in a dotted rhythm over a plucked arpeggio
    {"Am | F | C | G",
     {"beat", "beat", "beat2", "beat_open"},
     {"groove", "groove2", "groove", "groove2"},
     LEAD,
     "A-3:3 A-3:3 G-3:2 E-3:4 C-3:2 D-3:2  F-3:3 F-3:3 E-3:2 C-3:4 A-2:2 C-3:2 "
     "G-3:3 G-3:3 E-3:2 C-3:4 E-3:2 G-3:2  D-3:3 D-3:3 B-2:2 G-2:6 r:2",
     Harmony::ARPEGGIO, 30, 30},
    // chorus again, closing on the dominant
    {"Am | F | C | G E",
     {"beat", "beat2", "beat", "fill"},
     {"groove", "groove2", "groove", "groove"},
     LEAD,
     "A-3:3 A-3:3 G-3:2 E-3:4 C-3:2 D-3:2  F-3:3 F-3:3 E-3:2 C-3:4 A-2:2 C-3:2 "
     "G-3:3 G-3:3 A-3:2 G-3:4 E-3:2 C-3:2  D-3:6 B-2:2 G#2:6 r:2",
     Harmony::ARPEGGIO, 30, 34},
    // break: the drums thin out, the bell sings over the pad
    {"Dm | Am | F | E",
     {"hats", "hats", "pulse", "roll"},
     {"long", "long", "long", "walk"},
     BELL,
     "A-2:4 D-3:4 F-3:8  E-3:4 C-3:4 A-2:8  C-3:4 F-3:4 A-3:8  G#3:6 E-3:2 B-2:8",
     Harmony::PAD, 34, 34},
    // outro: the verse's first line once more, then everything thins out
    // and the pad fades back to where the intro starts
    {"Am | F | C | G",
     {"beat", "beat", "beat_open", "stop"},
     {"groove", "groove", "long", "last"},
     LEAD,
     "E-3:6 D-3:2 C-3:4 D-3:2 E-3:2  F-3:6 E-3:2 C-3:6 r:2 "
     "G-3:6@44 E-3:2@40 D-3:8@36  B-2:8@30 r:8",
     Harmony::PAD, 34, 12, 32},
};

constexpr int ORDERS = sizeof(SCORE) / sizeof(SCORE[0]);

[[noreturn]] void score_error(const std::string& what) {
    throw std::logic_error("kelva.mod score: " + what);
}

const char* figure(const Figure* table, size_t count, std::string_view name) {
    for (size_t i = 0; i < count; ++i)
        if (name == table[i].name) return table[i].cells;
    score_error("no figure named " + std::string(name));
}

int pitch_class(char letter) {
    switch (letter) {
        case 'C': return 0;
        case 'D': return 2;
        case 'E': return 4;
        case 'F': return 5;
        case 'G': return 7;
        case 'A': return 9;
        case 'B': return 11;
        default: score_error(std::string("bad note letter ") + letter);
    }
}

// "C-2", "G#3" -> 0..35 (C-1 .. B-3).
int parse_note(std::string_view text) {
    if (text.size() != 3 || (text[1] != '-' && text[1] != '#') || text[2] < '1' || text[2] > '3')
        score_error("bad note " + std::string(text));
    return (text[2] - '1') * 12 + pitch_class(text[0]) + (text[1] == '#' ? 1 : 0);
}

std::vector<std::string_view> split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(by, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (!part.empty()) parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// The chord sounding on each row.
std::array<Chord, ROWS> parse_chords(const char* text) {
    std::vector<std::string_view> bars = split(text, '|');
    if (bars.size() != 4) score_error(std::string("need four bars: ") + text);
    std::array<Chord, ROWS> at{};
    for (int bar = 0; bar < 4; ++bar) {
        std::vector<std::string_view> names = split(bars[bar], ' ');
        if (names.empty() || names.size() > 2) score_error(std::string("one or two chords a bar: ") + text);
        for (size_t k = 0; k < names.size(); ++k) {
            std::string_view name = names[k];
            Chord c;
            c.root = pitch_class(name[0]);
            size_t pos = 1;
            if (pos < name.size() && name[pos] == '#') { c.root = (c.root + 1) % 12; ++pos; }
            c.minor = pos < name.size() && name[pos] == 'm';
            if (pos + (c.minor ? 1 : 0) != name.size()) score_error("bad chord " + std::string(name));
            int span = 16 / static_cast<int>(names.size());
            for (int r = 0; r < span; ++r) at[bar * 16 + k * span + r] = c;
        }
    }
    return at;
}

// The chord's root as a note from E-1 up to D#2: the register of bass and pad.
int root_note(const Chord& c) { return (c.root + 8) % 12 + 4; }

struct Cell {
    int note = -1;  // index into PERIODS, -1 for none
    int sample = 0;
    int effect = 0;
    int param = 0;
    bool has_effect = false;
};
using Pattern = std::array<std::array<Cell, CHANNELS>, ROWS>;

void set_effect(Cell& cell, int effect, int param) {
    if (cell.has_effect) score_error("two effects in one cell");
    cell.effect = effect;
    cell.param = param;
    cell.has_effect = true;
}

void put_drums(Pattern& p, const PatternScore& score) {
    for (int bar = 0; bar < 4; ++bar) {
        const char* cells = figure(DRUMS, std::size(DRUMS), score.drums[bar]);
        for (int r = 0; r < 16; ++r) {
            Cell& cell = p[bar * 16 + r][0];
            int volume = -1;
            switch (cells[r]) {
                case '.': continue;
                case 'K': cell.sample = KICK; cell.note = NOTE_C2; volume = 64; break;
                case 'S': cell.sample = SNARE; cell.note = NOTE_C3; volume = 52; break;
                case 's': cell.sample = SNARE; cell.note = NOTE_C3; volume = 22; break;
                case 'r': cell.sample = SNARE; cell.note = NOTE_C3; volume = 14 + 3 * r; break;
                case 'h': cell.sample = HAT; cell.note = NOTE_C3; volume = 26; break;
                case 'H': cell.sample = HAT; cell.note = NOTE_C3; volume = 40; break;
                case 'O': cell.sample = OPEN_HAT; cell.note = NOTE_C3; volume = 32; break;
                default: score_error(std::string("bad drum ") + cells[r]);
            }
            set_effect(cell, 0xC, volume);
        }
    }
}

void put_bass(Pattern& p, const PatternScore& score, const std::array<Chord, ROWS>& chords) {
    for (int bar = 0; bar < 4; ++bar) {
        const char* cells = figure(BASS_LINES, std::size(BASS_LINES), score.bass[bar]);
        for (int r = 0; r < 16; ++r) {
            int row = bar * 16 + r;
            Cell& cell = p[row][1];
            int root = root_note(chords[row]);
            switch (cells[r]) {
                case '.': continue;
                case 'R': cell.note = root; break;
                case 'O': cell.note = root + 12; break;
                case 'F': cell.note = root + 7; break;
                case '-': set_effect(cell, 0xA, RELEASE); continue;
                default: score_error(std::string("bad bass ") + cells[r]);
            }
            cell.sample = BASS;
        }
    }
}

void put_melody(Pattern& p, const PatternScore& score, bool sustains) {
    int row = 0;
    for (std::string_view token : split(score.melody, ' ')) {
        size_t colon = token.find(':');
        if (colon == std::string_view::npos) score_error("melody token without length: " + std::string(token));
        std::string_view pitch = token.substr(0, colon);
        std::string_view rest = token.substr(colon + 1);
        int volume = -1;
        if (size_t at = rest.find('@'); at != std::string_view::npos) {
            volume = std::stoi(std::string(rest.substr(at + 1)));
            rest = rest.substr(0, at);
        }
        int length = std::stoi(std::string(rest));
        if (length <= 0 || row + length > ROWS) score_error(std::string("melody overruns: ") + score.melody);
        Cell& cell = p[row][2];
        if (pitch == "r") {
            if (sustains) set_effect(cell, 0xA, RELEASE);
        } else {
            cell.note = parse_note(pitch);
            cell.sample = score.melody_instrument;
            if (volume >= 0) set_effect(cell, 0xC, volume);
        }
        row += length;
    }
    if (row != ROWS) score_error(std::string("melody is not 64 rows: ") + score.melody);
}

void put_harmony(Pattern& p, const PatternScore& score, const std::array<Chord, ROWS>& chords) {
    auto volume_at = [&](int row) {
        if (row <= score.fade_from_row) return score.volume_from;
        int span = ROWS - 1 - score.fade_from_row;
        return score.volume_from + (score.volume_to - score.volume_from) * (row - score.fade_from_row) / span;
    };
    int shown = -1;
    for (int row = 0; row < ROWS; ++row) {
        Cell& cell = p[row][3];
        const Chord& c = chords[row];
        if (score.harmony == Harmony::PAD) {
            if (row == 0 || !(c == chords[row - 1])) {
                cell.note = root_note(c);
                cell.sample = c.minor ? PAD_MINOR : PAD_MAJOR;
            }
        } else {
            char step = ARPEGGIO[row % 16];
            int offset = step == '1' ? 0 : step == '3' ? (c.minor ? 3 : 4) : step == '5' ? 7 : 12;
            cell.note = root_note(c) + offset;
            cell.sample = PLUCK;
        }
        int volume = volume_at(row);
        if (cell.note >= 0 || (row % 4 == 0 && volume != shown)) {
            set_effect(cell, 0xC, volume);
            shown = volume;
        }
    }
}

Pattern build_pattern(const PatternScore& score, bool first, const std::vector<Sample>& samples) {
    Pattern p{};
    std::array<Chord, ROWS> chords = parse_chords(score.chords);
    put_drums(p, score);
    put_bass(p, score, chords);
    put_melody(p, score, samples[score.melody_instrument - 1].loop_length > 0);
    put_harmony(p, score, chords);
    if (first) {
        // Speed and tempo, once, where the song starts.
        set_effect(p[0][0], 0xF, SPEED);
        set_effect(p[0][1], 0xF, TEMPO);
    }
    return p;
}

// ------------------------------------------------------------------ writing

void put_be16(std::vector<uint8_t>& out, size_t at, size_t value) {
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}

void put_text(std::vector<uint8_t>& out, size_t at, std::string_view text, size_t width) {
    for (size_t i = 0; i < width && i < text.size(); ++i) out[at + i] = static_cast<uint8_t>(text[i]);
}

}  // namespace

std::vector<uint8_t> make_music(MusicFigures* figures) {
    const std::vector<Sample> samples = synth_samples();
    std::vector<Pattern> patterns;
    for (int i = 0; i < ORDERS; ++i) patterns.push_back(build_pattern(SCORE[i], i == 0, samples));

    size_t sample_bytes = 0;
    for (const Sample& s : samples) sample_bytes += s.pcm.size();
    std::vector<uint8_t> out(HEADER_SIZE + patterns.size() * PATTERN_SIZE + sample_bytes, 0);

    put_text(out, 0, "kelva", 20);
    for (int slot = 0; slot < SAMPLE_SLOTS; ++slot) {
        size_t at = 20 + 30 * slot;
        if (slot >= static_cast<int>(samples.size())) {
            put_be16(out, at + 28, 1);  // an empty slot still repeats one word
            continue;
        }
        const Sample& s = samples[slot];
        put_text(out, at, s.name, 22);
        put_be16(out, at + 22, s.pcm.size() / 2);
        out[at + 24] = 0;  // finetune
        out[at + 25] = static_cast<uint8_t>(s.volume);
        put_be16(out, at + 26, s.loop_length > 0 ? s.loop_start / 2 : 0);
        put_be16(out, at + 28, s.loop_length > 0 ? s.loop_length / 2 : 1);
    }
    out[950] = static_cast<uint8_t>(ORDERS);
    out[951] = 127;
    for (int i = 0; i < ORDERS; ++i) out[952 + i] = static_cast<uint8_t>(i);
    put_text(out, 1080, "M.K.", 4);

    size_t at = HEADER_SIZE;
    for (const Pattern& p : patterns) {
        for (const auto& row : p) {
            for (const Cell& cell : row) {
                int period = cell.note >= 0 ? PERIODS[cell.note] : 0;
                out[at++] = static_cast<uint8_t>((cell.sample & 0xF0) | (period >> 8));
                out[at++] = static_cast<uint8_t>(period & 0xFF);
                out[at++] = static_cast<uint8_t>(((cell.sample & 0x0F) << 4) | cell.effect);
                out[at++] = static_cast<uint8_t>(cell.param);
            }
        }
    }
    for (const Sample& s : samples) {
        std::memcpy(out.data() + at, s.pcm.data(), s.pcm.size());
        at += s.pcm.size();
    }

    if (figures != nullptr) {
        figures->channels = CHANNELS;
        figures->patterns = static_cast<int>(patterns.size());
        figures->orders = ORDERS;
        figures->seconds = ORDERS * ROWS * SPEED * 2.5 / TEMPO;
    }
    return out;
}

}  // namespace kelva::forge
