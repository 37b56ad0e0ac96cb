// Recognises the MOD layouts the demo plays, before any player sees the file.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kelva {

constexpr size_t MOD_SIGNATURE_OFFSET = 1080;

// Channel count named by the four bytes at offset 1080: "M.K." and "FLT4" 4,
// "6CHN" 6, "8CHN" 8. 0 for any other signature or a file too short to hold one.
int mod_signature_channels(const uint8_t* data, size_t size);

}  // namespace kelva
