// The general heap of the class library: raw blocks for code that needs a plain buffer. It
// counts the blocks that are out, so a test can prove a routine gave back all it took.
#pragma once

#include <cstddef>

// A block of `size` bytes; raises EOutOfMemory when the heap cannot provide it.
void* GetMem(std::size_t size);
// Gives back a block from GetMem; null is ignored.
void FreeMem(void* block);

// Blocks taken with GetMem and not yet given back.
int LiveHeapBlocks();
