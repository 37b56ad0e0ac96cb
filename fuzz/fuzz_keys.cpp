// The key-list parser on any text, then kelva-render's command line on the
// same bytes split at zero bytes. Checks, beyond what the sanitizers see: an
// accepted list gives a sorted script of make and break codes of the five
// keys, each press released after it is made, within the pass range; a
// refused list leaves the script as it was and says so in one message.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/headless/headless.h"
#include "scene/keyboard.h"
#include "tools/render/render.h"

namespace {

using kelva::fuzz::require;

bool is_key(uint8_t make) {
    return make == kelva::KEY_ESCAPE || make == kelva::KEY_LEFT || make == kelva::KEY_RIGHT ||
           make == kelva::KEY_UP || make == kelva::KEY_DOWN;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const kelva::KeyEvent sentinel{7, 0x55};
    std::vector<kelva::KeyEvent> events{sentinel};
    const kelva::Status s = kelva::parse_key_list(text, events);
    if (!s) {
        require(events.size() == 1 && events[0] == sentinel, "a refused list changed the script");
        require(s.exit_status != 0 && !s.message.empty() && s.message.back() == '\n',
                "a refusal must be a message with a non-zero status");
    } else {
        require(!events.empty() && events[0] == sentinel, "the script lost what it held");
        const size_t added = events.size() - 1;
        require(added % 2 == 0, "every press needs its release");
        int makes = 0;
        for (size_t i = 1; i < events.size(); ++i) {
            const kelva::KeyEvent& e = events[i];
            require(e.pass >= 1 && e.pass <= 1000000001, "pass out of range");
            require(is_key(e.byte & 0x7F), "not one of the five keys");
            if (i > 1) {
                const kelva::KeyEvent& p = events[i - 1];
                require(p.pass < e.pass || (p.pass == e.pass && (p.byte & 0x80) >= (e.byte & 0x80)),
                        "script not sorted by pass, releases first");
            }
            makes += (e.byte & 0x80) == 0;
        }
        require(static_cast<size_t>(makes) * 2 == added, "makes and breaks do not pair up");
        std::vector<kelva::KeyEvent> only(events.begin() + 1, events.end());
        const int last = kelva::last_key_pass(only);
        // The script ends with a release, one pass after the last pass held.
        require(only.empty() ? last == 0 : (only.back().byte & 0x80) && last == only.back().pass - 1,
                "last pass is not the one before the script's final release");
    }

    // kelva-render's options, parsed only (nothing runs).
    std::vector<std::string> words{"kelva-render"};
    std::string word;
    for (char c : text) {
        if (c == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    words.push_back(word);
    if (words.size() > 64) return 0;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    kelva::render::Options options;
    const kelva::Status o = kelva::render::parse_options(static_cast<int>(words.size()), argv.data(), options);
    if (!o) require(o.exit_status == 2 && o.message.rfind("kelva-render: ", 0) == 0,
                    "a bad command line must say so with status 2");
    else
        require(options.frames >= -1 && options.every >= 1 && options.scale >= 1 && options.scale <= 4 &&
                    options.fps >= 1 && options.fps <= 70 && options.width * 3 == options.height * 4 &&
                    options.width % 8 == 0,
                "accepted a bad count or size");
    return 0;
}
