/*
 * Turns indexed frames and their colour tables into a finished MP4 or WebM file through FFmpeg. A
 * submitted frame is copied into a ring of slots, scaled and converted by worker threads, and then
 * taken back in order by the calling thread, which is the only one that talks to the encoders and
 * the muxer. Music is rendered after a picture is encoded, just up to that picture's end, then
 * resampled, gathered in a FIFO and encoded in whole audio frames. The calls must run open, add
 * for the frames, then finish; add and finish fail until the container header has been written.
 * Sound and picture keep step because both derive their positions from the same count of encoded
 * frames.
 */
#include "tools/render/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/xmp/module_player.h"
#include "scene/frame_scaler.h"
#include "tools/render/capture.h"

namespace kelva::render {

VideoKind video_kind(const std::string& path) {
    std::string name = path;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    auto ends_with = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        // There must be a name before the suffix: "a.MP4" gives mp4, while ".mp4" alone fails the
        // length test and "clips/.mp4" fails the test for a slash, so both give none.
        return name.size() > n && name.compare(name.size() - n, n, suffix) == 0 && name[name.size() - n - 1] != '/';
    };
    if (ends_with(".mp4")) return VideoKind::mp4;
    if (ends_with(".webm")) return VideoKind::webm;
    return VideoKind::none;
}

