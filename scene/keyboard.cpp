// Keyboard handler and key tables.
#include "scene/keyboard.h"

#include <cstring>

namespace kelva {

void keyboard_handler(uint8_t byte) {
    if (!keyboard_installed) return;
    const int code = byte & 0x7F;
    if (byte < 0x80) {
        // A make code for a key already down is the keyboard's auto-repeat.
        if (key_down[code] == 0) {
            key_down[code] = 1;
            key_hit[code] = 1;
        }
    } else {
        // Releases, and the prefixes 0xE0/0xE1 (releases of 0x60/0x61).
        key_down[code] = 0;
    }
}

void install_keyboard() {
    std::memset(key_down, 0, sizeof key_down);
    std::memset(key_hit, 0, sizeof key_hit);
    keyboard_installed = true;
}

void restore_keyboard() { keyboard_installed = false; }

}  // namespace kelva
