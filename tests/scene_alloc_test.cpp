// The frame loop allocates nothing: every buffer comes from set-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/headless/headless.h"
#include "scene/device.h"
#include "scene/keyboard.h"
#include "scene/scene.h"
#include "tests/support/allocation_count.h"
#include "tests/support/fixtures.h"
#include "tests/support/paths.h"

namespace kelva {
namespace {

// Notes the allocation count when each pass starts reading the keys.
class CountingDevice : public HeadlessDevice {
public:
    void pump_keys() override {
        at_pass.push_back(test::allocations.load());
        HeadlessDevice::pump_keys();
    }
    std::vector<long> at_pass;
};

TEST(SceneAllocation, FrameLoopAllocatesNothing) {
    const auto old_dir = std::filesystem::current_path();
    const std::string dir = test::make_temp_dir("scene-alloc");
    ASSERT_TRUE(test::write_fixture_data(dir));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    CountingDevice counting;
    std::vector<KeyEvent> events;
    // Every look, both tilt keys.
    ASSERT_TRUE(parse_key_list("right@1-20,up@5-8,down@10-12,left@24-30", events).ok);
    counting.set_key_script(events);
    counting.set_frame_limit(40);
    counting.at_pass.reserve(64);
    device = &counting;
    Status s = run_scene();
    device = nullptr;
    std::filesystem::current_path(old_dir);
    ASSERT_TRUE(s.ok) << s.message;
    ASSERT_EQ(counting.frames_presented(), 40);
    ASSERT_EQ(counting.at_pass.size(), 41u);
    EXPECT_EQ(counting.at_pass.back() - counting.at_pass.front(), 0);
}

}  // namespace
}  // namespace kelva
