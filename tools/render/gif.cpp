#include "tools/render/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "scene/display.h"
#include "tools/render/capture.h"

namespace kelva::render {

namespace {

constexpr int W = 320;
constexpr int H = 200;
constexpr int H_TALL = 240;  // --aspect 4:3

// Centiseconds from the start to written frame j, to the nearest one.
int64_t gif_clock_cs(int64_t j, int every, int rate) {
    // Adding half the divisor before dividing rounds to nearest. With every = 2 and rate = 70,
    // frames 1 to 4 stand at 3, 6, 9 and 11, so frame 3 gets the short delay of 2.
    return (200 * j * every + rate) / (2 * static_cast<int64_t>(rate));
}

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapDeleter>;

ColourMap colour_map(const uint8_t* colours) {
    GifColorType entries[256];
    for (int i = 0; i < 256; ++i)
        entries[i] = {widen_component(colours[3 * i]), widen_component(colours[3 * i + 1]),
                      widen_component(colours[3 * i + 2])};
    // giflib copies the entries, so the local array may go; a null result means it ran out of
    // memory.
    return ColourMap(GifMakeMapObject(256, entries));
}

}  // namespace

int gif_delay_cs(int j, int every, int rate) {
    // A difference of two rounded clock times, so rounding errors do not add up over a long clip.
    return static_cast<int>(gif_clock_cs(j + 1, every, rate) - gif_clock_cs(j, every, rate));
}

bool gif_timing_possible(int every, int rate) {
    // The exact step is compared without dividing: every 2 at 70 gives 200 >= 140, every 1 at 70
    // gives 100 < 140. When the exact step is 2 or more, the difference of two rounded times is
    // too.
    return every >= 1 && rate >= 1 && 100LL * every >= static_cast<int64_t>(GIF_MIN_DELAY_CS) * rate;
}

// The destructor body closes the handle before the member `file` is destroyed, so the stream is
// closed by the time the temporary file is removed.
struct GifWriter::Gif {
    PendingFile file;
    GifFileType* handle = nullptr;

    // The library's reason, with the system's when a write failed.
    Status failure(int code) const {
        std::string reason = GifErrorString(code) ? GifErrorString(code) : "giflib error";
        // errno counts only for a failed write; add() and finish() clear it beforehand so that an
        // old value is not reported.
        if (code == E_GIF_ERR_WRITE_FAILED && errno != 0) reason = std::strerror(errno);
        return Status::failure("kelva-render: cannot write " + file.path() + ": " + reason);
    }
    Status failure() const { return failure(handle ? handle->Error : E_GIF_ERR_WRITE_FAILED); }
    // Closes the handle (which closes the file); true when that went well.
    bool close(int* code) {
        if (handle == nullptr) return true;
        const int result = EGifCloseFile(handle, code);
        // Dropped whatever the result, so the destructor after finish() does not close it again.
        handle = nullptr;
        return result == GIF_OK;
    }
    ~Gif() {
        int code = 0;
        close(&code);
    }
};

// Both are defined here because destroying the unique_ptr needs the complete Gif type.
GifWriter::GifWriter() = default;
GifWriter::~GifWriter() = default;

Status GifWriter::open(const std::string& path, int scale, int every, int rate, bool four_three) {
    gif_ = std::make_unique<Gif>();
    scale_ = scale;
    four_three_ = four_three;
    every_ = every;
    rate_ = rate;
    frames_ = 0;
    if (Status s = gif_->file.create(path); !s) return s;
    int code = 0;
    gif_->handle = EGifOpenFileHandle(gif_->file.release_fd(), &code);
    if (gif_->handle == nullptr) return gif_->failure(code);
    // GIF89a: the delays, the disposal and the loop need it.
    EGifSetGifVersion(gif_->handle, true);
    line_.assign(static_cast<size_t>(W) * scale_, 0);
    return Status::success();
}

Status GifWriter::add(const uint8_t* pixels, const uint8_t* colours) {
    if (!gif_ || gif_->handle == nullptr) return Status::failure("kelva-render: no GIF open");
    GifFileType* g = gif_->handle;
    errno = 0;
    if (frames_ == 0) {
        global_colours_.assign(colours, colours + 768);
        ColourMap global = colour_map(colours);
        if (!global) return Status::failure("kelva-render: " + gif_->file.path() + ": out of memory");
        if (EGifPutScreenDesc(g, W * scale_, (four_three_ ? H_TALL : H) * scale_, 8, 0, global.get()) != GIF_OK)
            return gif_->failure();
        // NETSCAPE2.0 application block: loop count 0, for ever.
        static const uint8_t loop[3] = {1, 0, 0};
        if (EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(g, 11, "NETSCAPE2.0") != GIF_OK ||
            EGifPutExtensionBlock(g, 3, loop) != GIF_OK || EGifPutExtensionTrailer(g) != GIF_OK)
            return gif_->failure();
    }

    // The rectangle to store: what changed since the previous frame, all of it
    // for the first frame and when the colours changed (the pixels kept from
    // the previous frame would show in the old colours).
    int left = 0, top = 0, right = W - 1, bottom = H - 1;
    const bool same_colours = frames_ > 0 && std::equal(colours, colours + 768, previous_colours_.begin());
    if (same_colours) {
        left = W, top = H, right = -1, bottom = -1;
        for (int y = 0; y < H; ++y) {
            const uint8_t* a = pixels + W * y;
            const uint8_t* b = previous_.data() + W * y;
            if (std::memcmp(a, b, W) == 0) continue;
            int x0 = 0, x1 = W - 1;
            while (a[x0] == b[x0]) ++x0;
            while (a[x1] == b[x1]) --x1;
            left = std::min(left, x0);
            right = std::max(right, x1);
            top = std::min(top, y);
            bottom = y;
        }
        if (right < 0) left = top = right = bottom = 0;  // unchanged: one pixel, as it was
    }

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = gif_delay_cs(frames_, every_, rate_);
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK)
        return gif_->failure();

