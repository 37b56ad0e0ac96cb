// What the GIF and video writers of kelva-render share: an output file that
// appears only when complete, Ctrl+C as a clean stop, and the progress line.
#pragma once
#include <chrono>
#include <string>

#include "core/status.h"

namespace kelva::render {

// A file written under a temporary name beside its final one and renamed
// over it at the end: a failed or interrupted run leaves no partial file and
// keeps whatever was there before.
class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() { discard(); }

    // Creates the temporary file (".NAME.XXXXXX" in FILE's directory) and
    // opens it; fails naming `path` when FILE is a directory or its directory
    // cannot take a new file.
    Status create(const std::string& path);
    // The open descriptor of the temporary file, or -1. release_fd() hands it
    // over to a library that closes it itself.
    int fd() const { return fd_; }
    int release_fd();
    const std::string& temporary() const { return temporary_; }
    const std::string& path() const { return path_; }
    // Closes the descriptor (when still held) and renames the temporary file
    // to the final name.
    Status commit();
    // Closes and removes the temporary file; nothing when there is none.
    void discard();

private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};

// SIGINT and SIGTERM set a flag instead of ending the process, so a long
// capture stops at the next frame and cleans up. Installed once.
void catch_interrupts();
// The signal that arrived since, 0 when none.
int interrupt_signal();

// "frame 1400/4200  33%  2.6× real time" on standard error: redrawn in place
// (at most ten times a second) on a terminal, otherwise one line per tenth of
// the run (per 10 s of demo when the length is not known).
class Progress {
public:
    // `total`: frames the run will present, -1 when unknown; `rate`: passes
    // per second of demo time.
    void start(int total, int rate);
    void frame_done(int frame);
    // Ends the line on a terminal.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    void print(int frame, bool last);
    int total_ = -1;
    int rate_ = 70;
    bool terminal_ = false;
    bool started_ = false;
    bool shown_ = false;
    int last_tenth_ = 0;
    int last_frame_ = 0;
    int printed_ = -1;  // the frame the line shows
    Clock::time_point begin_, last_draw_;
};

}  // namespace kelva::render
