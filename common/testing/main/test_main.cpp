// The main of every test program without a window: the tests, in per-user folders of
// this process's own.
#include "common/testing/test_folders.h"

#include <gtest/gtest.h>

// AddressSanitizer guesses the bounds of a thread-local block that a library loaded at run
// time (Mesa's LLVM) gets from the heap, and reads them from the 16 bytes before any block
// that starts 16 bytes into a page: before a block of its own heap those are a chunk's
// header, so the exit leak check scanned from a small address and its tracer crashed
// ("Tracer caught signal 11"). Unguessed, those blocks are heap chunks to the check like
// any other, reached through the loader's table of them.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  const std::vector<std::string> folders = TestFolders::TakeOwn();
  const int result = RUN_ALL_TESTS();
  TestFolders::Remove(folders);
  return result;
}
