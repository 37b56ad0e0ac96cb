/*
 * Wraps libxmp behind an untyped context pointer that the caller owns. A module is loaded from
 * memory or a file, started, rendered buffer by buffer, stopped and finally released. A failed
 * load frees what it had created and hands back a null context.
 */
#include "platform/xmp/module_player.h"

#include <xmp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "assets/module_check.h"
#include "core/file_check.h"

namespace kelva::player {

namespace {

xmp_context as_context(void* c) { return static_cast<xmp_context>(c); }

// The whole file; "" on success, else why it cannot be had.
std::string read_whole_file(const char* name, std::vector<uint8_t>& bytes) {
    if (!check_regular_file(name)) return "not a regular file";
    FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return errno == ENOENT ? "not found" : std::strerror(errno);
    std::string why;
    // Cleared so that a failed read cannot report an error left from an earlier call; if it is
    // still 0 afterwards, EIO stands in.
    errno = 0;
    try {
        uint8_t chunk[65536];
        size_t n;
        // A 150000-byte file arrives as 65536, 65536 and 18928 bytes. A count of 0 means either
        // the end or an error, which ferror tells apart below.
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        if (std::ferror(f) != 0) why = std::strerror(errno != 0 ? errno : EIO);
    } catch (const std::bad_alloc&) {
        // Caught here so that the file is still closed.
        why = "out of memory";
    }
    std::fclose(f);
    return why;
}

}  // namespace

Loaded load(const uint8_t* bytes, size_t size) {
    // Only the four MOD layouts get as far as the player.
    if (bytes == nullptr || mod_signature_channels(bytes, size) == 0) return {};
    xmp_context ctx = xmp_create_context();
    if (ctx == nullptr) return {};
    if (xmp_load_module_from_memory(ctx, bytes, static_cast<long>(size)) != 0) {
        xmp_free_context(ctx);
        return {};
    }
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    // The count must fit the 16-bit field: 65536 would be stored as 0.
    if (info.mod == nullptr || info.mod->chn <= 0 || info.mod->chn > 0xFFFF) {
        // From here on a module is loaded too, so it is released before its context.
        xmp_release_module(ctx);
        xmp_free_context(ctx);
        return {};
    }
    return {ctx, static_cast<uint16_t>(info.mod->chn)};
}

Loaded load_file(const char* file_name, std::string* why) {
    std::string problem = file_name == nullptr ? "no file name" : "";
    std::vector<uint8_t> bytes;
    if (problem.empty()) problem = read_whole_file(file_name, bytes);
    Loaded loaded;
    if (problem.empty()) {
        loaded = load(bytes.data(), bytes.size());
        if (loaded.context == nullptr) problem = "not a module the demo plays";
    }
    // Written on success as well, as an empty string.
    if (why != nullptr) *why = problem;
    return loaded;
}

bool start(void* context, int rate) {
    if (context == nullptr || rate < XMP_MIN_SRATE || rate > XMP_MAX_SRATE) return false;
    xmp_context ctx = as_context(context);
    if (xmp_start_player(ctx, rate, 0) != 0) return false;
    // libxmp takes the mix setting only once the player is started, so this follows
    // xmp_start_player.
    xmp_set_player(ctx, XMP_PLAYER_MIX, STEREO_MIX);
    return true;
}

void render(void* context, void* buffer, int bytes) {
    // 0: the module loops for ever.
    if (xmp_play_buffer(as_context(context), buffer, bytes, 0) != 0) std::memset(buffer, 0, bytes);
}

void stop(void* context) { xmp_end_player(as_context(context)); }

void release(void* context) {
    if (context == nullptr) return;
    xmp_release_module(as_context(context));
    xmp_free_context(as_context(context));
}

}  // namespace kelva::player
