#include "scene/scancodes.h"

#include <initializer_list>

namespace kelva {

namespace {

constexpr uint8_t E0 = 0x80;  // flag in the table: the code is sent after an 0xE0 prefix

// Set-1 make code by USB HID usage; 0 = none. E0 | code for the extended keys.
// Print Screen and Pause are sequences and are handled apart.
struct Table {
    uint8_t code[256] = {};
    constexpr Table() {
        const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        for (int i = 0; i < 26; ++i) code[4 + i] = letters[i];       // a..z
        for (int i = 0; i < 10; ++i) code[30 + i] = 0x02 + i;        // 1..9, 0
        code[40] = 0x1C;  // Return
        code[41] = 0x01;  // Escape
        code[42] = 0x0E;  // Backspace
        code[43] = 0x0F;  // Tab
        code[44] = 0x39;  // Space
        code[45] = 0x0C;  // - _
        code[46] = 0x0D;  // = +
        code[47] = 0x1A;  // [ {
        code[48] = 0x1B;  // ] }
        code[49] = 0x2B;  // backslash
        code[50] = 0x2B;  // the ISO key left of Return
        code[51] = 0x27;  // ;
        code[52] = 0x28;  // '
        code[53] = 0x29;  // `
        code[54] = 0x33;  // ,
        code[55] = 0x34;  // .
        code[56] = 0x35;  // /
        code[57] = 0x3A;  // Caps Lock
        for (int i = 0; i < 10; ++i) code[58 + i] = 0x3B + i;  // F1..F10
        code[68] = 0x57;  // F11
        code[69] = 0x58;  // F12
        code[71] = 0x46;  // Scroll Lock
        code[73] = E0 | 0x52;  // Insert
        code[74] = E0 | 0x47;  // Home
        code[75] = E0 | 0x49;  // Page Up
        code[76] = E0 | 0x53;  // Delete
        code[77] = E0 | 0x4F;  // End
        code[78] = E0 | 0x51;  // Page Down
        code[79] = E0 | 0x4D;  // Right
        code[80] = E0 | 0x4B;  // Left
        code[81] = E0 | 0x50;  // Down
        code[82] = E0 | 0x48;  // Up
        code[83] = 0x45;       // Num Lock
        code[84] = E0 | 0x35;  // keypad /
        code[85] = 0x37;       // keypad *
        code[86] = 0x4A;       // keypad -
        code[87] = 0x4E;       // keypad +
        code[88] = E0 | 0x1C;  // keypad Enter
        const uint8_t keypad_digits[10] = {0x4F, 0x50, 0x51, 0x4B, 0x4C,
                                           0x4D, 0x47, 0x48, 0x49, 0x52};  // 1..9, 0
        for (int i = 0; i < 10; ++i) code[89 + i] = keypad_digits[i];
        code[99] = 0x53;        // keypad .
        code[100] = 0x56;       // the ISO key right of left Shift
        code[101] = E0 | 0x5D;  // Application (menu)
        code[135] = 0x73;       // International 1 (Ro)
        code[136] = 0x70;       // International 2 (Katakana/Hiragana)
        code[137] = 0x7D;       // International 3 (Yen)
        code[138] = 0x79;       // International 4 (Henkan)
        code[139] = 0x7B;       // International 5 (Muhenkan)
        code[224] = 0x1D;       // left Ctrl
        code[225] = 0x2A;       // left Shift
        code[226] = 0x38;       // left Alt
        code[227] = E0 | 0x5B;  // left GUI
        code[228] = E0 | 0x1D;  // right Ctrl
        code[229] = 0x36;       // right Shift
        code[230] = E0 | 0x38;  // right Alt
        code[231] = E0 | 0x5C;  // right GUI
    }
};

constexpr Table table;

constexpr int USAGE_PRINT_SCREEN = 70;
constexpr int USAGE_PAUSE = 72;

Set1Bytes of(std::initializer_list<uint8_t> bytes) {
    Set1Bytes s;
    for (uint8_t b : bytes) s.bytes[s.count++] = b;
    return s;
}

}  // namespace

Set1Bytes set1_make(int usage) {
    if (usage == USAGE_PRINT_SCREEN) return of({0xE0, 0x2A, 0xE0, 0x37});
    if (usage == USAGE_PAUSE) return of({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
    if (usage < 0 || usage > 255) return {};
    uint8_t c = table.code[usage];
    if (c == 0) return {};
    if (c & E0) return of({0xE0, static_cast<uint8_t>(c & 0x7F)});
    return of({c});
}

Set1Bytes set1_break(int usage) {
    if (usage == USAGE_PRINT_SCREEN) return of({0xE0, 0xB7, 0xE0, 0xAA});
    if (usage == USAGE_PAUSE) return {};
    Set1Bytes s = set1_make(usage);
    for (int i = 0; i < s.count; ++i)
        if (s.bytes[i] != 0xE0) s.bytes[i] |= 0x80;
    return s;
}

}  // namespace kelva
