// kelva-render --video: the presented frames as the window shows them, at a
// constant frame rate, with the music rendered in step, written with FFmpeg's
// libraries. FILE.mp4: H.264 and AAC; FILE.webm: VP9 and Opus.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/status.h"

namespace kelva::render {

constexpr int VIDEO_WIDTH = 1280;
constexpr int VIDEO_HEIGHT = 960;
constexpr int AUDIO_RATE = 48000;

enum class VideoKind { none, mp4, webm };
// By the file name's extension (.mp4 or .webm, any letter case).
VideoKind video_kind(const std::string& path);

class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();  // an unfinished file is removed
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Starts `path` (under a temporary name until finish) at width x height
    // and `fps` frames a second: frame n stands at n / fps s. With a module
    // file that the demo plays, its music (rendered at the demo's rate and
    // resampled to 48 kHz) is the sound track; otherwise the video has none and
    // *silent_reason says why.
    Status open(const std::string& path, int width, int height, int fps, const std::string& module_file,
                std::string* silent_reason);
    // Appends the next frame: 64000 palette indices and 768 6-bit colour
    // components; the music is rendered up to the frame's end.
    Status add(const uint8_t* pixels, const uint8_t* colours);
    // Flushes the encoders, ends the file and gives it its name.
    Status finish();

private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
};

}  // namespace kelva::render
