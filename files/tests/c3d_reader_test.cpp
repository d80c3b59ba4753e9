#include "files/c3d_reader.h"
#include "files/tests/c3d_test_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace C3DTesting;
using Processor = cC3DReader::Processor;

// One opened file and its reader, read the way the timeline panel does: header, then
// parameters, then frames, each only when the one before succeeded.
struct Loaded {
  explicit Loaded(const std::vector<uint8_t>& bytes) : file(TemporaryFile(bytes)), reader(file) {}
  ~Loaded() {
    reader.Close();
    if (file) std::fclose(file);
  }
  // The failing step (1 header, 2 parameters, 3 frames) or 0.
  int Load() {
    if (reader.ReadHeader() != 0) return 1;
    if (reader.ReadParameters() != 0) return 2;
    if (reader.ReadFrames() != 0) return 3;
    return 0;
  }
  std::FILE* file;
  cC3DReader reader;
};

// Every point's coordinates against the content written, to the given tolerance.
void ExpectCoordinates(const cC3DReader& r, const C3DContent& c, float tolerance) {
  const int frames = static_cast<int>(c.frames.size());
  ASSERT_EQ(r.FrameCount(), frames);
  for (int p = 0; p < r.PointCount(); ++p) {
    ASSERT_EQ(r.X(p).size(), static_cast<size_t>(frames));
    ASSERT_EQ(r.YSingle(p).size(), static_cast<size_t>(frames));
    for (int j = 0; j < frames; ++j) {
      const Point& expected = c.frames[j][p];
      EXPECT_NEAR(r.X(p)[j], expected[0], tolerance) << "point " << p << " frame " << j;
      EXPECT_NEAR(r.Y(p)[j], expected[1], tolerance) << "point " << p << " frame " << j;
      EXPECT_NEAR(r.Z(p)[j], expected[2], tolerance) << "point " << p << " frame " << j;
      EXPECT_EQ(r.ZSingle(p)[j], static_cast<float>(r.Z(p)[j]));
    }
  }
}

