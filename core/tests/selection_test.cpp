// Marker selection from picks, pose conversions and point-list files.
#include "core/app_core.h"

#include "core/modules/module_history.h"
#include "core/tests/core_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace CoreTesting;

Marker MakeMarker(float x, int label) { return Marker{x, 0.0f, 0.0f, 1.0f, label, 0.0f}; }

// One name per hit record: count 1, two depths, the marker index.
std::vector<uint32_t> HitRecords(const std::vector<int>& names) {
  std::vector<uint32_t> buffer;
  for (int name : names) buffer.insert(buffer.end(), {1u, 0u, 0u, static_cast<uint32_t>(name)});
  return buffer;
}

std::vector<int> SelectedLabels(cAppCore* core) {
  std::vector<int> labels;
  for (int i = 0; i < core->SelectedMarkerCount(); ++i) labels.push_back(core->SelectedMarker(i)->label);
  return labels;
}

class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<Marker> markers;
    for (int i = 0; i < 5; ++i) markers.push_back(MakeMarker(static_cast<float>(i), i < 3 ? 1001 + i : 0));
    engine->SetFrameMarkers(markers.data(), static_cast<int>(markers.size()));
    engine->SetDrawing(&drawing);
  }
  void TearDown() override { engine->SetDrawing(nullptr); }
  void Pick(const std::vector<int>& names, bool shift, bool ctrl) {
    const auto buffer = HitRecords(names);
    engine->StorePickHits(buffer.data(), static_cast<int>(buffer.size()), static_cast<int>(names.size()));
    drawing.shift = shift;
    drawing.ctrl = ctrl;
    engine->SelectPickedMarkers();
  }

  OfflineEngine engine;
  RecordingDrawing drawing;
};

TEST_F(Selection, PlainShiftAndCtrlPicksReplaceAddAndToggle) {
  Pick({0, 1, 2}, false, false);
  EXPECT_EQ(SelectedLabels(engine.core), (std::vector<int>{1001, 1002, 1003}));
  Pick({0, 1, 2}, true, false);
  EXPECT_EQ(SelectedLabels(engine.core), (std::vector<int>{1001, 1002, 1003})) << "shift added a selected marker";
  Pick({0, 1, 2}, false, true);
  EXPECT_TRUE(SelectedLabels(engine.core).empty());
  Pick({3}, true, false);
  Pick({3}, true, false);
  EXPECT_EQ(SelectedLabels(engine.core), (std::vector<int>{0, 0})) << "unlabelled markers are always added";
  Pick({1}, false, false);
  EXPECT_EQ(SelectedLabels(engine.core), (std::vector<int>{1002}));
}

TEST_F(Selection, PicksStopAtTheSelectionLimitAndHitsAtOneHundred) {
  std::vector<int> names(300, 4);
  const auto buffer = HitRecords(names);
  engine->StorePickHits(buffer.data(), static_cast<int>(buffer.size()), 300);
  EXPECT_EQ(engine->PickHitCount(), 300);
  EXPECT_EQ(engine->PickHit(99), 4);
  EXPECT_EQ(engine->PickHit(100), -1);
  // A hit count beyond what the buffer holds reads no further than the buffer.
  engine->StorePickHits(buffer.data(), 8, 300);
  EXPECT_EQ(engine->PickHit(1), 4);
  EXPECT_EQ(engine->PickHit(2), 0);

  for (int round = 0; round < 3; ++round) Pick(std::vector<int>(100, 4), true, false);
  EXPECT_EQ(engine->SelectedMarkerCount(), 256);
}

TEST_F(Selection, SelectAndDeselectGoByLabel) {
  engine->SelectMarker(0);
  engine->SelectMarker(0);
  EXPECT_EQ(engine->SelectedMarkerCount(), 1);
  Marker moved = MakeMarker(9.0f, 1001);
  engine->SetFrameMarkers(&moved, 1);
  engine->SelectMarker(0);
  EXPECT_EQ(engine->SelectedMarkerCount(), 1) << "same label at another position selected twice";
  EXPECT_TRUE(engine->FindSelectedMarker(0));
  EXPECT_FALSE(engine->FindSelectedMarker(1));
  EXPECT_EQ(engine->DeselectMarker(0), 0);
  engine->SelectMarker(-1);
  engine->SelectMarker(600);
  EXPECT_EQ(engine->SelectedMarkerCount(), 0);
}

