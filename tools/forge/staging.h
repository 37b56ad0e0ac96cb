// The scene's own set-up run on forged files, for pictures and measurements
// of what the demo will show.
#pragma once
#include <vector>

#include "core/status.h"
#include "platform/headless/headless.h"
#include "scene/device.h"
#include "tools/forge/files.h"

namespace kelva::forge {

// Puts the files where the scene's loaders look (a temporary directory, gone
// again before the constructor returns) and runs set_up_scene on them with a
// headless display. The destructor puts the keyboard and text mode back (when
// the set-up got that far) and returns the caller's device.
class StagedScene {
public:
    explicit StagedScene(const std::vector<ForgedFile>& files);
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
