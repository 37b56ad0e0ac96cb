// The short on-screen note the window shows when pause, mute or volume
// change ("paused", "muted", "volume 60%"). It is drawn over the window's
// pixels, in its top left corner, never into the 320 x 200 display memory,
// so the frames stay exactly what the scene made. Plain arithmetic, free of
// SDL: both presentation paths draw the rectangles it gives.
#pragma once
#include <string>
#include <vector>

#include "scene/window_look.h"

namespace kelva {

// How long a note stays up (a "paused" note stays while paused).
constexpr int NOTE_MILLISECONDS = 2000;

// Where the note lies in a window of out_w x out_h pixels: `box`, the
// rectangle it covers (the only pixels it touches; empty for an empty text
// or a window too small), a dark background, and `cells`, its lit pixels,
// each a square of the note's scale, inside the box.
struct NoteLayout {
    Rect box{0, 0, 0, 0};
    std::vector<Rect> cells;
};
NoteLayout note_layout(const std::string& text, int out_w, int out_h);

// The colours: light text on a dark box, 0xRRGGBB.
constexpr unsigned NOTE_BOX_COLOUR = 0x202020;
constexpr unsigned NOTE_TEXT_COLOUR = 0xF0F0F0;

// The note for a volume in per cent: "volume 60%".
std::string volume_note(int volume);

}  // namespace kelva
