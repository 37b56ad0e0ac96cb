// The .deb that `make deb` builds (make test builds it first): unpacked with
// dpkg-deb into a private root, its files where they belong, the launcher and
// the renderer run from there, lintian's verdict, and `make install` giving
// the same tree.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tests/desktop_helpers.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::desktop::Program;
using test::desktop::sdl_env;
using test::desktop::VirtualDisplay;
using test::desktop::wait_for_window;

// Unpacks the built .deb once and checks the result in place: file list, modes, contents, control
// fields, lintian's verdict, and the programs as they run from there. The suite setup finds and
// unpacks the package into shared static members, and the setup of each test then fails with the
// reason if that did not work. The tree function turns a directory into a map of entries; both the
// file list and the final comparison with make install rest on it. These names serve the list of
// expected paths and the byte comparison with the forged data.
const char* const DATA_NAMES[] = {"kelva.mod",   "kelva0.kv3", "kelvap.kv3", "kelvat.kv3",
                                  "kelvat2.kv3", "kelvaf.kv3", "han.fnt"};
const int ICON_SIDES[] = {16, 32, 48, 64, 128, 256};

// Command output ends in a newline, which would otherwise land inside the package file name or
// break an exact comparison. Other white space stays, and an all-blank string comes back empty.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Every file, directory and link under `root`: relative path to its kind and
// permission bits, and to its bytes for files.
struct Entry {
    char kind;  // 'f', 'd', 'l'
    unsigned mode;
    std::string bytes;
    bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> tree(const std::string& root) {
    std::map<std::string, Entry> entries;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // symlink_status looks at the link itself; a status that followed it would describe the
        // target, and the link case below would not be reached.
        const fs::file_status st = fs::symlink_status(e.path());
        // The mask keeps the setuid, setgid and sticky bits beside the nine permission bits, so an
        // unexpected one makes a mode differ from 0755 or 0644.
        Entry entry{'f', static_cast<unsigned>(st.permissions()) & 07777u, {}};
        if (fs::is_symlink(st)) {
            // For a link the target path takes the place of the contents, so two trees differ when
            // a link points elsewhere.
            entry.kind = 'l';
            entry.bytes = fs::read_symlink(e.path()).string();
        } else if (fs::is_directory(st)) {
            entry.kind = 'd';
        } else {
            entry.bytes = test::read_file(e.path().string());
        }
        entries[fs::relative(e.path(), root).string()] = entry;
    }
    return entries;
}

class Package : public ::testing::Test {
protected:
    // Runs once for the suite. When the package is absent it returns with unpacked_ still false,
    // and SetUp reports that for each test.
    static void SetUpTestSuite() {
        std::string arch;
        test::run_command("dpkg --print-architecture", &arch);
        deb_ = std::string(KELVA_PACKAGE_DIR) + "/kelva_" + KELVA_VERSION + "_" + trimmed(arch) + ".deb";
        if (!fs::exists(deb_)) return;
        root_ = test::make_temp_dir("package_root");
        unpacked_ = test::run_command("dpkg-deb -x '" + deb_ + "' '" + root_ + "'", &unpack_output_) == 0;
    }
    // A fatal failure here keeps the test body from running on an empty root.
    void SetUp() override {
        ASSERT_TRUE(fs::exists(deb_)) << deb_ << " is missing: `make test` builds it with `make deb`";
        ASSERT_TRUE(unpacked_) << unpack_output_;
    }
    static std::string at(const std::string& path) { return root_ + "/" + path; }
    static inline std::string deb_, root_, unpack_output_;
    static inline bool unpacked_ = false;
};

