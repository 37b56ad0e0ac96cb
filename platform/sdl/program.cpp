#include "platform/sdl/program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sdl/music.h"
#include "platform/sdl/sdl_device.h"
#include "scene/scene.h"

namespace {

// Exit status of the three start-up failures.
constexpr int START_UP_FAILED = 1;
// Exit status of a bad command line.
constexpr int USAGE = 2;

std::string current_directory() {
    std::string dir(4096, '\0');
    if (getcwd(dir.data(), dir.size()) == nullptr) return ".";
    dir.resize(std::strlen(dir.c_str()));
    return dir;
}

// The scene's outcome: its message when it failed, and the status to end with.
int finish(const kelva::Status& scene) {
    kelva::shutdown_sdl();
    if (scene.ok) return 0;
    std::fputs(scene.message.c_str(), stdout);
    std::fflush(stdout);
    // A data file that failed: where it was looked for, and how to look elsewhere.
    // Each of the scene's messages about a file starts with its name (the
    // picture's "not found!" after an empty line).
    for (const char* file : {"han.fnt", "kelvaf.kv3", "kelvap.kv3", "kelva0.kv3", "kelvat.kv3",
                             "kelvat2.kv3"}) {
        const size_t at = scene.message.find_first_not_of('\n');
        if (at == std::string::npos || scene.message.compare(at, std::strlen(file), file) != 0) continue;
        std::fprintf(stderr,
                     "kelva: %s is not usable in %s; point at another data directory with "
                     "--data DIR or KELVA_DATA.\n",
                     file, current_directory().c_str());
        break;
    }
    return scene.exit_status != 0 ? scene.exit_status : START_UP_FAILED;
}

}  // namespace

namespace kelva {

int desktop_main(int argc, const char* const* argv) {
    ParsedOptions parsed = parse_options(argc, argv, std::getenv("KELVA_DATA"));
    switch (parsed.outcome) {
        case ParsedOptions::HELP:
            std::fputs(usage_text().c_str(), stdout);
            return 0;
        case ParsedOptions::VERSION:
            std::fputs(version_text().c_str(), stdout);
            return 0;
        case ParsedOptions::BAD:
            std::fprintf(stderr, "%s\n%s", parsed.error.c_str(), usage_text().c_str());
            return USAGE;
        case ParsedOptions::RUN:
            break;
    }
    const std::string& dir = parsed.options.data_dir;
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "kelva: cannot enter data directory %s: %s\n", dir.c_str(),
                     std::strerror(errno));
        return START_UP_FAILED;
    }
    std::fflush(stdout);
    return run_desktop(parsed.options);
}

int run_desktop(const DesktopOptions& options) {
    SdlDevice display(options);
    // The scene's device for this run only: nothing points at it afterwards.
    struct Installed {
        explicit Installed(Device* d) { device = d; }
        ~Installed() { device = nullptr; }
    } installed(&display);

    uint16_t port = 0;
    uint8_t irq = 0, dma = 0;
    if (kelva::detect_sound_device(&port, &irq, &dma) != 0) {
        std::fputs("SB not found.\n", stdout);
        std::fflush(stdout);
        return finish(kelva::run_scene());
    }
    kelva::Module* music = kelva::load_module("kelva.mod");
    if (music == nullptr) {
        std::fputs("Error loading file.\n", stdout);
        std::fflush(stdout);
        std::fprintf(stderr,
                     "kelva: cannot load the music kelva.mod from %s; point at another data "
                     "directory with --data DIR or KELVA_DATA.\n",
                     current_directory().c_str());
        kelva::shutdown_sdl();
        return START_UP_FAILED;
    }
    if (kelva::start_playback(music, music->channels, 11111, port, irq, dma, 0) != 0) {
        std::fputs("Error initializing SB.\n", stdout);
        kelva::free_module(music);
        kelva::shutdown_sdl();
        return START_UP_FAILED;
    }
    kelva::Status scene = kelva::run_scene();
    kelva::stop_playback();
    kelva::free_module(music);
    return finish(scene);
}

}  // namespace kelva