namespace {

std::string av_reason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The encoders and their settings: near-lossless pictures (about 45 dB
// against a lossless encode of the same frames) at well over twice real time
// at 1280 x 960 on a multi-core machine (make bench-video).
struct Codecs {
    // The two encoder names are passed to avcodec_find_encoder_by_name, so they select one
    // particular encoder and not just any encoder for the format.
    const char* muxer;
    const char* video;
    const char* audio;
    // In bits per second; the pictures have no such target and are steered by the crf value in
    // set_video_options.
    int audio_bit_rate;
};

Codecs codecs_for(VideoKind kind) {
    if (kind == VideoKind::webm) return {"webm", "libvpx-vp9", "libopus", 160000};
    return {"mp4", "libx264", "aac", 192000};
}

// Only fills the dictionary. The caller owns it, passes it to avcodec_open2 and frees it whether
// or not the encoder starts.
void set_video_options(VideoKind kind, AVDictionary** options) {
    if (kind == VideoKind::webm) {
        // Constant quality (crf with no bit-rate target), realtime speed, rows
        // and tiles in parallel.
        av_dict_set(options, "deadline", "realtime", 0);
        av_dict_set(options, "cpu-used", "8", 0);
        av_dict_set(options, "row-mt", "1", 0);
        av_dict_set(options, "tile-columns", "2", 0);
        av_dict_set(options, "crf", "30", 0);
        av_dict_set(options, "b", "0", 0);
    } else {
        av_dict_set(options, "preset", "veryfast", 0);
        av_dict_set(options, "crf", "18", 0);
    }
}

// Turns frames into the encoder's pictures on worker threads: the window's
// look (a FrameScaler each, prepared once for the size) to RGB, then BT.709
// video levels. Frames come out in the order they went in.
class PicturePipeline {
public:
    PicturePipeline() = default;
    PicturePipeline(const PicturePipeline&) = delete;
    PicturePipeline& operator=(const PicturePipeline&) = delete;
    // Also cleans up after a start that failed halfway. The flag is set under the mutex so that a
    // worker about to sleep cannot miss it, and the threads are joined before the pictures and
    // converters they use are freed. Frames still in the queue are dropped unconverted.
    ~PicturePipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
        for (Slot& slot : slots_) av_frame_free(&slot.picture);
        for (SwsContext* c : converters_) sws_freeContext(c);
    }

    // False when memory or a converter cannot be had.
    bool start(int width, int height, int workers) {
        width_ = width;
        height_ = height;
        // Two slots per worker let one frame wait while another is converted. The vector must not
        // be resized after this, since queue_ holds pointers to its elements.
        slots_.resize(2 * static_cast<size_t>(workers));
        for (Slot& slot : slots_) {
            slot.picture = av_frame_alloc();
            if (slot.picture == nullptr) return false;
            slot.picture->format = AV_PIX_FMT_YUV420P;
            slot.picture->width = width;
            slot.picture->height = height;
            if (av_frame_get_buffer(slot.picture, 0) < 0) return false;
            slot.pixels.resize(64000);
            slot.colours.resize(768);
            slot.rgb.resize(static_cast<size_t>(width) * height * 3);
        }
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        for (int i = 0; i < workers; ++i) {
            SwsContext* c = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                                           SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
            if (c == nullptr) return false;
            // Full-range 8-bit RGB in, limited-range BT.709 out.
            sws_setColorspaceDetails(c, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
            converters_.push_back(c);
        }
        // Both vectors have their final size before the first thread starts, because the workers
        // keep references to their elements for as long as they run.
        scalers_.resize(static_cast<size_t>(workers));
        for (int i = 0; i < workers; ++i)
            threads_.emplace_back([this, i] { work(converters_[i], scalers_[i]); });
        return true;
    }

    // Counts frames that wait, are being converted or are ready but not released. No lock is
    // needed because only the calling thread touches pending_.
    bool full() const { return pending_ == static_cast<int>(slots_.size()); }
    int pending() const { return pending_; }

    // Queues a frame; the caller first makes room (full() false). Fails only
    // when the slot's picture cannot be made writable.
    int submit(const uint8_t* pixels, const uint8_t* colours) {
        // The slots form a ring: with 8 slots, first_ at 6 and 3 pending, the next frame goes to
        // (6 + 3) % 8 = slot 1.
        Slot& slot = slots_[(first_ + pending_) % slots_.size()];
        // The encoder may still hold a reference to this slot's picture from its last use. This
        // gives the slot a buffer of its own in that case, so the worker does not paint over a
        // picture the encoder still reads.
        if (int c = av_frame_make_writable(slot.picture); c < 0) return c;
        std::memcpy(slot.pixels.data(), pixels, 64000);
        std::memcpy(slot.colours.data(), colours, 768);
        {
            // The pixels are copied before the slot enters the queue, so the caller may reuse its
            // buffers at once. Clearing done under the same lock keeps oldest from returning the
            // slot's previous picture.
            std::lock_guard<std::mutex> lock(mutex_);
            slot.done = false;
            queue_.push_back(&slot);
        }
        ++pending_;
        work_.notify_one();
        return 0;
    }

    // The oldest queued frame's picture once converted; null when none is
    // queued, or (without `wait`) when it is not ready yet.
    AVFrame* oldest(bool wait) {
        if (pending_ == 0) return nullptr;
        Slot& slot = slots_[first_];
        std::unique_lock<std::mutex> lock(mutex_);
        if (wait)
            finished_.wait(lock, [&] { return slot.done; });
        else if (!slot.done)
            return nullptr;
        // The picture can be read without the lock, as no worker touches a slot once done is set.
        // It stays valid until release_oldest makes the slot available again.
        return slot.picture;
    }
    // Frees the oldest slot after its picture went to the encoder.
    void release_oldest() {
        // Frees no memory; the slot just returns to the ring. Must follow an oldest call that
        // returned a picture, or pending_ would count below the real number.
        first_ = (first_ + 1) % slots_.size();
        --pending_;
    }

private:
    struct Slot {
        std::vector<uint8_t> pixels, colours, rgb;
        AVFrame* picture = nullptr;
        // A worker sets it and submit clears it, both under mutex_. It starts true because an
        // unused slot has no work outstanding.
        bool done = true;
    };

    // Each worker has its own converter and scaler, since both are used outside the lock. Workers
    // may finish out of order; the order is restored by oldest, which looks at the ring and not at
    // what finished first.
    void work(SwsContext* converter, FrameScaler& scaler) {
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                // Stopping wins over queued work, so destruction waits at most for the frames
                // being converted at that moment.
                if (stopping_) return;
                slot = queue_.front();
                queue_.pop_front();
            }
            const uint8_t* c = slot->colours.data();
            uint32_t argb[256];
            // The table is packed anew for each frame because every frame brings its own colours,
            // as in a palette fade.
            for (int i = 0; i < 256; ++i) argb[i] = pack_argb(c[3 * i], c[3 * i + 1], c[3 * i + 2]);
            scaler.scale(slot->pixels.data(), argb, RGB24, slot->rgb.data(), static_cast<size_t>(width_) * 3,
                         width_, height_);
            const uint8_t* source[1] = {slot->rgb.data()};
            const int stride[1] = {width_ * 3};
            sws_scale(converter, source, stride, 0, height_, slot->picture->data, slot->picture->linesize);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot->done = true;
            }
            // The calling thread may be waiting for one particular slot, so it tests that slot's
            // flag again after any frame finishes.
            finished_.notify_all();
        }
    }

    int width_ = 0, height_ = 0;
    std::vector<Slot> slots_;
    std::vector<SwsContext*> converters_;
    std::vector<FrameScaler> scalers_;  // one per worker
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_, finished_;
    std::deque<Slot*> queue_;
    bool stopping_ = false;
    size_t first_ = 0;  // the oldest queued slot (main thread only)
    int pending_ = 0;   // queued and not yet released (main thread only)
};

}  // namespace

