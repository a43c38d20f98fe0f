#include "Heap.h"

#include <cstdlib>

#include "Classes.h"

namespace {
int liveBlocks = 0;
}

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
