// The ground-plane tab and the single-camera dialogs over simulated Ethernet cameras on a
// private wire, calibrated with their true poses, looking at three markers on the floor:
// a 400 / 300 / 500 mm triangle turned and moved away from the origin.
#include "app/panes/tools/ground_plane_pane.h"
#include "app/panes/tools/project_explorer.h"
#include "app/panes/tools/tests/tool_panes_test_support.h"
#include "app/panes/tools/tracking_settings_dialogs.h"
#include "app/testing/gui_test_support.h"
#include "core/tests/engine_on_simulated_ring.h"
#include "tracking/trackables/smoothing_vector_processing.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using ToolPaneTesting::Enter;

constexpr int kCameras = 4;
constexpr int kFirstSerial = 521;
constexpr float kTolerance = 0.005f;   // m; reconstruction from simulated images

// Simulator millimetres, y up: the corner, the long leg 400 mm along 30 degrees in the
// floor, the short leg 300 mm at right angles to it.
EthernetSim::cSyntheticScene FloorTriangle() {
  EthernetSim::cSyntheticScene scene;
  scene.markerDiameter = 20.0;
  const double a = 30.0 * 3.14159265358979 / 180.0;
  const ::Vec3d corner(150.0, 0.0, -100.0);
  scene.staticMarkers = {corner, ::Vec3d(corner.x + 400 * std::cos(a), 0.0, corner.z + 400 * std::sin(a)),
                         ::Vec3d(corner.x - 300 * std::sin(a), 0.0, corner.z + 300 * std::cos(a))};
  return scene;
}

class ToolPanesOnSimulatedFloor : public CoreTesting::EngineOnSimulatedRing {
 protected:
  void SetUp() override {
    EngineOnSimulatedRing::SetUp();
    if (IsSkipped()) return;
    StartCalibratedEngine(FloorTriangle(), kCameras, kFirstSerial);
  }
  // Runs the frame step (and the window's events) until the condition holds.
  bool Step(const std::function<bool()>& condition) {
    return GuiTesting::WaitFor([&] {
      mCore->Update(false);
      return condition();
    });
  }
  // True when some marker of the frame lies within the tolerance of (x, y, z).
  bool MarkerNear(float x, float y, float z) {
    for (int i = 0; i < mCore->MarkerCount(); ++i) {
      const ::Marker* m = mCore->Marker(i);
      if (std::fabs(m->x - x) < kTolerance && std::fabs(m->y - y) < kTolerance && std::fabs(m->z - z) < kTolerance) {
        return true;
      }
    }
    return false;
  }
  bool FloorAt(float dx, float dz) {
    return mCore->MarkerCount() == 3 && MarkerNear(dx, 0, dz) && MarkerNear(dx, 0, dz + 0.4f) &&
           (MarkerNear(dx + 0.3f, 0, dz) || MarkerNear(dx - 0.3f, 0, dz));
  }
};

TEST_F(ToolPanesOnSimulatedFloor, GroundPlaneFromTheFloorMarkersThenTranslateAndUndo) {
  SyncGroup* group = mCore->SyncGroupByIndex(0);
  ASSERT_TRUE(Step([&] { return mCore->MarkerCount() == 3 && group->MarkerCount() == 3; }));
  ASSERT_FALSE(FloorAt(0, 0));   // the triangle starts away from the origin
  // Each camera's distance from the corner, which the new frame keeps (no scaling at 400).
  const EthernetSim::cSyntheticScene scene = FloorTriangle();
  std::vector<float> distances;
  for (int i = 0; i < kCameras; ++i) {
    const float* p = group->Camera(i)->CameraModel().position;
    const float dx = p[0] - scene.staticMarkers[0].x / 1000, dy = p[1] - scene.staticMarkers[0].y / 1000,
                dz = p[2] + scene.staticMarkers[0].z / 1000;
    distances.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
  }

  cGroundPlaneDialog pane(*mCore);
  pane.resize(340, 460);
  pane.show();
  ToolPaneTesting::cQuestions questions;
  pane.SizeEdit()->setText("400");
  QTest::mouseClick(pane.SetGroundPlaneButton(), Qt::LeftButton);
  EXPECT_TRUE(questions.tasks.empty());
  EXPECT_TRUE(questions.boxes.empty());
  // The engine now sees the corner at the origin, the long leg along +z, the floor at y 0.
  EXPECT_TRUE(Step([&] { return FloorAt(0, 0); }));
  for (int i = 0; i < kCameras; ++i) {
    const float* p = group->Camera(i)->CameraModel().position;
    EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), distances[static_cast<size_t>(i)], 0.002f);
  }

  // 100 mm in x twice, then one undo: the markers (and the cameras) follow.
  ASSERT_TRUE(Enter(pane.Grid(), "Capture Volume Translation (mm)/X", "100"));
  QTest::mouseClick(pane.ApplyTranslationButton(), Qt::LeftButton);
  EXPECT_TRUE(Step([&] { return FloorAt(0.1f, 0); }));
  QTest::mouseClick(pane.ApplyTranslationButton(), Qt::LeftButton);
  EXPECT_TRUE(Step([&] { return FloorAt(0.2f, 0); }));
  QTest::mouseClick(pane.UndoButton(), Qt::LeftButton);
  EXPECT_TRUE(Step([&] { return FloorAt(0.1f, 0); }));
  GuiTesting::SaveSnapshot(&pane, "tool_panes/ground_plane_on_simulated_floor");
}

