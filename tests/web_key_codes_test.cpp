// The browser's key names to USB usages and on to the desktop's set-1 bytes.
#include <gtest/gtest.h>

#include <string>

#include "platform/web/key_codes.h"
#include "scene/keyboard.h"
#include "scene/scancodes.h"

namespace kelva {
namespace {

TEST(WebKeyCodes, NamesToUsages) {
    struct Case {
        const char* code;
        int usage;
    };
    // The rows sit at the edges of each run: letters go from 4 to 29, and digit 0 follows 9 at 39
    // instead of preceding 1. The zero rows hold near misses, such as wrong case, a leading zero
    // or a trailing space, so a match on just the prefix would fail here.
    const Case cases[] = {
        {"KeyA", 4},        {"KeyZ", 29},       {"Digit1", 30},      {"Digit9", 38},
        {"Digit0", 39},     {"Enter", 40},      {"Escape", 41},      {"Space", 44},
        {"F1", 58},         {"F10", 67},        {"F12", 69},         {"ArrowRight", 79},
        {"ArrowLeft", 80},  {"ArrowDown", 81},  {"ArrowUp", 82},     {"Numpad1", 89},
        {"Numpad9", 97},    {"Numpad0", 98},    {"NumpadEnter", 88}, {"IntlBackslash", 100},
        {"ControlLeft", 224}, {"MetaRight", 231}, {"OSLeft", 227},
        // Nothing for what is not a key name the table knows.
        {"", 0},            {"Key", 0},         {"KeyAA", 0},        {"Keya", 0},
        {"keya", 0},        {"Digit", 0},       {"Digit10", 0},      {"Digit01", 0},
        {"F0", 0},          {"F13", 0},         {"F01", 0},          {"F", 0},
        {"Numpad10", 0},    {"Numpad", 0},      {"Unidentified", 0}, {"ArrowLeft ", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(web::usage_of_code(c.code), c.usage) << '"' << c.code << '"';
    // Null is checked apart from the table, whose failure message streams the name.
    EXPECT_EQ(web::usage_of_code(nullptr), 0);
}

// Follows a name through both steps, name to usage and usage to set-1 bytes, and compares the
// result with the codes the scene listens for.
TEST(WebKeyCodes, ArrowsAndEscapeReachTheScenesCodes) {
    struct Case {
        const char* code;
        int make;
        bool extended;
    };
    const Case cases[] = {
        {"Escape", KEY_ESCAPE, false}, {"ArrowLeft", KEY_LEFT, true}, {"ArrowRight", KEY_RIGHT, true},
        {"ArrowUp", KEY_UP, true},     {"ArrowDown", KEY_DOWN, true},
        // The keypad's arrows send the same codes without the prefix.
        {"Numpad4", KEY_LEFT, false},  {"Numpad6", KEY_RIGHT, false},
    };
    for (const Case& c : cases) {
        const Set1Bytes make = set1_make(web::usage_of_code(c.code));
        const Set1Bytes brk = set1_break(web::usage_of_code(c.code));
        // This stops the test on a wrong count, because the next check indexes with count - 1.
        ASSERT_EQ(make.count, c.extended ? 2 : 1) << c.code;
        // The code is the last byte with or without the prefix, so one check serves both lengths.
        EXPECT_EQ(make.bytes[make.count - 1], c.make) << c.code;
        // Set 1 marks a release by setting bit 7: the left arrow's 0x4B becomes 0xCB.
        EXPECT_EQ(brk.bytes[brk.count - 1], c.make + 0x80) << c.code;
        if (c.extended) {
            EXPECT_EQ(make.bytes[0], 0xE0) << c.code;
        }
    }
}

}  // namespace
}  // namespace kelva
