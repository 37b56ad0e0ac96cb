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
    for (const Case& c : cases) {
        ScopedEnv pictures("XDG_PICTURES_DIR", c.pictures);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(screenshot_folder(), c.want) << (c.pictures ? c.pictures : "(unset)");
    }
    ScopedEnv pictures("XDG_PICTURES_DIR", nullptr);
    ScopedEnv home("HOME", nullptr);
    const std::string folder = screenshot_folder();
    EXPECT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_TRUE(folder.ends_with("/Pictures/kelva")) << folder;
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