TEST_F(Selection, PickClearsHistoryTrailsWhenOnlySelectedOnesAreDrawn) {
  auto* history = dynamic_cast<cModuleHistory*>(engine->ModuleByID(cModuleHistory::kID));
  ASSERT_NE(history, nullptr);
  engine->DisplaySettings().selectedHistoryOnly = 0;
  Marker markers[2] = {MakeMarker(0, 1001), MakeMarker(1, 1002)};
  history->FrameUpdate(0.0, 2, markers);
  EXPECT_EQ(history->ActiveTrailCount(), 2);
  engine->DisplaySettings().selectedHistoryOnly = 1;
  Pick({0}, false, false);
  EXPECT_EQ(history->ActiveTrailCount(), 0);
}

TEST(PoseConversion, EulerAndQuaternionMatchTheTable) {
  struct Case {
    float h, a, b;
    float qx, qy, qz, qw;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 1},
      {90, 0, 0, 0, 0.7071f, 0, 0.7071f},
      {30, 20, 10, 0.1277f, 0.2685f, 0.1449f, 0.9437f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    float qx, qy, qz, qw;
    cAppCore::EulerToQuaternion(c.h, c.a, c.b, qx, qy, qz, qw);
    EXPECT_NEAR(qx, c.qx, 1e-4);
    EXPECT_NEAR(qy, c.qy, 1e-4);
    EXPECT_NEAR(qz, c.qz, 1e-4);
    EXPECT_NEAR(qw, c.qw, 1e-4);
    float h, a, b;
    cAppCore::QuaternionToEuler(qx, qy, qz, qw, h, a, b);
    EXPECT_NEAR(h, c.h, 1e-3);
    EXPECT_NEAR(a, c.a, 1e-3);
    EXPECT_NEAR(b, c.b, 1e-3);
  }
  // At the pole (t = 0.5) the attitude is exactly 90 degrees.
  float h, a, b;
  cAppCore::QuaternionToEuler(0.5f, 0.5f, 0.5f, 0.5f, h, a, b);
  EXPECT_FLOAT_EQ(a, 90.0f);
  EXPECT_FLOAT_EQ(b, 0.0f);
}

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return out;
}

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(PointList, ReadsAtMostOneHundredPointsAndBytesPastTheEndAsAllOnes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    int kept;
  };
  std::vector<uint32_t> many = {150};
  for (int i = 0; i < 450; ++i) many.push_back(Bits(static_cast<float>(i)));
  const Case cases[] = {
      {"two points", Bytes({2, Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6)}), 2, 2},
      {"count of 150", Bytes(many), 150, 100},
      {"ends after the count", Bytes({1}), 1, 1},
      {"empty file", {}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(std::string(c.bytes.begin(), c.bytes.end()), ".pts");
    FILE* in = std::fopen(file.Path().c_str(), "rb");
    cPointList list;
    EXPECT_EQ(cAppCore::ReadPointList(list, in), c.result);
    std::fclose(in);
    EXPECT_EQ(list.count, c.kept);
    if (std::string(c.name) == "ends after the count") { EXPECT_EQ(Bits(list.points[0][2]), 0xFFFFFFFFu); }
    if (std::string(c.name) == "count of 150") { EXPECT_EQ(list.points[99][2], 299.0f); }
  }
}

TEST(PointList, WritesWhatItReads) {
  cPointList list;
  list.count = 2;
  const float values[2][3] = {{1.5f, -2.0f, 3.25f}, {0.0f, 7.0f, -8.5f}};
  std::memcpy(list.points, values, sizeof(values));
  TempFile file("", ".pts");
  FILE* out = std::fopen(file.Path().c_str(), "wb");
  EXPECT_EQ(cAppCore::WritePointList(list, out), 6);
  std::fclose(out);
  FILE* in = std::fopen(file.Path().c_str(), "rb");
  cPointList back;
  EXPECT_EQ(cAppCore::ReadPointList(back, in), 2);
  std::fclose(in);
  EXPECT_EQ(std::memcmp(back.points, values, sizeof(values)), 0);
}

}  // namespace
