// The scene on the headless device with the fixture data set: set-up, the
// frame loop's keys and looks, tear-down and set-up failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/rotation.h"
#include "platform/headless/headless.h"
#include "scene/bench.h"
#include "scene/device.h"
#include "scene/keyboard.h"
#include "scene/scene.h"
#include "tests/support/fixtures.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

using test::fixture_picture_pixel;

// A copy of one presented frame together with the globals behind it, taken inside the frame
// callback. The level, mesh angles and projection move on with the next pass, so they have to be
// saved here for later checks.
struct Frame {
    std::vector<uint8_t> pixels;  // 320 x 200 as presented
    int level = 0;
    int tilt = 0;
    int spin = 0;
    std::vector<int32_t> screen_x, screen_y;  // the frame's last projection
    int32_t sin_x = 0, sin_y = 0;             // the rotation the frame was drawn with
};

// The double modulo brings negative angles into the table, because % keeps the sign in C++: -16 %
// 256 is -16, adding 256 gives 240, and the last % leaves 240. An angle of 300 ends at 44.
int32_t sine_of(int angle) { return sine_table[((angle % 256) + 256) % 256]; }

// What a run leaves behind, copied out so that it outlives the headless device, which is local to
// run_events.
struct SceneRun {
    Status status;
    std::vector<Frame> frames;
    std::vector<int> modes;
    std::vector<uint8_t> colours;
    int passes = 0;
    bool keyboard_left_installed = false;
};

// Plays one whole scene, from set-up to tear-down, on a fresh device. The frame limit ends runs
// whose script has no Escape. Set-up failures come back in status, with the other fields still
// filled in.
SceneRun run_events(std::vector<KeyEvent> events, int frame_limit, bool no_display = false) {
    HeadlessDevice headless;
    headless.set_key_script(std::move(events));
    headless.set_frame_limit(frame_limit);
    headless.set_display_unavailable(no_display);
    SceneRun run;
    headless.set_frame_callback([&](const uint8_t* pixels, const uint8_t*) {
        Frame f;
        f.pixels.assign(pixels, pixels + 64000);
        f.level = morph_level;
        // The callback fires during presentation, so mesh_table[0] still holds the angles and
        // projected points of the frame being shown.
        f.tilt = mesh_table[0].tilt;
        f.spin = mesh_table[0].spin;
        f.screen_x = mesh_table[0].screen_x;
        f.screen_y = mesh_table[0].screen_y;
        f.sin_x = sin_x;
        f.sin_y = sin_y;
        run.frames.push_back(std::move(f));
    });
    device = &headless;
    run.status = run_scene();
    // The device dies with this function, so the global pointer is cleared before it can dangle.
    device = nullptr;
    run.modes = headless.mode_history();
    run.colours.assign(headless.colours(), headless.colours() + 768);
    run.passes = headless.passes();
    // Read after run_scene has returned, so true means the handler was still in place after the
    // scene ended.
    run.keyboard_left_installed = keyboard_installed;
    return run;
}

// A key list that does not parse is reported but does not stop the run, as EXPECT is not fatal.
SceneRun run_keys(const std::string& list, int frame_limit) {
    std::vector<KeyEvent> events;
    Status s = parse_key_list(list, events);
    EXPECT_TRUE(s.ok) << s.message;
    return run_events(events, frame_limit);
}

// Where a pixel lies relative to the projected faces of a frame.
enum class Place { deep_inside, outside, edge };

struct Triangle {
    double x[3], y[3];
};