    ColourMap local;
    if (frames_ > 0 && !std::equal(colours, colours + 768, global_colours_.begin())) {
        local = colour_map(colours);
        if (!local) return Status::failure("kelva-render: " + gif_->file.path() + ": out of memory");
    }
    // giflib keeps a copy of the last local table and drops it without
    // freeing when a frame has none: free it here.
    if (!local && g->Image.ColorMap != nullptr) {
        GifFreeMapObject(g->Image.ColorMap);
        g->Image.ColorMap = nullptr;
    }
    const int k = scale_;
    const int w = right - left + 1;
    // The output rows showing frame rows top..bottom: all of them, or at 4:3
    // the Y whose Y * 5 / 6 falls in that range.
    int first = top, last = bottom;
    if (four_three_) {
        first = (top * 6 + 4) / 5;
        last = ((bottom + 1) * 6 + 4) / 5 - 1;
    }
    if (EGifPutImageDesc(g, left * k, first * k, w * k, (last - first + 1) * k, false, local.get()) != GIF_OK)
        return gif_->failure();
    for (int y = first; y <= last; ++y) {
        const uint8_t* row = pixels + W * (four_three_ ? y * 5 / 6 : y) + left;
        for (int x = 0; x < w; ++x) std::fill_n(line_.data() + x * k, k, row[x]);
        for (int r = 0; r < k; ++r)
            if (EGifPutLine(g, line_.data(), w * k) != GIF_OK) return gif_->failure();
    }

    previous_.assign(pixels, pixels + W * H);
    previous_colours_.assign(colours, colours + 768);
    ++frames_;
    return Status::success();
}

Status GifWriter::finish() {
    if (!gif_) return Status::failure("kelva-render: no GIF open");
    if (frames_ == 0)
        return Status::failure("kelva-render: no frame was presented, so " + gif_->file.path() +
                               " is not written");
    errno = 0;
    int code = 0;
    // Closing writes the end of the stream. The descriptor already belongs to giflib, so commit()
    // has only the rename left to do.
    if (!gif_->close(&code)) return gif_->failure(code);
    return gif_->file.commit();
}

}  // namespace kelva::render
