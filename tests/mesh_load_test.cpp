// Object-file reader: layout, record handling, and every kind of damaged file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mesh/mesh.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

// Feeds short texts to the mesh reader and checks the filled record or the exact failure text.
// This helper passes memory straight to parse_mesh under the fixed name kelva0.kv3, which opens
// the expected messages, with one frame unless a test asks for more. The last two tests go through
// load_mesh and files in a temporary directory instead, and so work on the global mesh_table; they
// reset the records they rely on, because that table outlives a single test.
Status parse(const std::string& text, Mesh& mesh, int frames = 1) {
    return parse_mesh(text.data(), text.size(), "kelva0.kv3", frames, mesh);
}

// Four vertices, one auxiliary line, two faces.
const char* const kSample =
    "4 2 1\n"
    "0 0 0\n"
    "10 0 0\n"
    "0 -10 0\n"
    "0 0 7\n"
    "1 2 3 4 5 6 7\n"
    "0 1 2 9\n"
    "0 1 3 -8\n";

// The header counts vertices, faces and auxiliary lines in that order, but the body holds
// vertices, then auxiliary lines, then faces. The values 1 to 7 differ so that a swapped column
// shows.
TEST(MeshLoad, ReadsEveryGroupIntoItsArrays) {
    Mesh m;
    // The second parse in the failure text runs only when the assertion fails, and is there to
    // fetch the message.
    ASSERT_TRUE(parse(kSample, m)) << parse(kSample, m).message;
    EXPECT_EQ(m.vertex_count, 4);
    EXPECT_EQ(m.face_count, 2);
    EXPECT_EQ(m.aux_count, 1);
    EXPECT_EQ(m.vertex_x, (IntArray{0, 10, 0, 0}));
    EXPECT_EQ(m.vertex_y, (IntArray{0, 0, -10, 0}));
    EXPECT_EQ(m.vertex_z, (IntArray{0, 0, 0, 7}));
    EXPECT_EQ(m.aux_1, IntArray{1});
    EXPECT_EQ(m.aux_2, IntArray{2});
    EXPECT_EQ(m.aux_3, IntArray{3});
    EXPECT_EQ(m.aux_4, IntArray{4});
    EXPECT_EQ(m.aux_5, IntArray{5});
    EXPECT_EQ(m.aux_6, IntArray{6});
    EXPECT_EQ(m.aux_7, IntArray{7});
    EXPECT_EQ(m.face_p, (IntArray{0, 0}));
    EXPECT_EQ(m.face_q, (IntArray{1, 1}));
    EXPECT_EQ(m.face_r, (IntArray{2, 3}));
    EXPECT_EQ(m.face_extra, (IntArray{9, -8}));
    EXPECT_EQ(m.face_order, (IntArray{0, 1}));
    EXPECT_EQ(m.reflect_u, IntArray(4, 0));
    EXPECT_EQ(m.reflect_v, IntArray(4, 0));
    for (const IntArray* a :
         {&m.normal_x, &m.normal_y, &m.normal_z, &m.light, &m.screen_x, &m.screen_y, &m.depth})
        EXPECT_EQ(a->size(), 4u);
}

TEST(MeshLoad, LineBreaksCarryNoMeaning) {
    Mesh lines, one_line, odd;
    ASSERT_TRUE(parse(kSample, lines));
    std::string flat = kSample;
    for (char& c : flat)
        if (c == '\n') c = ' ';
    ASSERT_TRUE(parse(flat, one_line));
    // The same 30 numbers, split by tab, carriage return, vertical tab, form feed and blank lines,
    // with breaks in the middle of triples.
    ASSERT_TRUE(parse("4\t2\r\n1 0\n0 0 10\v0 0 0 -10\f0 0 0 7 1 2 3 4\n\n5 6 7 0 1 2 9 0 1\n3 -8",
                      odd));
    for (const Mesh* m : {&one_line, &odd}) {
        EXPECT_EQ(m->vertex_x, lines.vertex_x);
        EXPECT_EQ(m->vertex_y, lines.vertex_y);
        EXPECT_EQ(m->vertex_z, lines.vertex_z);
        EXPECT_EQ(m->aux_7, lines.aux_7);
        EXPECT_EQ(m->face_r, lines.face_r);
        EXPECT_EQ(m->face_extra, lines.face_extra);
    }
}

