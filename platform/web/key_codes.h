// The browser's key names (KeyboardEvent.code) to USB HID keyboard usages,
// which scene/scancodes.h turns into the set-1 bytes the desktop sends too.
#pragma once

namespace kelva::web {

// The usage of a KeyboardEvent.code value ("ArrowLeft", "KeyA", "Numpad7"),
// or 0 for a name that has none (an empty or unknown one, or null).
int usage_of_code(const char* code);

}  // namespace kelva::web