struct VideoWriter::Encoder {
    // Declared first and so destroyed last, after the destructor body has closed FFmpeg's handle
    // on the same file.
    PendingFile file;
    VideoKind kind = VideoKind::none;
    int width = 0, height = 0, fps = 70;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* sound = nullptr;
    // One packet serves both encoders, because av_interleaved_write_frame takes over its contents
    // and leaves it blank for the next use.
    AVPacket* packet = nullptr;
    void* music = nullptr;  // the module player, null when silent
    bool header_written = false;
    int frames = 0;   // handed to add()
    // Lags behind frames by the number of pictures still in the pipeline; it is also the timestamp
    // of the next picture.
    int encoded = 0;  // sent to the video encoder
    // Counted per channel, like audio_samples, so a stereo pair is one sample.
    int64_t music_samples = 0;  // rendered at the demo's rate
    int64_t audio_samples = 0;  // sent to the encoder at 48 kHz
    std::unique_ptr<PicturePipeline> pictures;
    std::vector<int16_t> mix;

    // Works from whatever stage open reached, as each part is either null or complete. The output
    // is closed before the format context is freed, since freeing the context does not close it.
    ~Encoder() {
        if (format != nullptr) {
            if (format->pb != nullptr) avio_closep(&format->pb);
            avformat_free_context(format);
        }
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        swr_free(&resampler);
        if (fifo != nullptr) av_audio_fifo_free(fifo);
        av_frame_free(&sound);
        av_packet_free(&packet);
        if (music != nullptr) {
            player::stop(music);
            player::release(music);
        }
    }

    // Builds the message from the final path; a code of 0 means FFmpeg gave no reason and none is
    // appended.
    Status failure(const std::string& what, int code) const {
        return Status::failure("kelva-render: cannot write " + file.path() + ": " + what +
                               (code != 0 ? ": " + av_reason(code) : std::string()));
    }

