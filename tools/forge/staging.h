// The scene's own set-up run on forged files, for pictures and measurements
// of what the demo will show.
#pragma once
#include <string>
#include <vector>

#include "core/status.h"
#include "platform/headless/headless.h"
#include "scene/device.h"
#include "tools/forge/files.h"

namespace kelva::forge {

// Runs set_up_scene with a headless display on a data set, then comes back to
// the current directory. The destructor puts the keyboard and text mode back
// (when the set-up got that far) and returns the caller's device.
class StagedScene {
public:
    // The files put where the scene's loaders look: a fresh temporary
    // directory, gone again before the constructor returns.
    explicit StagedScene(const std::vector<ForgedFile>& files);
    // The data files in `data_dir`; a failure names the directory.
    explicit StagedScene(const std::string& data_dir);
    ~StagedScene();
    StagedScene(const StagedScene&) = delete;
    StagedScene& operator=(const StagedScene&) = delete;

    const Status& status() const { return status_; }
    HeadlessDevice& display() { return display_; }

private:
    HeadlessDevice display_;
    Device* saved_device_;
    Status status_;
};

}  // namespace kelva::forge
