// Counts every allocation of the test binary that includes this header, by
// replacing the global operator new. Include it in one source file of a
// binary only. The replacements pair malloc with free, which g++ cannot see
// through, hence the silenced warning.
#pragma once
#include <atomic>
#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kelva::test {
// Allocations so far; a check compares two readings.
inline std::atomic<long> allocations{0};
}  // namespace kelva::test

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    kelva::test::allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size) {
    if (void* p = operator new(size, std::nothrow)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
