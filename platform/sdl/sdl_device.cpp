#include "platform/sdl/sdl_device.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sdl/music.h"
#include "platform/sdl/screenshot.h"
#include "scene/scancodes.h"
#include "scene/keyboard.h"

namespace kelva {

namespace {

std::string sdl_error() {
    const char* e = SDL_GetError();
    std::string s = (e != nullptr && *e != '\0') ? e : "unknown reason";
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

}  // namespace

SdlDevice::SdlDevice(const DesktopOptions& options)
    : options_(options), muted_(options.mute), volume_(options.volume) {
    set_music_muted(muted_);
    set_music_volume(volume_);
}

void on_pause(bool paused) { set_music_paused(paused); }

SdlDevice::~SdlDevice() {
    pads_.stop();
    close_window();
    if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Status SdlDevice::set_mode(int mode) {
    if (mode == 3) {
        close_window();
        if (video_started_) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            video_started_ = false;
        }
        return Status::success();
    }
    if (mode != 0x13) {
        char text[64];
        std::snprintf(text, sizeof text, "Display mode 0x%X is not available.", mode);
        return Status::failure(text);
    }
    close_window();
    pacer_.reset();  // the count starts at the new window's first present
    // A fresh mode: every pixel index 0, every colour black.
    std::memset(memory_, 0, sizeof memory_);
    lut_.clear();
    return open_window();
}

namespace {

// SDL fell back to a driver whose windows nobody sees.
bool invisible_driver() {
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (asked != nullptr && *asked != '\0') return false;  // the user's own choice
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr &&
           (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// The OpenGL implementation behind the current context draws on the CPU.
bool software_rasteriser() {
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int GL_RENDERER = 0x1F01;
    if (SDL_GL_GetCurrentContext() == nullptr) return false;
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr) return false;
    const unsigned char* name = get_string(GL_RENDERER);
    if (name == nullptr) return false;
    std::string lower(reinterpret_cast<const char*>(name));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "software"})
        if (lower.find(cpu) != std::string::npos) return true;
    return false;
}

// Where the colour bytes of a 32-bit surface lie, when each is a whole byte.
bool surface_layout(const SDL_PixelFormat* f, PixelLayout* layout) {
    if (f == nullptr || f->BytesPerPixel != 4) return false;
    auto byte_of = [](Uint32 mask, Uint8 shift) {
        if (mask != (0xFFu << shift) || shift % 8 != 0) return -1;
        return SDL_BYTEORDER == SDL_LIL_ENDIAN ? shift / 8 : 3 - shift / 8;
    };
    int r = byte_of(f->Rmask, f->Rshift), g = byte_of(f->Gmask, f->Gshift),
        b = byte_of(f->Bmask, f->Bshift);
    if (r < 0 || g < 0 || b < 0 || r == g || g == b || r == b) return false;
    *layout = {r, g, b};
    return true;
}

}  // namespace

Status SdlDevice::open_window() {
    const char* const no_display =
        "No display available: no X11 or Wayland display could be opened (DISPLAY and "
        "WAYLAND_DISPLAY unset or unreachable).";
    if (!video_started_) {
        // Without WAYLAND_DISPLAY there is no Wayland session to find, and
        // trying one only has its library print a line of its own: X11 or
        // the console, unless the user names a driver.
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
        const bool narrowed = (asked == nullptr || *asked == '\0') &&
                              (wayland == nullptr || *wayland == '\0');
        if (narrowed) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return Status::failure(narrowed ? std::string(no_display)
                                            : "No display available: " + sdl_error() + ".");
        video_started_ = true;
    }
    if (invisible_driver()) return Status::failure(no_display);
    // The window's own pixels go to the screen directly (X shared memory),
    // not through an OpenGL texture, which without a GPU costs more than the
    // drawing itself. SDL_FRAMEBUFFER_ACCELERATION in the environment wins.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    SDL_Rect usable;
    Rect size = window_size(0, 0);
    const bool chosen = options_.window_w > 0 && options_.window_h > 0;
    if (chosen)
        size = {0, 0, options_.window_w, options_.window_h};  // the user's size, as given
    else if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        size = window_size(usable.w, usable.h);

    // Hidden until it is known how it is drawn: a renderer may remake it.
    window_ = SDL_CreateWindow("kelva", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                               size.h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) {
        Status s = Status::failure("No display available: cannot open a window: " + sdl_error() +
                                   ".");
        close_window();
        return s;
    }

    // A renderer the user names with SDL_RENDER_DRIVER is used as it is,
    // unless it is SDL's software one; otherwise only one that runs on a GPU.
    const char* asked = SDL_getenv("SDL_RENDER_DRIVER");
    const bool user_choice = asked != nullptr && *asked != '\0';
    cpu_path_ = !open_renderer(user_choice);
    if (cpu_path_) {
        PixelLayout layout;
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr || !surface_layout(surface->format, &layout)) {
            // No window surface this pass can fill: any renderer at all.
            cpu_path_ = false;
            renderer_ = SDL_CreateRenderer(window_, -1, 0);
            if (renderer_ == nullptr) {
                Status s = Status::failure("No display available: cannot draw into the window: " +
                                           sdl_error() + ".");
                close_window();
                return s;
            }
        }
    }
    if (!cpu_path_) {
        SDL_RendererInfo info;
        max_texture_ = 0;
        if (SDL_GetRendererInfo(renderer_, &info) == 0)
            max_texture_ = std::min(info.max_texture_width, info.max_texture_height);
        targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
        frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                   SDL_TEXTUREACCESS_STREAMING, 320, 200);
        if (frame_ == nullptr) {
            Status s = Status::failure("No display available: cannot make the frame texture: " +
                                       sdl_error() + ".");
            close_window();
            return s;
        }
        SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
    }
    SDL_ShowWindow(window_);

    // The frame around the window counts against the screen too, once the
    // window manager says how large it is.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!chosen && SDL_GetDisplayUsableBounds(0, &usable) == 0 &&
        SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 &&
        (size.w + left + right > usable.w || size.h + top + bottom > usable.h)) {
        size = window_size(usable.w - left - right, usable.h - top - bottom);
        SDL_SetWindowSize(window_, size.w, size.h);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    if (options_.fullscreen) SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_StopTextInput();  // key events only, no input method
    pads_.start();
    show();               // the black screen of a fresh mode
    return Status::success();
}

