/*
 * Gives the clip writers an output file that shows up only when complete, a signal flag they can
 * poll, and a progress line. A PendingFile goes from create() through writing to commit(), and
 * discard() undoes it at any point before the rename, from the destructor too. The signal handler
 * stores nothing but the signal number, which the frame callback reads through interrupt_signal()
 * between frames. Progress ignores frame_done() and finish() until start() has run.
 */
#include "tools/render/capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace kelva::render {

// The temporary file shares the final file's directory because rename() cannot cross file systems.
// An earlier unfinished file is discarded first, and a failure leaves neither a descriptor nor a
// temporary name behind.
Status PendingFile::create(const std::string& path) {
    discard();
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(path, error))
        return Status::failure("kelva-render: cannot write " + path + ": it is a directory");
    const fs::path full(path);
    const std::string name = full.filename().string();
    // A path such as "out/" has an empty last component and is refused here.
    if (name.empty() || name == "." || name == "..")
        return Status::failure("kelva-render: cannot write " + path + ": not a file name");
    std::string pattern = (full.parent_path() / ("." + name + ".XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0)
        return Status::failure("kelva-render: cannot write " + path + ": " + std::strerror(errno));
    // mkstemp makes the file private; the result gets a new file's usual mode.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, hence the two calls; a mask of 022 gives mode 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    path_ = path;
    temporary_ = buffer.data();
    fd_ = fd;
    return Status::success();
}

// The caller must close the descriptor from here on; renaming or removing the file stays with this
// object.
int PendingFile::release_fd() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

Status PendingFile::commit() {
    if (temporary_.empty()) return Status::failure("kelva-render: " + path_ + ": nothing written");
    if (fd_ >= 0) {
        // Released before closing, so that discard() cannot close the same descriptor twice.
        const int fd = release_fd();
        if (close(fd) != 0) {
            const Status s =
                Status::failure("kelva-render: cannot write " + path_ + ": " + std::strerror(errno));
            discard();
            return s;
        }
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const Status s = Status::failure("kelva-render: cannot write " + path_ + ": " + std::strerror(errno));
        discard();
        return s;
    }
    // With the name gone, the destructor's discard() leaves the finished file alone.
    temporary_.clear();
    return Status::success();
}

void PendingFile::discard() {
    if (fd_ >= 0) close(release_fd());
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
}

namespace {

volatile std::sig_atomic_t interrupt_seen = 0;

extern "C" void on_interrupt(int signal) { interrupt_seen = signal; }

}  // namespace

void catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // writes in progress finish normally
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interrupt_signal() { return interrupt_seen; }

void Progress::start(int total, int rate) {
    total_ = total;
    rate_ = rate;
    terminal_ = isatty(STDERR_FILENO) != 0;
    started_ = true;
    shown_ = false;
    printed_ = -1;
    last_tenth_ = 0;
    last_frame_ = 0;
    begin_ = last_draw_ = Clock::now();
}

void Progress::print(int frame, bool last) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin_).count();
    // Demo seconds over real seconds: 1400 frames at 70 a second are 20 s, and done in 8 s they
    // show 2.5.
    const double speed = elapsed > 0 ? frame / static_cast<double>(rate_) / elapsed : 0;
    char line[128];
    if (total_ > 0)
        std::snprintf(line, sizeof line, "frame %d/%d  %d%%  %.1f\u00d7 real time", frame, total_,
                      static_cast<int>(100LL * frame / total_), speed);
    else
        std::snprintf(line, sizeof line, "frame %d  %.1f\u00d7 real time", frame, speed);
    if (terminal_)
        std::fprintf(stderr, "\r%s\033[K%s", line, last ? "\n" : "");
    else
        std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
    shown_ = true;
    printed_ = frame;
}

void Progress::frame_done(int frame) {
    if (!started_) return;
    last_frame_ = frame;
    if (terminal_) {
        const Clock::time_point now = Clock::now();
        // The last frame is drawn even within the 100 ms, so the line can end on the full count.
        if (now - last_draw_ < std::chrono::milliseconds(100) && frame != total_) return;
        last_draw_ = now;
        print(frame, false);
        return;
    }
    // One line per tenth, or per 10 s of demo time when the length is open.
    const int tenth = total_ > 0 ? static_cast<int>(10LL * frame / total_) : frame / (10 * rate_);
    // With a total of 4200, frame 419 gives 0 and frame 420 gives 1, which prints.
    if (tenth > last_tenth_) {
        last_tenth_ = tenth;
        print(frame, false);
    }
}

void Progress::finish() {
    if (!started_) return;
    started_ = false;
    if (!terminal_ || !shown_) return;
    if (printed_ == last_frame_)
        std::fputc('\n', stderr);
    else
        print(last_frame_, true);
}

}  // namespace kelva::render
