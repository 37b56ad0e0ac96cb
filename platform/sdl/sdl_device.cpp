#include "platform/sdl/sdl_device.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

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

SdlDevice::~SdlDevice() {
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
    // A fresh mode: every pixel index 0, every colour black.
    std::memset(memory_, 0, sizeof memory_);
    lut_.clear();
    return open_window();
}

Status SdlDevice::open_window() {
    if (!video_started_) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return Status::failure("No display available: " + sdl_error() + ".");
        video_started_ = true;
    }
    SDL_Rect usable;
    Rect size = window_size(0, 0);
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) size = window_size(usable.w, usable.h);

    window_ = SDL_CreateWindow("kelva", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                               size.h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) {
        Status s = Status::failure("No display available: cannot open a window: " + sdl_error() +
                                   ".");
        close_window();
        return s;
    }
    // The frame around the window counts against the screen too, once the
    // window manager says how large it is.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 &&
        SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 &&
        (size.w + left + right > usable.w || size.h + top + bottom > usable.h)) {
        size = window_size(usable.w - left - right, usable.h - top - bottom);
        SDL_SetWindowSize(window_, size.w, size.h);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    // In step with the refresh where the display offers it; any renderer otherwise.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
        Status s = Status::failure("No display available: cannot draw into the window: " +
                                   sdl_error() + ".");
        close_window();
        return s;
    }
    SDL_RendererInfo info;
    max_texture_ = 0;
    if (SDL_GetRendererInfo(renderer_, &info) == 0)
        max_texture_ = std::min(info.max_texture_width, info.max_texture_height);
    targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;

    frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               320, 200);
    if (frame_ == nullptr) {
        Status s = Status::failure("No display available: cannot make the frame texture: " +
                                   sdl_error() + ".");
        close_window();
        return s;
    }
    SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
    SDL_StopTextInput();  // key events only, no input method
    show();               // the black screen of a fresh mode
    return Status::success();
}

void SdlDevice::close_window() {
    if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
    if (frame_ != nullptr) SDL_DestroyTexture(frame_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    scaled_ = nullptr;
    frame_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    scaled_k_ = 0;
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
}

void SdlDevice::show() {
    if (renderer_ == nullptr) return;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(frame_, nullptr, &pixels, &pitch) == 0) {
        lut_.convert(memory_, 320, 320, 200, pixels, static_cast<size_t>(pitch));
        SDL_UnlockTexture(frame_);
    }
    draw();
    // The frame loop has no timer of its own: without this it would run
    // thousands of frames a second where the display does not hold it back.
    std::this_thread::sleep_until(pacer_.next_present(FramePacer::clock::now()));
    SDL_RenderPresent(renderer_);
}

void SdlDevice::toggle_fullscreen() {
    if (window_ == nullptr) return;
    bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void SdlDevice::handle_key(const SDL_Event& event) {
    const SDL_KeyboardEvent& key = event.key;
    int usage = key.keysym.scancode;
    bool down = event.type == SDL_KEYDOWN;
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
    // A held key's auto-repeat is its make code again, as from a PC keyboard.
    Set1Bytes bytes = down ? set1_make(usage) : set1_break(usage);
    for (int i = 0; i < bytes.count; ++i) keyboard_handler(bytes.bytes[i]);
}

void SdlDevice::pump_keys() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                keyboard_handler(KEY_ESCAPE);  // closing the window is Escape
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) keyboard_handler(KEY_ESCAPE);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                handle_key(event);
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
}

void shutdown_sdl() { SDL_Quit(); }

}  // namespace kelva
