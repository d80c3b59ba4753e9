/*
 * Pins down the byte layout and the acceptance rules of the club records. A definition takes 196
 * bytes, the settings take 416 and start with that definition, and a project blob puts the
 * identification parameters after them, 496 bytes in all. The tests build a valid record, write it
 * to bytes, break a single property at a known offset and read it back through the file loader or
 * a serializer. A refused record must leave its object at the defaults, so values unlike the
 * defaults show which record was taken.
 */
#include "modules/club/club_records.h"
#include "modules/club/testing/club_rig.h"

#include "camera/util/serializer.h"
#include "camera/util/little_endian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

// Label and residual get nonzero values here, so a reader or writer that dropped either field
// would show up in the byte comparisons.
ClubDefinition SampleDefinition() {
  ClubDefinition d = ClubTesting::MakeClub().Definition();
  d.points[0].label = 7;
  d.points[0].residual = 0.0004f;
  return d;
}

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("club_records_") + name)).string();
}

// The stream closes when it goes out of scope, so the bytes are on file before the caller loads
// them. An empty vector gives a file of zero bytes.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(ClubRecords, DefinitionRoundTripsThroughTheFileByteForByte) {
  const ClubDefinition d = SampleDefinition();
  uint8_t bytes[ClubDefinition::kSize];
  // The 0xAB fill makes untouched bytes visible: 193 to 195 can read as 0 below only if Write
  // clears the padding after the flag at 192.
  std::memset(bytes, 0xAB, sizeof(bytes));
  d.Write(bytes);
  EXPECT_EQ(bytes[192], 1);
  EXPECT_EQ(bytes[193], 0);
  EXPECT_EQ(bytes[194], 0);
  EXPECT_EQ(bytes[195], 0);
  // A point takes 24 bytes with x, y and z as floats at 0, 4 and 8, so point 5's z lies at 24 * 5
  // + 8 = 128.
  EXPECT_EQ(Visorium::F32(bytes + 24 * 5 + 8), d.points[5].z);  // point 5's z at its offset

  const std::string path = TempPath("roundtrip.club");
  ASSERT_TRUE(SaveClubDefinitionFile(path, d));
  EXPECT_EQ(std::filesystem::file_size(path), 196u);
  // Starts non-empty because a successful load has to clear the text, not merely leave it alone.
  std::string error = "unset";
  const ClubDefinition back = LoadClubDefinitionFile(path, &error);
  EXPECT_TRUE(error.empty());
  uint8_t again[ClubDefinition::kSize];
  back.Write(again);
  EXPECT_EQ(std::memcmp(bytes, again, sizeof(bytes)), 0);
  std::remove(path.c_str());
}

