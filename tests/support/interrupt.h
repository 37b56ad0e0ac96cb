// Ctrl+C in the middle of a kelva-render run: how the clip writers are shown
// to leave nothing behind.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace kelva::test {

// The names in `dir`, hidden ones included, sorted.
std::vector<std::string> list_dir(const std::string& dir);

// Starts build/bin/kelva-render with `args` (its output discarded), waits up
// to 5 s for `started` to say the run is under way, lets it go on for
// `settle_ms`, then sends SIGINT and waits for it to end. The wait status, or
// -1 when it could not be started; *was_started says whether `started` held.
int interrupt_render(const std::vector<std::string>& args, const std::function<bool()>& started,
                     int settle_ms, bool* was_started);

}  // namespace kelva::test