TEST_F(Package, EveryFileIsWhereItBelongsAndNothingElse) {
    std::map<std::string, unsigned> expected = {
        {"usr/games/kelva", 0755},
        {"usr/games/kelva-forge", 0755},
        {"usr/games/kelva-render", 0755},
        {"usr/lib/games/kelva/kelva", 0755},
        {"usr/share/applications/kelva.desktop", 0644},
        {"usr/share/man/man6/kelva.6.gz", 0644},
        {"usr/share/man/man6/kelva-forge.6.gz", 0644},
        {"usr/share/man/man6/kelva-render.6.gz", 0644},
        {"usr/share/doc/kelva/copyright", 0644},
        {"usr/share/doc/kelva/changelog.gz", 0644},
    };
    for (const char* name : DATA_NAMES) expected["usr/share/games/kelva/" + std::string(name)] = 0644;
    for (int side : ICON_SIDES)
        expected["usr/share/icons/hicolor/" + std::to_string(side) + "x" + std::to_string(side) +
                 "/apps/kelva.png"] = 0644;

    std::map<std::string, unsigned> files;
    // Directories are held to 0755 but not listed, so the map compared below leaves them out.
    // Comparing whole maps reports an extra path as well as a missing one.
    for (const auto& [path, entry] : tree(root_)) {
        if (entry.kind == 'd')
            EXPECT_EQ(entry.mode, 0755u) << path;
        else
            files[path] = entry.mode;
    }
    EXPECT_EQ(files, expected);

    // Binaries are ELF, the launcher a shell script; both run from anywhere.
    for (const char* binary : {"usr/games/kelva-forge", "usr/games/kelva-render", "usr/lib/games/kelva/kelva"})
        EXPECT_EQ(test::read_file(at(binary)).substr(0, 4), "\x7f" "ELF") << binary;
    EXPECT_EQ(test::read_file(at("usr/games/kelva")).rfind("#!/bin/sh\n", 0), 0u);

    // The data files are the build tree's forged set, byte for byte.
    for (const char* name : DATA_NAMES)
        EXPECT_EQ(test::read_file(at("usr/share/games/kelva/") + name) ==
                      test::read_file(test::forged_data_dir() + "/" + name),
                  true)
            << name;

    for (int side : ICON_SIDES) {
        const std::string path = at("usr/share/icons/hicolor/" + std::to_string(side) + "x" +
                                    std::to_string(side) + "/apps/kelva.png");
        int w = 0, h = 0, channels = 0;
        // stbi_info reads the dimensions without decoding the pixels; four channels mean that the
        // icon has alpha.
        ASSERT_TRUE(stbi_info(path.c_str(), &w, &h, &channels)) << path;
        EXPECT_EQ(w, side);
        EXPECT_EQ(h, side);
        EXPECT_EQ(channels, 4);
    }
    for (const char* page : {"kelva", "kelva-forge", "kelva-render"}) {
        std::string text;
        ASSERT_EQ(test::run_command("zcat '" + at("usr/share/man/man6/") + page + ".6.gz'", &text), 0) << page;
        EXPECT_EQ(text.rfind(".TH ", 0), 0u) << page;
        EXPECT_NE(text.find(std::string("kelva ") + KELVA_VERSION), std::string::npos) << page;
    }
    std::string changelog;
    ASSERT_EQ(test::run_command("zcat '" + at("usr/share/doc/kelva/changelog.gz") + "'", &changelog), 0);
    // The newest entry stands first in a Debian changelog, so a version raised in the build
    // without a new entry fails here.
    EXPECT_EQ(changelog.rfind(std::string("kelva (") + KELVA_VERSION + ") ", 0), 0u) << changelog;

    const std::string desktop = test::read_file(at("usr/share/applications/kelva.desktop"));
    // The newlines on both sides make each search match a whole line.
    for (const char* line : {"\nExec=kelva\n", "\nIcon=kelva\n", "\nCategories=Game;Amusement;\n"})
        EXPECT_NE(desktop.find(line), std::string::npos) << line;
    std::string verdict;
    EXPECT_EQ(test::run_command("desktop-file-validate '" + at("usr/share/applications/kelva.desktop") + "'",
                                &verdict),
              0)
        << verdict;
    // The validator can print warnings and still exit with 0, so silence is asked for too.
    EXPECT_EQ(verdict, "");
}

TEST_F(Package, ControlFieldsNameTheGameItsVersionAndItsLibraries) {
    auto field = [&](const char* name) {
        std::string value;
        test::run_command("dpkg-deb -f '" + deb_ + "' " + name, &value);
        return trimmed(value);
    };
    EXPECT_EQ(field("Package"), "kelva");
    EXPECT_EQ(field("Version"), KELVA_VERSION);
    EXPECT_EQ(field("Section"), "games");
    EXPECT_NE(field("Maintainer").find('@'), std::string::npos);
    // The final newline has been trimmed, so one that remains separates the short description from
    // a long one.
    EXPECT_NE(field("Description").find("\n"), std::string::npos) << "no long description";
    // From the libraries the binaries link (dpkg-shlibdeps), Unifont not among them.
    const std::string depends = field("Depends");
    for (const char* library : {"libc6", "libsdl2-2.0-0", "libxmp4", "libstdc++6"})
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    // The font may be suggested but must not be required, so its name may not appear anywhere in
    // Depends.
    EXPECT_EQ(depends.find("unifont"), std::string::npos) << depends;
    EXPECT_EQ(field("Suggests"), "unifont");
}