// Signed distance of (px, py) from each edge, positive inside (either turn).
double inner_distance(const Triangle& t, double px, double py) {
    // Twice the signed area. Its sign gives the turn of the corners, and multiplying by it below
    // makes inside positive for either turn.
    double area = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
    // A triangle squashed to a line has no inside; the large negative value keeps pixels from
    // counting as inside it or near it.
    if (area == 0) return -1e9;
    double sign = area > 0 ? 1 : -1;
    double least = 1e9;
    for (int k = 0; k < 3; ++k) {
        const int j = (k + 1) % 3;
        const double ex = t.x[j] - t.x[k], ey = t.y[j] - t.y[k];
        const double len = std::sqrt(ex * ex + ey * ey);
        if (len == 0) return -1e9;
        // The cross product over the edge length is the distance to that edge's line, and the
        // smallest of the three decides. For corners (0,0), (10,0), (0,10) and point (2,3) the
        // distances are 3, about 3.54 and 2, so the result is 2.
        least = std::min(least, sign * (ex * (py - t.y[k]) - ey * (px - t.x[k])) / len);
    }
    return least;
}

struct Outline {
    std::vector<Triangle> visible, all;
    // Leaves a margin of two pixels either way, so the checks do not depend on how the rasteriser
    // rounds edges. Visible faces are tried first; a pixel only within a hidden face counts as
    // edge, and so does one along the seam between two visible faces. Outside therefore means at
    // least two pixels clear of all faces, front or back.
    Place place(int x, int y) const {
        for (const Triangle& t : visible)
            if (inner_distance(t, x, y) > 2.0) return Place::deep_inside;
        for (const Triangle& t : all)
            if (inner_distance(t, x, y) > -2.0) return Place::edge;
        return Place::outside;
    }
};

// Joins the frame's saved points by the face lists of the live mesh_table[0], so the mesh must
// still be the one the frame was drawn from.
Outline outline_of(const Frame& f) {
    const Mesh& m = mesh_table[0];
    Outline o;
    for (int i = 0; i < m.face_count; ++i) {
        const int v[3] = {m.face_p[i], m.face_q[i], m.face_r[i]};
        Triangle t;
        for (int k = 0; k < 3; ++k) {
            t.x[k] = f.screen_x[v[k]];
            t.y[k] = f.screen_y[v[k]];
        }
        const double a = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
        // The points are whole numbers, so the doubled area is whole too and 1 is the smallest
        // positive value. Faces with zero or negative area stay out of visible but are kept in
        // all.
        if (a >= 1) o.visible.push_back(t);
        o.all.push_back(t);
    }
    return o;
}

struct Box {
    int x, y, width, height;
    // The right and bottom limits are exclusive: the first caption box is 138 wide from x = 20, so
    // it holds 20 to 157.
    bool holds(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};
// The three caption places with room for the longest text and its shadow.
const Box CAPTION_BOXES[] = {{20, 20, 17 * 8 + 2, 18}, {20, 40, 15 * 8 + 2, 18}, {210, 166, 9 * 8 + 2, 18}};

// Pixel checks skip all three boxes at every level, even where a caption is not drawn.
bool in_caption(int x, int y) {
    for (const Box& b : CAPTION_BOXES)
        if (b.holds(x, y)) return true;
    return false;
}

// Checks the fixture font's ink for `text` at (x, y): the glyph body, its
// shadow corner and the glyph number in the bottom row.
void expect_caption(const std::vector<uint8_t>& pixels, int x, int y, const std::string& text, int colour) {
    SCOPED_TRACE("caption \"" + text + "\"");
    auto at = [&](int px, int py) { return pixels[320 * py + px]; };
    for (size_t i = 0; i < text.size(); ++i) {
        // Glyphs are counted from the space character, so a space is glyph 0 and is passed over
        // without looking at its pixels.
        const int g = static_cast<uint8_t>(text[i]) - 32;
        const int left = x + 8 * static_cast<int>(i);
        if (g == 0) continue;
        for (int r = 2; r <= 13; ++r)
            for (int c = 1; c <= 6; ++c) ASSERT_EQ(at(left + c, y + r), colour) << "char " << i;
        EXPECT_EQ(at(left + 7, y + 3), 0) << "shadow of char " << i;
        int read = 0;
        // The fixture font writes the glyph number in its bottom row, highest bit at the left. 'M'
        // is 77 - 32 = 45, or 00101101 in binary, so columns 2, 4, 5 and 7 are lit. This catches a
        // wrong letter, which the solid body alone would not show.
        for (int c = 0; c < 8; ++c)
            if (at(left + c, y + 15) == colour) read |= 0x80 >> c;
        EXPECT_EQ(read, g) << "char " << i;
    }
}

// Writes the fixture data once for the suite and makes its directory the current one, where the
// scene looks for its files. A test that moves to another directory has to come back to data_dir_
// before it ends.
class Scene : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Saved before the chdir below, as TearDownTestSuite needs it to return.
        old_dir_ = std::filesystem::current_path();
        data_dir_ = test::make_temp_dir("scene-data");
        ASSERT_TRUE(test::write_fixture_data(data_dir_));
        ASSERT_EQ(chdir(data_dir_.c_str()), 0);
    }
    static void TearDownTestSuite() { std::filesystem::current_path(old_dir_); }
    static inline std::filesystem::path old_dir_;
    static inline std::string data_dir_;
};

