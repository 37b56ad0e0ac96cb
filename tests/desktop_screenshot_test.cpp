// The screenshot key's file on its own: where it goes, how it is numbered,
// what it holds, what happens when it cannot be written; and the keys
// through the desktop device, which keeps them from the keyboard handler.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/sdl/screenshot.h"
#include "platform/sdl/sdl_device.h"
#include "scene/keyboard.h"
#include "scene/window_look.h"
#include "tests/desktop_helpers.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

namespace fs = std::filesystem;
using test::desktop::Image;
using test::desktop::read_ppm;

// Sets (or, for null, removes) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A PNG through ImageMagick, as any viewer would read it.
Image decode_png(const std::string& png_path) {
    const std::string ppm = png_path + ".ppm";
    test::run_command("convert '" + png_path + "' -depth 8 ppm:'" + ppm + "'");
    return read_ppm(test::read_file(ppm));
}

TEST(ScreenshotFolder, PicturesFolderWhenAbsoluteElseHomePicturesElseThePasswordHome) {
    {
        ScopedEnv pictures("XDG_PICTURES_DIR", "/srv/shots");
        ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(screenshot_folder(), "/srv/shots/kelva");
    }
    struct Case {
        const char* pictures;
        const char* home;
        std::string want;
    } cases[] = {
        {nullptr, "/home/u", "/home/u/Pictures/kelva"},
        {"", "/home/u", "/home/u/Pictures/kelva"},
        {"relative/dir", "/home/u", "/home/u/Pictures/kelva"},  // not a valid setting
    };
    ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);  // /home/u has no user-dirs.dirs
    for (const Case& c : cases) {
        ScopedEnv pictures("XDG_PICTURES_DIR", c.pictures);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(screenshot_folder(), c.want) << (c.pictures ? c.pictures : "(unset)");
    }
    ScopedEnv pictures("XDG_PICTURES_DIR", nullptr);
    ScopedEnv home("HOME", nullptr);
    // Whatever the password home's own settings say, none from here.
    ScopedEnv empty_config("XDG_CONFIG_HOME", test::make_temp_dir("no-user-dirs").c_str());
    const std::string folder = screenshot_folder();
    EXPECT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_TRUE(folder.ends_with("/Pictures/kelva")) << folder;
}