TEST(MeshLoad, SignsRangeAndTrailingContent) {
    Mesh m;
    // One vertex and one face: a plus sign and -0 are accepted, both ends of the 32-bit range fit,
    // and reading stops once the counts are met, so the words at the end are not judged as
    // numbers.
    ASSERT_TRUE(parse("1 1 0 +5 -0 -2147483648 0 0 0 2147483647 junk after the last face", m));
    EXPECT_EQ(m.vertex_x[0], 5);
    EXPECT_EQ(m.vertex_y[0], 0);
    EXPECT_EQ(m.vertex_z[0], INT32_MIN);
    EXPECT_EQ(m.face_extra[0], INT32_MAX);
}

TEST(MeshLoad, EmptyHeaderGivesEmptyArrays) {
    Mesh m;
    // Stale contents show that a successful parse replaces an array even when its new length is
    // zero.
    m.vertex_x = {1, 2, 3};
    ASSERT_TRUE(parse("0 0 0", m));
    EXPECT_EQ(m.vertex_count, 0);
    EXPECT_TRUE(m.vertex_x.empty());
    EXPECT_TRUE(m.face_order.empty());
}

TEST(MeshLoad, FramesGiveRoomForEverySlice) {
    Mesh m;
    // Coordinates get 4 * 2 = 8 entries and aux_5 gets 1 * 2 = 2, while aux_1 and the normals keep
    // one entry per line or vertex.
    ASSERT_TRUE(parse(kSample, m, 2));
    EXPECT_EQ(m.vertex_x.size(), 8u);
    EXPECT_EQ(m.vertex_z.size(), 8u);
    EXPECT_EQ(m.aux_5.size(), 2u);
    EXPECT_EQ(m.aux_1.size(), 1u);
    EXPECT_EQ(m.normal_x.size(), 4u);
    EXPECT_EQ(IntArray(m.vertex_x.begin(), m.vertex_x.begin() + 4), (IntArray{0, 10, 0, 0}));
}

struct BadFile {
    const char* text;
    const char* message;  // the whole line, file name included
};