TEST_F(Scene, FirstFrameIsTheMetalLook) {
    SceneRun run = run_keys("", 1);
    ASSERT_TRUE(run.status.ok) << run.status.message;
    ASSERT_EQ(run.frames.size(), 1u);
    const Frame& f = run.frames[0];
    EXPECT_EQ(f.level, 0);
    EXPECT_EQ(f.tilt, -16);
    EXPECT_EQ(f.spin, 6);
    // Comparing the sines as well as the angles shows that the rotation was worked out after this
    // pass had changed the angles, not one frame late.
    EXPECT_EQ(f.sin_x, sine_of(-16)) << "drawn with the tilt of this frame";
    EXPECT_EQ(f.sin_y, sine_of(6)) << "drawn with the spin of this frame";
    const Outline outline = outline_of(f);
    int inside = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            if (in_caption(x, y)) continue;
            const int p = f.pixels[320 * y + x];
            switch (outline.place(x, y)) {
                case Place::deep_inside:
                    ++inside;
                    // Picture texels through the identity shade row.
                    ASSERT_TRUE(p >= 32 && p < 96) << x << "," << y << " = " << p;
                    break;
                case Place::outside:
                    ASSERT_EQ(p, 16) << x << "," << y;
                    break;
                case Place::edge:
                    break;
            }
        }
    // Guards against an empty pass: if the outline held no visible faces, no pixel would be
    // checked inside the mesh.
    EXPECT_GT(inside, 2000);
    expect_caption(f.pixels, 20, 20, "Metal Randering", 255);
    expect_caption(f.pixels, 20, 40, "Reflection", 255);
    expect_caption(f.pixels, 210, 166, "Code Quib", 112);
    // The picture's colours reach the display unchanged.
    std::vector<uint8_t> palette = test::fixture_palette();
    EXPECT_EQ(run.colours, palette);
    // Mode 0x13 is set on entry and mode 3 on the way out, once each.
    EXPECT_EQ(run.modes, (std::vector<int>{0x13, 3}));
    EXPECT_FALSE(run.keyboard_left_installed);
}

// Each pass with Right held adds one level, up to 16, and Left takes one off, down to 0. The
// expected lists hold one level per frame, so they also show the pass on which a key takes effect.
TEST_F(Scene, LevelsStayInRange) {
    struct Case {
        const char* keys;
        int frames;
        std::vector<int> levels;
    };
    const Case cases[] = {
        {"left@1-3", 3, {0, 0, 0}},
        {"right@1-3", 4, {1, 2, 3, 3}},
        {"right@1-19", 19, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 16, 16}},
        {"right@1-17,left@18-20", 20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 15, 14, 13}},
        // Both arrows: from 0 the level goes to 1 and stays; above 0 it stays.
        {"left@1-4,right@1-4", 4, {1, 1, 1, 1}},
        {"right@1-3,left@4-6,right@4-6", 6, {1, 2, 3, 3, 3, 3}},
        {"right@1-16,left@17-18,right@17-18", 18,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        SceneRun run = run_keys(c.keys, c.frames);
        ASSERT_TRUE(run.status.ok) << run.status.message;
        std::vector<int> levels;
        for (const Frame& f : run.frames) levels.push_back(f.level);
        // Comparing whole vectors also fails a run that presented too few or too many frames.
        EXPECT_EQ(levels, c.levels);
    }
}