TEST(C3DReader, ReadsEveryByteOrderAndDataKind) {
  struct Case {
    const char* name;
    Processor processor;
    bool floats;
    int analogValues, analogSamples;
  };
  const Case cases[] = {
      {"Intel floats", Processor::Intel, true, 0, 0},
      {"Intel integers", Processor::Intel, false, 0, 0},
      {"DEC floats", Processor::DEC, true, 0, 0},
      {"DEC integers", Processor::DEC, false, 0, 0},
      {"MIPS floats", Processor::MIPS, true, 0, 0},
      {"MIPS integers", Processor::MIPS, false, 0, 0},
      {"Intel floats with analog samples", Processor::Intel, true, 12, 4},
      {"MIPS integers with analog samples", Processor::MIPS, false, 6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C3DContent content = MakeContent(4, 7);
    content.processor = c.processor;
    content.floats = c.floats;
    content.analogValuesPerFrame = c.analogValues;
    content.analogSamplesPerFrame = c.analogSamples;
    content.labels[2] = "HEAD";   // shorter than the others: padded with spaces
    Loaded file(WriteC3D(content));
    ASSERT_EQ(file.Load(), 0) << file.reader.Error();
    const cC3DReader& r = file.reader;
    EXPECT_EQ(r.ProcessorType(), c.processor);
    EXPECT_EQ(r.PointCount(), 4);
    EXPECT_EQ(r.FirstFrame(), 1);
    EXPECT_EQ(r.LastFrame(), 7);
    EXPECT_FLOAT_EQ(r.FrameRate(), 120.0f);
    EXPECT_FLOAT_EQ(r.ScaleFactor(), c.floats ? -0.01f : 0.01f);
    EXPECT_EQ(r.AnalogSamplesPerFrame(), c.analogSamples);
    EXPECT_EQ(r.AnalogChannels(), c.analogSamples ? c.analogValues / c.analogSamples : c.analogValues);
    EXPECT_EQ(r.LabelCount(), 4);
    EXPECT_STREQ(r.Label(0), "M000");
    EXPECT_STREQ(r.Label(2), "HEAD");   // C3D's trailing spaces are kept
    EXPECT_STREQ(r.Label(3), "M003");
    ExpectCoordinates(r, content, c.floats ? 0.0f : 0.006f);
  }
}

TEST(C3DReader, KeepsTrailingSpacesOfLabels) {
  C3DContent content = MakeContent(2, 1);
  content.labels = {"LASI", "RIGHT_KNEE"};
  Loaded file(WriteC3D(content));
  ASSERT_EQ(file.Load(), 0) << file.reader.Error();
  EXPECT_STREQ(file.reader.Label(0), "LASI      ");
  EXPECT_STREQ(file.reader.Label(1), "RIGHT_KNEE");
}

// The point count is 16 bits but POINT:LABELS holds at most 255 labels: every point's
// coordinates load, the labels fill the slots they have and nothing is written past them.
TEST(C3DReader, MoreThan255PointsLoadEveryCoordinate) {
  C3DContent content = MakeContent(300, 3);
  Loaded file(WriteC3D(content));
  ASSERT_EQ(file.Load(), 0) << file.reader.Error();
  const cC3DReader& r = file.reader;
  EXPECT_EQ(r.PointCount(), 300);
  EXPECT_EQ(r.LabelCount(), 255);
  EXPECT_STREQ(r.Label(0), "M000");
  EXPECT_STREQ(r.Label(254), "M254");
  EXPECT_STREQ(r.Label(255), "");
  EXPECT_STREQ(r.Label(299), "");
  EXPECT_STREQ(r.Label(cC3DReader::kLabelSlots), "");
  ExpectCoordinates(r, content, 0.0f);
  EXPECT_TRUE(r.X(300).empty());
  EXPECT_TRUE(r.X(-1).empty());
}

TEST(C3DReader, ZeroFramesLoadLabelsAndEmptyArrays) {
  C3DContent content = MakeContent(3, 0);
  Loaded file(WriteC3D(content));
  ASSERT_EQ(file.Load(), 0) << file.reader.Error();
  EXPECT_EQ(file.reader.PointCount(), 3);
  EXPECT_EQ(file.reader.FrameCount(), 0);
  EXPECT_STREQ(file.reader.Label(2), "M002");
  EXPECT_TRUE(file.reader.X(0).empty());
}

// Groups are found by their records, so the word POINT in an earlier description and
// the ANALOG group's own LABELS are not taken for the point labels.
TEST(C3DReader, PointLabelsComeFromThePointGroup) {
  C3DContent content = MakeContent(2, 2);
  content.analogGroupFirst = true;
  Loaded file(WriteC3D(content));
  ASSERT_EQ(file.Load(), 0) << file.reader.Error();
  EXPECT_EQ(file.reader.LabelCount(), 2);
  EXPECT_STREQ(file.reader.Label(0), "M000");
  EXPECT_STREQ(file.reader.Label(1), "M001");
  ExpectCoordinates(file.reader, content, 0.0f);
}

TEST(C3DReader, DataStartBlockIsCountedFromOne) {
  C3DContent content = MakeContent(2, 3);
  content.dataStartBlock = 200;
  std::vector<uint8_t> bytes = WriteC3D(content);
  ASSERT_GT(bytes.size(), 101888u);
  float y;
  std::memcpy(&y, &bytes[101888 + 4], sizeof y);   // Intel: the file's own bytes
  EXPECT_EQ(y, Position(0, 0)[1]);
  Loaded file(bytes);
  ASSERT_EQ(file.Load(), 0) << file.reader.Error();
  EXPECT_EQ(file.reader.DataStartBlock(), 200);
  ExpectCoordinates(file.reader, content, 0.0f);
}

// Sample j is the j-th frame stored, whatever the first frame's number; frames the
// header lists past POINT:FRAMES are not read, and a POINT:FRAMES larger than the
// header's range gives only the frames stored.
TEST(C3DReader, FrameRangeAgainstPointFrames) {
  struct Case {
    const char* name;
    int firstFrame, framesWritten, framesParameter, expectedFrames;
  };
  const Case cases[] = {
      {"first frame 100", 100, 5, 5, 5},
      {"header lists more frames than POINT:FRAMES", 1, 6, 4, 4},
      {"POINT:FRAMES larger than the header's range", 1, 3, 9, 3},
      // The header's last frame full: a take longer than its 16 bits, counted by POINT:FRAMES.
      {"70,000 frames", 1, 70000, -1, 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C3DContent content = MakeContent(3, c.framesWritten);
    content.firstFrame = c.firstFrame;
    content.framesParameter = c.framesParameter;
    if (c.framesWritten > 65535) content.lastFrame = 65535;
    Loaded file(WriteC3D(content));
    ASSERT_EQ(file.Load(), 0) << file.reader.Error();
    ASSERT_EQ(file.reader.FrameCount(), c.expectedFrames);
    content.frames.resize(static_cast<size_t>(c.expectedFrames));
    ExpectCoordinates(file.reader, content, 0.0f);
  }
}

// Takes past 65535 frames written with both 16-bit counts full (the header's last frame
// 0xFFFF, POINT:FRAMES -1): the frames are counted from the data section, whose last
// block's zero padding is no frame, and a section shorter than the header lists is
// refused.
TEST(C3DReader, LongTakesWithFullCountsAreCountedFromTheData) {
  struct Case {
    const char* name;
    int points, analogValues, framesWritten, firstFrame;
    int expectedFrames;   // -1: refused
  };
  const Case cases[] = {
      {"70,000 frames of 3 points", 3, 0, 70000, 1, 70000},
      {"70,000 frames of 1 point: 16 frames of padding", 1, 0, 70000, 1, 70000},
      {"analog values between the frames", 2, 3, 66001, 1, 66001},
      {"exactly 65,535 frames", 3, 0, 65535, 1, 65535},
      {"first frame 10", 3, 0, 70000, 10, 70000},
      {"fewer frames than the header lists", 3, 0, 60000, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C3DContent content = MakeContent(c.points, c.framesWritten);
    content.firstFrame = c.firstFrame;
    content.lastFrame = 65535;
    content.framesParameter = 70000;   // past 16 bits: written as -1
    content.longCountAsFloat = false;
    content.analogValuesPerFrame = c.analogValues;
    content.analogSamplesPerFrame = c.analogValues > 0 ? 1 : 0;
    const std::vector<uint8_t> bytes = WriteC3D(content);
    ASSERT_EQ(bytes.size() % 512, 0u);
    Loaded file(bytes);
    if (c.expectedFrames < 0) {
      EXPECT_EQ(file.Load(), 3);
      EXPECT_NE(file.reader.Error().find("runs past the end of the file"), std::string::npos)
          << file.reader.Error();
      EXPECT_TRUE(file.reader.X(0).empty());
      continue;
    }
    ASSERT_EQ(file.Load(), 0) << file.reader.Error();
    EXPECT_EQ(file.reader.LastFrame(), 65535);
    ASSERT_EQ(file.reader.FrameCount(), c.expectedFrames);
    ExpectCoordinates(file.reader, content, 0.0f);
  }
}

// Malformed files: each is refused at the step that meets the fault, with a reason,
// and leaves no arrays behind. Under AddressSanitizer a read past a buffer or an
// allocation from an unchecked count fails the test as well.
TEST(C3DReader, RefusesMalformedFiles) {
  using Edit = std::function<void(std::vector<uint8_t>&)>;
  auto setWord = [](size_t at, int value) {
    return [=](std::vector<uint8_t>& b) {
      b[at] = static_cast<uint8_t>(value & 0xff);
      b[at + 1] = static_cast<uint8_t>(value >> 8 & 0xff);
    };
  };
  // Header word n (from 1) and the fields of a record found by name.
  auto headerWord = [&](int n, int value) { return setWord(2 * (n - 1), value); };
  auto recordField = [&](const char* name, size_t fromName, int value) {
    return [=](std::vector<uint8_t>& b) {
      int64_t at = FindRecord(b, name);
      ASSERT_GE(at, 0);
      b[at + 2 + std::strlen(name) + fromName] = static_cast<uint8_t>(value);
    };
  };
  auto recordOffset = [&](const char* name, int value) {
    return [=](std::vector<uint8_t>& b) {
      int64_t at = FindRecord(b, name);
      ASSERT_GE(at, 0);
      setWord(at + 2 + std::strlen(name), value)(b);
    };
  };
  // After the name: offset (2), type, dimension count, dimensions, values.
  const size_t kType = 2, kFirstDimension = 4, kSecondDimension = 5;

  struct Case {
    const char* name;
    Edit edit;
    int refusedAt;
    const char* reason;
  };
  const Case cases[] = {
      {"empty file", [](auto& b) { b.clear(); }, 1, "shorter than a C3D header"},
      {"truncated header", [](auto& b) { b.resize(300); }, 1, "shorter than a C3D header"},
      {"not a C3D file", [](auto& b) { b[1] = 0x51; }, 1, "header key"},
      {"parameter pointer past the end", [](auto& b) { b[0] = 200; }, 1, "past the end"},
      {"parameter pointer into the header", [](auto& b) { b[0] = 1; }, 1, "points into the header"},
      {"unknown processor type", [](auto& b) { b[515] = 90; }, 1, "processor type"},
      {"file ends inside the parameter section", [](auto& b) { b.resize(700); }, 2, "past the end"},
      {"parameter blocks past the end", [](auto& b) { b[514] = 255; }, 2, "past the end"},
      {"no parameter blocks", [](auto& b) { b[514] = 0; }, 2, "no blocks"},
      {"record offset past the section", recordOffset("USED", 0x7ff0), 2, "outside the parameter section"},
      {"negative record offset", recordOffset("USED", -8), 2, "outside the parameter section"},
      {"label dimensions larger than the section", recordField("LABELS", kSecondDimension, 255), 2,
       "run past the parameter section"},
      {"label length larger than the section",
       [&](auto& b) {
         recordField("LABELS", kFirstDimension, 255)(b);
         recordField("LABELS", kSecondDimension, 255)(b);
       },
       2, "run past the parameter section"},
      {"seven label dimensions", recordField("LABELS", kFirstDimension - 1, 7), 2,
       "run past the parameter section"},
      {"labels that are not text", recordField("LABELS", kType, 2), 2, "not text"},
      {"no POINT group", [](auto& b) { b[FindRecord(b, "POINT") + 6] = 'X'; }, 2, "no POINT group"},
      {"no POINT:FRAMES", [](auto& b) { b[FindRecord(b, "FRAMES") + 2] = 'G'; }, 2, "no POINT:FRAMES"},
      {"huge point count", headerWord(2, 0xffff), 3, "runs past the end of the file"},
      {"negative point count", headerWord(2, -2), 3, "runs past the end of the file"},
      {"huge frame count",
       [&](auto& b) {
         headerWord(5, 0xffff)(b);
         recordField("FRAMES", kFirstDimension + 1, 0xff)(b);
         recordField("FRAMES", kFirstDimension, 0xff)(b);
       },
       3, "runs past the end of the file"},
      {"last frame before the first", headerWord(4, 100), 1, "precedes the first"},
      {"huge analog count", headerWord(3, 0xffff), 3, "runs past the end of the file"},
      {"data start block 0", headerWord(9, 0), 3, "data start block is 0"},
      {"data start block past the end", headerWord(9, 0xffff), 3, "runs past the end of the file"},
      {"truncated point data", [](auto& b) { b.resize(b.size() - 600); }, 3, "runs past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C3DContent content = MakeContent(4, 40);
    std::vector<uint8_t> bytes = WriteC3D(content);
    c.edit(bytes);
    Loaded file(bytes);
    EXPECT_EQ(file.Load(), c.refusedAt);
    EXPECT_NE(file.reader.Error().find(c.reason), std::string::npos) << file.reader.Error();
    EXPECT_TRUE(file.reader.X(0).empty());
  }
}

TEST(C3DReader, RefusesWithoutAFileOrHeader) {
  cC3DReader reader;
  EXPECT_EQ(reader.ReadHeader(), 1);
  EXPECT_EQ(reader.Error(), "no file is open");
  EXPECT_EQ(reader.ReadParameters(), 1);
  EXPECT_EQ(reader.ReadFrames(), 1);
}

TEST(C3DReader, CloseFreesTheArraysAndLeavesTheFileOpen) {
  C3DContent content = MakeContent(2, 4);
  Loaded file(WriteC3D(content));
  ASSERT_EQ(file.Load(), 0) << file.reader.Error();
  file.reader.Close();
  EXPECT_TRUE(file.reader.X(0).empty());
  EXPECT_EQ(std::fseek(file.file, 0, SEEK_SET), 0);
  // A second read of the same file gives the same result.
  ASSERT_EQ(file.Load(), 0) << file.reader.Error();
  ExpectCoordinates(file.reader, content, 0.0f);
}

}  // namespace
