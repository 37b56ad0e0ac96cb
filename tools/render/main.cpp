// kelva-render: the scene without a window, for tests, images and timing.
#include <cstdio>

#include "tools/render/render.h"

int main(int argc, char** argv) {
    kelva::render::Options options;
    kelva::Status s = kelva::render::parse_options(argc, argv, options);
    if (!s) {
        std::fputs(s.message.c_str(), stderr);
        return s.exit_status;
    }
    return kelva::render::run(options);
}