    Status open_video(const AVCodec* codec) {
        video = avcodec_alloc_context3(codec);
        if (video == nullptr) return failure("out of memory", 0);
        video->width = width;
        video->height = height;
        // One tick is one frame, so a picture's timestamp is simply its index: frame 35 at 70 fps
        // stands at 0.5 s.
        video->time_base = {1, fps};
        video->framerate = {fps, 1};
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->gop_size = 4 * fps;  // a key frame every 4 s
        // More encoder threads than this only wait on each other: x264 runs
        // at half the speed with its automatic 1.5 per core on 15 cores.
        video->thread_count = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kind == VideoKind::webm ? 4 : 8);
        video->color_range = AVCOL_RANGE_MPEG;
        video->colorspace = AVCOL_SPC_BT709;
        video->color_primaries = AVCOL_PRI_BT709;
        video->color_trc = AVCOL_TRC_BT709;
        // Some containers, MP4 among them, keep the codec's set-up data in the file header instead
        // of in the stream. The flag has to be set before the encoder opens, as that is when the
        // data is produced.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        set_video_options(kind, &options);
        const int code = avcodec_open2(video, codec, &options);
        av_dict_free(&options);
        if (code < 0) return failure(std::string("cannot start the ") + codec->name + " encoder", code);
        video_stream = avformat_new_stream(format, nullptr);
        if (video_stream == nullptr) return failure("out of memory", 0);
        video_stream->time_base = video->time_base;
        video_stream->avg_frame_rate = {fps, 1};
        // Comes after avcodec_open2 so that the stream also receives the set-up data the encoder
        // made on opening.
        if (int c = avcodec_parameters_from_context(video_stream->codecpar, video); c < 0)
            return failure("video stream", c);

