// The key-list parser.
#include "scene/key_list.h"

#include <algorithm>

#include "scene/keyboard.h"

namespace kelva {

namespace {

// Turns a text list of key holds into make and break events and plays them into keyboard_handler
// pass by pass. The parser makes two events per item and sorts them; the two functions after it
// work out a run's length from the result. KeyScript keeps its own sorted list and a cursor that
// only moves forward until set or restart rewinds it, so deliver needs pass numbers that rise.
constexpr int MAX_PASS = 1000000000;

struct KeyName {
    const char* name;
    uint8_t make;
};
constexpr KeyName KEY_NAMES[] = {
    {"esc", KEY_ESCAPE}, {"left", KEY_LEFT}, {"right", KEY_RIGHT}, {"up", KEY_UP}, {"down", KEY_DOWN},
};

// A pass number: decimal digits only, 1..MAX_PASS.
bool parse_pass(const std::string& text, int& value) {
    // Ten characters is the length of 1000000000, so v cannot overflow before the range check.
    // Leading zeros pass within that length.
    if (text.empty() || text.size() > 10) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > MAX_PASS) return false;
    value = static_cast<int>(v);
    return true;
}

Status item_error(const std::string& item, const std::string& what) {
    return Status::failure("key list item \"" + item + "\": " + what, 2);
}

}  // namespace

Status parse_key_list(const std::string& list, std::vector<KeyEvent>& events) {
    // Items gather here and reach events only once the whole list has parsed, so a failure halfway
    // leaves the caller's list alone.
    std::vector<KeyEvent> parsed;
    if (!list.empty()) {
        size_t start = 0;
        for (;;) {
            const size_t comma = list.find(',', start);
            const std::string item =
                list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // After a trailing comma start equals the list's length, where substr still yields an
            // empty string, so "up@1," fails here.
            if (item.empty()) return Status::failure("key list: empty item (two commas or a comma at an end)", 2);
            const size_t at = item.find('@');
            if (at == std::string::npos) return item_error(item, "expected NAME@A or NAME@A-B");
            const std::string name = item.substr(0, at);
            const KeyName* key = nullptr;
            for (const KeyName& k : KEY_NAMES)
                if (name == k.name) key = &k;
            if (key == nullptr)
                return item_error(item, "unknown key \"" + name + "\" (esc, left, right, up, down)");
            const std::string range = item.substr(at + 1);
            const size_t dash = range.find('-');
            const std::string first_text = range.substr(0, dash);
            int first = 0;
            int last = 0;
            if (!parse_pass(first_text, first))
                return item_error(item, "first pass \"" + first_text + "\" is not a number from 1 to 1000000000");
            if (dash == std::string::npos) {
                last = first;
            } else {
                const std::string last_text = range.substr(dash + 1);
                if (!parse_pass(last_text, last))
                    return item_error(item, "last pass \"" + last_text + "\" is not a number from 1 to 1000000000");
                if (last < first) return item_error(item, "last pass is before the first");
            }
            parsed.push_back({first, key->make});
            // left@3-5 gives byte 75 at pass 3 and 203 at pass 6. MAX_PASS leaves room for the + 1
            // in an int.
            parsed.push_back({last + 1, static_cast<uint8_t>(key->make + 0x80)});
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    // By pass; within one pass the releases first, so that a key released and
    // pressed again at the same pass stays held.
    std::stable_sort(parsed.begin(), parsed.end(), [](const KeyEvent& a, const KeyEvent& b) {
        if (a.pass != b.pass) return a.pass < b.pass;
        // With up@1-2,up@3 both 200 and 72 fall on pass 3. Were 72 first, it would be ignored as
        // auto-repeat and 200 would then release the key.
        return (a.byte >= 0x80) > (b.byte >= 0x80);
    });
    // Only the new events are sorted; those already in events stay in front, whatever their pass.
    events.insert(events.end(), parsed.begin(), parsed.end());
    return Status::success();
}

int last_key_pass(const std::vector<KeyEvent>& events) {
    int last = 0;
    for (const KeyEvent& e : events) {
        // A break code lands one pass after the last pass the key is held.
        const int pass = e.byte >= 0x80 ? e.pass - 1 : e.pass;
        last = std::max(last, pass);
    }
    return last;
}

int default_frame_limit(const std::vector<KeyEvent>& events) {
    for (const KeyEvent& e : events)
        if (e.byte == KEY_ESCAPE) return -1;
    return std::max(1, last_key_pass(events));
}

void KeyScript::set(std::vector<KeyEvent> events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const KeyEvent& a, const KeyEvent& b) { return a.pass < b.pass; });
    events_ = std::move(events);
    next_ = 0;
}

// Skips events of earlier passes, then hands over those of this one. Later events wait, and a
// second call with the same pass delivers nothing.
void KeyScript::deliver(int pass) {
    while (next_ < events_.size() && events_[next_].pass < pass) ++next_;
    while (next_ < events_.size() && events_[next_].pass == pass) keyboard_handler(events_[next_++].byte);
}

}  // namespace kelva
