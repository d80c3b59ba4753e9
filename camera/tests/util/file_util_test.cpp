/*
 * Runs the file helpers against real files, and the byte comparison on vectors in memory. The
 * fixture creates a temporary folder before the test body, Make fills files inside it, and
 * teardown removes the whole tree, so file tests share nothing on disk.
 */
#include "camera/util/file_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Visorium;

class FileUtil : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lm-file-util-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern has to be a writable array; it holds
    // the real folder name afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mFolder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(mFolder); }

  std::string Make(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = mFolder + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed out.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::string mFolder;
};

TEST_F(FileUtil, ExistsAndSize) {
  const std::string path = Make("five.bin", {1, 2, 3, 4, 5});
  EXPECT_TRUE(FileExists(path.c_str()));
  EXPECT_EQ(FileSize(path.c_str()), 5);
  const std::string missing = mFolder + "/missing.bin";
  EXPECT_FALSE(FileExists(missing.c_str()));
  EXPECT_EQ(FileSize(missing.c_str()), 0);
  // Starting from a non-null junk pointer shows that FileOpen itself stores null when opening
  // fails.
  FILE* file = reinterpret_cast<FILE*>(1);
  FileOpen(&file, missing.c_str(), "rb");
  EXPECT_EQ(file, nullptr);
}

TEST_F(FileUtil, LoadFileToBuffer) {
  const std::string path = Make("five.bin", {1, 2, 3, 4, 5});
  uint8_t buffer[8] = {};
  int32_t size = -1;
  EXPECT_EQ(LoadFileToBuffer(path.c_str(), buffer, 5, &size), 0);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(buffer[4], 5);
  EXPECT_EQ(LoadFileToBuffer(path.c_str(), buffer, 8, nullptr), 0);  // size is optional

  // Four bytes of room for a five-byte file: the call answers 1, and both the buffer and size keep
  // their marker values.
  uint8_t small[4] = {9, 9, 9, 9};
  size = -1;
  EXPECT_EQ(LoadFileToBuffer(path.c_str(), small, 4, &size), 1);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(small[0], 9);  // nothing read

  const std::string missing = mFolder + "/missing.bin";
  EXPECT_EQ(LoadFileToBuffer(missing.c_str(), buffer, 8, &size), 2);

  const std::string empty = Make("empty.bin", {});
  EXPECT_EQ(LoadFileToBuffer(empty.c_str(), buffer, 8, &size), 0);
  EXPECT_EQ(size, 0);
}

TEST(ByteMismatchRatio, Cases) {
  // The expected ratio is differing bytes in the common part plus the difference in length,
  // divided by the shorter length. For {1, 2} and {3, 4, 5} that is (2 + 1) / 2 = 1.5. With
  // nothing to divide by, one empty side gives 1 and two empty sides give 0.
  struct Case { const char* name; std::vector<uint8_t> a, b; float ratio; };
  const Case cases[] = {
      {"last byte differs", {1, 2, 3, 4}, {1, 2, 3, 5}, 0.25f},
      {"same start, twice as long", {1, 2, 3}, {1, 2, 3, 4, 5, 6}, 1.0f},
      {"longer first", {1, 2, 3, 4, 5, 6}, {1, 2, 3}, 1.0f},
      {"identical", {7, 7}, {7, 7}, 0.0f},
      {"all differ and longer", {1, 2}, {3, 4, 5}, 1.5f},
      {"both empty", {}, {}, 0.0f},
      {"one empty", {}, {1, 2}, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(ByteMismatchRatio(c.a.data(), static_cast<int32_t>(c.a.size()), c.b.data(),
                                      static_cast<int32_t>(c.b.size())),
                    c.ratio);
  }
}

}  // namespace
