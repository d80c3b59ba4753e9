// The main of every test program without a window: the tests, in per-user folders of
// this process's own.
#include "common/testing/test_folders.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  const std::vector<std::string> folders = TestFolders::TakeOwn();
  const int result = RUN_ALL_TESTS();
  TestFolders::Remove(folders);
  return result;
}
