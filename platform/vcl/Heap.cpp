#include "Heap.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "Classes.h"
#include "HeapTesting.h"

namespace {
int liveBlocks = 0;

// Enough for the bookkeeping of a switch of documents, whatever their size.
constexpr std::size_t kReserve = std::size_t{1} << 20;
bool onReserve = false;

std::unique_ptr<char[]>& Reserve() {
    static std::unique_ptr<char[]> reserve(new (std::nothrow) char[kReserve]);
    return reserve;
}
}  // namespace

void* GetMem(std::size_t size) {
    // A zero-byte request still yields a block of its own, so FreeMem always has one to take.
    void* block = std::malloc(size ? size : 1);
    if (!block) {
        throw EOutOfMemory("Out of memory");
    }
    ++liveBlocks;
    return block;
}

void FreeMem(void* block) {
    if (!block) {
        return;
    }
    std::free(block);
    --liveBlocks;
}

int LiveHeapBlocks() {
    return liveBlocks;
}

TOnReserve::TOnReserve(std::size_t room) {
    if (room > 0) {
        // A trial: room that can be had now is there for the work, which takes it next.
        void* trial = ::operator new(room, std::nothrow);
        if (!trial) {
            throw EOutOfMemory("Out of memory");
        }
        ::operator delete(trial);
    }
    Reserve().reset();
    onReserve = true;
}

TOnReserve::~TOnReserve() {
    onReserve = false;
    Reserve().reset(new (std::nothrow) char[kReserve]);
}

void RunOnReserve(const std::function<void()>& work) {
    const TOnReserve onReserve;
    work();
}

bool OnReserve() {
    return onReserve;
}
