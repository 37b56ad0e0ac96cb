// USB HID keyboard usages (the numbering SDL's scancodes and the browser's
// key codes map onto) to the bytes a PC keyboard sends in scan code set 1.
// Every platform with a real keyboard shares it.
#pragma once
#include <cstdint>

namespace kelva {

struct Set1Bytes {
    uint8_t count = 0;  // 0: the key has no set-1 code (or sends nothing here)
    uint8_t bytes[6] = {};
};

// What the keyboard sends when the key goes down (also for each auto-repeat).
Set1Bytes set1_make(int usage);
// What it sends when the key goes up: the make bytes with bit 7 set on every
// code byte, prefixes unchanged. Pause sends nothing on release.
Set1Bytes set1_break(int usage);

// A few usages the device handles itself.
constexpr int USAGE_RETURN = 40;
constexpr int USAGE_KP_ENTER = 88;

}  // namespace kelva
