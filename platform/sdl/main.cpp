// kelva: the demo on the desktop. Reads its seven data files from the current
// directory; takes no arguments (any given are ignored) and no settings.
#include "platform/sdl/program.h"

int main() { return kelva::run_desktop(); }