// True with a renderer that draws the window; false when the CPU should.
bool SdlDevice::open_renderer(bool user_choice) {
    // In step with the refresh where the display offers it; any renderer otherwise.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) return false;
    SDL_RendererInfo info;
    bool software = SDL_GetRendererInfo(renderer_, &info) != 0 ||
                    (info.flags & SDL_RENDERER_SOFTWARE) != 0 ||
                    std::strcmp(info.name, "software") == 0;
    if (!software && !user_choice) software = software_rasteriser();
    if (!software) return true;
    close_renderer();
    return false;
}

void SdlDevice::close_renderer() {
    if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
    if (frame_ != nullptr) SDL_DestroyTexture(frame_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    scaled_ = nullptr;
    frame_ = nullptr;
    renderer_ = nullptr;
    scaled_k_ = 0;
}

void SdlDevice::close_window() {
    close_renderer();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
    cpu_path_ = false;
    shown_surface_ = nullptr;
    scaler_.forget();
    swallowed_scancode_ = 0;
}

void SdlDevice::set_colour(int entry, uint8_t red, uint8_t green, uint8_t blue) {
    lut_.set(entry, red, green, blue);
}

bool SdlDevice::ensure_prescale_target(int k) {
    if (scaled_ != nullptr && scaled_k_ == k) return true;
    if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
    scaled_k_ = 0;
    scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                320 * k, 200 * k);
    if (scaled_ == nullptr) return false;
    SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
    scaled_k_ = k;
    return true;
}

void SdlDevice::draw() {
    int out_w = 0, out_h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0) return;
    Rect dest = picture_rect(out_w, out_h);

    // Stage 1, nearest: whole pixels to an integer multiple, so that every
    // row and column comes out the same size. Stage 2, linear: that to the
    // final rectangle, which only blends at pixel borders.
    SDL_Texture* source = frame_;
    if (targets_ && dest.w > 0) {
        int k = prescale_factor(dest.w, dest.h, max_texture_);
        if (ensure_prescale_target(k) && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
            SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            source = scaled_;
        }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);  // the bars, every frame
    if (dest.w > 0) {
        SDL_Rect d{dest.x, dest.y, dest.w, dest.h};
        SDL_RenderCopy(renderer_, source, nullptr, &d);
    }
    draw_note_gpu(out_w, out_h);
}

