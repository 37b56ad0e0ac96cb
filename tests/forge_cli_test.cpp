// kelva-forge from the command line: output lines, directories, errors, preview.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "scene/display.h"
#include "tests/support/paths.h"
#include "tools/forge/palette.h"

namespace {

using kelva::test::bin_dir;
using kelva::test::make_temp_dir;
using kelva::test::read_file;
using kelva::test::run_command;
namespace fs = std::filesystem;

// Runs the kelva-forge program through the shell and judges it by exit status, captured text and
// the files it leaves. Tests that touch the disk work in temporary directories of their own, so
// counting directory entries shows up stray files. Failures split into two kinds: bad arguments
// must end with status 2, while failed work must end with some nonzero status and a message naming
// the path. The preview test goes further and decodes one sheet to look at its pixels.
std::string forge() { return bin_dir() + "/kelva-forge"; }

// Counts newline characters, so a last line without one is not counted; a result of 1 means one
// properly ended line.
int count_lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST(ForgeCli, HelpNamesTheCommandsAndOptions) {
    std::string out;
    ASSERT_EQ(run_command(forge() + " --help", &out), 0);
    for (const char* word : {"usage", "--out", "--preview", "--unifont", "kelvap.kv3", "kelvat2.kv3", "unifont"})
        EXPECT_NE(out.find(word), std::string::npos) << word;
}

TEST(ForgeCli, WritesSevenFilesIntoANewDirectoryWithTheirSizes) {
    // Neither a nor b exists yet, so the command has to create both levels.
    const std::string dir = make_temp_dir("forge_cli_out") + "/a/b";
    std::string out;
    // Standard error is dropped so that only the listing reaches the line parser.
    ASSERT_EQ(run_command(forge() + " --out " + dir + " 2>/dev/null", &out), 0) << out;
    int listed = 0;
    std::istringstream lines(out);
    std::regex line_re(R"((\S+)\s+(\d+) bytes)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // The whole line must match: a path without spaces, blanks, a number and the word bytes.
        // Other lines are skipped here; a listing line in the wrong form shows up as a low count
        // below.
        if (!std::regex_match(line, m, line_re)) continue;
        ++listed;
        // The printed path is opened as it stands, so the listing must give a path usable from the
        // test's own working directory.
        EXPECT_EQ(fs::file_size(m[1].str()), std::stoul(m[2].str())) << line;
    }
    EXPECT_EQ(listed, 7) << out;
    for (const char* name : {"kelva.mod", "han.fnt", "kelvaf.kv3", "kelvap.kv3", "kelva0.kv3", "kelvat.kv3",
                             "kelvat2.kv3"})
        EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
    // Nothing but the seven files: no temporary left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 7);
}

TEST(ForgeCli, OneLineNamingThePathWhenOutputCannotBeWritten) {
    const std::string dir = make_temp_dir("forge_cli_bad");
    kelva::test::write_file(dir + "/plain", "x");
    // out is the directory handed to --out; named is the path that the error line must contain.
    struct Case {
        std::string out, named;
    };
    fs::create_directories(dir + "/blocked/kelva.mod");  // a directory where a file must go
    // The first case fails on the directory, since plain is a regular file and can hold no sub.
    // The second fails on a single file, whose name a directory already has.
    for (const Case& c : {Case{dir + "/plain/sub", dir + "/plain/sub"},
                          Case{dir + "/blocked", dir + "/blocked/kelva.mod"}}) {
        std::string out;
        EXPECT_NE(run_command(forge() + " --out " + c.out, &out), 0);
        // After the progress lines, one error line that names the path.
        int errors = 0;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.find("cannot") != std::string::npos) {
                ++errors;
                EXPECT_NE(line.find(c.named), std::string::npos) << line;
            }
        EXPECT_EQ(errors, 1) << out;
        // The word bytes belongs to the listing of written files, so its absence means that no
        // file was announced before the failure.
        EXPECT_EQ(out.find("bytes"), std::string::npos) << "nothing reported as written";
    }
}