// Up takes 6 off the tilt per pass and Down adds 6, starting from -16; held together they cancel.
// With up@1-2 that gives -22, then -28, and the third frame stays at -28. The spin grows by 6 per
// frame whatever the keys do.
TEST_F(Scene, TiltAndSpin) {
    struct Case {
        const char* keys;
        std::vector<int> tilts;
    };
    const Case cases[] = {
        {"up@1-2", {-22, -28, -28}},
        {"down@2-3", {-16, -10, -4}},
        {"up@1-3,down@1-3", {-16, -16, -16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        SceneRun run = run_keys(c.keys, 3);
        // Fatal on purpose, since the loop below indexes three frames.
        ASSERT_EQ(run.frames.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(run.frames[i].tilt, c.tilts[i]) << "frame " << i + 1;
            EXPECT_EQ(run.frames[i].spin, 6 * (i + 1)) << "frame " << i + 1;
            EXPECT_EQ(run.frames[i].sin_x, sine_of(c.tilts[i])) << "frame " << i + 1;
        }
    }
}

// A byte with 0x80 added is the release of that key. The arrows act only if still down when the
// pass reads them, while an Escape press counts even when already released.
TEST_F(Scene, KeyPressedAndReleasedBetweenFramesOnlyCountsForEscape) {
    // Pass 2 gets Right and Up pressed and released before it reads the
    // tables; pass 3 the same for Escape.
    SceneRun run = run_events({{2, KEY_RIGHT}, {2, KEY_RIGHT + 0x80}, {2, KEY_UP}, {2, KEY_UP + 0x80},
                          {3, KEY_ESCAPE}, {3, KEY_ESCAPE + 0x80}},
                         10);  // the limit only guards against a loop that misses Escape
    ASSERT_TRUE(run.status.ok) << run.status.message;
    ASSERT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(run.frames[1].level, 0);
    EXPECT_EQ(run.frames[1].tilt, -16);
    // The third pass sees Escape and ends without presenting, hence three passes but two frames.
    EXPECT_EQ(run.passes, 3);
}

// Escape in the very first pass still goes through set-up and tear-down, so both mode changes are
// recorded although no frame was shown.
TEST_F(Scene, EscapeBeforeTheFirstFrame) {
    SceneRun run = run_keys("esc@1", 5);
    ASSERT_TRUE(run.status.ok) << run.status.message;
    EXPECT_TRUE(run.frames.empty());
    EXPECT_EQ(run.passes, 1);
    EXPECT_EQ(run.modes, (std::vector<int>{0x13, 3}));
    EXPECT_FALSE(run.keyboard_left_installed);
    EXPECT_EQ(key_hit[KEY_ESCAPE], 1) << "tables kept after restore";
}

// Eight passes with Right held reach level 8. Here the untouched picture must show around the
// mesh, where the first frame had the flat colour 16.
TEST_F(Scene, GlassLooksOverThePicture) {
    SceneRun run = run_keys("right@1-8", 8);
    ASSERT_EQ(run.frames.size(), 8u);
    const Frame& f = run.frames[7];
    ASSERT_EQ(f.level, 8);
    const Outline outline = outline_of(f);
    int inside = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            if (in_caption(x, y)) continue;
            const int p = f.pixels[320 * y + x];
            const Place place = outline.place(x, y);
            if (place == Place::outside) {
                ASSERT_EQ(p, fixture_picture_pixel(x, y)) << x << "," << y;
            }
            if (place == Place::deep_inside) {
                ++inside;
                // In the fixture data, values from 128 up come from the glass mix, while the plain
                // metal look stays within 32 to 95.
                ASSERT_GE(p, 128) << "glass over the metal at " << x << "," << y;
            }
        }
    EXPECT_GT(inside, 2000);
    expect_caption(f.pixels, 20, 20, "Glass Randering", 255);
    expect_caption(f.pixels, 20, 40, "Metrial Morph", 255);
    expect_caption(f.pixels, 210, 166, "Code Quib", 112);
}

// Frames 15 and 16 are the last sharp one and the first blurred one. Away from the mesh and
// captions, a pixel of the second must be the blur of the first frame's pixel with the picture.
// The old second caption started at (20,40), so (21,42) lies in the body of its first letter and
// was 255 before the blur.
TEST_F(Scene, FirstBlurredFrameMixesTheLastLevel15Frame) {
    SceneRun run = run_keys("right@1-16", 16);
    ASSERT_EQ(run.frames.size(), 16u);
    const Frame& before = run.frames[14];
    const Frame& after = run.frames[15];
    ASSERT_EQ(before.level, 15);
    ASSERT_EQ(after.level, 16);
    const Outline outline = outline_of(after);
    int trail = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            if (in_caption(x, y) || outline.place(x, y) != Place::outside) continue;
            const int old = before.pixels[320 * y + x];
            const int pic = fixture_picture_pixel(x, y);
            ASSERT_EQ(after.pixels[320 * y + x], test::fixture_blur(old, pic)) << x << "," << y;
            // Counts pixels where the old frame differed from the picture; without any, the
            // comparison above would say nothing about a trail.
            if (old != pic) ++trail;
        }
    EXPECT_GT(trail, 0) << "the spun mesh leaves a trail";
    // The level-15 second caption is not drawn at 16: it is blurred.
    EXPECT_EQ(after.pixels[320 * 42 + 21], test::fixture_blur(255, fixture_picture_pixel(21, 42)));
    expect_caption(after.pixels, 20, 20, "Glass Motion Blur", 255);
}

