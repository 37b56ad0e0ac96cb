/*
 * Saves a frame as a numbered PNG in the user's pictures folder. The folder comes from the
 * environment, the desktop's user-dirs file or the home directory, in that order. The picture is
 * scaled and encoded wholly in memory before a file is created, so a failed encoding leaves
 * nothing on disk. Errors travel as errno values until failure_line turns them into the message.
 */
#include "platform/sdl/screenshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/file_check.h"
#include "scene/frame_scaler.h"

namespace kelva {

namespace {

bool absolute(const char* p) { return p != nullptr && p[0] == '/'; }

// Makes `dir` and its missing parents; 0 or the errno of the failing step.
int make_folders(const std::string& dir) {
    // Each prefix that ends before a slash or at the end is made in turn: "/a/b" gives "/a", then
    // "/a/b". Starting at 1 keeps a leading slash from producing an empty name.
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    }
    // mkdir reports EEXIST for a plain file too, so only this check tells a folder from something
    // else of that name.
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The number in "kelva-NNNN.png" (four digits or more), or 0.
long shot_number(const char* name) {
    if (std::strncmp(name, "kelva-", 6) != 0) return 0;
    const char* digits = name + 6;
    size_t n = 0;
    while (digits[n] >= '0' && digits[n] <= '9') ++n;
    // At most nine digits, so the value and its successor fit even a 32-bit long. "kelva-0012.png"
    // gives 12, "kelva-12.png" gives 0.
    if (n < 4 || n > 9 || std::strcmp(digits + n, ".png") != 0) return 0;
    return std::strtol(digits, nullptr, 10);
}

long highest_number(const std::string& dir) {
    long highest = 0;
    DIR* d = ::opendir(dir.c_str());
    // A folder that cannot be listed counts as empty; save_screenshot then steps past taken names
    // one by one.
    if (d == nullptr) return 0;
    while (const dirent* e = ::readdir(d)) highest = std::max(highest, shot_number(e->d_name));
    ::closedir(d);
    return highest;
}

// The encoder's output callback: adds each piece to the vector passed as `context`.
void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

std::string failure_line(const std::string& what, int error) {
    return "Screenshot not saved: " + what + ": " + std::strerror(error) + ".";
}

}  // namespace

// Returns an empty string when no line holds a usable setting. A malformed line is skipped and
// leaves an earlier value standing.
std::string user_dirs_pictures(const std::string& file, const std::string& home) {
    if (!check_regular_file(file.c_str())) return {};  // never block on a FIFO
    std::ifstream in(file);
    std::string pictures, line;
    while (std::getline(in, line)) {
        // XDG_PICTURES_DIR="VALUE", VALUE "$HOME/..." or absolute, \ escaping
        // the next character; spaces around the name and '='.
        size_t at = line.find_first_not_of(" \t");
        static const std::string name = "XDG_PICTURES_DIR";
        if (at == std::string::npos || line.compare(at, name.size(), name) != 0) continue;
        at = line.find_first_not_of(" \t", at + name.size());
        // The comparison above matched only a prefix; a longer name such as XDG_PICTURES_DIRS
        // fails here.
        if (at == std::string::npos || line[at] != '=') continue;
        at = line.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos || line[at] != '"') continue;
        ++at;
        std::string value;
        // `at` may equal the line's length when the quote ends it; compare accepts that position,
        // and the next branch checks the length before reading.
        if (line.compare(at, 6, "$HOME/") == 0) {
            if (home.empty()) continue;
            value = home + "/";
            at += 6;
        } else if (at >= line.size() || line[at] != '/') {
            continue;
        }
        bool closed = false;
        for (; at < line.size(); ++at) {
            if (line[at] == '"') {
                closed = true;
                break;
            }
            // The escaped character is taken as it is, so \" adds a quote instead of closing the
            // value.
            if (line[at] == '\\' && at + 1 < line.size()) ++at;
            value += line[at];
        }
        if (!closed) continue;
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        pictures = value;  // the last setting counts
    }
    return pictures;
}

std::string screenshot_folder() {
    const char* pictures = std::getenv("XDG_PICTURES_DIR");
    if (absolute(pictures)) return std::string(pictures) + "/kelva";
    const char* home = std::getenv("HOME");
    // A relative or unset HOME falls back to the password database, whose entry may be absent as
    // well.
    if (!absolute(home)) {
        const passwd* pw = ::getpwuid(::getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    const std::string home_dir = absolute(home) ? home : "";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string config_dir =
        absolute(config) ? config : home_dir.empty() ? "" : home_dir + "/.config";
    if (!config_dir.empty()) {
        const std::string set = user_dirs_pictures(config_dir + "/user-dirs.dirs", home_dir);
        // A setting of "/" becomes "/kelva" rather than "//kelva".
        if (!set.empty()) return (set == "/" ? "" : set) + "/kelva";
    }
    if (home_dir.empty()) return {};
    return home_dir + "/Pictures/kelva";
}

// `*path` is written only on success.
Status save_screenshot(const uint8_t* indices, const uint32_t* colours, const std::string& folder,
                       std::string* path) {
    if (folder.empty())
        return Status::failure("Screenshot not saved: no pictures folder (HOME is not set).");
    if (int error = make_folders(folder)) return Status::failure(failure_line(folder, error));
    std::string dir = folder;
    // Resolves links and relative parts for the reported path; if that fails, the folder is used
    // as given. The buffer comes from malloc and is freed here.
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        dir = real;
        std::free(real);
    }

    std::vector<uint8_t> rgb(static_cast<size_t>(SCREENSHOT_W) * SCREENSHOT_H * 3);
    FrameScaler scaler;
    scaler.scale(indices, colours, RGB24, rgb.data(), static_cast<size_t>(SCREENSHOT_W) * 3,
                 SCREENSHOT_W, SCREENSHOT_H);
    std::vector<uint8_t> png;
    png.reserve(rgb.size() / 2);
    if (stbi_write_png_to_func(append, &png, SCREENSHOT_W, SCREENSHOT_H, 3, rgb.data(),
                               SCREENSHOT_W * 3) == 0 ||
        png.empty())
        return Status::failure("Screenshot not saved: the PNG could not be encoded.");

    // Exclusive creation: a file that appears meanwhile (another copy of the
    // program, say) is skipped, never overwritten.
    long number = highest_number(dir) + 1;
    std::string file;
    int fd = -1;
    // The number also advances after a successful open, so `file`, not `number`, tells which name
    // was taken.
    for (int tries = 0; tries < 1000 && fd < 0; ++tries, ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "kelva-%04ld.png", number);
        file = dir + "/" + name;
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // Only a taken name is worth another try; other errors end the search at once.
        if (fd < 0 && errno != EEXIST) return Status::failure(failure_line(file, errno));
    }
    if (fd < 0) return Status::failure(failure_line(file, EEXIST));

    size_t done = 0;
    int error = 0;
    // write may accept only part of the data, so `done` marks where the next call resumes. A
    // result of 0 counts as EIO, or the loop could spin for ever.
    while (done < png.size()) {
        const ssize_t n = ::write(fd, png.data() + done, png.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // close can report a delayed write error; it counts only when no earlier error is held.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(file.c_str());  // ours, and incomplete
        return Status::failure(failure_line(file, error));
    }
    *path = file;
    return Status::success();
}

}  // namespace kelva