TEST(ClubRecords, BadDefinitionFilesGiveNoClub) {
  const ClubDefinition good = SampleDefinition();
  std::vector<uint8_t> image(ClubDefinition::kSize);
  good.Write(image.data());
  // Applies one change to a fresh copy of the valid image, so a refusal can be put down to that
  // change and no case affects the next.
  auto with = [&](auto change) {
    std::vector<uint8_t> b = image;
    change(b);
    return b;
  };
  auto putFloat = [](std::vector<uint8_t>& b, int at, float v) { Visorium::PutU32(b.data() + at, Visorium::FloatBits(v)); };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Offsets are 24 * point + field: 24 * 3 + 4 = 76 is point 3's y, 24 * 7 = 168 is point 7's x,
  // and 24 * 2 + 12 = 60 is point 2's marker size. The 1e7 coordinate is finite, so it takes a
  // range check and not just a finiteness check to refuse it.
  const Case cases[] = {
      {"empty file", {}},
      {"short file", std::vector<uint8_t>(image.begin(), image.begin() + 195)},
      {"flag byte 2", with([](auto& b) { b[192] = 2; })},
      {"NaN coordinate", with([&](auto& b) { putFloat(b, 24 * 3 + 4, nan); })},
      {"infinite grip point", with([&](auto& b) { putFloat(b, 24 * 7, inf); })},
      {"NaN marker size", with([&](auto& b) { putFloat(b, 24 * 2 + 12, nan); })},
      {"far-off point", with([&](auto& b) { putFloat(b, 0, 1e7f); })},
      {"head markers in one point", with([&](auto& b) {
         // Copies point 0's 12 coordinate bytes over points 1 and 2. The numbers stay valid one by
         // one, but three coincident markers fix no orientation.
         for (int i = 0; i < 3; ++i) std::memcpy(b.data() + 24 * i, b.data(), 12);
       })},
      {"shaft markers in a line", with([&](auto& b) {
         // Points 3, 4 and 5 become (0.1, 0.1, 0.1), (0.2, 0.2, 0.2) and (0.3, 0.3, 0.3). They are
         // distinct but collinear, which leaves the rotation about their line open.
         for (int k = 0; k < 3; ++k) {
           putFloat(b, 24 * 3 + 4 * k, 0.1f);
           putFloat(b, 24 * 4 + 4 * k, 0.2f);
           putFloat(b, 24 * 5 + 4 * k, 0.3f);
         }
       })},
  };
  const std::string path = TempPath("bad.club");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.bytes);
    std::string error;
    const ClubDefinition d = LoadClubDefinitionFile(path, &error);
    EXPECT_FALSE(d.defined);
    EXPECT_FALSE(d.Usable());
    EXPECT_FALSE(error.empty());
  }
  std::remove(path.c_str());
  std::string error;
  EXPECT_FALSE(LoadClubDefinitionFile(TempPath("missing.club"), &error).defined);
  EXPECT_FALSE(error.empty());

  // A valid record whose flag is 0 loads, but is no club to install.
  std::vector<uint8_t> undefined = with([](auto& b) { b[192] = 0; });
  WriteFile(path, undefined);
  const ClubDefinition d = LoadClubDefinitionFile(path, &error);
  // The string still holds the message from the missing file, so this also shows that a good load
  // clears an old error.
  EXPECT_TRUE(error.empty());
  EXPECT_FALSE(d.Usable());
  std::remove(path.c_str());
}

TEST(ClubRecords, SettingsDefaultsAndInstallKeepEverySetting) {
  ClubTrackerSettings s;
  // Compared exactly: the default differs from 0.0213868 by about 3.3e-10, and the next line makes
  // sure that it has not been replaced by the shorter number.
  EXPECT_EQ(s.ballRadius, 0.021386800333857536);
  EXPECT_NE(s.ballRadius, 0.0213868);
  EXPECT_FALSE(s.definition.defined);
  uint8_t defaults[ClubTrackerSettings::kSize];
  s.Write(defaults);
  EXPECT_EQ(ClubTrackerSettings::Validate(defaults), nullptr);
  EXPECT_EQ(Visorium::F64(defaults + 248), 0.021386800333857536);
  EXPECT_EQ(static_cast<int32_t>(Visorium::U32(defaults + 348)), 2);  // face fit
  EXPECT_EQ(Visorium::F64(defaults + 400), 0.5);                      // ROI radius

  s.ball[0] = 0.5f;
  s.ball[2] = -1.25f;
  s.ballRadius = 0.03;
  s.swing = 1;
  s.upsamples = 4;
  s.searchModeUsed = 2;
  s.searchOrigin[1] = 0.7;
  // Snapshots on both sides of the install show which bytes it touches. Points fill 0 to 191 and
  // the flag is byte 192, so everything from 193 to the end must be identical.
  uint8_t before[ClubTrackerSettings::kSize];
  s.Write(before);
  InstallClubDefinition(s, SampleDefinition());
  uint8_t after[ClubTrackerSettings::kSize];
  s.Write(after);
  EXPECT_EQ(after[192], 1);
  EXPECT_NE(std::memcmp(before, after, 192), 0);
  EXPECT_EQ(std::memcmp(before + 193, after + 193, ClubTrackerSettings::kSize - 193), 0);

  ClubTrackerSettings read;
  read.Read(after);
  uint8_t again[ClubTrackerSettings::kSize];
  read.Write(again);
  EXPECT_EQ(std::memcmp(after, again, sizeof(after)), 0);
}