// Runs share the process and its globals. The first is driven to level 16 so that a level, angle
// or colour offset left over would show in the second.
TEST_F(Scene, EachRunStartsAtLevelZero) {
    SceneRun first = run_keys("right@1-20", 20);
    ASSERT_EQ(first.frames.back().level, 16);
    SceneRun second = run_keys("", 1);
    ASSERT_EQ(second.frames.size(), 1u);
    EXPECT_EQ(second.frames[0].level, 0);
    EXPECT_EQ(second.frames[0].tilt, -16);
    EXPECT_EQ(second.frames[0].spin, 6);
    EXPECT_EQ(second.frames[0].pixels, run_keys("", 1).frames[0].pixels);
    EXPECT_EQ(second.colours, test::fixture_palette()) << "upload without the shade build's offset";
}

// Damages one file of a fresh data set per case and expects the run to fail with a message, no
// frames, the display back in mode 3 and the keyboard handler gone.
TEST_F(Scene, SetUpFailuresPutTheDisplayBack) {
    struct Case {
        const char* file;
        int keep_bytes;  // -1: remove the file
        std::string message;
        bool exact;
        int status;
    };
    const Case cases[] = {
        {"kelvap.kv3", -1, "\nkelvap.kv3 not found!\n", true, 255},
        {"kelvat.kv3", 1000, "kelvat.kv3: table file holds 1000 bytes, needs 65536\n", true, 1},
        {"kelvat2.kv3", 0, "kelvat2.kv3: table file holds 0 bytes, needs 65536\n", true, 1},
        {"kelvat.kv3", -1, "kelvat.kv3: cannot open table file", false, 0},
        {"kelvat2.kv3", -1, "kelvat2.kv3", false, 0},
        {"kelva0.kv3", -1, "kelva0.kv3", false, 0},
        {"kelvaf.kv3", -1, "kelvaf.kv3", false, 0},
        {"han.fnt", -1, "han.fnt", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.keep_bytes));
        const std::string dir = test::make_temp_dir("scene-fail");
        ASSERT_TRUE(test::write_fixture_data(dir));
        const std::string path = dir + "/" + c.file;
        if (c.keep_bytes < 0) {
            std::filesystem::remove(path);
        } else {
            // Cuts the file to keep_bytes; 0 leaves an empty file, which is a different failure
            // from a missing one.
            std::filesystem::resize_file(path, c.keep_bytes);
        }
        std::filesystem::current_path(dir);
        SceneRun run = run_keys("", 1);
        // Back to the shared data before the checks, so later cases and tests find their files
        // whatever the outcome.
        std::filesystem::current_path(data_dir_);
        EXPECT_FALSE(run.status.ok);
        if (c.exact) {
            EXPECT_EQ(run.status.message, c.message);
            EXPECT_EQ(run.status.exit_status, c.status);
        } else {
            EXPECT_NE(run.status.message.find(c.message), std::string::npos) << run.status.message;
            // Cases without an exact text leave their status column unused and ask only for a
            // non-zero exit status.
            EXPECT_NE(run.status.exit_status, 0);
        }
        // The search starts at index 1 to pass over the newline that opens the "not found!"
        // message. The next newline must be the last character.
        EXPECT_EQ(run.status.message.find('\n', 1), run.status.message.size() - 1) << "one line";
        EXPECT_TRUE(run.frames.empty());
        EXPECT_EQ(run.modes, (std::vector<int>{0x13, 3}));
        EXPECT_FALSE(run.keyboard_left_installed);
    }
}