// Without XDG_PICTURES_DIR in the environment, the user's user-dirs.dirs
// decides, as desktops write it (xdg-user-dirs-update): in $XDG_CONFIG_HOME
// when that is set, else in ~/.config.
TEST(ScreenshotFolder, UserDirsFileWhenTheEnvironmentSetsNone) {
    const std::string home = test::make_temp_dir("user-dirs-home");
    const std::string config = test::make_temp_dir("user-dirs-config");
    fs::create_directories(home + "/.config");
    const std::string header =
        "# This file is written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    struct Case {
        const char* name;
        std::string lines;  // after the header; null file: none at all
        bool in_config_home;  // the file in $XDG_CONFIG_HOME rather than ~/.config
        std::string want;
    } cases[] = {
        {"$HOME/", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", false, home + "/Bilder/kelva"},
        {"absolute", "XDG_PICTURES_DIR=\"/srv/fotos\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n", false,
         "/srv/fotos/kelva"},
        {"spaces, escapes, trailing slash", "  XDG_PICTURES_DIR = \"$HOME/My \\\"Pics\\\"/\"\n", false,
         home + "/My \"Pics\"/kelva"},
        {"last line counts", "XDG_PICTURES_DIR=\"/first\"\nXDG_PICTURES_DIR=\"$HOME/second\"\n", false,
         home + "/second/kelva"},
        {"malformed lines skipped",
         "XDG_PICTURES_DIR=\"/good\"\n"
         "XDG_PICTURES_DIR=$HOME/unquoted\n"
         "XDG_PICTURES_DIR=\"relative/dir\"\n"
         "XDG_PICTURES_DIR=\"/no/closing/quote\n"
         "XDG_PICTURES_DIRX=\"/other/name\"\n"
         "#XDG_PICTURES_DIR=\"/commented\"\n",
         false, "/good/kelva"},
        {"only malformed", "XDG_PICTURES_DIR=\"Bilder\"\nXDG_PICTURES_DIR\n", false,
         home + "/Pictures/kelva"},
        {"XDG_CONFIG_HOME", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n", true, home + "/Fotos/kelva"},
    };
    ScopedEnv pictures("XDG_PICTURES_DIR", nullptr);
    ScopedEnv home_env("HOME", home.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file in the one place, and in the other one that must not count.
        const std::string used = (c.in_config_home ? config : home + "/.config") + "/user-dirs.dirs";
        const std::string ignored = (c.in_config_home ? home + "/.config" : config) + "/user-dirs.dirs";
        test::write_file(used, header + c.lines);
        test::write_file(ignored, header + "XDG_PICTURES_DIR=\"/not/this/one\"\n");
        ScopedEnv config_env("XDG_CONFIG_HOME", c.in_config_home ? config.c_str() : nullptr);
        EXPECT_EQ(screenshot_folder(), c.want);
        // The environment still comes first.
        ScopedEnv set("XDG_PICTURES_DIR", "/from/env");
        EXPECT_EQ(screenshot_folder(), "/from/env/kelva");
    }
    // No file at all, and a folder where the file should be: ~/Pictures.
    fs::remove(home + "/.config/user-dirs.dirs");
    ScopedEnv config_env("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(screenshot_folder(), home + "/Pictures/kelva");
    fs::create_directories(home + "/.config/user-dirs.dirs");
    EXPECT_EQ(screenshot_folder(), home + "/Pictures/kelva");
    // A relative XDG_CONFIG_HOME is no setting: ~/.config is read.
    fs::remove(home + "/.config/user-dirs.dirs");
    test::write_file(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(screenshot_folder(), home + "/Bilder/kelva");
}

class Screenshot : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::make_temp_dir("screenshot");
        std::mt19937 random(5);
        for (uint8_t& i : indices_) i = static_cast<uint8_t>(random());
        for (uint8_t& c : colours_) c = static_cast<uint8_t>(random() % 64);
        for (int i = 0; i < 256; ++i)
            argb_[i] = pack_argb(colours_[3 * i], colours_[3 * i + 1], colours_[3 * i + 2]);
    }
    std::string dir_;
    uint8_t indices_[64000];
    uint8_t colours_[768];  // 6-bit components
    uint32_t argb_[256];    // the same as the device's colour table holds them
};

TEST_F(Screenshot, MakesTheFolderAndHoldsTheWindowLookAt1280By960) {
    const std::string folder = dir_ + "/made/on/demand/kelva";
    std::string path;
    Status s = save_screenshot(indices_, argb_, folder, &path);
    ASSERT_TRUE(s) << s.message;
    EXPECT_EQ(path, fs::canonical(folder).string() + "/kelva-0001.png");
    Image png = decode_png(path);
    ASSERT_EQ(png.width, 1280);
    ASSERT_EQ(png.height, 960);
    std::vector<uint8_t> want(1280 * 960 * 3);
    upscale_frame(indices_, colours_, 1280, 960, want.data());
    EXPECT_TRUE(png.rgb == want);
}

TEST_F(Screenshot, NextNumberPastTheHighestAndNothingOverwritten) {
    const std::string folder = dir_ + "/kelva";
    fs::create_directories(folder);
    // Names that are not the program's own numbering do not count.
    const char* others[] = {"kelva-0001.png", "kelva-0007.png", "kelva-123.png",
                            "kelva-9999.jpg", "kelva-0042.png.part", "other-0100.png"};
    for (const char* name : others) test::write_file(folder + "/" + name, name);
    std::string first, second;
    ASSERT_TRUE(save_screenshot(indices_, argb_, folder, &first));
    ASSERT_TRUE(save_screenshot(indices_, argb_, folder, &second));
    EXPECT_EQ(fs::path(first).filename(), "kelva-0008.png");
    EXPECT_EQ(fs::path(second).filename(), "kelva-0009.png");
    for (const char* name : others) EXPECT_EQ(test::read_file(folder + "/" + name), name);

    // Past four digits the number simply grows.
    test::write_file(folder + "/kelva-9999.png", "x");
    std::string wide;
    ASSERT_TRUE(save_screenshot(indices_, argb_, folder, &wide));
    EXPECT_EQ(fs::path(wide).filename(), "kelva-10000.png");
}

TEST_F(Screenshot, AFolderThatCannotBeMadeGivesOneLineAndNoFile) {
    test::write_file(dir_ + "/plain-file", "not a folder");
    struct Case {
        const char* name;
        std::string folder;
    } cases[] = {
        {"a_file_on_the_way", dir_ + "/plain-file/kelva"},
        {"the_folder_is_a_file", dir_ + "/plain-file"},
        {"no_folder_known", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = "unchanged";
        Status s = save_screenshot(indices_, argb_, c.folder, &path);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.message.rfind("Screenshot not saved: ", 0), 0u) << s.message;
        EXPECT_EQ(s.message.find('\n'), s.message.size() - 1) << s.message;
        if (!c.folder.empty()) {
            EXPECT_NE(s.message.find(c.folder), std::string::npos) << s.message;
        }
        EXPECT_EQ(path, "unchanged");
    }
    EXPECT_EQ(test::read_file(dir_ + "/plain-file"), "not a folder");
}

// F12 and Print Screen through the device: a file each, and the keyboard
// handler sees neither the keys nor their repeats and releases.
TEST_F(Screenshot, KeysSaveAFileAndNeverReachTheKeyboardHandler) {
    ScopedEnv pictures("XDG_PICTURES_DIR", dir_.c_str());
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    install_keyboard();
    SdlDevice device;  // no window: display memory all index 0
    auto key = [](SDL_Scancode sc, bool down, int repeat = 0) {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = static_cast<Uint8>(repeat);
        e.key.keysym.scancode = sc;
        SDL_PushEvent(&e);
    };
    testing::internal::CaptureStdout();
    key(SDL_SCANCODE_F12, true);
    key(SDL_SCANCODE_F12, true, 1);  // held: one file only
    key(SDL_SCANCODE_F12, false);
    key(SDL_SCANCODE_PRINTSCREEN, true);
    key(SDL_SCANCODE_PRINTSCREEN, false);
    device.pump_keys();
    const std::string out = testing::internal::GetCapturedStdout();
    int touched = 0;
    for (int code = 0; code < 128; ++code) touched += key_hit[code] != 0 || key_down[code] != 0;
    restore_keyboard();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);

    EXPECT_EQ(touched, 0);
    const std::string folder = fs::canonical(dir_ + "/kelva").string();
    EXPECT_EQ(out, "Screenshot saved: " + folder + "/kelva-0001.png\n" +
                       "Screenshot saved: " + folder + "/kelva-0002.png\n");
    EXPECT_FALSE(fs::exists(folder + "/kelva-0003.png"));
    Image png = decode_png(folder + "/kelva-0001.png");
    EXPECT_EQ(png.width, 1280);
    EXPECT_EQ(png.height, 960);
}

}  // namespace
}  // namespace kelva
