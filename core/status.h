// Outcome of an operation that can fail on outside input (a missing or damaged
// file, a failed allocation). The caller decides when to print it: the scene
// puts the display and keyboard back first.
#pragma once
#include <string>
#include <utility>

namespace kelva {

struct Status {
    bool ok = true;
    int exit_status = 0;   // process exit status to end with when !ok
    std::string message;   // exact text for standard output, line end included

    static Status success() { return {}; }
    static Status failure(std::string text, int exit_status = 1) {
        Status s;
        s.ok = false;
        s.exit_status = exit_status;
        s.message = std::move(text);
        if (s.message.empty() || s.message.back() != '\n') s.message += '\n';
        return s;
    }
    explicit operator bool() const { return ok; }
};

}  // namespace kelva
