// Shared set-up for the raster tests: the scene's globals, a target with guard
// bands, and exact-size heap buffers so out-of-bounds reads show up.
#pragma once
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "raster/edge.h"
#include "scene/scene.h"

namespace kelva::test {

inline void set_up_raster_globals() {
    ASSERT_TRUE(allocate_buffers().ok);
    fill_row_offset();
    clip_window = {0, 319, 0, 399};
}

// A 640 x 480 target with canary bands before and after it.
class GuardedTarget {
public:
    static constexpr size_t GUARD = 64 * 1024;
    static constexpr uint8_t CANARY = 0xA5;

    explicit GuardedTarget(uint8_t fill = 0) : bytes_(GUARD + IMAGE_BYTES + GUARD, CANARY) {
        std::memset(data(), fill, IMAGE_BYTES);
    }
    uint8_t* data() { return bytes_.data() + GUARD; }
    const uint8_t* data() const { return bytes_.data() + GUARD; }
    uint8_t at(int x, int y) const { return data()[y * IMAGE_WIDTH + x]; }
    bool guards_intact() const {
        for (size_t i = 0; i < GUARD; ++i)
            if (bytes_[i] != CANARY || bytes_[GUARD + IMAGE_BYTES + i] != CANARY) return false;
        return true;
    }
    // Columns of row y that differ from `fill`, as first..last (-1, -1 when none).
    std::pair<int, int> changed_columns(int y, uint8_t fill = 0) const {
        int first = -1, last = -1;
        for (int x = 0; x < IMAGE_WIDTH; ++x) {
            if (at(x, y) != fill) {
                if (first < 0) first = x;
                last = x;
            }
        }
        return {first, last};
    }

private:
    std::vector<uint8_t> bytes_;
};

// Exactly `size` bytes on the heap, nothing around them.
inline std::unique_ptr<uint8_t[]> exact_buffer(size_t size, uint8_t fill = 0) {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    std::memset(buffer.get(), fill, size);
    return buffer;
}

// `size` bytes that end where an unreadable page begins, so that a read past
// them stops the test. The sanitizers do not see every read (a gather's, for
// one); this does.
class PageEndBuffer {
public:
    explicit PageEndBuffer(size_t size) : size_(size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t pages = (size + page - 1) / page;
        mapped_ = (pages + 1) * page;
        void* mapping = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                             -1, 0);
        if (mapping == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(mapping);
        if (mprotect(base_ + pages * page, page, PROT_NONE) != 0) return;
        data_ = base_ + pages * page - size;
    }
    ~PageEndBuffer() {
        if (base_ != nullptr) munmap(base_, mapped_);
    }
    PageEndBuffer(const PageEndBuffer&) = delete;
    PageEndBuffer& operator=(const PageEndBuffer&) = delete;
    // Null when the pages could not be set up.
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }

private:
    size_t size_, mapped_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

// Small deterministic generator so failures reproduce.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    int range(int low, int high) {  // inclusive
        return low + static_cast<int>(next() % static_cast<uint32_t>(high - low + 1));
    }

private:
    uint32_t state_;
};

}  // namespace kelva::test