        // Conversion on up to 4 threads beside the scene and the encoder's own.
        const int workers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1, 4);
        // hardware_concurrency may return 0, which the clamp turns into one worker; 15 cores give
        // four workers and therefore eight slots.
        pictures = std::make_unique<PicturePipeline>();
        if (!pictures->start(width, height, workers)) return failure("cannot convert the pictures", 0);
        return Status::success();
    }

    Status open_audio(const AVCodec* codec) {
        audio = avcodec_alloc_context3(codec);
        if (audio == nullptr) return failure("out of memory", 0);
        // Takes the first format the encoder lists. The resampler's output, the FIFO and the sound
        // frames all use this same value, so no further conversion is needed.
        audio->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        audio->sample_rate = AUDIO_RATE;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&audio->ch_layout, &stereo);
        audio->bit_rate = codecs_for(kind).audio_bit_rate;
        audio->time_base = {1, AUDIO_RATE};
        if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int c = avcodec_open2(audio, codec, nullptr); c < 0)
            return failure(std::string("cannot start the ") + codec->name + " encoder", c);
        audio_stream = avformat_new_stream(format, nullptr);
        if (audio_stream == nullptr) return failure("out of memory", 0);
        audio_stream->time_base = audio->time_base;
        if (int c = avcodec_parameters_from_context(audio_stream->codecpar, audio); c < 0)
            return failure("audio stream", c);

        // The input side is fixed to what the module player delivers: interleaved 16-bit stereo at
        // the demo's rate.
        if (int c = swr_alloc_set_opts2(&resampler, &audio->ch_layout, audio->sample_fmt, AUDIO_RATE, &stereo,
                                        AV_SAMPLE_FMT_S16, player::DEMO_RATE, 0, nullptr);
            c < 0)
            return failure("cannot resample the music", c);
        if (int c = swr_init(resampler); c < 0) return failure("cannot resample the music", c);
        // The 8192 samples per channel are only a starting size; av_audio_fifo_write enlarges the
        // FIFO when more arrives.
        fifo = av_audio_fifo_alloc(audio->sample_fmt, 2, 8192);
        sound = av_frame_alloc();
        if (fifo == nullptr || sound == nullptr) return failure("out of memory", 0);
        return Status::success();
    }

    // Sends one frame (null: the end) and writes every packet that comes out.
    Status encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        int code = avcodec_send_frame(codec, frame);
        if (code < 0) return failure("encoding", code);
        for (;;) {
            code = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more input before it gives another packet; EOF means
            // it has been flushed to the end. Both are normal ends, and a frame may well yield no
            // packet at all.
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return Status::success();
            if (code < 0) return failure("encoding", code);
            if (codec == audio && kind == VideoKind::webm) {
                // The encoder dates its first packet before zero by its padding. With a padding of
                // 312 samples, a packet at -312 moves to 0. The shift comes before the rescaling
                // because the padding is counted in samples, the audio encoder's own time base.
                packet->pts += audio->initial_padding;
                packet->dts += audio->initial_padding;
            }
            // The muxer may replace the stream's time base when the header is written, so it is
            // read here for each packet. At 70 fps, tick 7 becomes 100 in a stream that counts
            // milliseconds.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            code = av_interleaved_write_frame(format, packet);
            if (code < 0) return failure("writing", code);
        }
    }

    // Encodes whole audio frames from the FIFO; with `final`, the rest too,
    // made up with silence or cut to `final_samples`.
    Status drain_audio(bool final, int64_t final_samples) {
        // An encoder that accepts frames of any length reports 0, and 1024 is used then.
        const int frame_size = audio->frame_size > 0 ? audio->frame_size : 1024;
        for (;;) {
            int n = frame_size;
            if (final) {
                // With 2500 samples left and a frame size of 1024, the final pass sends 1024, 1024
                // and 452. What the FIFO holds beyond final_samples is never sent.
                const int64_t left = final_samples - audio_samples;
                if (left <= 0) break;
                n = static_cast<int>(std::min<int64_t>(left, frame_size));
            } else if (av_audio_fifo_size(fifo) < frame_size) {
                break;
            }
            // Drops the last frame's buffer instead of reusing it, as the encoder may still hold a
            // reference to it.
            av_frame_unref(sound);
            sound->nb_samples = n;
            sound->format = audio->sample_fmt;
            sound->sample_rate = AUDIO_RATE;
            av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
            if (int c = av_frame_get_buffer(sound, 0); c < 0) return failure("sound buffer", c);
            // Silence goes in first and the samples over it, so a FIFO that runs short leaves a
            // quiet end and not stray memory.
            av_samples_set_silence(sound->data, 0, n, 2, audio->sample_fmt);
            const int have = std::min(n, av_audio_fifo_size(fifo));
            if (have > 0 && av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->data), have) < have)
                return failure("sound buffer", AVERROR(ENOMEM));
            // The time base is 1 / AUDIO_RATE, so the timestamp is the number of samples sent
            // before this frame and must be taken before the count moves on.
            sound->pts = audio_samples;
            audio_samples += n;
            if (Status s = encode(audio, audio_stream, sound); !s) return s;
        }
        return Status::success();
    }

    // Puts resampled samples for `count` demo-rate samples (null: the
    // resampler's tail) into the FIFO.
    Status resample(const int16_t* input, int count) {
        // An upper bound that includes samples the resampler still holds from earlier calls; the
        // real number is known only after swr_convert.
        const int room = swr_get_out_samples(resampler, count);
        if (room <= 0) return Status::success();
        uint8_t** out = nullptr;
        if (int c = av_samples_alloc_array_and_samples(&out, nullptr, 2, room, audio->sample_fmt, 0); c < 0)
            return failure("sound buffer", c);
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(input)};
        const int got = swr_convert(resampler, out, room, input ? in : nullptr, input ? count : 0);
        Status s;
        if (got < 0)
            s = failure("resampling", got);
        else if (got > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(out), got) < got)
            s = failure("sound buffer", AVERROR(ENOMEM));
        // The first pointer owns the memory of all channels and the array is a separate
        // allocation, so both are freed. Errors are kept in s until here so that the failing paths
        // free them too.
        av_freep(&out[0]);
        av_freep(&out);
        return s;
    }

    // The oldest converted picture to the encoder, then the music up to its end.
    Status encode_oldest(bool wait) {
        // Success does not mean a picture was encoded: without wait, an unfinished one also
        // returns success. Callers that loop must check for progress themselves.
        AVFrame* picture = pictures->oldest(wait);
        if (picture == nullptr) return Status::success();
        picture->pts = encoded;
        Status s = encode(video, video_stream, picture);
        // Released before the status is looked at, so the slot returns to the ring even when
        // encoding failed, but only after the encoder has taken its reference to the picture.
        pictures->release_oldest();
        if (!s) return s;
        ++encoded;
        return music != nullptr ? music_to(encoded) : Status::success();
    }

    // The music from the last frame's end to this one's.
    Status music_to(int frame_end) {
        // Computed from the start of the clip each time, so rounding does not add up. If the
        // demo's rate were 44100, at 24 fps the targets would be 1837, 3675 and 5512, giving steps
        // of 1837, 1838 and 1837. The 64-bit product keeps long clips from overflowing.
        const int64_t target = static_cast<int64_t>(frame_end) * player::DEMO_RATE / fps;
        const int count = static_cast<int>(target - music_samples);
        if (count <= 0) return Status::success();
        mix.resize(static_cast<size_t>(count) * 2);
        // The size is in bytes: two channels of two bytes make 4 per sample, while mix counts
        // single 16-bit values and so holds 2 per sample.
        player::render(music, mix.data(), count * 4);
        music_samples = target;
        if (Status s = resample(mix.data(), count); !s) return s;
        return drain_audio(false, 0);
    }
};

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() = default;

