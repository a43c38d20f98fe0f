#include "AllocationFaults.h"

#include <cstdlib>
#include <new>

#include "HeapTesting.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Allocations left before the one that fails; 0 when no failure is armed on this thread.
thread_local long countdown = 0;
thread_local bool happened = false;

void* Allocate(std::size_t size) {
    // Work on the memory reserve finds room by design: failing it would model nothing real.
    if (countdown > 0 && !OnReserve() && --countdown == 0) {
        happened = true;
        throw std::bad_alloc();
    }
    void* block = std::malloc(size ? size : 1);
    if (!block) {
        throw std::bad_alloc();
    }
    return block;
}

}  // namespace

AllocationFault::AllocationFault(long nth) {
    happened = false;
    countdown = nth;
#if defined(__SANITIZE_ADDRESS__)
    // The editing component and Qt's event delivery lose what they took when a failure
    // passes through them; the leak check is for the program's own ways.
    __lsan_disable();
#endif
}

AllocationFault::~AllocationFault() {
    countdown = 0;
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
}

bool AllocationFault::Happened() const {
    return happened;
}

// The replacements: the array, aligned and sized forms of the library reach these or keep to
// themselves in pairs.
void* operator new(std::size_t size) {
    return Allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
