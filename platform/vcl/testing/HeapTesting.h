// What the class library's heap shows to tests only: the blocks that are out, so a test can
// prove a routine gave back all it took, and whether work on the reserve is running.
#pragma once

// Blocks taken with GetMem and not yet given back.
int LiveHeapBlocks();

// Whether work on the reserve (TOnReserve) is running now: its allocations draw on the reserve.
bool OnReserve();
