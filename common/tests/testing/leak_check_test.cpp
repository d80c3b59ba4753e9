// The leak check at a test program's exit scans every thread's storage, the thread-local
// blocks that libraries loaded at run time (Mesa's LLVM) take from the heap included. The
// sanitizer guessed such a block's bounds from the 16 bytes before it whenever it started
// 16 bytes into a page, where its own heap keeps a chunk's header, and its tracer then
// crashed on a small address: the test main turns that guess off.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

TEST(LeakCheck, ScansARunTimeLibrarysThreadBlockThatStarts16BytesIntoAPage) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's leak check only";
#else
  void* library = dlopen(LUMETRA_DYNAMIC_TLS_LIBRARY, RTLD_NOW | RTLD_NODELETE);
  ASSERT_NE(library, nullptr) << dlerror();
  auto touch = reinterpret_cast<char* (*)()>(dlsym(library, "TouchThreadBlock"));
  auto blockSize = reinterpret_cast<size_t (*)()>(dlsym(library, "ThreadBlockSize"));
  ASSERT_TRUE(touch && blockSize);

  // A fresh thread's heap hands out chunks of one size a fixed stride apart: it takes them
  // until the next one, its block's, would start 16 bytes into a page. A refill of its
  // cache can break the stride at that moment, so a miss tries on a new thread.
  bool checked = false;
  int leaks = 0;
  for (int attempt = 0; attempt < 20 && !checked; ++attempt) {
    std::mutex mutex;
    std::condition_variable changed;
    int stage = 0;  // 1: the block is touched; 2: the check is over
    uintptr_t block = 0;
    std::thread thread([&] {
      std::vector<void*> taken;
      taken.reserve(100001);
      taken.push_back(std::malloc(blockSize()));
      for (int i = 0; i < 100000; ++i) {
        taken.push_back(std::malloc(blockSize()));
        const uintptr_t last = reinterpret_cast<uintptr_t>(taken.back());
        if ((2 * last - reinterpret_cast<uintptr_t>(taken[taken.size() - 2])) % 4096 == 16) break;
      }
      const uintptr_t touched = reinterpret_cast<uintptr_t>(touch());
      for (void* chunk : taken) std::free(chunk);
      std::unique_lock<std::mutex> lock(mutex);
      block = touched;
      stage = 1;
      changed.notify_all();
      changed.wait(lock, [&] { return stage == 2; });
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return stage == 1; });
    }
    if (block % 4096 == 16) {
      leaks = __lsan_do_recoverable_leak_check();
      checked = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      stage = 2;
    }
    changed.notify_all();
    thread.join();
  }
  ASSERT_TRUE(checked) << "no thread's block started 16 bytes into a page: the check was not tried";
  EXPECT_EQ(leaks, 0);
#endif
}

}  // namespace