TEST_F(ToolPanesOnSimulatedFloor, EachTrackingDialogEditsItsCamerasModule) {
  TrackerCamera* camera = mCore->CameraByIndex(0);
  const int id = camera->Camera()->CameraID();
  {
    CLinearTrackSettings dialog(*mCore);
    dialog.SetCameraID(id);
    dialog.show();
    QTest::mouseClick(dialog.EnableBox(), Qt::LeftButton);
    dialog.OffsetEdit()->setText("70.25");
    dialog.LengthEdit()->setText("130");
    QTest::mouseClick(dialog.ApplyButton(), Qt::LeftButton);
    const Visorium::cModuleLinearWandSettings& s = camera->GetLinearWandModule().Settings();
    EXPECT_TRUE(s.mEnabled);
    EXPECT_DOUBLE_EQ(s.mOffset, 70.25);
    EXPECT_DOUBLE_EQ(s.mLength, 130.0);
    EXPECT_GT(s.mImageWidth, 0);   // the camera's geometry came with the settings
  }
  {
    CProjectionTrackSettings dialog(*mCore);
    dialog.SetCameraID(id);
    dialog.show();
    QTest::mouseClick(dialog.EnableBox(), Qt::LeftButton);
    dialog.SizeEdit()->setText("19.5");
    QTest::mouseClick(dialog.ApplyButton(), Qt::LeftButton);
    EXPECT_TRUE(camera->GetProjectionModule().Settings().mEnabled);
    EXPECT_DOUBLE_EQ(camera->GetProjectionModule().Settings().mMarkerDiameter, 19.5);
  }
  {
    CVectorTrackSettings dialog(*mCore);
    dialog.SetCameraID(id);
    dialog.show();
    ASSERT_TRUE(Enter(dialog.Grid(), "Marker Selection Algorithm/Marker Arrangement", "Grivet Pro-Like"));
    ASSERT_TRUE(Enter(dialog.Grid(), "Result Scaling/Scale Roll", "3"));
    QTest::mouseClick(dialog.EnableBox(), Qt::LeftButton);
    // Live before "OK", while the camera runs.
    EXPECT_TRUE(Step([&] { return camera->GetVectorModule().Settings().mEnabled; }));
    EXPECT_EQ(camera->GetVectorModule().Settings().mArrangement, 1);
    EXPECT_DOUBLE_EQ(camera->GetVectorModule().Settings().mDistance23, 94.539);
    EXPECT_DOUBLE_EQ(camera->GetSmoothingModule().Settings().mScaleRoll, 3.0);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  // The other cameras keep their modules as they were.
  EXPECT_FALSE(mCore->CameraByIndex(1)->GetLinearWandModule().Settings().mEnabled);
  EXPECT_FALSE(mCore->CameraByIndex(1)->GetVectorModule().Settings().mEnabled);
}

TEST_F(ToolPanesOnSimulatedFloor, ExplorerListsTheRunningCamerasByNumberAndFollowsNewGroups) {
  // Cameras take their display numbers (the devices' hardware ids) after their first frames.
  ASSERT_TRUE(Step([&] {
    for (int i = 0; i < kCameras; ++i) {
      if (mCore->CameraByIndex(i)->DisplayNumber() < 1) return false;
    }
    return true;
  }));
  CResourcesPane pane(*mCore);
  pane.resize(300, 420);
  pane.show();
  pane.RefreshTree();
  EXPECT_EQ(pane.CamerasRoot()->text(0), QString::asprintf("Helivex Cameras (%d)", kCameras));
  // The cameras root and the Ethernet node in display order, numbered where a number is
  // known; the group lists the names alone.
  std::vector<TrackerCamera*> sorted;
  for (int i = 0; i < kCameras; ++i) sorted.push_back(mCore->CameraByIndex(i));
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](TrackerCamera* a, TrackerCamera* b) { return a->DisplayNumber() < b->DisplayNumber(); });
  QStringList numbered, names;
  for (TrackerCamera* camera : sorted) {
    const QString name = QString::fromStdString(camera->Camera()->Name());
    numbered << (camera->DisplayNumber() >= 1 ? QString("%1: %2").arg(camera->DisplayNumber()).arg(name) : name);
  }
  for (int i = 0; i < mCore->SyncGroupByIndex(0)->CameraCount(); ++i) {
    names << QString::fromStdString(mCore->SyncGroupByIndex(0)->Camera(i)->Camera()->Name());
  }
  auto children = [](QTreeWidgetItem* item) {
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i) texts << item->child(i)->text(0);
    return texts;
  };
  EXPECT_EQ(children(pane.CamerasRoot()), numbered);
  EXPECT_EQ(children(pane.ConnectionsRoot()->child(0)), numbered);   // "Ethernet"
  EXPECT_EQ(children(pane.GroupsRoot()->child(0)), names);
  GuiTesting::SaveSnapshot(&pane, "tool_panes/project_explorer_on_simulated_cameras");

  const int groups = mCore->SyncGroupCount();
  ASSERT_TRUE(mCore->CreateSyncGroup());
  pane.RefreshTree();   // the window does so on the tick after SyncGroupsChanged
  EXPECT_EQ(pane.GroupsRoot()->text(0), QString::asprintf("Camera Groups (%d)", groups + 1));
  EXPECT_EQ(pane.GroupsRoot()->childCount(), groups + 1);
}

}  // namespace
