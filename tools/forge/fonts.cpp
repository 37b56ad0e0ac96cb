// The font files from GNU Unifont.
//
// The Latin font is a straight copy of Unifont's 8 x 16 glyphs. The Hangul
// component font is derived from Unifont's 11,172 precomposed syllables so
// that composing a syllable the way the caption renderer does (initial,
// medial and final glyph in the shape sets its selection tables choose, ORed)
// gives back Unifont's bitmap as often as possible:
//
// 1. Syllables without a final: each (initial, set) glyph starts as the
//    pixels common to every syllable that uses it, likewise each (medial,
//    set). Pixels both claim go to one owner: by the stroke they lie in (a
//    connected run of ink that only one of them can draw alone), else to the
//    vowel when the vowel draws them after most consonants. A pixel leaves a
//    glyph only where every syllable using the glyph has the other owner
//    draw it, so these syllables stay exact and a lone jamo draws whole.
// 2. Syllables with a final start the same way from the pixels common to a
//    pair's syllables over all finals. Unifont draws these with more forms
//    than there are sets (its initials and vowels move with the vowel group
//    and the final), so then every glyph of the closed sets is chosen in
//    turn, the others held, among the forms the syllables using it need:
//    most exact syllables first, then no touching of another component in the
//    inexact ones, then fewest differing pixels (a missing one weighing more
//    than an extra one). Each form is cut to its component's area (the
//    vowel's where it appears after most consonants, the consonant's above
//    the vowel's fixed strokes, the final's in strokes apart from them), so a
//    set covering two of Unifont's forms holds one whole form of one of them,
//    never a pixel mix or another component's stroke.
#include "tools/forge/fonts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include "assets/fonts.h"
#include "assets/text.h"
#include "core/file_check.h"
#include "raster/edge.h"
#include "scene/scene.h"

namespace kelva::forge {

namespace {

constexpr int SYLLABLES = 11172;
constexpr int INITIALS = 19, MEDIALS = 21, FINALS = 28;  // Unicode order; final 0 = none
constexpr int INITIAL_SETS = 8, MEDIAL_SETS = 4, FINAL_SETS = 4;
constexpr int GLYPH_BYTES = 32;

// A 16 x 16 bitmap: row r in word r / 4, bits (r % 4) * 16 ... + 15, the
// row's bit 15 - c being column c (the glyph byte order of the font files).
struct Bits {
    std::array<uint64_t, 4> w{};

