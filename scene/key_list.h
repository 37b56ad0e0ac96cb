// Key lists: scripted key presses by frame-loop pass, as kelva-render's
// --keys and the browser's test mode take them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"

namespace kelva {

// One key byte handed to keyboard_handler at the start of pass `pass`
// (passes count from 1: the n-th call of pump_keys).
struct KeyEvent {
    int pass = 1;
    uint8_t byte = 0;
    bool operator==(const KeyEvent&) const = default;
};

// Parses a key list: comma-separated items NAME@A-B (held from pass A through
// pass B) or NAME@A (pass A only), NAME one of esc, left, right, up, down.
// The make code comes just before pass A reads the keys, the break code
// (make + 0x80) just before pass B + 1. A >= 1, B >= A. An empty list holds
// no events. Appends the events sorted by pass, break codes before make codes
// within a pass; on a malformed item returns a failure saying what is wrong
// and leaves `events` as it was.
Status parse_key_list(const std::string& list, std::vector<KeyEvent>& events);

// Highest pass number that a parsed list refers to (0 when empty).
int last_key_pass(const std::vector<KeyEvent>& events);

// The frame limit of a run on a key list when no number of frames is given:
// none (-1) when the list presses Escape, else the last pass it names, at
// least 1.
int default_frame_limit(const std::vector<KeyEvent>& events);

// A key list played into keyboard_handler pass by pass, as a device's
// pump_keys does it: events keep their given order within a pass.
class KeyScript {
public:
    // Sorts by pass (stably), replaces any earlier script and starts it over.
    void set(std::vector<KeyEvent> events);
    void clear() { set({}); }
    // Starts the same script over, from pass 1.
    void restart() { next_ = 0; }
    // Hands the events of `pass` to keyboard_handler; events of earlier
    // passes not yet handed are dropped.
    void deliver(int pass);

private:
    std::vector<KeyEvent> events_;
    size_t next_ = 0;
};

}  // namespace kelva
