// The module player every platform shares: libxmp with the demo's settings,
// and no sound output of its own. The desktop feeds SDL's audio callback from
// it, the browser its audio worklet, kelva-render its video's sound track, so
// all of them play the same samples. Includes core/ and assets/ only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kelva::player {

// Stereo 16-bit samples per second the demo asks for.
constexpr int DEMO_RATE = 11111;
// libxmp's stereo mix in percent: MOD channels are panned hard left and right,
// and a partial mix keeps a channel that plays alone from one ear only.
constexpr int STEREO_MIX = 70;

// A loaded module: the libxmp context and the module's channel count.
struct Loaded {
    void* context = nullptr;
    uint16_t channels = 0;
};

// The module in `bytes`, or a null context when it does not carry one of the
// signatures "M.K.", "FLT4", "6CHN", "8CHN" at byte 1080, libxmp refuses it,
// or memory runs out.
Loaded load(const uint8_t* bytes, size_t size);
// The same from a regular file: a null context also when it cannot be read.
// With a null context, *why (when given) says why in a few words for a
// message about the file: "not found", "not a regular file", the system's
// reason it cannot be read, or "not a module the demo plays".
Loaded load_file(const char* file_name, std::string* why = nullptr);
// Starts the player at `rate` with the demo's settings; false when libxmp
// refuses (a rate outside its range).
bool start(void* context, int rate);
// Renders `bytes` bytes of interleaved signed 16-bit stereo in native byte
// order; the module loops for ever. Past an end or on any player error the
// buffer holds silence.
void render(void* context, void* buffer, int bytes);
// Ends a started player.
void stop(void* context);
// Releases the module and its context; null is ignored.
void release(void* context);

}  // namespace kelva::player
