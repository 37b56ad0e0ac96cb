// The desktop display and keyboard: an SDL2 window showing the 320 x 200
// indexed frame at 4:3, and SDL key events turned into PC set-1 scan codes.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sdl/desktop.h"
#include "platform/sdl/gamepad.h"
#include "platform/sdl/note.h"
#include "platform/sdl/options.h"
#include "platform/sdl/palette_lut.h"
#include "scene/device.h"
#include "scene/frame_scaler.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace kelva {

class SdlDevice final : public Device {
public:
    SdlDevice() = default;
    // The window's size, fullscreen at start, the sound's volume and mute.
    explicit SdlDevice(const DesktopOptions& options);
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
    // toggles fullscreen, F12 and Print Screen save a screenshot, P or Pause
    // pauses, M mutes, - and + change the volume (none of these reaches the
    // keyboard handler), a lost sound output stops the music. Controllers'
    // d-pads and left sticks come as arrow keys, Back as Escape. While paused
    // it returns only once resumed (or ended): the picture holds, re-shown
    // with its note, and the music waits.
    void pump_keys() override;

    bool paused() const { return paused_; }

private:
    Status open_window();
    bool open_renderer(bool user_choice);
    void close_renderer();
    void close_window();
    void show_cpu();
    void draw_cpu();
    void push_updates();
    void window_changed(int what);
    void screenshot();
    void handle_key(const SDL_Event& event);
    bool handle_control_key(const SDL_Event& event);
    void handle_event(const SDL_Event& event);
    void sync_pad_directions();
    void set_paused(bool paused);
    void set_muted(bool muted);
    void set_volume(int volume);
    void show_note(const std::string& text);
    std::string current_note() const;
    void hold_while_paused();
    void present_held();
    void draw_note_gpu(int out_w, int out_h);
    void draw_note_cpu(SDL_Surface* surface, const PixelLayout& layout, const NoteLayout& note);
    void toggle_fullscreen();
    bool ensure_prescale_target(int k);
    void draw();

    uint8_t memory_[320 * 200] = {};
    PaletteLut lut_;                   // the colour table, for every path and the screenshot
    FrameScaler scaler_;
    // The CPU path: what to hand the window system after this frame.
    std::vector<Rect> updates_;
    const SDL_Surface* shown_surface_ = nullptr;  // the surface scaler_ last drew into
    bool redraw_all_ = false;                     // draw every pixel anew
    bool push_all_ = false;                       // hand the whole surface over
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

    DesktopOptions options_;
    bool paused_ = false;
    bool muted_ = false;
    int volume_ = 100;
    bool quit_ = false;                // Escape sent: a pause ends too
    std::string note_;                 // the last note and until when it shows
    std::chrono::steady_clock::time_point note_until_{};
    Rect note_box_;                    // where the CPU path drew the note last
    Gamepads pads_;
    PadDirections pad_held_;           // the directions last sent as keys
};

// The music's pause and resume; the device holds and resumes the passes'
// count beside it.
void on_pause(bool paused);

// Ends whatever SDL subsystems are still up; the last call of the program.
void shutdown_sdl();

}  // namespace kelva
