#include "platform/zeroed_block.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace Platform {

namespace {

// Below this the heap's own zero fill costs less than a mapping of its own.
constexpr size_t kMappedFrom = 64 * 1024;

}  // namespace

void* AllocateZeroedBlock(size_t size) {
  if (size == 0) return nullptr;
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
