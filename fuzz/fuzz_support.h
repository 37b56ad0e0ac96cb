// Shared pieces of the fuzz targets: files for loaders that take a name, the
// refusal check, and a loud stop for a broken invariant.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/status.h"

namespace kelva::fuzz {

// Reports what broke and stops; libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

inline void require(bool condition, const char* what) {
    if (!condition) fail(what);
}

// FNV-1a of the input: a stable way to sample slow checks on some inputs only.
inline uint32_t mix(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

// A file in memory-backed /dev/shm (the build dir when that is missing),
// private to this process, removed at exit.
class ScratchFile {
public:
    explicit ScratchFile(const char* what) {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path_ = std::string(dir) + "/kelva-fuzz-" + std::to_string(getpid()) + "-" + what;
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Replaces the file's contents; stops the run when that fails, since
    // every later input would then test nothing.
    void write(const uint8_t* data, size_t size) const {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr) fail("cannot create the scratch file");
        if (size > 0 && std::fwrite(data, 1, size, f) != size) fail("cannot write the scratch file");
        if (std::fclose(f) != 0) fail("cannot close the scratch file");
    }
    void remove() const { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// A refusal is one line that names the file: the message holds `name`, ends
// with its only line end (a leading blank line is allowed: the picture's
// "not found" message starts with one), and the exit status is not 0.
inline void require_one_line_naming(const Status& s, const std::string& name) {
    require(!s.ok, "refusal expected");
    const char* problem = nullptr;
    std::string text = s.message;
    if (s.exit_status == 0) problem = "a refusal must not exit with status 0";
    else if (text.empty() || text.back() != '\n') problem = "refusal message must end with a line end";
    if (problem == nullptr) {
        text.pop_back();
        if (!text.empty() && text.front() == '\n') text.erase(0, 1);
        if (text.empty()) problem = "refusal message is empty";
        else if (text.find('\n') != std::string::npos) problem = "refusal message spans lines";
        else if (text.find(name) == std::string::npos) problem = "refusal message does not name the file";
    }
    if (problem != nullptr) {
        std::fprintf(stderr, "the message: \"%s\"\n", s.message.c_str());
        fail(problem);
    }
}

}  // namespace kelva::fuzz
