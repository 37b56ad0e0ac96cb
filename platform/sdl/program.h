// The desktop program from start to end: sound, music, the scene in the
// window, and what is printed on the way. main() is this call; tests run it
// in their own process.
#pragma once

namespace kelva {

// The program's exit status.
int run_desktop();

}  // namespace kelva