std::string SdlDevice::current_note() const {
    if (paused_) return "paused";  // for as long as it lasts
    if (std::chrono::steady_clock::now() < note_until_) return note_;
    return {};
}

void SdlDevice::show_note(const std::string& text) {
    note_ = text;
    note_until_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(NOTE_MILLISECONDS);
}

// The note over the window's output, after the picture: only note_layout's box.
void SdlDevice::draw_note_gpu(int out_w, int out_h) {
    NoteLayout note = note_layout(current_note(), out_w, out_h);
    if (note.box.w <= 0) return;
    SDL_SetRenderDrawColor(renderer_, NOTE_BOX_COLOUR >> 16, (NOTE_BOX_COLOUR >> 8) & 0xFF,
                           NOTE_BOX_COLOUR & 0xFF, 255);
    SDL_Rect box{note.box.x, note.box.y, note.box.w, note.box.h};
    SDL_RenderFillRect(renderer_, &box);
    std::vector<SDL_Rect> cells;
    for (const Rect& c : note.cells) cells.push_back({c.x, c.y, c.w, c.h});
    SDL_SetRenderDrawColor(renderer_, NOTE_TEXT_COLOUR >> 16, (NOTE_TEXT_COLOUR >> 8) & 0xFF,
                           NOTE_TEXT_COLOUR & 0xFF, 255);
    SDL_RenderFillRects(renderer_, cells.data(), static_cast<int>(cells.size()));
}

// The same into the window surface's pixels (locked), within note_layout's box.
void SdlDevice::draw_note_cpu(SDL_Surface* surface, const PixelLayout& layout,
                              const NoteLayout& note) {
    if (note.box.w <= 0) return;
    auto fill = [&](const Rect& r, unsigned rgb) {
        uint8_t px[4] = {255, 255, 255, 255};
        px[layout.red] = static_cast<uint8_t>(rgb >> 16);
        px[layout.green] = static_cast<uint8_t>(rgb >> 8);
        px[layout.blue] = static_cast<uint8_t>(rgb);
        for (int y = r.y; y < r.y + r.h && y < surface->h; ++y) {
            auto* row = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
            for (int x = r.x; x < r.x + r.w && x < surface->w; ++x) std::memcpy(row + 4 * x, px, 4);
        }
    };
    fill(note.box, NOTE_BOX_COLOUR);
    for (const Rect& c : note.cells) fill(c, NOTE_TEXT_COLOUR);
}

void SdlDevice::show_cpu() {
    if (!pacer_.present_now()) return;  // a newer pass is due already
    draw_cpu();
    // Right after the newest pass; then a wake-up when the next one is due.
    pacer_.wait_for_pass(steady_now_ns, sleep_until_ns);
}

// Only what changed since the last frame shown is drawn and handed to the
// window system: at levels 0 to 15 that is the object's box, the picture
// and the captions stand still.
void SdlDevice::draw_cpu() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // remade after a resize
    PixelLayout layout;
    updates_.clear();
    if (surface != nullptr && surface_layout(surface->format, &layout) &&
        (!SDL_MUSTLOCK(surface) || SDL_LockSurface(surface) == 0)) {
        // A note that has just gone leaves its pixels behind: the frame is
        // drawn anew in full then.
        NoteLayout note = note_layout(current_note(), surface->w, surface->h);
        const bool note_gone = note_box_.w > 0 && note.box.w <= 0;
        scaler_.redraw(memory_, lut_.entries(), layout, surface->pixels,
                       static_cast<size_t>(surface->pitch), surface->w, surface->h,
                       surface != shown_surface_ || redraw_all_ || note_gone, &updates_);
        draw_note_cpu(surface, layout, note);
        if (note.box.w > 0) updates_.push_back(note.box);
        note_box_ = note.box;
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        shown_surface_ = surface;
        redraw_all_ = false;
        if (push_all_) updates_.assign(1, {0, 0, surface->w, surface->h});
        push_all_ = false;
    }
    push_updates();
}