TEST(MeshLoad, DamagedFilesNameTheFileAndTheFault) {
    // Numbers are counted from 1 through the whole file, header included: vertex 2 x is 3 + 2 * 3
    // + 1 = 10, and face 0 R with three vertices is 3 + 9 + 3 = 15. A bad token is reported with
    // its line, an early end with the count found. Vertex indices run from 0 to count - 1, so 3 is
    // already out of range when there are 3.
    const BadFile cases[] = {
        {"", "kelva0.kv3: ends early: expected header vertex count (number 1), but the file "
             "holds only 0 numbers"},
        {"3 1 0\n0 0 0\n1 1 1\n",
         "kelva0.kv3: ends early: expected vertex 2 x (number 10), but the file holds only 9 "
         "numbers"},
        {"3 1 0 0 0 0 1 1 1 2 2 2 0 1",
         "kelva0.kv3: ends early: expected face 0 R (number 15), but the file holds only 14 "
         "numbers"},
        {"1 0 1\n0 0 0\n1 2 3",
         "kelva0.kv3: ends early: expected auxiliary line 0 number 4 (number 10), but the file "
         "holds only 9 numbers"},
        {"3 1 0\n0 0 0\n1 x 1\n",
         "kelva0.kv3: line 3: \"x\" is not a decimal integer (number 8, vertex 1 y)"},
        {"1 0 0\n0 0 1.5", "kelva0.kv3: line 2: \"1.5\" is not a decimal integer (number 6, "
                           "vertex 0 z)"},
        {"1 0 0 0 0 2147483648", "kelva0.kv3: line 1: \"2147483648\" is not a decimal integer "
                                 "(number 6, vertex 0 z)"},
        {"1 0 0 0 0 -2147483649", "kelva0.kv3: line 1: \"-2147483649\" is not a decimal "
                                  "integer (number 6, vertex 0 z)"},
        {"1 0 0 0 0 999999999999999999999999999999",
         "kelva0.kv3: line 1: \"999999999999999999999999...\" is not a decimal integer (number "
         "6, vertex 0 z)"},
        {"+-1 0 0", "kelva0.kv3: line 1: \"+-1\" is not a decimal integer (number 1, header "
                    "vertex count)"},
        {"1 - 0", "kelva0.kv3: line 1: \"-\" is not a decimal integer (number 2, header face "
                  "count)"},
        {"1 0 0 5- 0 0", "kelva0.kv3: line 1: \"5-\" is not a decimal integer (number 4, "
                         "vertex 0 x)"},
        {"-1 0 0", "kelva0.kv3: vertex count is -1, which is negative"},
        {"0 0 -7", "kelva0.kv3: auxiliary line count is -7, which is negative"},
        {"4000001 0 0", "kelva0.kv3: vertex count is 4000001, over the limit of 4000000"},
        {"0 4000001 0", "kelva0.kv3: face count is 4000001, over the limit of 4000000"},
        {"0 0 2147483647", "kelva0.kv3: auxiliary line count is 2147483647, over the limit of "
                           "4000000"},
        {"3 2 0 0 0 0 1 1 1 2 2 2 0 1 2 0 1 2 3 0",
         "kelva0.kv3: face 1 names vertex 3, but there are 3"},
        {"3 1 0 0 0 0 1 1 1 2 2 2 -1 1 2 0", "kelva0.kv3: face 0 names vertex -1, but there are 3"},
        {"0 1 0 0 0 0 0", "kelva0.kv3: face 0 names vertex 0, but there are 0"},
    };
    for (const BadFile& c : cases) {
        Mesh m;
        Status s = parse(c.text, m);
        EXPECT_FALSE(s.ok) << c.text;
        EXPECT_EQ(s.exit_status, 1);
        EXPECT_EQ(s.message, std::string(c.message) + "\n") << c.text;
    }
    // A NUL byte is not white space: the token it sits in is no number.
    Mesh m;
    // The explicit length 12 keeps the part after the NUL, which a plain C string would drop,
    // leaving a file that just ends early. The message prints the NUL as a question mark.
    Status s = parse(std::string("1 0 0 0\0 0 0", 12), m);
    EXPECT_EQ(s.message, "kelva0.kv3: line 1: \"0?\" is not a decimal integer (number 4, "
                         "vertex 0 x)\n");
}

TEST(MeshLoad, TooShortForItsCountsFailsWithoutAllocatingThem) {
    // Counts at the limit with almost nothing behind them: reported as an early end.
    Mesh m;
    // A count equal to the limit is accepted. Five numbers are present, so the first one missing
    // is number 6, the z of vertex 0.
    Status s = parse("4000000 4000000 4000000 1 2", m);
    EXPECT_EQ(s.message, "kelva0.kv3: ends early: expected vertex 0 z (number 6), but the file "
                         "holds only 5 numbers\n");
    // A bad token still wins over the early end when it comes first.
    s = parse("4000000 0 0 1 2 x", m);
    EXPECT_EQ(s.message, "kelva0.kv3: line 1: \"x\" is not a decimal integer (number 6, vertex "
                         "0 z)\n");
}

TEST(MeshLoad, FramesBelowOneAndOversizedSlicesFail) {
    Mesh m;
    EXPECT_FALSE(parse(kSample, m, 0).ok);
    EXPECT_FALSE(parse(kSample, m, -3).ok);
    // 4000000 vertices times 1000 frames is 4000000000 entries for one array. The text also lacks
    // its vertices, yet the size is what gets reported, so that check comes before the early end.
    Status s = parse("4000000 0 0", m, 1000);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find("kelva0.kv3: cannot allocate 1000 frames"), std::string::npos)
        << s.message;
    EXPECT_EQ(m.vertex_count, 0);
}

