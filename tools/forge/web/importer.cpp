// The forge's picture, mesh and music imports for the page: the very
// run_import that kelva-forge runs, on files the page's worker puts into this
// module's memory file system. Progress goes to standard error and the
// summary to standard output, line by line, as on the desktop.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/forge/import.h"

extern "C" {

// `command` is "picture", "mesh" or "music"; `args` its arguments as
// kelva-forge takes them, one a line; `out_dir` the data directory. Returns
// kelva-forge's exit status.
EMSCRIPTEN_KEEPALIVE int kelva_import_run(const char* command, const char* out_dir, const char* args) {
    std::vector<std::string> list;
    std::string arg;
    for (const char* p = args; *p != '\0'; ++p) {
        if (*p == '\n') {
            list.push_back(arg);
            arg.clear();
        } else {
            arg += *p;
        }
    }
    if (!arg.empty()) list.push_back(arg);
    const int status = kelva::forge::run_import(command, out_dir, "", list);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

}  // extern "C"
