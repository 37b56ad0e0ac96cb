// kelva: the demo on the desktop. Reads its seven data files from the current
// directory, or from the one --data or KELVA_DATA names; kelva --help lists
// the options.
#include "platform/sdl/program.h"

int main(int argc, char** argv) { return kelva::desktop_main(argc, argv); }
