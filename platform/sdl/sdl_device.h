// The desktop display and keyboard: an SDL2 window showing the 320 x 200
// indexed frame at 4:3, and SDL key events turned into PC set-1 scan codes.
#pragma once
#include <cstdint>

#include "platform/sdl/desktop.h"
#include "platform/sdl/palette_lut.h"
#include "scene/device.h"
#include "scene/frame_scaler.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace kelva {

class SdlDevice final : public Device {
public:
    SdlDevice() = default;
    ~SdlDevice() override;
    SdlDevice(const SdlDevice&) = delete;
    SdlDevice& operator=(const SdlDevice&) = delete;

    // 0x13 opens the window "kelva" (black until the first frame); 3 closes it.
    // Fails with one line when no display can be opened, and when SDL could
    // only offer a window nobody sees (its offscreen or dummy driver) without
    // SDL_VIDEODRIVER asking for it.
    Status set_mode(int mode) override;
    void set_colour(int entry, uint8_t red, uint8_t green, uint8_t blue) override;
    uint8_t* display_memory() override { return memory_; }
    // Display memory through the colour table to the window. Runs after every
    // pass, presents the newest once the passes due have run (70 a second of
    // real time, DisplayPacer) and then waits for the next; with vsync where
    // the display offers it. Drawn by the GPU through an SDL renderer where
    // there is one; where there is none (a software rasteriser such as
    // llvmpipe, or SDL's software renderer) drawn on the CPU in one pass into
    // the window's own pixels.
    void show() override;
    // SDL events: keys to keyboard_handler, window close as Escape, Alt+Enter
    // toggles fullscreen, F12 and Print Screen save a screenshot (and never
    // reach the keyboard handler), a lost sound output stops the music.
    void pump_keys() override;

private:
    Status open_window();
    bool open_renderer(bool user_choice);
    void close_renderer();
    void close_window();
    void show_cpu();
    void screenshot();
    void handle_key(const SDL_Event& event);
    void toggle_fullscreen();
    bool ensure_prescale_target(int k);
    void draw();

    uint8_t memory_[320 * 200] = {};
    PaletteLut lut_;                   // the colour table, for every path and the screenshot
    FrameScaler scaler_;
    bool cpu_path_ = false;            // drawn on the CPU rather than by a renderer
    DisplayPacer pacer_;
    bool video_started_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_ = nullptr;     // 320 x 200 streaming, nearest
    SDL_Texture* scaled_ = nullptr;    // 320k x 200k target, linear
    int scaled_k_ = 0;
    bool targets_ = false;             // the renderer can draw into textures
    int max_texture_ = 0;
    int swallowed_scancode_ = 0;       // the Return of an Alt+Return while it is down
};

// Ends whatever SDL subsystems are still up; the last call of the program.
void shutdown_sdl();

}  // namespace kelva
