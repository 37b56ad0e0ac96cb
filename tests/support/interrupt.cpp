/*
 * Runs kelva-render as a child process, polls the caller's condition, then interrupts the child
 * and collects its wait status. The directory listing is sorted, since the iterator's order is
 * unspecified, so two listings can be compared directly.
 */
#include "tests/support/interrupt.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "tests/support/paths.h"

namespace kelva::test {

std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

int interrupt_render(const std::vector<std::string>& args, const std::function<bool()>& started,
                     int settle_ms, bool* was_started) {
    const std::string program = bin_dir() + "/kelva-render";
    std::vector<std::string> words = args;
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    // These pointers refer to the strings in words, which must stay unchanged until execv.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(program.c_str(), argv.data());
        // Leaves without running the exit handlers or flushing the stdio buffers copied from the
        // parent; 127 then shows up as the exit code in the wait status.
        _exit(127);
    }
    bool is_started = false;
    // 200 waits of 25 ms make the 5 s limit; when it runs out, the signal is sent all the same.
    for (int i = 0; i < 200 && !is_started; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        is_started = started();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    kill(pid, SIGINT);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (was_started != nullptr) *was_started = is_started;
    return status;
}

}  // namespace kelva::test
