#pragma once

#include <cstddef>

namespace Platform {

// Memory that reads as zeros without having been written. Large blocks are mapped
// straight from the system, whose pages stay unbacked until first written: a camera
// image painted only where its markers are costs only those pages, and no thread spends
// time clearing the rest. Small blocks come zero-filled from the heap (under
// AddressSanitizer every block does, so that its guards stay around each).
// Throws std::bad_alloc when the system refuses; size 0 gives null.
void* AllocateZeroedBlock(size_t size);
// size is the one the block was allocated with; null is allowed.
void FreeZeroedBlock(void* block, size_t size);

}  // namespace Platform
