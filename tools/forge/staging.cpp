/*
 * Runs the scene's set-up on a headless display, either in a given data directory or in a
 * temporary one filled with forged files. Both ways lead through a step that enters the directory,
 * points the global device at the stage's own display, runs the set-up and comes back. The device
 * stays redirected until the stage is destroyed, even when the set-up failed. Current directory
 * and device belong to the whole process, so stages that overlap must end in reverse order of
 * their creation.
 */
#include "tools/forge/staging.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "scene/display.h"
#include "scene/keyboard.h"
#include "scene/scene.h"
#include "tools/forge/forge.h"

namespace kelva::forge {

namespace {

namespace fs = std::filesystem;

// set_up_scene inside `dir` on `display`, back in the current directory after.
Status set_up_in(const std::string& dir, HeadlessDevice& display) {
    std::error_code error;
    const fs::path here = fs::current_path(error);
    if (error) return Status::failure("cannot tell the current directory: " + error.message());
    fs::current_path(dir, error);
    if (error) return Status::failure("cannot enter data directory " + dir + ": " + error.message());
    device = &display;
    Status status = set_up_scene();
    fs::current_path(here, error);
    // The set-up worked but the way back failed. It is undone here because the destructor does so
    // only for a stage whose status is success. If the set-up failed as well, its own message is
    // kept.
    if (error && status) {
        restore_keyboard();
        set_video_mode(3);
        return Status::failure("cannot return to " + here.string() + ": " + error.message());
    }
    return status;
}

Status set_up_from(const std::vector<ForgedFile>& files, HeadlessDevice& display) {
    // A directory of its own, made fresh: never one that was there before.
    std::string pattern = (fs::temp_directory_path() / "kelva-forge-stage-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so `pattern` is the real path only
    // after this call.
    if (mkdtemp(pattern.data()) == nullptr)
        return Status::failure("cannot create a directory in " + fs::temp_directory_path().string() + ": " +
                               std::strerror(errno));
    const std::string dir = pattern;
    Status status = Status::success();
    for (const ForgedFile& f : files)
        if (status) status = write_file_replacing(dir + "/" + f.name, f.bytes);
    if (status) status = set_up_in(dir, display);
    std::error_code error;
    // Runs after success and failure alike; an error in removing is dropped so that it cannot hide
    // the result of the set-up.
    fs::remove_all(dir, error);
    return status;
}

// "DIR: what", the loaders' own line without its surrounding newlines.
Status in_directory(const std::string& dir, Status s) {
    if (s) return s;
    std::string what = s.message;
    while (!what.empty() && what.front() == '\n') what.erase(what.begin());
    while (!what.empty() && what.back() == '\n') what.pop_back();
    return Status::failure(dir + ": " + what);
}

}  // namespace

// The members are initialised in the order the class declares them: display_, then saved_device_,
// then status_. The set-up runs in the last one and changes `device`, so moving status_ ahead of
// saved_device_ would save the wrong pointer.
StagedScene::StagedScene(const std::vector<ForgedFile>& files)
    : saved_device_(device), status_(set_up_from(files, display_)) {}

StagedScene::StagedScene(const std::string& data_dir)
    : saved_device_(device), status_(in_directory(data_dir, set_up_in(data_dir, display_))) {}

StagedScene::~StagedScene() {
    // Keyboard and text mode are restored while `device` still points at display_; only then does
    // the caller's device return.
    if (status_) {
        restore_keyboard();
        set_video_mode(3);
    }
    device = saved_device_;
}

}  // namespace kelva::forge
