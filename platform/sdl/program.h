// The desktop program from start to end: sound, music, the scene in the
// window, and what is printed on the way. main() is desktop_main; tests run
// run_desktop in their own process.
#pragma once

#include "platform/sdl/options.h"

namespace kelva {

// The command line read (exit 2 with one line and the usage on stderr for a
// bad one; 0 after --help or --version), the data directory entered, then
// run_desktop with the options.
int desktop_main(int argc, const char* const* argv);

// The program's exit status, run in the current directory.
int run_desktop(const DesktopOptions& options = {});

}  // namespace kelva