TEST(MeshLoad, FailureLeavesTheRecordAsItWas) {
    Mesh m;
    ASSERT_TRUE(parse(kSample, m));
    uint8_t texture[4];
    m.env_map = texture;
    m.centre_x = 160;
    m.distance = 300;
    m.tilt = -16;
    m.spin = 6;
    const IntArray x = m.vertex_x, p = m.face_p;
    // Each text fails for a different reason: a face naming vertex 5 of 3, six numbers where nine
    // are needed, a word, and a negative count. None may leave a half-filled record.
    for (const char* bad : {"3 1 0 0 0 0 1 1 1 2 2 2 0 1 5 0", "2 0 0 1 2 3", "x", "-1 0 0"}) {
        EXPECT_FALSE(parse(bad, m).ok);
        EXPECT_EQ(m.vertex_count, 4);
        EXPECT_EQ(m.face_count, 2);
        EXPECT_EQ(m.vertex_x, x);
        EXPECT_EQ(m.face_p, p);
        EXPECT_EQ(m.env_map, texture);
    }
    // Success replaces the arrays but keeps the placement and the texture.
    ASSERT_TRUE(parse("1 0 0 7 8 9", m));
    EXPECT_EQ(m.vertex_x, IntArray{7});
    EXPECT_TRUE(m.face_p.empty());
    EXPECT_EQ(m.env_map, texture);
    EXPECT_EQ(m.centre_x, 160);
    EXPECT_EQ(m.distance, 300);
    EXPECT_EQ(m.tilt, -16);
    EXPECT_EQ(m.spin, 6);
}

TEST(MeshLoad, LoadsNumberZeroFileIntoTheGivenRecordOnly) {
    const std::string dir = test::make_temp_dir("mesh_load");
    test::write_file(dir + "/kelva0.kv3", kSample);
    test::write_file(dir + "/kelva3.kv3", "0 0 0");  // never read: the number is always 0
    for (Mesh& m : mesh_table) m = Mesh{};
    // Placement set before the load has to survive it, as the load replaces the arrays and counts
    // but not the placement.
    mesh_table[3].centre_y = 100;
    const std::string base = dir + "/kelva";
    // Record 3 is filled from the path base + "0.kv3". Had kelva3.kv3 been read, the vertex count
    // would be 0 instead of 4.
    Status s = load_mesh(3, base.c_str(), 1);
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(mesh_table[3].vertex_count, 4);
    EXPECT_EQ(mesh_table[3].face_extra, (IntArray{9, -8}));
    EXPECT_EQ(mesh_table[3].centre_y, 100);
    for (int r : {0, 1, 2, 4}) {
        EXPECT_EQ(mesh_table[r].vertex_count, 0);
        EXPECT_TRUE(mesh_table[r].vertex_x.empty());
    }
    for (Mesh& m : mesh_table) m = Mesh{};
}

TEST(MeshLoad, MissingUnreadableAndMisusedFiles) {
    const std::string dir = test::make_temp_dir("mesh_missing");
    std::string base = dir + "/none";
    Status s = load_mesh(0, base.c_str(), 1);
    EXPECT_EQ(s.message, base + "0.kv3: not found\n");
    EXPECT_EQ(s.exit_status, 1);

    // A directory with the right name exists but cannot be read as a mesh, so it gets its own
    // message instead of "not found".
    std::filesystem::create_directory(dir + "/folder0.kv3");
    base = dir + "/folder";
    s = load_mesh(0, base.c_str(), 1);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.message, base + "0.kv3: not a regular file\n");

    test::write_file(dir + "/bad0.kv3", "1 0 0\n0 0 q\n");
    base = dir + "/bad";
    mesh_table[0] = Mesh{};
    s = load_mesh(0, base.c_str(), 1);
    EXPECT_EQ(s.message,
              base + "0.kv3: line 2: \"q\" is not a decimal integer (number 6, vertex 0 z)\n");
    EXPECT_EQ(mesh_table[0].vertex_count, 0);

    test::write_file(dir + "/ok0.kv3", kSample);
    base = dir + "/ok";
    // The file behind this base is valid, so only the arguments can be at fault: a record number
    // out of range, no frames, or a null base name.
    EXPECT_FALSE(load_mesh(10, base.c_str(), 1).ok);
    EXPECT_FALSE(load_mesh(-1, base.c_str(), 1).ok);
    EXPECT_FALSE(load_mesh(0, base.c_str(), 0).ok);
    EXPECT_FALSE(load_mesh(0, nullptr, 1).ok);
    EXPECT_EQ(mesh_table[0].vertex_count, 0);
}

}  // namespace
}  // namespace kelva