TEST_F(Package, LintianFindsNoError) {
    std::string report;
    // Lintian objects to running as root unless told otherwise, so the option is added for that
    // case alone.
    const std::string root_option = geteuid() == 0 ? " --allow-root" : "";
    EXPECT_EQ(test::run_command("lintian --fail-on error" + root_option + " '" + deb_ + "'", &report), 0) << report;
    EXPECT_EQ(report.find("E: "), std::string::npos) << report;
}

// The unpacked renderer on the unpacked data draws what the build tree's does.
TEST_F(Package, UnpackedRendererDrawsTheBuildTreesFrames) {
    const std::string dir = test::make_temp_dir("package_frames");
    // Both runs share this one string of keys and frame count, so a difference in the frames
    // points to the program or its data. It ends with --raw so that each run adds its own output
    // path.
    const std::string keys = " --keys right@2-20,up@5-12,down@25-30,left@40-45 --frames 60 --raw ";
    std::string out;
    ASSERT_EQ(test::run_command(at("usr/games/kelva-render") + " --data '" + at("usr/share/games/kelva") + "'" +
                                    keys + "'" + dir + "/package.raw'",
                                &out),
              0)
        << out;
    ASSERT_EQ(test::run_command(test::bin_dir() + "/kelva-render --data '" + test::forged_data_dir() + "'" + keys +
                                    "'" + dir + "/build.raw'",
                                &out),
              0)
        << out;
    const std::string frames = test::read_file(dir + "/package.raw");
    // The size, 60 frames of 64000 bytes, is checked as well because two empty files would also be
    // equal.
    EXPECT_EQ(frames.size(), 60u * 64000u);
    // The comparison sits inside EXPECT_TRUE, so a mismatch does not print 3840000 bytes twice.
    EXPECT_TRUE(frames == test::read_file(dir + "/build.raw"));
}

