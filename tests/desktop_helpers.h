// Helpers for the desktop program's tests: a small MOD writer, a private X
// server, the program started in the background, and window screenshots.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <stb_image.h>

#include "tests/support/paths.h"

namespace kelva::test::desktop {

// A playable MOD: one looped square-wave instrument and one pattern holding a
// note in every channel on row 0. `signature` goes to byte 1080; `channels`
// sets the pattern width.
inline std::string make_mod(const char* signature = "M.K.", int channels = 4) {
    std::string m(1084, '\0');
    std::memcpy(&m[0], "desktop test", 12);
    const int s = 20;  // instrument 1
    m[s + 23] = 16;    // 16 words of sample
    m[s + 25] = 64;    // full volume
    m[s + 29] = 16;    // loop over all of it
    for (int i = 1; i < 31; ++i) m[20 + 30 * i + 29] = 1;
    m[950] = 1;    // song length: one pattern
    m[951] = 127;
    std::memcpy(&m[1080], signature, 4);
    std::string pattern(64 * channels * 4, '\0');
    const int period = 428;
    for (int c = 0; c < channels; ++c) {
        pattern[c * 4 + 0] = static_cast<char>(period >> 8);
        pattern[c * 4 + 1] = static_cast<char>(period & 0xFF);
        pattern[c * 4 + 2] = 0x10;  // instrument 1
    }
    m += pattern;
    for (int i = 0; i < 32; ++i) m += static_cast<char>(i < 16 ? 0x60 : 0xA0);
    return m;
}

// An X server of its own (Xvfb) on a display number it picks itself.
class VirtualDisplay {
public:
    VirtualDisplay(int width, int height) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            // -noreset: by default the server resets whenever its last client
            // leaves (each xdotool poll), and turns away whoever connects
            // meanwhile, such as the program just starting.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                   "-br", "-screen", "0", screen.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return;
        }
        // Xvfb writes its display number once it takes connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until && poll(&p, 1, 200) >= 0) {
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; }
    // A command line run against this display.
    int run(const std::string& command, std::string* output = nullptr) const {
        return run_command("DISPLAY=" + name_ + " " + command, output);
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// The program started in `dir` with `env` added to (or, for an empty value,
// removed from) the test's environment and `args` as its arguments; standard
// output into `out_path`, standard error into `out_path` + ".err".
class Program {
public:
    Program(const std::string& binary, const std::string& dir,
            const std::map<std::string, std::string>& env, const std::string& out_path,
            const std::vector<std::string>& args = {}) {
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            for (const auto& [k, v] : env) {
                if (v.empty())
                    unsetenv(k.c_str());
                else
                    setenv(k.c_str(), v.c_str(), 1);
            }
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open((out_path + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            std::vector<char*> argv{const_cast<char*>(binary.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Program() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool running() const { return pid_ > 0 && !status_; }
    // The exit status once the program has ended within `limit`; none if it
    // is still running then (or was killed by a signal: -signal).
    std::optional<int> wait(std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (!status_) {
            int st = 0;
            pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
                break;
            }
            if (r < 0 || std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A window manager (Debian's openbox) on `display`, running once it answers
// wmctrl; stopped at the end.
class WindowManager {
public:
    explicit WindowManager(const VirtualDisplay& display) {
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("DISPLAY", display.name().c_str(), 1);
            // No session manager, and a configuration home of its own so that
            // nothing of the user's changes how it places windows.
            setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
            std::string out;
            if (display.run("wmctrl -m", &out) == 0 && out.find("Openbox") != std::string::npos) {
                ok_ = true;
                break;
            }
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~WindowManager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool ok() const { return ok_; }

private:
    pid_t pid_ = -1;
    bool ok_ = false;
};

// Every environment setting SDL might take from the test's own surroundings
// that would change what the program opens. SDL picks its video driver
// itself, as it does for a user.
inline std::map<std::string, std::string> sdl_env(const std::string& display,
                                                  const std::string& audio_driver,
                                                  const std::string& audio_file) {
    // Under the sanitizers: the X, D-Bus and GL driver libraries keep (or,
    // for drivers loaded at run time, lose track of) allocations that leak
    // checking would blame on the program. Its own code is leak-checked by the
    // in-process tests; everything else the sanitizers report still fails it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asan_options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
    asan_options += "detect_leaks=0";
    return {{"ASAN_OPTIONS", asan_options},
            {"DISPLAY", display},
            {"WAYLAND_DISPLAY", ""},
            {"SDL_VIDEODRIVER", ""},
            {"SDL_RENDER_DRIVER", ""},
            {"SDL_FRAMEBUFFER_ACCELERATION", ""},
            {"SDL_AUDIODRIVER", audio_driver},
            {"SDL_DISKAUDIOFILE", audio_file},
            {"SDL_DISKAUDIODELAY", ""}};
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
};

// A PNG through stb_image (kelva-render's frames: many, small); an empty
// image when it cannot be read.
inline Image decode_stb(const std::string& path) {
    Image img;
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (data == nullptr) return img;
    img.width = w;
    img.height = h;
    img.rgb.assign(data, data + static_cast<size_t>(w) * h * 3);
    stbi_image_free(data);
    return img;
}

// A binary PPM (P6, maxval 255); empty on anything else.
inline Image read_ppm(const std::string& bytes) {
    Image img;
    size_t pos = 0;
    auto token = [&]() {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (isspace(static_cast<unsigned char>(bytes[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
        std::string t;
        while (pos < bytes.size() && !isspace(static_cast<unsigned char>(bytes[pos])))
            t += bytes[pos++];
        return t;
    };
    if (token() != "P6") return {};
    int w = std::atoi(token().c_str()), h = std::atoi(token().c_str());
    int maxval = std::atoi(token().c_str());
    ++pos;  // the single white-space byte before the samples
    size_t need = static_cast<size_t>(w) * h * 3;
    if (w <= 0 || h <= 0 || maxval != 255 || bytes.size() < pos + need) return {};
    img.width = w;
    img.height = h;
    img.rgb.assign(bytes.begin() + pos, bytes.begin() + pos + need);
    return img;
}

// A directory holding the forged files (all but `leave_out`).
inline std::string data_dir(const std::string& name, const std::string& leave_out = "") {
    namespace fs = std::filesystem;
    std::string dir = test::make_temp_dir(name);
    for (const auto& entry : fs::directory_iterator(test::forged_data_dir()))
        if (entry.path().filename() != leave_out)
            fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename());
    return dir;
}

// The program's window, once it is mapped (empty after 20 s or once the program ends).
inline std::string wait_for_window(const VirtualDisplay& x, Program& p) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until && p.running()) {
        std::string out;
        if (x.run("xdotool search --onlyvisible --name '^kelva$'", &out) == 0 && !out.empty())
            return out.substr(0, out.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        p.wait(std::chrono::milliseconds(0));
    }
    return {};
}

inline std::pair<int, int> window_geometry(const VirtualDisplay& x, const std::string& window) {
    std::string out;
    x.run("xdotool getwindowgeometry --shell " + window, &out);
    int w = 0, h = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("WIDTH=", 0) == 0) w = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) h = std::stoi(line.substr(7));
    }
    return {w, h};
}

inline Image screenshot(const VirtualDisplay& x, const std::string& window, const std::string& path) {
    x.run("import -window " + window + " -depth 8 ppm:" + path);
    return read_ppm(test::read_file(path));
}

}  // namespace kelva::test::desktop
