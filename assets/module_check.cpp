/*
 * Looks up four bytes of the data in a fixed table, examining nothing else there.
 */
#include "assets/module_check.h"

#include <cstring>

namespace kelva {

int mod_signature_channels(const uint8_t* data, size_t size) {
    // The shortest size accepted is 1084, which makes bytes 1080 to 1083 readable below.
    if (data == nullptr || size < MOD_SIGNATURE_OFFSET + 4) return 0;
    const uint8_t* sig = data + MOD_SIGNATURE_OFFSET;
    struct Known {
        const char* text;
        int channels;
    };
    static const Known known[] = {{"M.K.", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}};
    // Compares exactly four bytes, as the data need not have a zero after them.
    for (const Known& k : known)
        if (std::memcmp(sig, k.text, 4) == 0) return k.channels;
    return 0;
}

}  // namespace kelva
