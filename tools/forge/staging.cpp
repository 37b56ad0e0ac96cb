#include "tools/forge/staging.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "scene/display.h"
#include "scene/keyboard.h"
#include "scene/scene.h"
#include "tools/forge/forge.h"

namespace kelva::forge {

namespace {

Status set_up_from(const std::vector<ForgedFile>& files, HeadlessDevice& display) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("kelva-forge-stage-" + std::to_string(static_cast<long>(getpid())));
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return Status::failure("cannot create " + dir.string() + ": " + error.message());
    Status status = Status::success();
    for (const ForgedFile& f : files)
        if (status) status = write_file_replacing((dir / f.name).string(), f.bytes);
    const fs::path here = fs::current_path(error);
    if (status && !error) {
        device = &display;
        fs::current_path(dir, error);
        if (!error) {
            status = set_up_scene();
            fs::current_path(here, error);
        }
    }
    if (error && status) status = Status::failure("cannot enter " + dir.string() + ": " + error.message());
    fs::remove_all(dir, error);
    return status;
}

}  // namespace

StagedScene::StagedScene(const std::vector<ForgedFile>& files)
    : saved_device_(device), status_(set_up_from(files, display_)) {}

StagedScene::~StagedScene() {
    if (status_) {
        restore_keyboard();
        set_video_mode(3);
    }
    device = saved_device_;
}

}  // namespace kelva::forge
