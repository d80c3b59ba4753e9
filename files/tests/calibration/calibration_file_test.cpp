// The calibration file: layers, round trip, versions and every refusal of the reader.
#include "files/tests/calibration/calibration_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace {

using namespace CalibrationTesting;
namespace fs = std::filesystem;

// Conspicuous values that Find can locate in the stream. The fields to be damaged are then reached
// by a fixed distance from them.
constexpr int32_t kRectangleMark = 0x7A7A7A7A;
constexpr int32_t kBlockSizeMark = 0x3C3C3C3C;

// One group and one camera with every property set, one rectangle and a 3 x 2 mask
// whose values are easy to find in the stream.
cCalibrationProfile SampleProfile() {
  cCalibrationProfile p;
  // Both counts must agree with the sizes of the vectors below, or the writer refuses the profile.
  p.mCameraCount.Set(1);
  p.mGroupCount.Set(1);
  p.mGroups.resize(1);
  cCalibrationGroupRecord& g = p.mGroups[0];
  g.mReconstructionEnabled.Set(true);
  g.mResidual.Set(0.012);
  g.mMinimumAngle.Set(7.5);
  g.mMinimumRays.Set(3);
  g.mMinimumRayLength.Set(0.3);
  g.mMaximumRayLength.Set(9.0);
  g.mPixelGutter.Set(4);
  g.mMaximum2DObjects.Set(300);
  g.mMaximumCalculationTime.Set(20);
  g.mDistance1.Set(0.009);
  g.mDistance2.Set(0.021);
  g.mRayRanking.Set(true);
  g.mMinimumRayCount.Set(5);
  g.mBoundReconstruction.Set(true);
  // Gives -3, -2, -1, 0, 1 and 2, so each bound has its own value.
  for (int i = 0; i < 6; ++i) g.mBounds[i].Set(i - 3.0);
  g.mInterleaveGroup.Set(true);
  g.mShutterOffset.Set(40);
  g.mPrecisionPacketCap.Set(12000);

  p.mCameras.resize(1);
  cCalibrationCameraRecord& c = p.mCameras[0];
  c.mSerial.Set(5150);
  c.mRevision.Set(21);
  c.mModel.Set(3);
  c.mGroup.Set(0);
  c.mPhysicalWidth.Set(1280);
  c.mPhysicalHeight.Set(1024);
  c.mExposure.Set(120);
  c.mThreshold.Set(190);
  c.mIntensity.Set(9);
  c.mVideoType.Set(2);
  c.mFrameRate.Set(120);
  c.mFrameDecimation.Set(1);
  c.mGrayscaleDecimation.Set(2);
  c.mMJPEGQuality.Set(80);
  c.mIRFilter.Set(false);
  c.mAGC.Set(true);
  c.mAEC.Set(false);
  c.mHighPower.Set(true);
  c.mHorizonAngle.Set(12.5);
  // Form 1 goes with the camera model values that follow; a result record is not needed then.
  c.mModelForm.Set(1);
  c.mPrincipalX.Set(640.5);
  c.mPrincipalY.Set(511.25);
  c.mFocalX.Set(1400.0);
  c.mFocalY.Set(1401.0);
  for (int i = 0; i < 3; ++i) c.mRadial[i].Set(0.01 * (i + 1));
  for (int i = 0; i < 3; ++i) c.mPosition[i].Set(1.5 * (i + 1));
  // Indices 0, 4 and 8 are the diagonal of a 3 x 3 matrix, so this is the identity.
  for (int i = 0; i < 9; ++i) c.mOrientation[i].Set(i % 4 == 0 ? 1.0 : 0.0);
  c.mRectangleCount.Set(1);
  c.mRectangles.resize(1);
  c.mRectangles[0].Set({kRectangleMark, 2, 30, 40});
  // Six cells for 3 x 2. The mark sits in the third number, so the width starts eight bytes before
  // the place Find returns.
  c.mMask.Set({3, 2, kBlockSizeMark, kBlockSizeMark, {1, 0, 1, 0, 1, 1}});
  c.mContinuousIR.Set(true);
  c.mQuietMode.Set(true);
  c.mTangential[0].Set(0.001);
  c.mTangential[1].Set(-0.002);
  return p;
}