// The rectangles drawn since the last present to the screen; more may be
// added to updates_ before this (e.g. of something drawn over the frame).
void SdlDevice::push_updates() {
    if (updates_.empty()) return;
    std::vector<SDL_Rect> rects;
    rects.reserve(updates_.size());
    for (const Rect& r : updates_) rects.push_back({r.x, r.y, r.w, r.h});
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

// A new size means a new surface; an exposed window needs all its pixels
// again, though the surface still holds them.
void SdlDevice::window_changed(int what) {
    switch (what) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
            redraw_all_ = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            push_all_ = true;
            break;
        default:
            break;
    }
}

void SdlDevice::show() {
    if (cpu_path_ && window_ != nullptr) return show_cpu();
    if (renderer_ == nullptr) return;
    if (!pacer_.present_now()) return;  // a newer pass is due already
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(frame_, nullptr, &pixels, &pitch) == 0) {
        lut_.convert(memory_, 320, 320, 200, pixels, static_cast<size_t>(pitch));
        SDL_UnlockTexture(frame_);
    }
    draw();
    // The present may block for the refresh (vsync); the passes still follow
    // the clock. The frame loop has no timer of its own: without the wait it
    // would run thousands of passes a second.
    SDL_RenderPresent(renderer_);
    pacer_.wait_for_pass(steady_now_ns, sleep_until_ns);
}

void SdlDevice::toggle_fullscreen() {
    if (window_ == nullptr) return;
    bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void SdlDevice::screenshot() {
    std::string path;
    Status saved = save_screenshot(memory_, lut_.entries(), screenshot_folder(), &path);
    if (saved)
        std::printf("Screenshot saved: %s\n", path.c_str());
    else
        std::fputs(saved.message.c_str(), stdout);
    std::fflush(stdout);
}

void SdlDevice::set_paused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    // The passes' count holds with the music and starts anew on resume,
    // without a catch-up for the time paused.
    if (paused)
        pacer_.hold();
    else
        pacer_.resume(steady_now_ns());
    on_pause(paused);
    if (!paused) note_until_ = {};  // the picture moves again: no note left over
}

void SdlDevice::set_muted(bool muted) {
    muted_ = muted;
    set_music_muted(muted);
    show_note(muted ? "muted" : "unmuted");
}

void SdlDevice::set_volume(int volume) {
    volume_ = volume;
    set_music_volume(volume);
    // A volume key also ends a mute: the listener wants to hear it.
    if (muted_) {
        muted_ = false;
        set_music_muted(false);
    }
    show_note(volume_note(volume));
}

// P or Pause, M, - and +: the player's own keys, by what the key means in the
// keyboard's layout (Pause by position). True when the event was one of them.
bool SdlDevice::handle_control_key(const SDL_Event& event) {
    const SDL_KeyboardEvent& key = event.key;
    const SDL_Keycode sym = key.keysym.sym;
    enum { NONE, PAUSE, MUTE, QUIETER, LOUDER } what = NONE;
    if (key.keysym.scancode == SDL_SCANCODE_PAUSE || sym == SDLK_p)
        what = PAUSE;
    else if (sym == SDLK_m)
        what = MUTE;
    else if (sym == SDLK_MINUS || sym == SDLK_KP_MINUS)
        what = QUIETER;
    else if (sym == SDLK_PLUS || sym == SDLK_EQUALS || sym == SDLK_KP_PLUS)
        what = LOUDER;
    if (what == NONE) return false;
    if (event.type != SDL_KEYDOWN) return true;  // releases stay here too
    if (key.repeat != 0 && (what == PAUSE || what == MUTE)) return true;
    switch (what) {
        case PAUSE: set_paused(!paused_); break;
        case MUTE: set_muted(!muted_); break;
        case QUIETER: set_volume(volume_step(volume_, -1)); break;
        case LOUDER: set_volume(volume_step(volume_, +1)); break;
        default: break;
    }
    return true;
}