// With no display the run stops at the first mode change, so no mode is recorded, no key pass is
// made and no handler stays installed.
TEST_F(Scene, NoDisplay) {
    SceneRun run = run_events({}, 1, true);
    EXPECT_FALSE(run.status.ok);
    EXPECT_NE(run.status.exit_status, 0);
    EXPECT_TRUE(run.modes.empty());
    EXPECT_TRUE(run.frames.empty());
    EXPECT_FALSE(run.keyboard_left_installed);
    EXPECT_EQ(run.passes, 0);
}

// The bench's runs: every run timed, the program's device put back, and a
// set-up failure handed on as the scene's own message.
TEST_F(Scene, BenchLevelTimesEveryRunAndPutsTheDeviceBack) {
    HeadlessDevice program;
    device = &program;
    BenchLevel result;
    Status s = bench_level(0, "kelva-test", result);
    EXPECT_TRUE(s.ok) << s.message;
    EXPECT_EQ(device, &program);
    EXPECT_GT(result.frame_seconds, 0);
    // One set-up time per run, so the count must match BENCH_RUNS.
    ASSERT_EQ(result.setup_seconds.size(), static_cast<size_t>(BENCH_RUNS));
    for (double setup : result.setup_seconds) EXPECT_GT(setup, 0);
    EXPECT_EQ(program.passes(), 0) << "the runs are not on the program's device";

    const std::string dir = test::make_temp_dir("scene-bench-fail");
    ASSERT_TRUE(test::write_fixture_data(dir));
    std::filesystem::remove(dir + "/kelvap.kv3");
    std::filesystem::current_path(dir);
    BenchLevel failed;
    // Run from a directory without kelvap.kv3. The scene's own message must come through
    // unchanged, and no set-up time may be recorded for the failed run.
    s = bench_level(8, "kelva-test", failed);
    std::filesystem::current_path(data_dir_);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.message, "\nkelvap.kv3 not found!\n");
    EXPECT_EQ(device, &program);
    EXPECT_TRUE(failed.setup_seconds.empty());
    // The program device is local to this test, so the global must let go of it here.
    device = nullptr;
}

}  // namespace
}  // namespace kelva
