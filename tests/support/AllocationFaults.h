// An allocation that fails on purpose: while an AllocationFault lives, the nth allocation by
// `new` on this thread throws std::bad_alloc, as it would where memory has run out. Work that
// runs on the class library's memory reserve (Heap.h) is left out, as it finds room by design.
// The test binary replaces the global allocation functions for this; they count nothing when
// unarmed. Under the leak checker, what is taken while one lives is not checked: third-party
// code loses what it took when the failure passes through it.
#pragma once

class AllocationFault {
  public:
    explicit AllocationFault(long nth);
    ~AllocationFault();
    AllocationFault(const AllocationFault&) = delete;
    AllocationFault& operator=(const AllocationFault&) = delete;

    // Whether the failure has happened yet.
    bool Happened() const;
};
