// Keyboard handler tables, the key-list parser and the headless key pump.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/headless/headless.h"
#include "scene/keyboard.h"

namespace kelva {
namespace {

// Checks the keyboard path from raw bytes to the tables the game loop reads. A make byte fed to
// keyboard_handler sets key_down and key_hit, and a break byte, the code plus 0x80, clears
// key_down alone. parse_key_list turns text into (pass, byte) events, and HeadlessDevice feeds
// such events to the same handler tables, one pass per pump_keys. The tables are global, so a test
// installs the keyboard before sending bytes and restores it at the end.
struct HandlerCase {
    const char* name;
    std::vector<uint8_t> bytes;                // after install_keyboard
    std::vector<std::pair<int, int>> down;     // (code, expected key_down)
    std::vector<std::pair<int, int>> hit;      // (code, expected key_hit)
};

TEST(KeyboardHandler, Table) {
    const HandlerCase cases[] = {
        {"make sets both", {75}, {{75, 1}}, {{75, 1}}},
        {"release clears down only", {75, 75 + 0x80}, {{75, 0}}, {{75, 1}}},
        {"auto-repeat changes nothing", {77, 77, 77}, {{77, 1}}, {{77, 1}}},
        {"repeat after release is a new press", {77, 0xCD, 77}, {{77, 1}}, {{77, 1}}},
        {"release of a key not down", {0xC8}, {{72, 0}}, {{72, 0}}},
        // 0xE0 releases 0x60 and the next byte is a plain code: the cursor
        // block's Left sets the same entry as the keypad's.
        {"prefix then code", {0xE0, 0x4B}, {{0x60, 0}, {75, 1}}, {{0x60, 0}, {75, 1}}},
        {"prefix releases its entry", {0x60, 0xE0}, {{0x60, 0}}, {{0x60, 1}}},
        {"E1 releases 0x61", {0x61, 0xE1}, {{0x61, 0}}, {{0x61, 1}}},
        {"escape", {1, 0x81}, {{1, 0}}, {{1, 1}}},
        {"code 127", {0x7F, 0xFF}, {{127, 0}}, {{127, 1}}},
    };
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Installing clears both tables, so hits from the case before do not leak into this one.
        install_keyboard();
        // For {77, 0xCD, 77} the middle byte is 77 + 0x80: the key goes down, up and down again,
        // ending with both entries at 1.
        for (uint8_t b : c.bytes) keyboard_handler(b);
        for (auto [code, value] : c.down) EXPECT_EQ(key_down[code], value) << "key_down " << code;
        for (auto [code, value] : c.hit) EXPECT_EQ(key_hit[code], value) << "key_hit " << code;
        // The listed codes were checked above; comparing the sums catches a hit on a code the case
        // does not name. For {0xE0, 0x4B} the sum must be 1, from code 75 alone.
        int touched = 0;
        for (int i = 0; i < 128; ++i) touched += key_hit[i];
        int expected = 0;
        for (auto [code, value] : c.hit) expected += value;
        EXPECT_EQ(touched, expected) << "no other entry is hit";
        restore_keyboard();
    }
}

TEST(KeyboardHandler, InstallClearsRestoreKeeps) {
    install_keyboard();
    keyboard_handler(72);
    keyboard_handler(1);
    restore_keyboard();
    EXPECT_FALSE(keyboard_installed);
    // Restoring only stops further bytes. What was down or hit stays readable afterwards.
    EXPECT_EQ(key_down[72], 1);
    EXPECT_EQ(key_hit[1], 1);
    // Not installed: bytes are not taken.
    keyboard_handler(80);
    EXPECT_EQ(key_down[80], 0);
    // A key still held from before counts as up until its next make code.
    install_keyboard();
    EXPECT_TRUE(keyboard_installed);
    EXPECT_EQ(key_down[72], 0);
    EXPECT_EQ(key_hit[1], 0);
    // The cleared entry lets this byte count as a fresh press, not as auto-repeat, so key_hit is
    // set again.
    keyboard_handler(72);
    EXPECT_EQ(key_down[72], 1);
    EXPECT_EQ(key_hit[72], 1);
    restore_keyboard();
}

// An item NAME@A-B gives a make at pass A and a break at pass B + 1, so "right@2-4" is down for
// passes 2 to 4 and released at 5. Without -B the key is held for one pass. Events come out
// ordered by pass, whatever the order of the items.
TEST(KeyList, Valid) {
    struct Case {
        const char* list;
        std::vector<KeyEvent> events;
    };
    const Case cases[] = {
        {"", {}},
        {"esc@1", {{1, 1}, {2, 0x81}}},
        {"right@2-4", {{2, 77}, {5, 77 + 0x80}}},
        {"left@1-1,up@3", {{1, 75}, {2, 75 + 0x80}, {3, 72}, {4, 72 + 0x80}}},
        {"down@10-20,esc@30", {{10, 80}, {21, 80 + 0x80}, {30, 1}, {31, 0x81}}},
        // Released and pressed again at pass 3: the break comes first.
        {"right@1-2,right@3-4", {{1, 77}, {3, 77 + 0x80}, {3, 77}, {5, 77 + 0x80}}},
        {"right@3,left@1-2", {{1, 75}, {3, 75 + 0x80}, {3, 77}, {4, 77 + 0x80}}},
        {"esc@1000000000", {{1000000000, 1}, {1000000001, 0x81}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<KeyEvent> events;
        Status s = parse_key_list(c.list, events);
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(events, c.events);
    }
}

// An item is cut at its first @ and the rest at its first dash. Hence "esc@-3" has an empty first
// pass, and "left@5-6-7" has the last pass "6-7".
TEST(KeyList, Malformed) {
    struct Case {
        const char* list;
        const char* says;
    };
    const Case cases[] = {
        {"esc", "expected NAME@A or NAME@A-B"},
        {"enter@1", "unknown key \"enter\""},
        {"ESC@1", "unknown key \"ESC\""},
        {"@1", "unknown key \"\""},
        {"esc@0", "first pass \"0\""},
        {"esc@", "first pass \"\""},
        {"esc@-3", "first pass \"\""},
        {"esc@x", "first pass \"x\""},
        {"esc@+1", "first pass \"+1\""},
        {"esc@ 1", "first pass \" 1\""},
        {"esc@1000000001", "first pass"},
        {"esc@99999999999999999999", "first pass"},
        {"left@5-4", "last pass is before the first"},
        {"left@5-", "last pass \"\""},
        {"left@5-6-7", "last pass \"6-7\""},
        {"left@1,", "empty item"},
        {",left@1", "empty item"},
        {"left@1,,up@2", "empty item"},
        {"left@1;up@2", "first pass \"1;up@2\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        // A marker event that a failed parse must neither remove nor add to.
        std::vector<KeyEvent> events{{7, 7}};
        Status s = parse_key_list(c.list, events);
        EXPECT_FALSE(s.ok);
        EXPECT_NE(s.message.find(c.says), std::string::npos) << s.message;
        // The first newline must also be the final character, so a message with no newline fails
        // too.
        EXPECT_EQ(s.message.find('\n'), s.message.size() - 1) << "one line";
        EXPECT_EQ(events, (std::vector<KeyEvent>{{7, 7}})) << "left as it was";
    }
}

TEST(KeyList, LastPass) {
    std::vector<KeyEvent> events;
    ASSERT_TRUE(parse_key_list("right@1-16,up@3", events).ok);
    // The break of "right@1-16" lies at pass 17, but the last pass is the last one with the key
    // held: 17 - 1 = 16.
    EXPECT_EQ(last_key_pass(events), 16);
    EXPECT_EQ(last_key_pass({}), 0);
}

// The limit is the last pass named, raised to 1 for an empty list, or -1 for no limit once the
// list presses Escape.
TEST(KeyList, DefaultFrameLimit) {
    struct Case {
        const char* list;
        int limit;
    };
    const Case cases[] = {
        {"", 1},                     // no list: one frame
        {"right@1-16,up@3", 16},     // the last pass named
        {"up@40,left@2-7", 40},      // whichever item names it
        {"right@1-16,esc@40", -1},   // Escape ends the run itself
        {"esc@5-9,right@1-100", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<KeyEvent> events;
        ASSERT_TRUE(parse_key_list(c.list, events).ok);
        EXPECT_EQ(default_frame_limit(events), c.limit);
    }
    // A break code of Escape alone does not count as pressing it.
    EXPECT_EQ(default_frame_limit({{3, static_cast<uint8_t>(KEY_ESCAPE + 0x80)}}), 2);
}

TEST(HeadlessKeys, DeliveredByPassInScriptOrder) {
    HeadlessDevice device;
    // Pass 2: a press and its release before the loop reads the tables.
    device.set_key_script({{2, 77}, {1, 72}, {2, 77 + 0x80}, {4, 0xC8}});
    install_keyboard();
    device.pump_keys();
    EXPECT_EQ(key_down[72], 1);
    EXPECT_EQ(key_down[77], 0);
    device.pump_keys();
    EXPECT_EQ(key_down[77], 0);
    // The hit outlasts the release, so a tap shorter than one pass is still noticed.
    EXPECT_EQ(key_hit[77], 1);
    // Pass 3 has no events, and a held key stays down through it.
    device.pump_keys();
    EXPECT_EQ(key_down[72], 1);
    device.pump_keys();
    EXPECT_EQ(key_down[72], 0);
    EXPECT_EQ(device.passes(), 4);
    // No frame limit was set, so running out of script does not press Escape.
    EXPECT_EQ(key_hit[1], 0);
    restore_keyboard();
}

TEST(HeadlessKeys, FrameLimitPressesEscape) {
    HeadlessDevice device;
    device.set_frame_limit(2);
    install_keyboard();
    device.pump_keys();
    device.show();
    // Only one frame has been shown so far. The limit counts show calls, not pumps, and Escape
    // comes with the first pump after the second show.
    device.pump_keys();
    EXPECT_EQ(key_hit[1], 0);
    device.show();
    device.pump_keys();
    EXPECT_EQ(key_hit[1], 1);
    restore_keyboard();

    HeadlessDevice stopped;
    stopped.set_frame_limit(0);
    // Clears the Escape hit left by the device above, which would otherwise satisfy the check
    // below by itself.
    install_keyboard();
    stopped.pump_keys();
    EXPECT_EQ(key_hit[1], 1);
    restore_keyboard();

    HeadlessDevice asked;
    install_keyboard();
    asked.pump_keys();
    EXPECT_EQ(key_hit[1], 0);
    // The request takes effect at the next pump, where it arrives as an Escape press like a
    // reached frame limit.
    asked.request_stop();
    asked.pump_keys();
    EXPECT_EQ(key_hit[1], 1);
    restore_keyboard();
}

}  // namespace
}  // namespace kelva
