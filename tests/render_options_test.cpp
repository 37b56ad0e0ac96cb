// kelva-render's command line: key lists given more than once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "tools/render/render.h"

namespace kelva {
namespace {

Status parse(std::vector<std::string> args, render::Options& options) {
    args.insert(args.begin(), "kelva-render");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return render::parse_options(static_cast<int>(argv.size()), argv.data(), options);
}

// Two --keys options mean the same as one list holding both: a key released
// and pressed again at one pass stays held whichever list names it first.
TEST(RenderOptions, RepeatedKeyListsActAsOne) {
    const char* const lists[][2] = {
        {"right@6-9", "right@1-5"},
        {"right@1-5", "right@6-9"},
        {"up@3-4,esc@20", "up@5-8,left@1"},
        {"down@2", ""},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(std::string(l[0]) + " then " + l[1]);
        render::Options twice;
        ASSERT_TRUE(parse({"--keys", l[0], "--keys", l[1]}, twice));
        std::vector<KeyEvent> once;
        const std::string joined = *l[1] ? std::string(l[0]) + "," + l[1] : l[0];
        ASSERT_TRUE(parse_key_list(joined, once));
        EXPECT_EQ(twice.events, once);
    }
}

}  // namespace
}  // namespace kelva
