// The settings records are project-file blobs: their bytes must be the defaults at the
// pinned offsets, padding included.
#include "core/settings/settings_records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

template <class T>
int32_t IntAt(const void* record, size_t offset) {
  int32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof(v));
  return v;
}

double RealAt(const void* record, size_t offset) {
  double v;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof(v));
  return v;
}

struct Field {
  size_t offset;
  bool real;
  double value;
};

void ExpectFields(const void* record, std::initializer_list<Field> fields) {
  for (const Field& f : fields) {
    SCOPED_TRACE(f.offset);
    if (f.real) {
      EXPECT_DOUBLE_EQ(RealAt(record, f.offset), f.value);
    } else {
      EXPECT_EQ(IntAt<int32_t>(record, f.offset), static_cast<int32_t>(static_cast<int64_t>(f.value)));
    }
  }
}

TEST(SettingsRecords, GroupRecordHoldsItsDefaultsAtTheStoredOffsets) {
  const cCameraGroupSettings s;
  ExpectFields(&s, {{0, false, 0},        {4, false, 1},       {8, false, 1},        {12, false, 0xFF0099FF},
                    {16, false, -1},      {20, false, 0},      {24, true, 12.0},     {32, true, 10.0},
                    {40, true, 8.0},      {48, true, 22.0},    {56, false, 5},       {60, false, 2},
                    {68, false, 20000},   {72, true, 0.2},     {80, true, 10.0},     {88, true, -6.0},
                    {128, true, 6.0},     {136, false, 2},     {140, false, 4},      {144, false, 500},
                    {148, false, 0},      {152, true, 0.6},    {160, true, 0.6},     {184, false, 1},
                    {188, false, 1},      {192, true, 3.0},    {200, true, 50.0},    {208, true, 100.0},
                    {216, true, 50.0},    {228, false, 4},     {236, false, 512},    {240, false, 50},
                    {244, false, 1},      {248, false, 56},    {252, false, 64},     {256, false, 8},
                    {260, false, 2},      {264, false, 2},     {268, false, 0},      {272, true, 12.0}});
}

TEST(SettingsRecords, DisplayApplicationAndCalibrationRecordsHoldTheirDefaults) {
  const cDisplaySettings d;
  ExpectFields(&d, {{4, false, 1},         {24, false, 1},       {32, false, 1},      {36, false, 1},
                    {44, false, 1},        {48, true, 12.0},     {56, true, 40.0},    {64, true, 60.0},
                    {72, false, 1},        {80, true, 1.0},      {88, true, 65.0},    {96, false, 0xFF66FFCC},
                    {104, false, 0xFF000000}, {108, false, 0xFF00FF00}, {112, false, 0xFF0000FF},
                    {116, false, 0xFF00FFFF}, {120, false, -1},  {124, false, 0},     {136, true, 30.0},
                    {152, true, 80.0},     {168, true, 10.0},    {176, false, 1},     {180, false, 0},
                    {192, true, 10.0},     {200, true, 40.0},    {212, false, 0},     {216, false, 0},
                    {220, false, 1},       {236, false, 1},      {240, false, 1},     {244, false, 1},
                    {260, false, 0}});
  const cApplicationSettings a;
  ExpectFields(&a, {{4, false, 2},      {8, false, 1},     {12, false, 3},    {32, true, 100.0},
                    {48, true, 16000.0}, {56, true, 100.0}, {64, false, 1},    {68, false, 1},
                    {80, false, 0},     {84, false, 1},    {92, false, 1},    {104, false, 2},
                    {108, false, 4},    {116, false, 1},   {120, false, 0}});
  const cLinearCalibrationSettings l;
  ExpectFields(&l, {{0, false, 0}, {16, true, 4.0}, {24, true, 4.0}, {84, false, 0}});
  const cStandardCalibrationSettings c;
  ExpectFields(&c, {{4, false, 10},   {8, false, 60},     {12, false, 1},   {16, false, 2},
                    {24, true, 400.0}, {60, false, 2},    {64, false, 8},   {68, false, 150},
                    {72, true, 0.6},  {80, true, 0.8}});
}

TEST(SettingsRecords, ABlobCopiedInAndOutIsReproducedByteForByte) {
  cDisplaySettings original;
  original.gridSize = 12.5;
  original.cameraReticle = 1;
  uint8_t blob[sizeof(cDisplaySettings)];
  std::memcpy(blob, &original, sizeof(blob));
  cDisplaySettings loaded;
  std::memcpy(static_cast<void*>(&loaded), blob, sizeof(blob));
  EXPECT_EQ(std::memcmp(&loaded, blob, sizeof(blob)), 0);
  const cDisplaySettings one, two;
  EXPECT_EQ(std::memcmp(&one, &two, sizeof(cDisplaySettings)), 0) << "two fresh records differ in their padding";
}

}  // namespace