    bool operator==(const Bits&) const = default;
    bool operator<(const Bits& o) const { return w < o.w; }
    Bits operator|(const Bits& o) const {
        Bits r;
        for (int i = 0; i < 4; ++i) r.w[i] = w[i] | o.w[i];
        return r;
    }
    Bits operator&(const Bits& o) const {
        Bits r;
        for (int i = 0; i < 4; ++i) r.w[i] = w[i] & o.w[i];
        return r;
    }
    Bits operator^(const Bits& o) const {
        Bits r;
        for (int i = 0; i < 4; ++i) r.w[i] = w[i] ^ o.w[i];
        return r;
    }
    Bits minus(const Bits& o) const {
        Bits r;
        for (int i = 0; i < 4; ++i) r.w[i] = w[i] & ~o.w[i];
        return r;
    }
    Bits& operator|=(const Bits& o) { return *this = *this | o; }
    Bits& operator&=(const Bits& o) { return *this = *this & o; }
    bool empty() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
    bool within(const Bits& o) const { return minus(o).empty(); }
    int count() const {
        return std::popcount(w[0]) + std::popcount(w[1]) + std::popcount(w[2]) + std::popcount(w[3]);
    }
    uint16_t row(int r) const { return static_cast<uint16_t>(w[r >> 2] >> ((r & 3) * 16)); }
    void set_row(int r, uint16_t v) {
        const int shift = (r & 3) * 16;
        w[r >> 2] = (w[r >> 2] & ~(uint64_t{0xFFFF} << shift)) | (uint64_t{v} << shift);
    }
    static Bits all() {
        Bits r;
        r.w.fill(~uint64_t{0});
        return r;
    }
    // The lowest set bit alone.
    Bits lowest() const {
        Bits r;
        for (int i = 0; i < 4; ++i)
            if (w[i] != 0) {
                r.w[i] = w[i] & (~w[i] + 1);
                break;
            }
        return r;
    }
    void to_bytes(uint8_t* out) const {
        for (int r = 0; r < 16; ++r) {
            out[2 * r] = static_cast<uint8_t>(row(r) >> 8);
            out[2 * r + 1] = static_cast<uint8_t>(row(r) & 0xFF);
        }
    }
};

// Every pixel and its eight neighbours.
Bits grow(const Bits& b) {
    uint16_t h[16];
    for (int r = 0; r < 16; ++r) {
        const uint16_t v = b.row(r);
        h[r] = static_cast<uint16_t>(v | (v << 1) | (v >> 1));
    }
    Bits out;
    for (int r = 0; r < 16; ++r) {
        uint16_t v = h[r];
        if (r > 0) v |= h[r - 1];
        if (r < 15) v |= h[r + 1];
        out.set_row(r, v);
    }
    return out;
}

// The 8-connected runs of ink of a bitmap.
std::vector<Bits> strokes(Bits ink) {
    std::vector<Bits> out;
    while (!ink.empty()) {
        Bits part = ink.lowest();
        for (;;) {
            const Bits next = grow(part) & ink;
            if (next == part) break;
            part = next;
        }
        out.push_back(part);
        ink = ink.minus(part);
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

struct UnifontGlyphs {
    std::array<Bits, SYLLABLES> syllable;
    std::array<bool, SYLLABLES> have_syllable{};
    std::array<std::array<uint8_t, 16>, 96> latin{};
    std::array<bool, 96> have_latin{};
};

std::string code_name(long code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04lX", code);
    return text;
}

// Reads the glyphs the fonts need from lines "XXXX:hex digits".
Status read_unifont(const std::string& path, UnifontGlyphs& out) {
    if (Status s = check_regular_file(path.c_str()); !s) return s;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        if (errno != ENOENT) return Status::failure(path + ": " + std::strerror(errno));
        return Status::failure(path + ": not found (install Debian's unifont package)");
    }
    std::string line;
    long line_number = 0;
    bool damaged = false;
    std::string problem;
    int c = 0;
    while (c != EOF && problem.empty()) {
        line.clear();
        while ((c = std::fgetc(f)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        if (c == EOF && line.empty()) break;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || colon > 6) continue;
        long code = 0;
        bool number = true;
        for (size_t i = 0; i < colon; ++i) {
            const int d = hex_digit(line[i]);
            if (d < 0) number = false;
            code = code * 16 + std::max(d, 0);
        }
        if (!number) continue;
        const bool is_latin = code >= 32 && code <= 126;
        const bool is_syllable = code >= 0xAC00 && code < 0xAC00 + SYLLABLES;
        if (!is_latin && !is_syllable) continue;
        const std::string digits = line.substr(colon + 1);
        bool hex = true;
        for (char d : digits) hex = hex && hex_digit(d) >= 0;
        const size_t want = is_latin ? 32 : 64;
        if (!hex || digits.size() != want) {
            problem = path + ": line " + std::to_string(line_number) + ": " + code_name(code) +
                      (is_latin ? " is not an 8 x 16 glyph" : " is not a 16 x 16 glyph");
            damaged = true;
            break;
        }
        if (is_latin) {
            auto& glyph = out.latin[code - 32];
            for (int k = 0; k < 16; ++k)
                glyph[k] = static_cast<uint8_t>(hex_digit(digits[2 * k]) * 16 + hex_digit(digits[2 * k + 1]));
            out.have_latin[code - 32] = true;
        } else {
            Bits b;
            for (int r = 0; r < 16; ++r) {
                uint16_t v = 0;
                for (int k = 0; k < 4; ++k) v = static_cast<uint16_t>(v * 16 + hex_digit(digits[4 * r + k]));
                b.set_row(r, v);
            }
            out.syllable[code - 0xAC00] = b;
            out.have_syllable[code - 0xAC00] = true;
        }
    }
    const bool read_failed = std::ferror(f) != 0;
    std::fclose(f);
    if (damaged) return Status::failure(problem);
    if (read_failed) return Status::failure(path + ": read error");
    for (int g = 0; g < 95; ++g)
        if (!out.have_latin[g]) return Status::failure(path + ": no glyph for " + code_name(g + 32));
    for (int s = 0; s < SYLLABLES; ++s)
        if (!out.have_syllable[s])
            return Status::failure(path + ": no glyph for " + code_name(0xAC00 + s));
    return Status::success();
}

// What the renderer draws for one syllable: glyph numbers and shape sets,
// found through its own selection tables from the syllable's Johab code.
struct Parts {
    int ig, is, mg, ms, fg, fs;
};

struct Selection {
    int medial_code[22] = {};  // vowel glyph -> Johab medial code
    int final_code[28] = {};   // final glyph -> Johab final code (0 -> fill code 1)
    Selection() {
        for (int code = 31; code >= 0; --code) {
            if (medial_index[code] != 0) medial_code[medial_index[code]] = code;
            if (final_index[code] != 0) final_code[final_index[code]] = code;
        }
        final_code[0] = 1;
    }
    // Johab two bytes of Unicode syllable (l, v, t).
    void johab(int l, int v, int t, uint8_t& first, uint8_t& second) const {
        const int initial = l + 2;
        const int medial = medial_code[v + 1];
        const int final = final_code[t];
        first = static_cast<uint8_t>(0x80 | initial << 2 | medial >> 3);
        second = static_cast<uint8_t>((medial & 7) << 5 | final);
    }
    Parts parts(int l, int v, int t) const {
        uint8_t c, d;
        johab(l, v, t, c, d);
        Parts p;
        p.ig = initial_index[(c >> 2) & 31];
        p.mg = medial_index[((c & 3) << 3) | (d >> 5)];
        p.fg = final_index[d & 31];
        p.fs = final_set[p.mg];
        if (p.fg == 0) {
            p.ms = medial_set_open[p.ig];
            p.is = initial_set_open[p.mg];
        } else {
            p.ms = medial_set_closed[p.ig];
            p.is = initial_set_closed[p.mg];
        }
        return p;
    }
};

int syllable_index(int l, int v, int t) { return (l * MEDIALS + v) * FINALS + t; }

struct Font {
    Bits initial[20][INITIAL_SETS];
    Bits medial[22][MEDIAL_SETS];
    Bits final[28][FINAL_SETS];

    Bits compose(const Parts& p) const {
        Bits b = initial[p.ig][p.is] | medial[p.mg][p.ms];
        if (p.fg != 0) b |= final[p.fg][p.fs];
        return b;
    }
};

// Weights of the closed-set choice, in differing pixels: an exact syllable
// gains EXACT_WORTH, an inexact one whose components touch loses
// COLLISION_COST, and a missing pixel counts MISSING_COST times as much as an
// extra one (a form with a stroke left out reads worse than a crowded one).
constexpr long EXACT_WORTH = 80, COLLISION_COST = 20, MISSING_COST = 3;

class Deriver {
public:
    Deriver(const UnifontGlyphs& u) : u_(u) {
        for (int l = 0; l < INITIALS; ++l)
            for (int v = 0; v < MEDIALS; ++v)
                for (int t = 0; t < FINALS; ++t) parts_[syllable_index(l, v, t)] = sel_.parts(l, v, t);
    }

    Font run(FontFigures& figures) {
        split_open();
        split_closed();
        choose_closed();
        measure(figures);
        return font_;
    }

private:
    const Bits& unifont(int l, int v, int t) const { return u_.syllable[syllable_index(l, v, t)]; }
    const Parts& parts(int l, int v, int t) const { return parts_[syllable_index(l, v, t)]; }

    // Splits target(l, v) = initial | medial for every pair (l, v) of one
    // kind (t = 0: open syllables, otherwise the part common to all closed
    // ones), as described at the top of this file.
    template <class Target>
    void split(int t, Target target) {
        std::map<std::pair<int, int>, Bits> init, med;  // (glyph, set) -> common pixels
        for (int l = 0; l < INITIALS; ++l)
            for (int v = 0; v < MEDIALS; ++v) {
                const Parts& p = parts(l, v, t);
                const Bits y = target(l, v);
                auto i = init.try_emplace({p.ig, p.is}, Bits::all()).first;
                i->second &= y;
                auto m = med.try_emplace({p.mg, p.ms}, Bits::all()).first;
                m->second &= y;
            }
        // The vowel set most consonants use: its glyphs are the vowels alone.
        std::map<int, int> uses;
        for (int l = 0; l < INITIALS; ++l) ++uses[parts(l, 0, t).ms];
        int pure = 0;
        for (auto [set, n] : uses)
            if (n > uses[pure]) pure = set;

        std::map<std::pair<int, int>, Bits> give_medial, give_initial;  // removals agreed by all
        for (int l = 0; l < INITIALS; ++l)
            for (int v = 0; v < MEDIALS; ++v) {
                const Parts& p = parts(l, v, t);
                const Bits& i = init[{p.ig, p.is}];
                const Bits& m = med[{p.mg, p.ms}];
                const Bits& vowel = med[{p.mg, pure}];
                const Bits both = i & m;
                Bits to_medial;
                for (const Bits& k : strokes(target(l, v))) {
                    const bool only_i = !(k & i).minus(m).empty();
                    const bool only_m = !(k & m).minus(i).empty();
                    if (only_i && !only_m) continue;
                    if (only_m && !only_i)
                        to_medial |= k & both;
                    else
                        to_medial |= k & both & vowel;
                }
                const Bits to_initial = both.minus(to_medial);
                auto a = give_medial.try_emplace({p.ig, p.is}, Bits::all()).first;
                a->second &= to_medial;
                auto b = give_initial.try_emplace({p.mg, p.ms}, Bits::all()).first;
                b->second &= to_initial;
            }
        for (auto& [key, bits] : init) font_.initial[key.first][key.second] = bits.minus(give_medial[key]);
        for (auto& [key, bits] : med) font_.medial[key.first][key.second] = bits.minus(give_initial[key]);
    }

    void split_open() {
        split(0, [this](int l, int v) { return unifont(l, v, 0); });
    }

    void split_closed() {
        for (int l = 0; l < INITIALS; ++l)
            for (int v = 0; v < MEDIALS; ++v) {
                Bits a = Bits::all();
                for (int t = 1; t < FINALS; ++t) a &= unifont(l, v, t);
                common_[l][v] = a;
            }
        split(1, [this](int l, int v) { return common_[l][v]; });

        // Where each component may put ink in a closed syllable: a vowel where
        // it ever appears after the consonants of the main set; a consonant
        // where it appears above that vowel's fixed part; a final where it
        // appears below it. Forms are only ever chosen inside these areas, so
        // no component takes over the strokes of another.
        std::map<int, int> uses;
        for (int l = 0; l < INITIALS; ++l) ++uses[parts(l, 0, 1).ms];
        int pure = 0;
        for (auto [set, n] : uses)
            if (n > uses[pure]) pure = set;
        Bits vowel_fixed[MEDIALS];
        for (int v = 0; v < MEDIALS; ++v) {
            Bits area;
            for (int t = 1; t < FINALS; ++t) {
                Bits common = Bits::all();
                for (int l = 0; l < INITIALS; ++l)
                    if (parts(l, v, t).ms == pure) common &= unifont(l, v, t);
                area |= common;
            }
            vowel_fixed[v] = Bits::all();
            for (int l = 0; l < INITIALS; ++l)
                if (parts(l, v, 1).ms == pure) vowel_fixed[v] &= common_[l][v];
            for (int l = 0; l < INITIALS; ++l) {
                const Parts& p = parts(l, v, 1);
                area_medial_[p.mg][p.ms] = grow(area);
                font_.medial[p.mg][p.ms] &= area_medial_[p.mg][p.ms];
                area_initial_[p.ig][p.is] |= common_[l][v].minus(vowel_fixed[v]);
            }
            Bits fixed_all = Bits::all();
            for (int l = 0; l < INITIALS; ++l) fixed_all &= common_[l][v];
            for (int t = 1; t < FINALS; ++t) {
                Bits common = Bits::all();
                for (int l = 0; l < INITIALS; ++l) common &= unifont(l, v, t);
                // Strokes joined to the vowel's fixed part belong to the vowel
                // (it moves for some finals), the others to the final.
                const Parts& p = parts(0, v, t);
                for (const Bits& k : strokes(common))
                    if ((k & fixed_all).empty()) area_final_[p.fg][p.fs] |= k;
            }
        }
        for (auto& row : area_initial_)
            for (Bits& b : row) b = grow(b);
        for (auto& row : area_final_)
            for (Bits& b : row) b = grow(b);
    }

    enum Group { INITIAL, MEDIAL, FINAL };
    struct Key {
        Group group;
        int glyph, set;
        std::vector<int> users;  // closed syllables drawn with it
    };

    Bits& glyph(Group g, int glyph, int set) {
        if (g == INITIAL) return font_.initial[glyph][set];
        if (g == MEDIAL) return font_.medial[glyph][set];
        return font_.final[glyph][set];
    }

    std::vector<Key> closed_keys() const {
        std::map<std::tuple<int, int, int>, std::vector<int>> users;
        std::vector<std::tuple<int, int, int>> order;
        auto add = [&](Group g, int gl, int s, int syl) {
            auto [it, fresh] = users.try_emplace({g, gl, s});
            if (fresh) order.push_back({g, gl, s});
            it->second.push_back(syl);
        };
        for (int pass = 0; pass < 3; ++pass)
            for (int l = 0; l < INITIALS; ++l)
                for (int v = 0; v < MEDIALS; ++v)
                    for (int t = 1; t < FINALS; ++t) {
                        const Parts& p = parts(l, v, t);
                        const int syl = syllable_index(l, v, t);
                        if (pass == 0) add(FINAL, p.fg, p.fs, syl);
                        if (pass == 1) add(INITIAL, p.ig, p.is, syl);
                        if (pass == 2) add(MEDIAL, p.mg, p.ms, syl);
                    }
        std::vector<Key> keys;
        for (const auto& k : order) {
            keys.push_back({static_cast<Group>(std::get<0>(k)), std::get<1>(k), std::get<2>(k), users.at(k)});
        }
        return keys;
    }

    Bits others(Group g, const Parts& p) {
        Bits o;
        if (g != INITIAL) o |= font_.initial[p.ig][p.is];
        if (g != MEDIAL) o |= font_.medial[p.mg][p.ms];
        if (g != FINAL) o |= font_.final[p.fg][p.fs];
        return o;
    }

    // Picks the best form for one glyph with the others fixed; true if it changed.
    bool improve(const Key& key) {
        struct Use {
            Bits target, need, rest;
        };
        std::vector<Use> uses;
        uses.reserve(key.users.size());
        for (int syl : key.users) {
            const Bits rest = others(key.group, parts_[syl]);
            uses.push_back({u_.syllable[syl], u_.syllable[syl].minus(rest), rest});
        }
        Bits& current = glyph(key.group, key.glyph, key.set);
        const Bits& area = key.group == INITIAL  ? area_initial_[key.glyph][key.set]
                           : key.group == MEDIAL ? area_medial_[key.glyph][key.set]
                                                 : area_final_[key.glyph][key.set];
        std::vector<Bits> candidates{current};
        for (const Use& use : uses) candidates.push_back(use.need & area);
        std::vector<Bits> seen;
        long best_score = 0, best_diff = 0;
        Bits best = current;
        bool first = true;
        for (const Bits& x : candidates) {
            if (std::find(seen.begin(), seen.end(), x) != seen.end()) continue;
            seen.push_back(x);
            const Bits touch = grow(x);
            long score = 0, diff = 0;
            for (const Use& use : uses) {
                const Bits drawn = x | use.rest;
                const int missing = use.target.minus(drawn).count();
                const int d = missing + drawn.minus(use.target).count();
                if (d == 0)
                    score += EXACT_WORTH;
                else if (!(touch & use.rest).empty())
                    score -= COLLISION_COST;
                score -= d + (MISSING_COST - 1) * missing;
                diff += d;
            }
            if (first || score > best_score || (score == best_score && diff < best_diff)) {
                best_score = score;
                best_diff = diff;
                best = x;
                first = false;
            }
        }
        const bool changed = !(best == current);
        current = best;
        return changed;
    }

    // Exact syllables less colliding ones, and the differing pixels, over all closed syllables.
    std::pair<long, long> closed_score() const {
        long score = 0, diff = 0;
        for (int syl = 0; syl < SYLLABLES; ++syl) {
            const Parts& p = parts_[syl];
            if (p.fg == 0) continue;
            const Bits& a = font_.initial[p.ig][p.is];
            const Bits& b = font_.medial[p.mg][p.ms];
            const Bits& f = font_.final[p.fg][p.fs];
            const Bits drawn = a | b | f;
            const int missing = u_.syllable[syl].minus(drawn).count();
            const int d = missing + drawn.minus(u_.syllable[syl]).count();
            diff += d;
            score -= d + (MISSING_COST - 1) * missing;
            if (d == 0)
                score += EXACT_WORTH;
            else if (!(grow(a) & (b | f)).empty() || !(grow(b) & f).empty())
                score -= COLLISION_COST;
        }
        return {score, diff};
    }

    void choose_closed() {
        const std::vector<Key> keys = closed_keys();
        Font best = font_;
        auto best_score = closed_score();
        for (int round = 0; round < 8; ++round) {
            int changed = 0;
            for (const Key& key : keys) changed += improve(key) ? 1 : 0;
            const auto score = closed_score();
            if (score.first > best_score.first ||
                (score.first == best_score.first && score.second < best_score.second)) {
                best = font_;
                best_score = score;
            }
            if (changed == 0) break;
        }
        font_ = best;
    }

    void measure(FontFigures& figures) const {
        figures = FontFigures{};
        long diff = 0;
        for (int syl = 0; syl < SYLLABLES; ++syl) {
            const int d = (font_.compose(parts_[syl]) ^ u_.syllable[syl]).count();
            diff += d;
            ++figures.syllables;
            if (d == 0) ++figures.exact;
            if (parts_[syl].fg == 0) {
                ++figures.open_total;
                if (d == 0) ++figures.open_exact;
            }
        }
        figures.mean_difference = static_cast<double>(diff) / SYLLABLES;
    }

    const UnifontGlyphs& u_;
    Selection sel_;
    std::array<Parts, SYLLABLES> parts_{};
    Bits common_[INITIALS][MEDIALS];
    Bits area_initial_[20][INITIAL_SETS];
    Bits area_medial_[22][MEDIAL_SETS];
    Bits area_final_[28][FINAL_SETS];
    Font font_{};
};

// Glyph stores as the loader fills them from the two files.
void install(const std::vector<uint8_t>& hangul, const std::vector<uint8_t>& latin) {
    struct Group {
        uint8_t* store;
        int glyphs, sets;
    };
    const Group groups[] = {{initial_glyphs, 20, 8}, {medial_glyphs, 22, 4}, {final_glyphs, 28, 4}};
    size_t at = 0;
    for (const Group& g : groups)
        for (int s = 0; s < g.sets; ++s)
            for (int n = 0; n < g.glyphs; ++n, at += GLYPH_BYTES) {
                uint8_t* dst = g.store + n * (g.sets * GLYPH_BYTES) + s * GLYPH_BYTES;
                std::memset(dst, 0, GLYPH_BYTES);
                if (at < hangul.size())
                    std::memcpy(dst, hangul.data() + at, std::min<size_t>(GLYPH_BYTES, hangul.size() - at));
            }
    std::memset(latin_glyphs, 0, sizeof latin_glyphs);
    std::memcpy(latin_glyphs, latin.data(), std::min(latin.size(), sizeof latin_glyphs));
}

}  // namespace

Status make_fonts(const std::string& unifont_hex, std::vector<uint8_t>& hangul, std::vector<uint8_t>& latin,
                  FontFigures* figures) {
    auto glyphs = std::make_unique<UnifontGlyphs>();
    Status status = read_unifont(unifont_hex, *glyphs);
    if (!status) return status;

    latin.assign(LATIN_FONT_BYTES, 0);
    for (int g = 0; g < 95; ++g) std::memcpy(latin.data() + g * 16, glyphs->latin[g].data(), 16);
    // Glyph 95 (code 127, DEL) stays blank.

    FontFigures local;
    auto deriver = std::make_unique<Deriver>(*glyphs);
    const Font font = deriver->run(local);
    if (figures != nullptr) *figures = local;

    hangul.assign(HANGUL_FONT_BYTES, 0);
    size_t at = 0;
    for (int s = 0; s < INITIAL_SETS; ++s)
        for (int g = 0; g < 20; ++g, at += GLYPH_BYTES)
            if (g != 0) font.initial[g][s].to_bytes(hangul.data() + at);
    for (int s = 0; s < MEDIAL_SETS; ++s)
        for (int g = 0; g < 22; ++g, at += GLYPH_BYTES)
            if (g != 0) font.medial[g][s].to_bytes(hangul.data() + at);
    for (int s = 0; s < FINAL_SETS; ++s)
        for (int g = 0; g < 28; ++g, at += GLYPH_BYTES)
            if (g != 0) font.final[g][s].to_bytes(hangul.data() + at);
    return Status::success();
}

void font_sheet(const std::vector<uint8_t>& hangul, const std::vector<uint8_t>& latin, std::vector<uint8_t>& rgb,
                int& width, int& height) {
    // The renderer draws into 640 x 480 images; keep what it reads as it was.
    std::vector<uint8_t> saved(sizeof initial_glyphs + sizeof medial_glyphs + sizeof final_glyphs +
                               sizeof latin_glyphs);
    uint8_t* const stores[] = {initial_glyphs, medial_glyphs, final_glyphs, latin_glyphs};
    const size_t sizes[] = {sizeof initial_glyphs, sizeof medial_glyphs, sizeof final_glyphs, sizeof latin_glyphs};
    for (size_t i = 0, at = 0; i < 4; at += sizes[i], ++i) std::memcpy(saved.data() + at, stores[i], sizes[i]);
    int32_t saved_rows[480];
    std::memcpy(saved_rows, row_offset, sizeof row_offset);
    const ClipWindow saved_clip = clip_window;

    install(hangul, latin);
    for (int r = 0; r < 480; ++r) row_offset[r] = 640 * r;
    clip_window = ClipWindow{0, 319, 0, 399};

    std::vector<uint8_t> image(640 * 480, 0);
    const int pitch = 20;
    int y = 4;
    // Latin: two lines of 48 characters.
    for (int line = 0; line < 2; ++line, y += pitch) {
        char text[49] = {};
        for (int i = 0; i < 48; ++i) text[i] = static_cast<char>(32 + line * 48 + i);
        draw_text(8, y, text, image.data(), 1, 0, TEXT_SOLID);
    }
    const Selection sel;
    const int per_line = 34;
    auto draw_code = [&](int slot, int line_y, uint8_t c, uint8_t d) {
        const char text[3] = {static_cast<char>(c), static_cast<char>(d), 0};
        draw_text(8 + slot * 18, line_y, text, image.data(), 1, 0, TEXT_SOLID);
    };
    // Lone components: each initial with the fill vowel, each vowel with the
    // fill initial, each final with both fills.
    for (int l = 0; l < INITIALS; ++l) draw_code(l, y, static_cast<uint8_t>(0x80 | (l + 2) << 2), 0x41);
    y += pitch;
    for (int v = 0; v < MEDIALS; ++v) {
        const int m = sel.medial_code[v + 1];
        draw_code(v, y, static_cast<uint8_t>(0x80 | 1 << 2 | m >> 3), static_cast<uint8_t>((m & 7) << 5 | 1));
    }
    y += pitch;
    for (int t = 1; t < FINALS; ++t) draw_code(t - 1, y, 0x84, static_cast<uint8_t>(2 << 5 | sel.final_code[t]));
    y += pitch;
    // Open syllables (every third), then a spread over all syllables.
    int slot = 0;
    for (int k = 0; k < INITIALS * MEDIALS; k += 3) {
        uint8_t c, d;
        sel.johab(k / MEDIALS, k % MEDIALS, 0, c, d);
        draw_code(slot, y, c, d);
        if (++slot == per_line) slot = 0, y += pitch;
    }
    if (slot != 0) slot = 0, y += pitch;
    const int lines = (384 - y) / pitch;
    const int count = lines * per_line;
    for (int k = 0; k < count; ++k) {
        const int syl = static_cast<int>(static_cast<long>(k) * SYLLABLES / count);
        uint8_t c, d;
        sel.johab(syl / (MEDIALS * FINALS), syl / FINALS % MEDIALS, syl % FINALS, c, d);
        draw_code(slot, y, c, d);
        if (++slot == per_line) slot = 0, y += pitch;
    }

    width = 8 + per_line * 18 + 6;
    height = y + 4;
    rgb.assign(static_cast<size_t>(width) * height * 3, 255);
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x)
            if (image[r * 640 + x] != 0) {
                uint8_t* p = rgb.data() + (static_cast<size_t>(r) * width + x) * 3;
                p[0] = p[1] = p[2] = 0;
            }

    for (size_t i = 0, at = 0; i < 4; at += sizes[i], ++i) std::memcpy(stores[i], saved.data() + at, sizes[i]);
    std::memcpy(row_offset, saved_rows, sizeof row_offset);
    clip_window = saved_clip;
}

}  // namespace kelva::forge