void SdlDevice::handle_key(const SDL_Event& event) {
    const SDL_KeyboardEvent& key = event.key;
    int usage = key.keysym.scancode;
    bool down = event.type == SDL_KEYDOWN;
    if (swallowed_scancode_ == 0 && handle_control_key(event)) return;
    // The screenshot keys are the window's own, with their repeats and releases.
    if (usage == SDL_SCANCODE_F12 || usage == SDL_SCANCODE_PRINTSCREEN) {
        if (down && key.repeat == 0) screenshot();
        return;
    }
    if (down && usage == USAGE_RETURN && (key.keysym.mod & KMOD_ALT) != 0 &&
        swallowed_scancode_ == 0) {
        if (key.repeat == 0) toggle_fullscreen();
        swallowed_scancode_ = usage;  // this Return belongs to the toggle
        return;
    }
    if (usage == swallowed_scancode_ && swallowed_scancode_ != 0) {
        if (!down) swallowed_scancode_ = 0;
        return;  // its repeats and its release
    }
    if (down && usage == SDL_SCANCODE_ESCAPE) quit_ = true;  // a pause ends with it
    // A held key's auto-repeat is its make code again, as from a PC keyboard.
    Set1Bytes bytes = down ? set1_make(usage) : set1_break(usage);
    for (int i = 0; i < bytes.count; ++i) keyboard_handler(bytes.bytes[i]);
}

void SdlDevice::handle_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            keyboard_handler(KEY_ESCAPE);  // closing the window is Escape
            quit_ = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                keyboard_handler(KEY_ESCAPE);
                quit_ = true;
            }
            window_changed(event.window.event);
            break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERBUTTONDOWN:
            switch (pads_.handle(event)) {
                case PadAction::PAUSE: set_paused(!paused_); break;
                case PadAction::MUTE: set_muted(!muted_); break;
                case PadAction::QUIT:
                    keyboard_handler(KEY_ESCAPE);  // Back ends the demo like Escape
                    quit_ = true;
                    break;
                case PadAction::NONE: break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            handle_key(event);
            break;
        case SDL_AUDIODEVICEREMOVED:
            if (event.adevice.iscapture == 0) sound_output_removed(event.adevice.which);
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            // Target contents (or all textures) are gone: make them anew.
            if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
            scaled_ = nullptr;
            scaled_k_ = 0;
            if (event.type == SDL_RENDER_DEVICE_RESET && renderer_ != nullptr) {
                if (frame_ != nullptr) SDL_DestroyTexture(frame_);
                frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, 320, 200);
                if (frame_ != nullptr) SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
            }
            break;
        default:
            break;
    }
}

// The controllers' directions as the arrow keys' make and break codes, on
// every change (a controller unplugged lets go of what it held).
void SdlDevice::sync_pad_directions() {
    PadDirections now = pads_.held();
    auto send = [](bool was, bool is, int usage) {
        if (was == is) return;
        Set1Bytes bytes = is ? set1_make(usage) : set1_break(usage);
        for (int i = 0; i < bytes.count; ++i) keyboard_handler(bytes.bytes[i]);
    };
    send(pad_held_.left, now.left, SDL_SCANCODE_LEFT);
    send(pad_held_.right, now.right, SDL_SCANCODE_RIGHT);
    send(pad_held_.up, now.up, SDL_SCANCODE_UP);
    send(pad_held_.down, now.down, SDL_SCANCODE_DOWN);
    pad_held_ = now;
}

// The held frame again, with its note, as it was last shown.
// The pause's own loop paces these; the passes' count is held meanwhile.
void SdlDevice::present_held() {
    if (cpu_path_ && window_ != nullptr) return draw_cpu();
    if (renderer_ == nullptr) return;
    draw();
    SDL_RenderPresent(renderer_);
}

void SdlDevice::hold_while_paused() {
    present_held();
    while (paused_ && !quit_) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 100)) {
            handle_event(event);
            while (paused_ && !quit_ && SDL_PollEvent(&event)) handle_event(event);
        }
        sync_pad_directions();
        present_held();
    }
    set_paused(false);  // Escape while paused: the music ends with the scene, not paused
}

void SdlDevice::pump_keys() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_event(event);
    sync_pad_directions();
    if (paused_) hold_while_paused();
}

void shutdown_sdl() { SDL_Quit(); }

}  // namespace kelva
