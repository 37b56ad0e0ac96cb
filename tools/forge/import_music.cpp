// A module of the user's: accepted only when the demo will play it.
#include <xmp.h>

#include <climits>
#include <cstring>
#include <string>

#include "assets/module_check.h"
#include "tools/forge/import.h"

namespace kelva::forge {

namespace {

const char* const WHAT_THE_DEMO_PLAYS =
    "the demo plays 31-instrument MOD files with \"M.K.\", \"FLT4\", \"6CHN\" or \"8CHN\" at byte 1080";

// Bytes outside printable ASCII, and the quote and backslash, become \x and two hex digits, so the
// text can stand between quotes in a message: byte 0x0A gives \x0a. Exactly `n` bytes are read; a
// zero byte does not end the text.
std::string printable(const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        if (c >= 32 && c < 127 && c != '"' && c != '\\') {
            s += static_cast<char>(c);
        } else {
            static const char* hex = "0123456789abcdef";
            s += "\\x";
            s += hex[c >> 4];
            s += hex[c & 15];
        }
    }
    return s;
}

// Modules of later trackers, told by their own marks: libxmp plays them, but
// the demo's player takes MOD only, and converting one would change it.
const char* other_tracker(const uint8_t* data, size_t size) {
    // The length is tested before the compare, so a short file is never read past its end: "SCRM"
    // at 44 needs at least 48 bytes.
    auto at = [&](size_t offset, const char* mark) {
        const size_t n = std::strlen(mark);
        return size >= offset + n && std::memcmp(data + offset, mark, n) == 0;
    };
    if (at(0, "Extended Module: ")) return "an XM module (FastTracker 2)";
    if (at(44, "SCRM")) return "an S3M module (Scream Tracker 3)";
    if (at(0, "IMPM")) return "an IT module (Impulse Tracker)";
    return nullptr;
}

}  // namespace

// Cheap checks on the bytes come first, then a trial load by libxmp. `out` is written only once
// that load has succeeded, so a failure leaves it as the caller passed it.
Status check_module(const uint8_t* data, size_t size, const std::string& name, ModuleCheck& out) {
    // A null pointer counts as an empty file, which the length test below turns away before the
    // signature is read.
    if (data == nullptr) size = 0;
    // A MOD's signature wins: its title and sample names may read like anything.
    if (const char* kind = mod_signature_channels(data, size) == 0 ? other_tracker(data, size) : nullptr)
        return Status::failure(name + ": " + kind + "; the demo plays MOD only, 31-instrument MOD files with "
                                                  "\"M.K.\", \"FLT4\", \"6CHN\" or \"8CHN\" at byte 1080 (a tracker can "
                                                  "save it as one)");
    // Must stay ahead of the `printable` call, which reads four bytes at this offset without a
    // check of its own.
    if (size < MOD_SIGNATURE_OFFSET + 4)
        return Status::failure(name + ": too short for a MOD file (" + std::to_string(size) + " bytes); " +
                               WHAT_THE_DEMO_PLAYS);
    // Zero means the signature is not accepted. Any other count is what `out.channels` reports,
    // not libxmp's own figure.
    const int channels = mod_signature_channels(data, size);
    const std::string signature = printable(data + MOD_SIGNATURE_OFFSET, 4);
    if (channels == 0)
        return Status::failure(name + ": signature \"" + signature + "\" at byte 1080 is not one the demo plays; " +
                               WHAT_THE_DEMO_PLAYS);
    // libxmp takes the length as a long, so a larger size would not survive the cast below.
    if (size > static_cast<size_t>(LONG_MAX))
        return Status::failure(name + ": too large for a module");

    xmp_context context = xmp_create_context();
    if (context == nullptr) return Status::failure(name + ": cannot start libxmp");
    const int loaded = xmp_load_module_from_memory(context, data, static_cast<long>(size));
    // libxmp returns its error codes negated, hence the minus signs below. With no module loaded,
    // only the context has to be freed.
    if (loaded != 0) {
        xmp_free_context(context);
        const char* why = loaded == -XMP_ERROR_FORMAT  ? "unrecognised format"
                          : loaded == -XMP_ERROR_LOAD  ? "damaged or cut short"
                          : loaded == -XMP_ERROR_DEPACK ? "cannot unpack"
                          : loaded == -XMP_ERROR_SYSTEM ? "out of memory"
                                                        : "error";
        return Status::failure(name + ": has the \"" + signature + "\" signature but libxmp cannot load it (" + why +
                               "); " + WHAT_THE_DEMO_PLAYS);
    }
    xmp_module_info info{};
    xmp_get_module_info(context, &info);
    out.channels = channels;
    out.signature = signature;
    if (info.mod != nullptr) {
        // The length is capped at the size of the name array, so a name that fills it without a
        // terminator is not overrun.
        out.title = printable(reinterpret_cast<const uint8_t*>(info.mod->name),
                              strnlen(info.mod->name, XMP_NAME_SIZE));
        out.patterns = info.mod->pat;
        out.orders = info.mod->len;
    }
    // libxmp gives the duration in milliseconds: 125500 becomes 125.5. Only the first sequence
    // counts, and a module without one reports 0.
    out.seconds = (info.num_sequences > 0 && info.seq_data) ? info.seq_data[0].duration / 1000.0 : 0;
    // `info` points into memory the context owns, so everything needed is copied out before this.
    xmp_release_module(context);
    xmp_free_context(context);
    return Status::success();
}

}  // namespace kelva::forge