TEST(ClubRecords, ProjectBlobIsSettingsThenParametersAndIsCheckedWhole) {
  ClubTrackerSettings settings;
  InstallClubDefinition(settings, SampleDefinition());
  // 42.0 here and 0.75 below differ from the defaults of 30.0 and 0.6; later checks tell by them
  // whether a record was taken or refused.
  settings.impactMinSpeed = 42.0;
  ClubIdentificationParameters parameters;
  parameters.gripEndMarker = 0;
  parameters.tiltRatio = 0.75;

  Core::cSerializer stream(4096);
  WriteClubProjectBlob(stream, settings, parameters);
  ASSERT_EQ(stream.Size(), 496);
  std::vector<uint8_t> blob(496);
  ASSERT_EQ(stream.ReadData(blob.data(), 496), 496);
  uint8_t expected[ClubTrackerSettings::kSize];
  settings.Write(expected);
  EXPECT_EQ(std::memcmp(blob.data(), expected, 416), 0);
  // The parameters start at 416, so the tilt ratio is at byte 480 and the grip-end switch at 488.
  EXPECT_EQ(Visorium::F64(blob.data() + 416 + 64), 0.75);
  EXPECT_EQ(Visorium::U32(blob.data() + 416 + 72), 0u);

  // Loads the bytes into a new serializer for each call, so no read position carries over. The
  // result is null when both records are accepted, otherwise non-null.
  auto read = [](const std::vector<uint8_t>& bytes, ClubTrackerSettings& s, ClubIdentificationParameters& p) {
    Core::cSerializer in(4096);
    in.WriteData(bytes.data(), static_cast<int>(bytes.size()));
    return ReadClubProjectBlob(in, s, p);
  };
  ClubTrackerSettings s;
  ClubIdentificationParameters p;
  EXPECT_EQ(read(blob, s, p), nullptr);
  EXPECT_EQ(s.impactMinSpeed, 42.0);
  EXPECT_TRUE(s.definition.defined);
  EXPECT_EQ(p.tiltRatio, 0.75);

  // Each refused record stays at its defaults; the other is still taken.
  struct Case {
    const char* name;
    int offset;
    double value;  // written as a double, or as an int when whole and at an int field
    bool isInt;
    bool settingsRefused, parametersRefused;
  };
  const Case cases[] = {
      {"NaN ball radius", 248, std::nan(""), false, true, false},
      {"negative ball radius", 248, -0.02, false, true, false},
      {"infinite impact radius", 304, INFINITY, false, true, false},
      {"face fit 3", 348, 3, true, true, false},
      {"upsamples 0", 392, 0, true, true, false},
      {"upsamples 6", 392, 6, true, true, false},
      {"search mode 2", 364, 2, true, true, false},
      {"swing 7", 352, 7, true, true, false},
      {"NaN jig length", 416 + 8, std::nan(""), false, false, true},
      {"tilt ratio 1.5", 416 + 64, 1.5, false, false, true},
      {"grip-end switch 2", 416 + 72, 2, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = blob;
    // The width matters: PutF64 writes eight bytes and would run over the field after a four-byte
    // integer.
    if (c.isInt) {
      Visorium::PutU32(bad.data() + c.offset, static_cast<uint32_t>(static_cast<int32_t>(c.value)));
    } else {
      Visorium::PutF64(bad.data() + c.offset, c.value);
    }
    ClubTrackerSettings rs;
    ClubIdentificationParameters rp;
    EXPECT_NE(read(bad, rs, rp), nullptr);
    // The two records are judged separately. With face fit 3 the speed falls back to 30.0 and the
    // club is undefined, while the tilt ratio still arrives as 0.75.
    EXPECT_EQ(rs.impactMinSpeed, c.settingsRefused ? 30.0 : 42.0);
    EXPECT_EQ(rs.definition.defined, !c.settingsRefused);
    EXPECT_EQ(rp.tiltRatio, c.parametersRefused ? 0.6 : 0.75);
  }

  // A short blob leaves what it could not fill at the defaults.
  ClubTrackerSettings rs;
  ClubIdentificationParameters rp;
  // 450 bytes hold the full 416 of settings but just 34 of the 80 parameter bytes, so the settings
  // are taken and the tilt ratio stays at 0.6.
  EXPECT_NE(read(std::vector<uint8_t>(blob.begin(), blob.begin() + 450), rs, rp), nullptr);
  EXPECT_EQ(rs.impactMinSpeed, 42.0);
  EXPECT_EQ(rp.tiltRatio, 0.6);
}

}  // namespace