// Takes the profile by value, so writing works on a copy and the caller's profile stays as it was.
std::vector<uint8_t> Written(cCalibrationProfile p, int version = 7) {
  Core::cSerializer out(1 << 16);
  EXPECT_TRUE(p.Write(out, version));
  return BytesOf(out);
}

// The text a read of these bytes fails with; "" when it succeeds.
std::string ReadFailure(const std::vector<uint8_t>& bytes, cCalibrationProfile* into = nullptr) {
  cCalibrationProfile local;
  // A profile given by the caller is read into directly. Its key material is then the one used for
  // deciphering, and the test can look at the properties afterwards.
  cCalibrationProfile& profile = into ? *into : local;
  try {
    LoadCalibrationFromMemory(bytes.data(), static_cast<int>(bytes.size()), profile);
  } catch (const char* text) {
    return text;
  }
  return "";
}

// Tries every byte position, because the one-byte flags in front of the properties push the
// numbers off four-byte boundaries. The first match counts. A missing value records a failure and
// returns 0, so the caller still goes on.
size_t Find(const std::vector<uint8_t>& bytes, int32_t value) {
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (GetInt(bytes, i) == value) return i;
  }
  ADD_FAILURE() << "value not in the stream";
  return 0;
}

// Offset of the trailer: the last int32 39406 within the padding's reach of the end.
size_t TrailerAt(const std::vector<uint8_t>& stream) {
  // The stream is filled up to a multiple of 8, so at most 7 bytes can follow the trailer. With 3
  // of them in a stream of 160 bytes it is found at 153. The second condition keeps the
  // subtraction from going below zero on a short stream.
  for (size_t pad = 0; pad < 8 && pad + 4 <= stream.size(); ++pad) {
    if (GetInt(stream, stream.size() - 4 - pad) == cCalibrationProfile::kTrailer) return stream.size() - 4 - pad;
  }
  ADD_FAILURE() << "no trailer";
  return 0;
}

// A directory of its own for each test, removed with its contents when the test body ends, also
// after a failed ASSERT. The process id keeps test programs that run at the same time apart, and
// the counter separates directories within one process.
struct TempDir {
  TempDir() : path(fs::temp_directory_path() / ("cal-test-" + std::to_string(::getpid()) + "-" + std::to_string(++n))) {
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
  static inline int n = 0;
};

// Takes the saved file apart layer by layer: the two header numbers, the archive, and the stream
// inside it after deciphering.
TEST(CalibrationFile, WrittenFileIsHeaderThenAZipOfTheEncipheredProfile) {
  TempDir dir;
  const std::string path = (dir.path / "take.cal").string();
  cCalibrationProfile profile = SampleProfile();
  ASSERT_TRUE(SaveCalibrationFile(path, profile));

  Core::cSerializer file(1 << 16);
  ReadWholeFile(path, file);
  const std::vector<uint8_t> bytes = BytesOf(file);
  EXPECT_EQ(GetInt(bytes, 0), 35071);
  EXPECT_EQ(GetInt(bytes, 4), 7);
  const std::vector<uint8_t> stream = ProfileStreamOf(bytes);
  ASSERT_FALSE(stream.empty());
  // The reader refuses a profile whose length is not a multiple of 8, so the writer has to fill it
  // up.
  EXPECT_EQ(stream.size() % 8, 0u);
  EXPECT_GT(TrailerAt(stream), 0u);

  // A standard zip tool lists the archive behind the two header words.
  const std::string zip = (dir.path / "archive.zip").string();
  // The stream is a temporary that is closed at the end of this statement, so the archive is
  // complete on disk before unzip opens it. Adding 8 skips the magic and the version.
  std::ofstream(zip, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data() + 8),
                                            static_cast<std::streamsize>(bytes.size() - 8));
  // The checks above have already run at this point, so a machine without unzip skips just the
  // listing.
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unzip";
  std::string listing;
  // Error output is merged into the listing so that a failure message shows it. If the pipe cannot
  // be opened the listing stays empty and the searches below fail.
  if (FILE* pipe = ::popen(("unzip -l '" + zip + "' 2>&1").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof(line), pipe)) listing += line;
    // A status other than 0 means that unzip found something to object to in the archive.
    EXPECT_EQ(::pclose(pipe), 0) << listing;
  }
  EXPECT_NE(listing.find("caldata.dat"), std::string::npos) << listing;
  EXPECT_NE(listing.find("1 file"), std::string::npos) << listing;
}

