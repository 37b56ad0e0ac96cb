// Keyboard handler and key tables, by PC scan code (set 1).
#pragma once
#include <cstdint>

namespace kelva {

inline uint8_t key_down[128];  // 1 while the key is held
inline uint8_t key_hit[128];   // 1 once the key went down; cleared only by install_keyboard
inline bool keyboard_installed = false;  // stands for the replaced interrupt vector

constexpr int KEY_ESCAPE = 1;
constexpr int KEY_UP = 72;
constexpr int KEY_LEFT = 75;
constexpr int KEY_RIGHT = 77;
constexpr int KEY_DOWN = 80;

// One byte from the keyboard: make code < 0x80, break code = make + 0x80.
// Prefix bytes 0xE0/0xE1 count as releases of 0x60/0x61. Ignored while the
// handler is not installed.
void keyboard_handler(uint8_t byte);
void install_keyboard();  // clears both tables, starts taking bytes
void restore_keyboard();  // stops taking bytes; the tables keep their contents

}  // namespace kelva
