/*
 * Turns a browser key name into a number in two stages: an exact search of a table, then
 * arithmetic on names made of a fixed prefix and a letter or number. The table goes first because
 * names such as "NumpadEnter" also begin with a prefix of the second stage, which would answer 0
 * for them. There is no shared state, and kelva_web_key queues nothing for a key that comes out as
 * 0.
 */
#include "platform/web/key_codes.h"

#include <cstring>

namespace kelva::web {

namespace {

// Names match whole and case-sensitively. Two names may share a usage, as MetaLeft and OSLeft do;
// of two equal names the first would win.
struct Code {
    const char* name;
    int usage;
};

// The named keys; letters, digits, F-keys and keypad digits are worked out
// from their names below.
constexpr Code NAMED[] = {
    {"Enter", 40},        {"Escape", 41},        {"Backspace", 42},      {"Tab", 43},
    {"Space", 44},        {"Minus", 45},         {"Equal", 46},          {"BracketLeft", 47},
    {"BracketRight", 48}, {"Backslash", 49},     {"Semicolon", 51},      {"Quote", 52},
    {"Backquote", 53},    {"Comma", 54},         {"Period", 55},         {"Slash", 56},
    {"CapsLock", 57},     {"PrintScreen", 70},   {"ScrollLock", 71},     {"Pause", 72},
    {"Insert", 73},       {"Home", 74},          {"PageUp", 75},         {"Delete", 76},
    {"End", 77},          {"PageDown", 78},      {"ArrowRight", 79},     {"ArrowLeft", 80},
    {"ArrowDown", 81},    {"ArrowUp", 82},       {"NumLock", 83},        {"NumpadDivide", 84},
    {"NumpadMultiply", 85}, {"NumpadSubtract", 86}, {"NumpadAdd", 87},   {"NumpadEnter", 88},
    {"NumpadDecimal", 99}, {"IntlBackslash", 100}, {"ContextMenu", 101}, {"IntlRo", 135},
    {"KanaMode", 136},    {"IntlYen", 137},      {"Convert", 138},       {"NonConvert", 139},
    {"ControlLeft", 224}, {"ShiftLeft", 225},    {"AltLeft", 226},       {"MetaLeft", 227},
    {"ControlRight", 228}, {"ShiftRight", 229},  {"AltRight", 230},      {"MetaRight", 231},
    // Older names some browsers still send for the GUI keys.
    {"OSLeft", 227},      {"OSRight", 231},
};

// On a match `rest` points into `text` itself, at the terminator when nothing follows the prefix;
// otherwise it is left unchanged.
bool starts_with(const char* text, const char* prefix, const char*& rest) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(text, prefix, n) != 0) return false;
    rest = text + n;
    return true;
}

// A one- or two-digit decimal number and nothing after it, or -1.
int small_number(const char* text) {
    if (text[0] < '0' || text[0] > '9') return -1;
    if (text[1] == '\0') return text[0] - '0';
    // A leading zero is refused, so "F01" is no key while "0" alone is 0. text[2] is read only
    // once text[1] is known to be a digit.
    if (text[1] < '0' || text[1] > '9' || text[2] != '\0' || text[0] == '0') return -1;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

}  // namespace

int usage_of_code(const char* code) {
    if (code == nullptr || code[0] == '\0') return 0;
    for (const Code& c : NAMED)
        if (std::strcmp(code, c.name) == 0) return c.usage;
    const char* rest = nullptr;
    if (starts_with(code, "Key", rest)) {
        // KeyA gives 4 and KeyZ 29; "KeyAB" fails on the second character.
        if (rest[0] >= 'A' && rest[0] <= 'Z' && rest[1] == '\0') return 4 + (rest[0] - 'A');
        return 0;
    }
    if (starts_with(code, "Digit", rest)) {
        const int d = small_number(rest);
        // Two digits can parse too: "Digit10" arrives here as 10.
        if (d < 0 || d > 9) return 0;
        // Zero follows nine in the usages: Digit1 is 30, Digit9 38, Digit0 39.
        return d == 0 ? 39 : 29 + d;  // 1..9 then 0
    }
    if (starts_with(code, "Numpad", rest)) {
        const int d = small_number(rest);
        if (d < 0 || d > 9) return 0;
        // Numpad1 is 89, Numpad9 97, Numpad0 98.
        return d == 0 ? 98 : 88 + d;  // 1..9 then 0
    }
    if (starts_with(code, "F", rest)) {
        const int n = small_number(rest);
        // F1 is 58 and F12 69; a bare "F" parses as -1 and F13 is out of range, so both give 0.
        if (n >= 1 && n <= 12) return 57 + n;  // F1..F12
        return 0;
    }
    return 0;
}

}  // namespace kelva::web
