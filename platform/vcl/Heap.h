// The general heap of the class library: raw blocks for code that needs a plain buffer.
#pragma once

#include <cstddef>
#include <functional>

// A block of `size` bytes; raises EOutOfMemory when the heap cannot provide it.
void* GetMem(std::size_t size);
// Gives back a block from GetMem; null is ignored.
void FreeMem(void* block);

// Memory and address space held back for work that cannot survive a failed allocation (the
// editing component while it switches documents or takes a paste in, the file dialogs' folder
// reader: it would end the program). While a TOnReserve lives, the reserve is given back to
// the system, so that work finds room where everything else has run out; the reserve is taken
// again after it, when memory allows.
class TOnReserve {
  public:
    // Raises EOutOfMemory, with the reserve kept, when `room` bytes of heap, or of address
    // space with the reserve's help, could not be had now.
    explicit TOnReserve(std::size_t room = 0);
    ~TOnReserve();
    TOnReserve(const TOnReserve&) = delete;
    TOnReserve& operator=(const TOnReserve&) = delete;
};

// Runs `work` with the reserve given back, as one TOnReserve around it.
// - It takes no room beforehand: the work finds what the reserve gave back and what was free.
// - A failure of the work passes on, and the reserve is taken again after it.
// - Work on the reserve does not nest: the inner one ends the reserve's use early.
void RunOnReserve(const std::function<void()>& work);

// Makes every thread allocate from one heap; the application's start calls it before any thread.
// Why: each heap of a thread of its own holds 64 MB of address space, which a capped one lacks.
void UseOneHeapForAllThreads();
