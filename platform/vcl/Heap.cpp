#include "Heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "Classes.h"
#include "HeapTesting.h"

namespace {
int liveBlocks = 0;

// Enough for the bookkeeping of a switch of documents, whatever their size.
constexpr std::size_t kReserve = std::size_t{1} << 20;
// Address space held back for the file dialogs' folder reader, which allocates in a thread
// of its own where a failure ends the program: where the address space is capped, the reader
// needs room to map, not only heap. Held as an inaccessible mapping, it costs no memory.
constexpr std::size_t kAddressReserve = std::size_t{64} << 20;
bool onReserve = false;

std::unique_ptr<char[]>& Reserve() {
    static std::unique_ptr<char[]> reserve(new (std::nothrow) char[kReserve]);
    return reserve;
}

// A stretch of address space, or none where it cannot be had now.
void* MapRoom(std::size_t size) {
    void* room =
        ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return room == MAP_FAILED ? nullptr : room;
}

void*& AddressReserve() {
    static void* reserve = MapRoom(kAddressReserve);
    return reserve;
}

void GiveBackAddressReserve() {
    if (AddressReserve()) {
        ::munmap(AddressReserve(), kAddressReserve);
        AddressReserve() = nullptr;
    }
}

// Both reserves are taken when the program loads, so they are there before anything else
// takes the room.
[[maybe_unused]] const bool reservesTaken = Reserve() && AddressReserve();
}  // namespace

void UseOneHeapForAllThreads() {
    ::mallopt(M_ARENA_MAX, 1);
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

TOnReserve::TOnReserve(std::size_t room) {
    GiveBackAddressReserve();
    if (room > 0) {
        // A trial of the heap and of the address space, with the address reserve given back:
        // room that can be had now is there for the work, which takes it next.
        void* trial = ::operator new(room, std::nothrow);
        const bool heapRoom = trial != nullptr;
        ::operator delete(trial);
        void* space = heapRoom ? MapRoom(room) : nullptr;
        if (!space) {
            AddressReserve() = MapRoom(kAddressReserve);
            throw EOutOfMemory("Out of memory");
        }
        ::munmap(space, room);
    }
    Reserve().reset();
    onReserve = true;
}

TOnReserve::~TOnReserve() {
    onReserve = false;
    Reserve().reset(new (std::nothrow) char[kReserve]);
    if (!AddressReserve()) {
        AddressReserve() = MapRoom(kAddressReserve);
    }
}

void RunOnReserve(const std::function<void()>& work) {
    const TOnReserve room;
    work();
}

bool OnReserve() {
    return onReserve;
}
