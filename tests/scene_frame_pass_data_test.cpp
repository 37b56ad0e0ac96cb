// The frame loop driven one pass at a time, as the browser does, against
// run_scene on the forged data: the same frames, keys handed in between
// passes included, and a second set-up in the same process starting afresh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "scene/device.h"
#include "scene/key_list.h"
#include "scene/keyboard.h"
#include "scene/scene.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

using Frames = std::vector<std::vector<uint8_t>>;

class FramePass : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(test::forged_data_dir());
    }
    void TearDown() override {
        device = nullptr;
        std::filesystem::current_path(old_);
    }

private:
    std::filesystem::path old_;
};

const char* const KEYS = "right@1-16,up@20-30,left@35-50,down@40-60,right@70-75";
constexpr int FRAMES = 90;

Frames by_run_scene() {
    HeadlessDevice headless;
    std::vector<KeyEvent> events;
    EXPECT_TRUE(parse_key_list(KEYS, events));
    headless.set_key_script(events);
    headless.set_frame_limit(FRAMES);
    Frames frames;
    headless.set_frame_callback(
        [&](const uint8_t* pixels, const uint8_t*) { frames.emplace_back(pixels, pixels + 64000); });
    device = &headless;
    EXPECT_TRUE(run_scene());
    return frames;
}

// A device whose keys arrive from outside between passes, as from a page.
class QueuedDevice : public HeadlessDevice {
public:
    void pump_keys() override {
        HeadlessDevice::pump_keys();
        for (uint8_t b : queued) keyboard_handler(b);
        queued.clear();
    }
    std::vector<uint8_t> queued;
};

// The same key list, but each byte queued by the caller just before the pass
// that reads it, and the passes called one by one.
Frames by_hand(QueuedDevice& device_here) {
    std::vector<KeyEvent> events;
    EXPECT_TRUE(parse_key_list(KEYS, events));
    Frames frames;
    device_here.set_frame_callback(
        [&](const uint8_t* pixels, const uint8_t*) { frames.emplace_back(pixels, pixels + 64000); });
    device = &device_here;
    if (Status s = set_up_scene(); !s) {
        ADD_FAILURE() << s.message;
        return frames;
    }
    size_t next = 0;
    for (int pass = 1; pass <= FRAMES; ++pass) {
        while (next < events.size() && events[next].pass == pass) device_here.queued.push_back(events[next++].byte);
        EXPECT_TRUE(frame_pass()) << "pass " << pass;
    }
    device_here.queued.push_back(KEY_ESCAPE);
    EXPECT_FALSE(frame_pass());
    tear_down_scene();
    return frames;
}

TEST_F(FramePass, PassesByHandGiveRunScenesFrames) {
    const Frames expected = by_run_scene();
    ASSERT_EQ(expected.size(), static_cast<size_t>(FRAMES));
    QueuedDevice first;
    const Frames got = by_hand(first);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t f = 0; f < got.size(); ++f) ASSERT_EQ(got[f], expected[f]) << "frame " << f + 1;
    EXPECT_EQ(first.mode_history(), (std::vector<int>{0x13, 3}));
    EXPECT_FALSE(keyboard_installed);

    // Run again in the same process, as the page does after Escape: the whole
    // set-up anew, so the look and angles start over and the frames repeat.
    QueuedDevice second;
    const Frames again = by_hand(second);
    ASSERT_EQ(again.size(), expected.size());
    for (size_t f = 0; f < again.size(); ++f) ASSERT_EQ(again[f], expected[f]) << "second run, frame " << f + 1;
}

}  // namespace
}  // namespace kelva