// The name and both encoders are checked before a file is created, so these mistakes leave nothing
// on disk. A failure at a later step leaves header_written false, which makes add and finish
// refuse to run.
Status VideoWriter::open(const std::string& path, int width, int height, int fps, const std::string& module_file,
                         std::string* silent_reason) {
    // The encoders' own chatter stays off the terminal; failures come back
    // as codes and are reported here.
    av_log_set_level(AV_LOG_ERROR);
    encoder_ = std::make_unique<Encoder>();
    Encoder& e = *encoder_;
    e.kind = video_kind(path);
    e.width = width;
    e.height = height;
    e.fps = fps;
    if (e.kind == VideoKind::none)
        return Status::failure("kelva-render: " + path + ": the video file name must end in .mp4 or .webm");
    const Codecs names = codecs_for(e.kind);
    // Both encoders are required even when the video turns out silent, as the module has not been
    // loaded yet.
    const AVCodec* video_codec = avcodec_find_encoder_by_name(names.video);
    const AVCodec* audio_codec = avcodec_find_encoder_by_name(names.audio);
    if (video_codec == nullptr || audio_codec == nullptr)
        return Status::failure(std::string("kelva-render: cannot write ") + path + ": this FFmpeg has no " +
                               (video_codec == nullptr ? names.video : names.audio) + " encoder");

    // The music first: a module the demo would not play means a silent video.
    std::string problem;
    if (module_file.empty()) {
        problem = "no module";
    } else if (const player::Loaded loaded = player::load_file(module_file.c_str(), &problem);
               loaded.context != nullptr) {
        if (player::start(loaded.context, player::DEMO_RATE)) {
            // From here the Encoder's destructor stops and releases the player; a module that
            // loads but does not start is released on the spot.
            e.music = loaded.context;
        } else {
            player::release(loaded.context);
            problem = "the module player cannot start";
        }
    }
    // Trouble with the music is not a failure of open; the caller learns of it only through this
    // text.
    if (silent_reason != nullptr) *silent_reason = problem;

    if (Status s = e.file.create(path); !s) return s;
    close(e.file.release_fd());  // FFmpeg opens the file by its name
    if (int c = avformat_alloc_output_context2(&e.format, nullptr, names.muxer, nullptr); c < 0)
        return e.failure("cannot start the " + std::string(names.muxer) + " writer", c);
    e.packet = av_packet_alloc();
    if (e.packet == nullptr) return e.failure("out of memory", 0);
    if (Status s = e.open_video(video_codec); !s) return s;
    // The audio stream has to exist before the header is written, since the header describes the
    // streams. A silent video gets no audio stream at all.
    if (e.music != nullptr)
        if (Status s = e.open_audio(audio_codec); !s) return s;
    // The prefix makes FFmpeg treat the rest as a plain file name, even when it contains a colon
    // that could look like a protocol.
    const std::string url = "file:" + e.file.temporary();
    if (int c = avio_open(&e.format->pb, url.c_str(), AVIO_FLAG_WRITE); c < 0) return e.failure("cannot open", c);
    // Faststart reads the file back by this name to move the index forward.
    av_freep(&e.format->url);
    // A copy from FFmpeg's allocator, because avformat_free_context frees this string itself.
    e.format->url = av_strdup(url.c_str());
    if (e.format->url == nullptr) return e.failure("out of memory", 0);
    // MP4 for streaming: the index (moov) moved before the data once written.
    AVDictionary* muxing = nullptr;
    if (std::strcmp(names.muxer, "mp4") == 0) av_dict_set(&muxing, "movflags", "+faststart", 0);
    const int header = avformat_write_header(e.format, &muxing);
    av_dict_free(&muxing);
    if (header < 0) return e.failure("header", header);
    e.header_written = true;
    return Status::success();
}