TEST(ForgeCli, ADirectoryInTheWayOfAnyFileReplacesNoneOfThem) {
    // The blocked file comes after others in the set: those must stay as they were.
    const std::string dir = make_temp_dir("forge_cli_set");
    for (const char* name : {"kelva.mod", "han.fnt", "kelvaf.kv3"}) kelva::test::write_file(dir + "/" + name, "old");
    // A non-empty set of old files plus one name that cannot be replaced by a file: the command
    // must find this out before it replaces the first of them.
    fs::create_directories(dir + "/kelvap.kv3");
    std::string out;
    EXPECT_NE(run_command(forge() + " --out " + dir, &out), 0);
    EXPECT_NE(out.find(dir + "/kelvap.kv3"), std::string::npos) << out;
    EXPECT_EQ(out.find("bytes"), std::string::npos) << out;
    for (const char* name : {"kelva.mod", "han.fnt", "kelvaf.kv3"}) EXPECT_TRUE(read_file(dir + "/" + name) == "old") << name;
    // Four entries are the three old files and the blocking directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4) << "no temporary left behind";
}

TEST(ForgeCli, AnEmptyDirectoryNameIsRefused) {
    // An empty --preview must not fall back to forging the data files into the current directory.
    const std::string dir = make_temp_dir("forge_cli_empty");
    for (const char* option : {"--preview", "--out", "--unifont"}) {
        std::string out;
        // Running inside the empty directory makes files written to the current directory visible
        // to the is_empty check. The quoted '' reaches the program as a real, empty argument,
        // unlike a missing one.
        EXPECT_EQ(run_command("cd " + dir + " && " + forge() + " " + option + " ''", &out), 2) << option;
        EXPECT_EQ(count_lines(out), 1) << out;
        EXPECT_NE(out.find(option), std::string::npos) << out;
        EXPECT_TRUE(fs::is_empty(dir)) << option;
    }
}

