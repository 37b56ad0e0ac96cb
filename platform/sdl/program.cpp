#include "platform/sdl/program.h"

#include <cstdio>

#include "platform/sdl/music.h"
#include "platform/sdl/sdl_device.h"
#include "scene/scene.h"

namespace {

// Exit status of the three start-up failures.
constexpr int START_UP_FAILED = 1;

// The scene's outcome: its message when it failed, and the status to end with.
int finish(const kelva::Status& scene) {
    kelva::shutdown_sdl();
    if (scene.ok) return 0;
    std::fputs(scene.message.c_str(), stdout);
    return scene.exit_status != 0 ? scene.exit_status : START_UP_FAILED;
}

}  // namespace

namespace kelva {

int run_desktop() {
    SdlDevice display;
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