// Without a display the demo ends after loading the music: "Error loading
// file." shows the directory it ran in had no kelva.mod, "No display" that it
// had one.
TEST_F(Package, LauncherRunsTheDemoInTheDataDirectory) {
    const std::string dir = test::make_temp_dir("package_launcher");
    fs::create_directories(dir + "/empty");
    fs::create_directories(dir + "/mine");
    fs::copy_file(at("usr/share/games/kelva/kelva.mod"), dir + "/mine/kelva.mod");
    fs::create_directories(dir + "/bin");
    // The link lives outside the unpacked tree, so the launcher has to find its data from the
    // link's target and not from the path it was started by.
    fs::create_symlink(at("usr/games/kelva"), dir + "/bin/kelva");
    struct Case {
        const char* name;
        std::string launcher;
        std::string kelva_data;  // "" = unset
        int status;              // -1: any failure
        const char* out;         // start of standard output
        const char* err;         // within standard error
    } cases[] = {
        {"installed_data", at("usr/games/kelva"), "", -1, "No display available", ""},
        {"through_a_symlink", dir + "/bin/kelva", "", -1, "No display available", ""},
        {"kelva_data", at("usr/games/kelva"), dir + "/empty", 1, "Error loading file.\n", ""},
        {"relative_kelva_data", at("usr/games/kelva"), "mine", -1, "No display available", ""},
        {"missing_kelva_data", at("usr/games/kelva"), dir + "/none", 1, "",
         "kelva: cannot enter data directory "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto env = sdl_env("", "disk", dir + "/" + c.name + ".audio");
        env["KELVA_DATA"] = c.kelva_data;
        const std::string out = dir + "/" + c.name + ".out";
        // The working directory is dir, which is what the relative value "mine" is resolved
        // against.
        Program p(c.launcher, dir, env, out);
        const std::optional<int> status = p.wait(20s);
        ASSERT_TRUE(status.has_value()) << "still running";
        if (c.status >= 0)
            EXPECT_EQ(*status, c.status);
        else
            EXPECT_NE(*status, 0);
        EXPECT_EQ(test::read_file(out).rfind(c.out, 0), 0u) << test::read_file(out);
        EXPECT_NE(test::read_file(out + ".err").find(c.err), std::string::npos) << test::read_file(out + ".err");
    }
}

// On a real X server: the launcher becomes the demo (same process), running
// in KELVA_DATA, with its window and its music, until Escape.
TEST_F(Package, LauncherOpensTheDemoWithItsMusic) {
    VirtualDisplay x(640, 480);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const std::string dir = test::make_temp_dir("package_window");
    const std::string data = at("usr/share/games/kelva");
    auto env = sdl_env(x.name(), "disk", dir + "/audio.raw");
    env["KELVA_DATA"] = data;
    Program p(at("usr/games/kelva"), dir, env, dir + "/out.txt");
    const std::string window = wait_for_window(x, p);
    ASSERT_FALSE(window.empty()) << test::read_file(dir + "/out.txt") << test::read_file(dir + "/out.txt.err");
    std::string pid;
    ASSERT_EQ(x.run("xdotool getwindowpid " + window, &pid), 0) << pid;
    const std::string proc = "/proc/" + trimmed(pid);
    // The window's process is asked where it runs and which program it is. /proc gives resolved
    // paths, so the expected ones are made canonical, or a link in the temporary path would make
    // them differ.
    EXPECT_EQ(fs::read_symlink(proc + "/cwd"), fs::canonical(data));
    EXPECT_EQ(fs::read_symlink(proc + "/exe"), fs::canonical(at("usr/lib/games/kelva/kelva")));
    // The music reaches the sound output: samples that are not all silence.
    std::string audio;
    // The file is reread every 100 ms for up to 10 seconds, since the demo is still writing it;
    // the loop ends once a byte that is not zero turns up.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         audio.find_first_not_of('\0') == std::string::npos && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(100ms);
        audio = test::read_file(dir + "/audio.raw");
    }
    EXPECT_NE(audio.find_first_not_of('\0'), std::string::npos) << audio.size() << " bytes of silence";
    // The key goes to the window that has the focus, so the focus is set first.
    x.run("xdotool windowfocus " + window + " key Escape");
    const std::optional<int> status = p.wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running after Escape";
    EXPECT_EQ(*status, 0) << test::read_file(dir + "/out.txt");
}

// `make install` with DESTDIR and the package's prefix stages the same tree,
// modes and bytes, as the .deb holds.
TEST_F(Package, MakeInstallGivesTheSameTree) {
    const std::string dest = test::make_temp_dir("package_install");
    std::string out;
    // The variables of an outer make are removed, as flags and job settings inherited from make
    // test would otherwise reach this nested run.
    ASSERT_EQ(test::run_command("cd '" + test::source_dir() +
                                    "' && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make install JOBS=4"
                                    " BUILD_PACKAGE='" KELVA_PACKAGE_DIR "' PREFIX=/usr DESTDIR='" +
                                    dest + "'",
                                &out),
              0)
        << out;
    const auto installed = tree(dest), packaged = tree(root_);
    std::set<std::string> only_installed, only_packaged, differ;
    // Paths found in only one tree and paths whose entries differ are collected separately, so a
    // failure says which kind of mismatch it is and names the first path.
    for (const auto& [path, entry] : installed) {
        auto it = packaged.find(path);
        if (it == packaged.end())
            only_installed.insert(path);
        else if (!(it->second == entry))
            differ.insert(path);
    }
    for (const auto& [path, entry] : packaged)
        if (!installed.count(path)) only_packaged.insert(path);
    // The first element is read only when the assertion fails, and then the set is not empty, so
    // begin() can be dereferenced.
    EXPECT_TRUE(only_installed.empty()) << *only_installed.begin();
    EXPECT_TRUE(only_packaged.empty()) << *only_packaged.begin();
    EXPECT_TRUE(differ.empty()) << *differ.begin()
                                << " differs (a .deb older than the packaging build? make deb)";
    EXPECT_EQ(installed.size(), packaged.size());
}

}  // namespace
}  // namespace kelva