// Waits only when every slot is taken, which holds the caller to the speed of conversion and
// limits the memory used. Errors from encoding an earlier frame can therefore surface here.
Status VideoWriter::add(const uint8_t* pixels, const uint8_t* colours) {
    if (!encoder_ || !encoder_->header_written) return Status::failure("kelva-render: no video open");
    Encoder& e = *encoder_;
    while (e.pictures->full())
        if (Status s = e.encode_oldest(true); !s) return s;
    if (int c = e.pictures->submit(pixels, colours); c < 0) return e.failure("picture buffer", c);
    ++e.frames;
    // Whatever is ready goes on to the encoder without waiting.
    while (e.pictures->pending() > 0) {
        // Needed to end the loop: encode_oldest(false) reports success for a picture that is not
        // ready, and the loop would spin on it.
        if (e.pictures->oldest(false) == nullptr) break;
        if (Status s = e.encode_oldest(false); !s) return s;
    }
    return Status::success();
}

// The order matters: the remaining pictures are encoded first, which also renders their music,
// then the video encoder is flushed, then the sound, and only then is the container closed. The
// file is committed last, so any earlier failure leaves it without its final name.
Status VideoWriter::finish() {
    if (!encoder_ || !encoder_->header_written) return Status::failure("kelva-render: no video open");
    Encoder& e = *encoder_;
    if (e.frames == 0)
        return Status::failure("kelva-render: no frame was presented, so " + e.file.path() + " is not written");
    while (e.pictures->pending() > 0)
        if (Status s = e.encode_oldest(true); !s) return s;
    if (Status s = e.encode(e.video, e.video_stream, nullptr); !s) return s;
    if (e.music != nullptr) {
        // The sound ends with the last frame: N / fps s at 48 kHz.
        const int64_t total = (static_cast<int64_t>(e.frames) * AUDIO_RATE + e.fps / 2) / e.fps;
        // The total is rounded to the nearest sample: 100 frames at 70 fps give 68571. The
        // resampler's tail must reach the FIFO before the final drain, or the end would be filled
        // with silence in its place.
        if (Status s = e.resample(nullptr, 0); !s) return s;
        if (Status s = e.drain_audio(true, total); !s) return s;
        if (Status s = e.encode(e.audio, e.audio_stream, nullptr); !s) return s;
    }
    // For MP4 this step also moves the index to the front, which is why the output must still be
    // open and its url set.
    if (int c = av_write_trailer(e.format); c < 0) return e.failure("trailer", c);
    // Closing writes out what is still buffered, so a full disk may show up only here; the result
    // is checked before the commit.
    if (int c = avio_closep(&e.format->pb); c < 0) return e.failure("closing", c);
    return e.file.commit();
}

}  // namespace kelva::render
