#include "platform/zeroed_block.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace Platform {

namespace {

// Below this the heap's own zero fill costs less than a mapping of its own.
#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer every block comes from its heap, which guards each block's ends
// (a decoder writing past an image must be reported) and maps large blocks fresh, so they
// are not written either. Its heap aborts on sizes beyond its limit instead of failing.
constexpr size_t kMappedFrom = SIZE_MAX;
constexpr size_t kLargestBlock = size_t{1} << 40;
#else
constexpr size_t kMappedFrom = 64 * 1024;
constexpr size_t kLargestBlock = SIZE_MAX;
#endif

}  // namespace

void* AllocateZeroedBlock(size_t size) {
  if (size == 0) return nullptr;
  if (size > kLargestBlock) throw std::bad_alloc();
  void* block = nullptr;
  if (size >= kMappedFrom) {
    block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) block = nullptr;
  } else {
    block = std::calloc(size, 1);
  }
  if (!block) throw std::bad_alloc();
  return block;
}

void FreeZeroedBlock(void* block, size_t size) {
  if (!block) return;
  if (size >= kMappedFrom) {
    munmap(block, size);
  } else {
    std::free(block);
  }
}

}  // namespace Platform
