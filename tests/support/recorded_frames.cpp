/*
 * Plays the scene on a headless device whose frame callback copies out the pixels and colours of
 * each frame, with the global device and working directory switched for the run.
 */
#include "tests/support/recorded_frames.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/headless/headless.h"
#include "scene/device.h"
#include "scene/display.h"
#include "scene/key_list.h"
#include "scene/scene.h"
#include "tests/support/paths.h"

namespace kelva::test {

std::vector<RecordedFrame> record_frames(const std::string& keys, int count) {
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(forged_data_dir());
    HeadlessDevice headless;
    std::vector<KeyEvent> events;
    EXPECT_TRUE(parse_key_list(keys, events)) << keys;
    headless.set_key_script(events);
    headless.set_frame_limit(count);
    std::vector<RecordedFrame> frames;
    headless.set_frame_callback([&](const uint8_t* pixels, const uint8_t* palette) {
        RecordedFrame f;
        f.indices.assign(pixels, pixels + 64000);
        // Three palette bytes make one colour: entry 255 comes from bytes 765 to 767.
        for (int i = 0; i < 256; ++i)
            f.colours[i] = pack_argb(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
        frames.push_back(std::move(f));
    });
    device = &headless;
    // A failed EXPECT lets execution go on, so the lines below still clear the pointer to the
    // local device and restore the directory.
    EXPECT_TRUE(run_scene());
    device = nullptr;
    std::filesystem::current_path(old);
    return frames;
}

}  // namespace kelva::test
