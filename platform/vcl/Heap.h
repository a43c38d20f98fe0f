// The general heap of the class library: raw blocks for code that needs a plain buffer.
#pragma once

#include <cstddef>
#include <functional>

// A block of `size` bytes; raises EOutOfMemory when the heap cannot provide it.
void* GetMem(std::size_t size);
// Gives back a block from GetMem; null is ignored.
void FreeMem(void* block);

// Memory held back for work that cannot survive a failed allocation (the editing component
// while it switches documents or takes a paste in, the file dialogs' folder reader: it would
// end the program). While a TOnReserve lives, the reserve is given back to the system, so
// that work finds room where everything else has run out; the reserve is taken again after
// it, when memory allows.
class TOnReserve {
  public:
    // Raises EOutOfMemory, before anything is given back, when `room` bytes more than the
    // reserve could not be had now.
    explicit TOnReserve(std::size_t room = 0);
    ~TOnReserve();
    TOnReserve(const TOnReserve&) = delete;
    TOnReserve& operator=(const TOnReserve&) = delete;
};

void RunOnReserve(const std::function<void()>& work);