TEST(ForgeCli, MissingUnifontNamesThePackageAndWritesNothing) {
    const std::string dir = make_temp_dir("forge_cli_font");
    std::string out;
    EXPECT_NE(run_command(forge() + " --out " + dir + " --unifont " + dir + "/none.hex", &out), 0);
    EXPECT_NE(out.find("none.hex"), std::string::npos) << out;
    // The name none.hex does not contain this word, so the path alone is not meant to satisfy the
    // check; the message has to mention the package.
    EXPECT_NE(out.find("unifont"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(ForgeCli, AnUnopenableUnifontSaysWhyInsteadOfNotFound) {
    // A file that is there but cannot be opened is not a missing package.
    const std::string dir = make_temp_dir("forge_cli_font_loop");
    // A link that points to itself exists as a directory entry, but opening it fails with ELOOP,
    // even for root, whom a permission bit would not stop.
    fs::create_symlink(dir + "/loop.hex", dir + "/loop.hex");
    std::string out;
    EXPECT_NE(run_command(forge() + " --out " + dir + "/out --unifont " + dir + "/loop.hex", &out), 0);
    EXPECT_NE(out.find(dir + "/loop.hex: "), std::string::npos) << out;
    EXPECT_EQ(out.find("not found"), std::string::npos) << out;
    // The expected text comes from strerror, so the check follows the C library's own wording.
    EXPECT_NE(out.find(std::strerror(ELOOP)), std::string::npos) << out;
}

TEST(ForgeCli, BadArgumentsAreRefused) {
    // An unknown option, an option without its value and a stray word, in that order.
    for (const char* args : {" --bogus", " --out", " stray"}) {
        std::string out;
        EXPECT_EQ(run_command(forge() + args, &out), 2) << args;
        EXPECT_EQ(count_lines(out), 1) << out;
    }
}

TEST(ForgeCli, PreviewWritesPngs) {
    const std::string dir = make_temp_dir("forge_cli_preview") + "/png";
    std::string out;
    ASSERT_EQ(run_command(forge() + " --preview " + dir, &out), 0) << out;
    for (const char* name : {"picture.png", "palette.png", "shades.png", "fonts.png", "mesh-level00.png",
                             "mesh-level08.png", "mesh-level16.png", "spin-levels.png"}) {
        const std::string png = read_file(dir + "/" + name);
        // The size is asserted first because the signature check needs eight bytes.
        ASSERT_GT(png.size(), 8u) << name;
        // These eight bytes are the fixed PNG signature.
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
    }
    EXPECT_NE(out.find(dir + "/spin-levels.png\n"), std::string::npos) << out;

    // The spin sheet, decoded by ImageMagick: three columns (levels 0, 8, 16)
    // of eight cells (one spin), 4 pixels apart.
    std::string size;
    ASSERT_EQ(run_command("identify -format '%w %h' '" + dir + "/spin-levels.png'", &size), 0) << size;
    int width = 0, height = 0;
    std::istringstream(size) >> width >> height;
    // Three columns have two gaps of 4 between them, 8 pixels in all, and eight rows have seven
    // gaps, 28 in all. Cells of 40 x 40 would give a sheet of 128 x 348. A remainder means that
    // the layout differs and the cell offsets below would be wrong.
    ASSERT_EQ((width - 8) % 3, 0) << size;
    ASSERT_EQ((height - 28) % 8, 0) << size;
    const int cw = (width - 8) / 3, ch = (height - 28) / 8;
    ASSERT_GE(cw, 40);
    ASSERT_GE(ch, 40);
    ASSERT_EQ(run_command("convert '" + dir + "/spin-levels.png' -depth 8 'RGB:" + dir + "/sheet.rgb'"), 0);
    const std::string rgb = read_file(dir + "/sheet.rgb");
    // The raw dump has no header, just three bytes per pixel, so its size must match exactly
    // before cells are cut out of it.
    ASSERT_EQ(rgb.size(), static_cast<size_t>(width) * height * 3);
    const kelva::forge::Palette pal = kelva::forge::make_palette();
    // Bytes 48 to 50 are palette entry 16, widened the same way as the colours in the sheet so
    // that pixels can be compared byte for byte.
    const std::string night{static_cast<char>(kelva::widen_component(pal[48])),
                            static_cast<char>(kelva::widen_component(pal[49])),
                            static_cast<char>(kelva::widen_component(pal[50]))};
    // Copies one cell row by row, stepping over the gaps. With 40 x 40 cells and a width of 128,
    // column 1 of row 2 starts at pixel 88 * 128 + 44 = 11308, byte 33924.
    auto cell = [&](int column, int row) {
        std::string c;
        for (int y = 0; y < ch; ++y)
            c += rgb.substr((static_cast<size_t>(row * (ch + 4) + y) * width + column * (cw + 4)) * 3, cw * 3);
        return c;
    };
    // Fraction of the cell's pixels that equal the night colour exactly; the factor 3 turns the
    // byte count into a pixel count.
    auto night_share = [&](const std::string& c) {
        int n = 0;
        for (size_t i = 0; i + 3 <= c.size(); i += 3) n += c.compare(i, 3, night) == 0;
        return n * 3.0 / static_cast<double>(c.size());
    };
    for (int row = 0; row < 8; ++row) {
        const std::string metal = cell(0, row), under_glass = cell(1, row), blurred = cell(2, row);
        // Level 0 stands on the flat night blue; 8 and 16 on the picture.
        EXPECT_GT(night_share(metal), 0.3) << "row " << row;
        EXPECT_LT(night_share(under_glass), 0.05) << "row " << row;
        EXPECT_LT(night_share(blurred), 0.05) << "row " << row;
        EXPECT_NE(under_glass, blurred) << "row " << row;
        // Row 0 has no row before it. Only neighbours are compared, so the last row is not checked
        // against the first.
        if (row > 0) {
            EXPECT_NE(metal, cell(0, row - 1)) << "the object turns from row " << row - 1 << " to " << row;
        }
    }
}

}  // namespace