// Besides comparing a few values, this writes the profile again after reading it, so a property
// that was lost or altered without being checked by name shows as a difference in the stream.
TEST(CalibrationFile, ReadsBackWhatWasWritten) {
  const std::vector<uint8_t> first = Written(SampleProfile());
  cCalibrationProfile read;
  ASSERT_EQ(ReadFailure(first, &read), "");
  EXPECT_EQ(read.ErrorCode(), 0);
  EXPECT_EQ(read.mCameras.at(0).mSerial.Value(), 5150);
  EXPECT_DOUBLE_EQ(read.mGroups.at(0).mResidual.Value(), 0.012);
  EXPECT_EQ(read.mCameras[0].mMask.Value().mBlocks, (std::vector<uint8_t>{1, 0, 1, 0, 1, 1}));
  EXPECT_EQ(read.mCameras[0].mRectangles.at(0).Value(), (ProfileRectangle{kRectangleMark, 2, 30, 40}));
  // Written again, the profile stream is the same byte for byte.
  EXPECT_EQ(ProfileStreamOf(Written(read)), ProfileStreamOf(first));
}

// Older files lack the properties their version did not have; the reader takes each
// version's layout and leaves those absent.
TEST(CalibrationFile, ReadsEachVersionsLayout) {
  struct Case { int version; bool distances, continuousIR, quietMode, tangential; };
  // Each version adds to the one before: the distances come with 4, continuous IR with 5, quiet
  // mode with 6 and the tangential terms with 7.
  const Case cases[] = {
      {3, false, false, false, false}, {4, true, false, false, false}, {5, true, true, false, false},
      {6, true, true, true, false},    {7, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    cCalibrationProfile read;
    // The sample has every property set, so whatever is absent after reading was left out because
    // of the version.
    ASSERT_EQ(ReadFailure(Written(SampleProfile(), c.version), &read), "");
    EXPECT_EQ(read.Version(), c.version);
    EXPECT_EQ(read.mGroups[0].mDistance1.IsPresent(), c.distances);
    EXPECT_EQ(read.mGroups[0].mDistance2.IsPresent(), c.distances);
    EXPECT_EQ(read.mCameras[0].mContinuousIR.IsPresent(), c.continuousIR);
    EXPECT_EQ(read.mCameras[0].mQuietMode.IsPresent(), c.quietMode);
    EXPECT_EQ(read.mCameras[0].mTangential[1].IsPresent(), c.tangential);
    // Both belong to all five layouts, so they must be present whatever the version leaves out.
    EXPECT_TRUE(read.mGroups[0].mPrecisionPacketCap.IsPresent());
    EXPECT_TRUE(read.mCameras[0].mMask.IsPresent());
  }
}

// Every refusal of the reader, each from a crafted file.
TEST(CalibrationFile, RefusesCraftedFilesWithTheirTexts) {
  const std::vector<uint8_t> good = Written(SampleProfile());
  const std::vector<uint8_t> stream = ProfileStreamOf(good);
  // Works on the plain stream and wraps the result into a file again, so the reader gets through
  // the outer layers and fails on the edit itself. Each call starts from a new copy, so edits do
  // not add up.
  auto edited = [&stream](std::function<void(std::vector<uint8_t>&)> edit) {
    std::vector<uint8_t> s = stream;
    edit(s);
    return FileAround(s);
  };
  std::vector<uint8_t> retired(8584);
  // A fixed seed gives the same noise in every run.
  std::mt19937 random(3);
  for (auto& b : retired) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> retiredGood = good;
  // This one keeps a valid magic and version, so its refusal shows that the length of 8584 bytes
  // is enough to reject a file.
  retiredGood.resize(8584, 0);

  struct Case { const char* name; std::vector<uint8_t> bytes; const char* text; };
  // The stream opens with a presence byte and the camera count at offset 1, then another presence
  // byte and the group count at 6, and the first group record at 10. Clearing byte 0 therefore
  // makes the camera count absent, which is not the same as setting it to 0. The rectangle count
  // lies 5 bytes before the rectangle mark: four for the number and one for the presence byte of
  // the rectangle.
  const Case cases[] = {
      {"exactly 8584 bytes of noise", retired, "This calibration file is not longer supported. Please recalibrate"},
      {"a good file padded to 8584", retiredGood, "This calibration file is not longer supported. Please recalibrate"},
      {"wrong magic", FileAround(stream, 7, 35070), "Not a calibration file"},
      {"version 2", FileAround(stream, 2), "Unsupported file version"},
      {"item under another name", FileAround(stream, 7, 35071, "profile.dat"), "Unable to decompress file"},
      {"empty item", FileAround({}, 7, 35071, "caldata.dat", false), "Unable to decompress file"},
      {"no archive", {0xFF, 0x88, 0, 0, 7, 0, 0, 0, 'P', 'K', 1, 2}, "Unable to decompress file"},
      {"item of 12 bytes", FileAround(std::vector<uint8_t>(12, 1), 7, 35071, "caldata.dat", false),
       "Non 8-byte aligned profile"},
      {"no cameras", edited([](auto& s) { PutInt(s, 1, 0); }), "Unable to parse file"},
      {"camera count absent", edited([](auto& s) { s[0] = 0; }), "Unable to parse file"},
      {"257 cameras", edited([](auto& s) { PutInt(s, 1, 257); }), "Unable to parse file"},
      {"no groups", edited([](auto& s) { PutInt(s, 6, 0); }), "Unable to parse file"},
      {"300 groups", edited([](auto& s) { PutInt(s, 6, 300); }), "Unable to parse file"},
      {"group record with a foreign tag", edited([](auto& s) { PutInt(s, 10, 0x1123); }), "Unable to parse file"},
      {"wrong trailer", edited([](auto& s) { PutInt(s, TrailerAt(s), 39407); }), "Unable to parse file"},
      {"cut before the trailer", edited([](auto& s) { s.resize(TrailerAt(s)); }), "Unable to parse file"},
      {"300 rectangles", edited([](auto& s) { PutInt(s, Find(s, kRectangleMark) - 5, 300); }),
       "Block count out of range"},
      {"-1 rectangles", edited([](auto& s) { PutInt(s, Find(s, kRectangleMark) - 5, -1); }),
       "Block count out of range"},
      {"mask larger than the stream", edited([](auto& s) { PutInt(s, Find(s, kBlockSizeMark) - 8, 1 << 20); }),
       "Unable to parse file"},
      {"mask of negative width", edited([](auto& s) { PutInt(s, Find(s, kBlockSizeMark) - 8, -3); }),
       "Unable to parse file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFailure(c.bytes), c.text);
  }
  // The unedited file still reads, so the refusals above come from the edits and not from the
  // sample.
  EXPECT_EQ(ReadFailure(good), "");
}

TEST(CalibrationFile, ErrorCodesHaveTheirTexts) {
  // Codes 1 to 8 have their own texts; 9 and the unknown code -1 share the general one.
  const std::pair<int, const char*> texts[] = {
      {1, "Unsupported format"},   {2, "Unsupported file version"},  {3, "File corrupt"},
      {4, "Not a calibration file"}, {5, "Compression Error"},      {6, "Out of memory"},
      {7, "Unable to decompress file"}, {8, "Unable to parse file"}, {9, "Unable to load calibration file"},
      {-1, "Unable to load calibration file"},
  };
  for (const auto& [code, text] : texts) EXPECT_STREQ(CalibrationErrorText(code), text) << code;
}

TEST(CalibrationFile, WriterRefusesWhatItCannotWrite) {
  struct Case { const char* name; std::function<void(cCalibrationProfile&)> edit; const char* text; };
  // A count is refused both when it is out of range and when fewer records stand behind it: 257
  // rectangles are too many in themselves, while 2 is a valid number with a single record present.
  // Both give the same text.
  const Case cases[] = {
      {"no camera count", [](auto& p) { p.mCameraCount.Clear(); }, "Invalid camera count"},
      {"more cameras than records", [](auto& p) { p.mCameraCount.Set(2); }, "Invalid camera count"},
      {"no groups", [](auto& p) { p.mGroupCount.Set(0); }, "Invalid camera group count"},
      {"257 rectangles", [](auto& p) { p.mCameras[0].mRectangleCount.Set(257); }, "Block count out of range"},
      {"rectangles missing", [](auto& p) { p.mCameras[0].mRectangleCount.Set(2); }, "Block count out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cCalibrationProfile p = SampleProfile();
    c.edit(p);
    Core::cSerializer out(1 << 12);
    try {
      p.Write(out);
      ADD_FAILURE() << "written";
    } catch (const char* text) {
      EXPECT_STREQ(text, c.text);
    }
    // The refusal has to come before the first byte is written, so that no part of a profile
    // reaches the output.
    EXPECT_EQ(out.Size(), 0);
  }
}

// The key material is a setting: a file enciphered with other material reads only with
// that material.
TEST(CalibrationFile, KeyMaterialIsASetting) {
  cCalibrationProfile writer = SampleProfile();
  // Flips a single bit in the writer's copy; the readers below start from the default material.
  writer.mKeyMaterial.mKey[0] ^= 0x01;
  const std::vector<uint8_t> bytes = Written(writer);
  // Only asks for some failure, since a stream deciphered with the wrong key can fail at more than
  // one check.
  EXPECT_NE(ReadFailure(bytes), "");
  cCalibrationProfile reader;
  // Must be set before reading, because the reader takes the key from the profile it fills.
  reader.mKeyMaterial = writer.mKeyMaterial;
  EXPECT_EQ(ReadFailure(bytes, &reader), "");
}

TEST(CalibrationFile, SavingReplacesTheFileWhole) {
  TempDir dir;
  const fs::path path = dir.path / "volume.cal";
  // The unnamed stream closes the file at the end of the statement, so the old content is in place
  // before the save.
  std::ofstream(path) << "an older calibration";
  cCalibrationProfile profile = SampleProfile();
  ASSERT_TRUE(SaveCalibrationFile(path.string(), profile));
  cCalibrationProfile read;
  EXPECT_NO_THROW(LoadCalibrationFile(path.string(), read));
  // A single entry in the directory means that the save left no second file beside the
  // calibration.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

  // A save that cannot write leaves nothing behind; a profile that cannot be written
  // leaves the old file.
  EXPECT_FALSE(SaveCalibrationFile((dir.path / "missing" / "x.cal").string(), profile));
  // It has no camera count, which the writer refuses. Saving reports that as false and does not
  // let the exception out.
  cCalibrationProfile empty;
  EXPECT_FALSE(SaveCalibrationFile(path.string(), empty));
  // Loading again proves that the refused save neither emptied nor shortened the file already
  // there.
  EXPECT_NO_THROW(LoadCalibrationFile(path.string(), read));
  // Still one entry, so the failed save did not create the missing directory either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
  try {
    // Loading reports an absent file by throwing its text, unlike saving, which returns false.
    LoadCalibrationFile((dir.path / "none.cal").string(), read);
    ADD_FAILURE();
  } catch (const char* text) {
    EXPECT_STREQ(text, "Unable to open file");
  }
}

}  // namespace
