// A library with a thread-local block of its own, for the leak check's test to load at run
// time: each thread's block then comes from the heap the first time the thread touches it.
#include <cstddef>

namespace {
thread_local char tBlock[40];
}  // namespace

extern "C" char* TouchThreadBlock() {
  tBlock[0] = 1;
  return tBlock;
}

extern "C" std::size_t ThreadBlockSize() { return sizeof tBlock; }
