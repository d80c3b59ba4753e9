// The single-marker calibration options and the single-camera tracking dialogs over an
// engine core without a transport, with a test camera whose modules the dialogs edit.
#include "app/kit/property_grid.h"
#include "app/panes/tools/calibration_options_pane.h"
#include "app/panes/tools/tests/tool_panes_test_support.h"
#include "app/panes/tools/tracking_settings_dialogs.h"
#include "app/testing/gui_test_support.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/core_test_support.h"
#include "core/tests/groups/groups_test_support.h"
#include "tracking/trackables/smoothing_vector_processing.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

using ToolPaneTesting::Enter;
using ToolPaneTesting::Item;

// Opens the pane on an untouched record and compares what the grid shows, then switches the filter
// type to see which limits lock. The order matters, since each Enter changes the state that the
// next check reads.
TEST(CalibrationOptionsTab, DefaultsShowAndTheFilterTypeDecidesWhatIsEditable) {
  CoreTesting::OfflineEngine engine;
  CPaneDialog pane(*engine.core);
  pane.resize(330, 680);
  pane.show();
  PropertyGrid* grid = pane.Grid();
  // Paths run category, item, sub-item. The marker limits sit below "Filter Type" as its children,
  // which is why their paths are one step longer than the others.
  const struct {
    const char* path;
    const char* value;
  } shown[] = {
      {"Calibration Options/Calibration Accuracy", "Low (Fast)"},
      {"Calibration Options/Wanding Time (Seconds)", "10"},
      {"Calibration Options/Approximate Volume", "3 Cubic Meters"},
      {"Calibration Options/Min Camera Coverage", "2"},
      {"Calibration Options/Selection", "Distributed"},
      {"Calibration Options/Camera Group", "Camera Group #1"},
      {"Wand Filtering/Filter Type", "Size & Roundness"},
      {"Wand Filtering/Filter Type/Min Marker Size", "8"},
      {"Wand Filtering/Filter Type/Max Marker Size", "150"},
  };
  for (const auto& s : shown) {
    SCOPED_TRACE(s.path);
    // Must be an ASSERT, because the next line dereferences the item; a renamed row then ends the
    // test with its path in the trace instead of crashing.
    ASSERT_NE(Item(grid, s.path), nullptr);
    EXPECT_EQ(Item(grid, s.path)->GetValue(), s.value);
  }
  // The ratios are compared as numbers, not as text, so the check does not hang on how many
  // decimals the grid prints. The cast holds only while these rows are double items.
  EXPECT_DOUBLE_EQ(
      static_cast<PropertyGridItemDouble*>(Item(grid, "Wand Filtering/Filter Type/Min Aspect Ratio"))->GetDouble(), 0.6);
  EXPECT_DOUBLE_EQ(static_cast<PropertyGridItemDouble*>(Item(grid, "Wand Filtering/Filter Type/Min Roundness"))->GetDouble(),
                   0.8);
  // The count is asserted first, since QListWidget::item returns null for a row outside the list
  // and both reads below dereference it.
  ASSERT_EQ(pane.Output()->count(), 4);
  EXPECT_EQ(pane.Output()->item(0)->text(), "Single Marker Calibration Engine");
  EXPECT_EQ(pane.Output()->item(3)->text(), "Ready");
  GuiTesting::SaveSnapshot(&pane, "tool_panes/calibration_tab");

  const char* filters[] = {"Min Marker Size", "Max Marker Size", "Min Aspect Ratio", "Min Roundness"};
  // Asks the grid afresh on each call and returns the flags in the order of the filters array, so
  // one vector comparison covers all four limits.
  auto readOnly = [&] {
    std::vector<bool> v;
    for (const char* f : filters) v.push_back(Item(grid, QString("Wand Filtering/Filter Type/") + f)->IsReadOnly());
    return v;
  };
  // With "Size & Roundness" just the third entry, the aspect ratio, is locked. "Size & Aspect"
  // swaps the last two flags and leaves both sizes open, and "None" locks all four.
  EXPECT_EQ(readOnly(), (std::vector<bool>{false, false, true, false}));
  ASSERT_TRUE(Enter(grid, "Wand Filtering/Filter Type", "Size & Aspect"));
  EXPECT_EQ(readOnly(), (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(engine->StandardCalibrationSettings().wandFilterType, 1);
  ASSERT_TRUE(Enter(grid, "Wand Filtering/Filter Type", "None"));
  EXPECT_EQ(readOnly(), (std::vector<bool>{true, true, true, true}));
  // Bound items write straight into the engine's record.
  ASSERT_TRUE(Enter(grid, "Calibration Options/Calibration Accuracy", "High"));
  ASSERT_TRUE(Enter(grid, "Calibration Options/Wanding Time (Seconds)", "25"));
  // The stored value is not the position of the choice in its list: picking "High" puts 220 in the
  // record, and the pane has to translate between the two.
  EXPECT_EQ(engine->StandardCalibrationSettings().calibrationAccuracy, 220);
  EXPECT_EQ(engine->StandardCalibrationSettings().wandingTime, 25);
}

// Drives the pane from idle to wanding and back, then makes the stored group index invalid in two
// ways: by removing the group it names, and by writing a negative number.
TEST(CalibrationOptionsTab, CameraGroupFollowsTheGroupsAndReturnsThePaneToIdle) {
  CoreTesting::OfflineEngine engine;
  // The rest relies on exactly two groups: index 1 has to exist for the switch, and removing it
  // has to leave index 0 to fall back on.
  ASSERT_EQ(engine->SyncGroupCount(), 2);
  CPaneDialog pane(*engine.core);
  pane.show();
  PropertyGrid* grid = pane.Grid();
  EXPECT_EQ(Item(grid, "Calibration Options/Camera Group")->Choices(),
            (QStringList{"Camera Group #1", "Camera Group #2"}));

  // Idle, wanding, and back to idle by a change of group, which is stored.
  EXPECT_TRUE(pane.StartButton()->isEnabled());
  EXPECT_FALSE(pane.ResetButton()->isEnabled());
  EXPECT_FALSE(pane.CalculateButton()->isEnabled());
  EXPECT_FALSE(pane.ApplyButton()->isEnabled());
  // Starting turns Reset on and locks the grid, so options cannot be edited through the window
  // while wanding runs.
  QTest::mouseClick(pane.StartButton(), Qt::LeftButton);
  EXPECT_TRUE(pane.ResetButton()->isEnabled());
  EXPECT_FALSE(grid->isEnabled());
  // Enter still reaches the item although the grid widget is disabled. The change of group alone
  // must end the wanding, so no click on Reset comes in between.
  ASSERT_TRUE(Enter(grid, "Calibration Options/Camera Group", "Camera Group #2"));
  EXPECT_FALSE(pane.ResetButton()->isEnabled());
  EXPECT_TRUE(grid->isEnabled());
  EXPECT_EQ(pane.Progress()->value(), 0);
  // The record holds a zero-based index while the label counts from one, so "Camera Group #2" is
  // stored as 1.
  EXPECT_EQ(engine->StandardCalibrationSettings().groundPlaneGroup, 1);

  // The second group goes: the stored index comes back within the groups.
  engine->RemoveSyncGroup(engine->SyncGroupByIndex(1), true);
  // The stored index is still 1 while one group remains. Refresh has to correct the record as well
  // as the text, or later work would use a group that no longer exists.
  pane.Refresh();
  EXPECT_EQ(Item(grid, "Calibration Options/Camera Group")->GetValue(), "Camera Group #1");
  EXPECT_EQ(engine->StandardCalibrationSettings().groundPlaneGroup, 0);
  engine->StandardCalibrationSettings().groundPlaneGroup = -4;
  // A negative index, as a project might bring, is out of range at the other end; resetting for
  // the project must also settle on 0.
  pane.ResetForProject();
  EXPECT_EQ(engine->StandardCalibrationSettings().groundPlaneGroup, 0);
}

TEST(CalibrationOptionsTab, ApplyResultSwitchesReconstructionOnAndShowsTheGroundPlaneTab) {
  CoreTesting::OfflineEngine engine;
  SyncGroup* group = engine->SyncGroupByIndex(0);
  // A local copy is edited and handed back through SetSettings. Reconstruction is turned off first
  // so that the 1 expected further down can come only from applying the result.
  cCameraGroupSettings settings = group->GetSettings();
  settings.reconstructionEnabled = 0;
  group->SetSettings(settings);
  CoreTesting::CountingListener listener;
  // Registered after the settings above were written, so that change is not among the
  // notifications counted.
  engine->SetListener(&listener);
  CPaneDialog pane(*engine.core);
  int perspective = 0, groundPlaneTab = 0;
  pane.showPerspectiveView = [&] { ++perspective; };
  pane.showGroundPlaneTab = [&] { ++groundPlaneTab; };
  // Wanding is started so that Reset is on beforehand; finding it off at the end then shows that
  // applying the result brought the pane back to idle.
  pane.OnStartWanding();
  pane.OnApplyResult();
  EXPECT_EQ(group->GetSettings().reconstructionEnabled, 1);
  // A lower bound, because the test needs the listener to hear of the change but does not fix how
  // many notifications one apply may send.
  EXPECT_GE(listener.groupSettingsChanged, 1);
  EXPECT_EQ(perspective, 1);
  EXPECT_EQ(groundPlaneTab, 1);
  EXPECT_FALSE(pane.ResetButton()->isEnabled());
  // The listener is declared after the engine and so is destroyed before it. Without this line the
  // engine would hold a dangling pointer during its own teardown.
  engine->SetListener(nullptr);
}

// --- the single-camera dialogs ---

class TrackingDialogs : public ::testing::Test {
 protected:
  // The tracker is created with new and handed to the engine, and the fixture does not delete it.
  // The id is read back from the camera, not assumed to equal the 7 passed to Make.
  void SetUp() override {
    tracker = new TrackerCamera(cameras.Make(7));
    ASSERT_TRUE(engine->AddCamera(tracker));
    id = tracker->Camera()->CameraID();
  }
  // Declared before the engine and therefore destroyed after it, so the cameras outlast the
  // tracker objects that the engine holds on them.
  CoreTesting::ImagingCameraSet cameras;
  CoreTesting::OfflineEngine engine;
  TrackerCamera* tracker = nullptr;
  int id = -1;
};

// The first dialog is cancelled and must leave the module as it was. The second starts from that
// unchanged state, so one click on the box means "enabled" both times.
TEST_F(TrackingDialogs, LinearWandChangesNothingUntilApply) {
  {
    CLinearTrackSettings dialog(*engine.core);
    dialog.SetCameraID(id);
    dialog.show();
    EXPECT_FALSE(dialog.EnableBox()->isChecked());
    EXPECT_EQ(dialog.OffsetEdit()->text(), "81.81");
    EXPECT_EQ(dialog.LengthEdit()->text(), "140.89");
    GuiTesting::SaveSnapshot(&dialog, "tool_panes/linear_wand_dialog");
    QTest::mouseClick(dialog.EnableBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(tracker->GetLinearWandModule().Settings().mEnabled);
  }
  CLinearTrackSettings dialog(*engine.core);
  dialog.SetCameraID(id);
  dialog.show();
  QTest::mouseClick(dialog.EnableBox(), Qt::LeftButton);
  dialog.OffsetEdit()->setText("90.5");
  // Text with no leading number is accepted and stored as 0.0; it neither blocks Apply nor keeps
  // the 140.89 shown before.
  dialog.LengthEdit()->setText("wand");
  QTest::mouseClick(dialog.ApplyButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const Visorium::cModuleLinearWandSettings& s = tracker->GetLinearWandModule().Settings();
  EXPECT_TRUE(s.mEnabled);
  EXPECT_DOUBLE_EQ(s.mOffset, 90.5);
  EXPECT_DOUBLE_EQ(s.mLength, 0.0);
}

// Reading stops at the first character that does not belong to the number, so "12,5" gives 12. An
// overflowing "1e999" and "nan" end as 0, which keeps infinities and NaN out of the settings.
TEST_F(TrackingDialogs, ProjectionReadsTheMarkerSizeAsTheCLibraryDoes) {
  const struct {
    const char* text;
    double size;
  } cases[] = {{"12,5", 12.0}, {"14.25", 14.25}, {"x", 0.0}, {"1e999", 0.0}, {"nan", 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CProjectionTrackSettings dialog(*engine.core);
    dialog.SetCameraID(id);
    dialog.show();
    dialog.SizeEdit()->setText(c.text);
    QTest::mouseClick(dialog.ApplyButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(tracker->GetProjectionModule().Settings().mMarkerDiameter, c.size);
  }
  CProjectionTrackSettings dialog(*engine.core);
  dialog.SetCameraID(id);
  // The last case above left 0 in the module, and a new dialog loads it with four decimals. The id
  // is set without showing the dialog, so loading does not depend on visibility.
  EXPECT_EQ(dialog.SizeEdit()->text(), "0.0000");
  QTest::mouseClick(dialog.EnableBox(), Qt::LeftButton);
  dialog.SizeEdit()->setText("11.1125");
  // Calling accept() directly must store the fields just as the click on Apply does.
  dialog.accept();
  EXPECT_TRUE(tracker->GetProjectionModule().Settings().mEnabled);
  EXPECT_DOUBLE_EQ(tracker->GetProjectionModule().Settings().mMarkerDiameter, 11.1125);
}

TEST_F(TrackingDialogs, VectorEditsAreLiveAndCancelKeepsThem) {
  CVectorTrackSettings dialog(*engine.core);
  dialog.SetCameraID(id);
  dialog.resize(380, 720);
  dialog.show();
  PropertyGrid* grid = dialog.Grid();
  // Picking an arrangement fills in the three distances and the pivot below it, so the values
  // checked next were never typed.
  ASSERT_TRUE(Enter(grid, "Marker Selection Algorithm/Marker Arrangement", "Grivet Pro-Like"));
  auto value = [&](const char* path) { return static_cast<PropertyGridItemDouble*>(Item(grid, path))->GetDouble(); };
  EXPECT_DOUBLE_EQ(value("Vector Arrangement/Distance12 (mm)"), 49.961);
  EXPECT_EQ(Item(grid, "Vector Arrangement/Distance12 (mm)")->GetValue(), "49.961");
  EXPECT_DOUBLE_EQ(value("Vector Arrangement/Distance13 (mm)"), 112.014);
  EXPECT_DOUBLE_EQ(value("Vector Arrangement/Distance23 (mm)"), 94.539);
  EXPECT_DOUBLE_EQ(value("Pivot Point Processing/Pivot X (mm)"), 130.0);
  EXPECT_DOUBLE_EQ(value("Pivot Point Processing/Pivot Z (mm)"), 50.0);
  GuiTesting::SaveSnapshot(&dialog, "tool_panes/vector_dialog");
  // At the camera before "OK".
  const Visorium::cModuleVectorSettings& vector = tracker->GetVectorModule().Settings();
  EXPECT_EQ(vector.mArrangement, 1);
  EXPECT_DOUBLE_EQ(vector.mDistance12, 49.961);
  EXPECT_DOUBLE_EQ(tracker->GetSmoothingModule().Settings().mPivotX, 130.0);

  // These edits land in different modules: the Z smoothing and "Orvista" (as mRotateTranslation)
  // in the smoothing module, the highlight flag in the vector module.
  ASSERT_TRUE(Enter(grid, "Smoothing/Z Axis", "2.5"));
  ASSERT_TRUE(Enter(grid, "Result Processing/Orvista", "False"));
  ASSERT_TRUE(Enter(grid, "Advanced/Highlight 2D Markers", "True"));
  QTest::mouseClick(dialog.EnableBox(), Qt::LeftButton);
  EXPECT_TRUE(vector.mEnabled);
  EXPECT_EQ(vector.mHighlightSelected, 1);
  EXPECT_DOUBLE_EQ(tracker->GetSmoothingModule().Settings().mSmoothZ, 2.5);
  EXPECT_FALSE(tracker->GetSmoothingModule().Settings().mRotateTranslation);

  // "Recenter" takes the current pose (none seen yet: the origin) as the zero point;
  // "Cancel" keeps it, and later edits do not bring the old one back.
  QTest::mouseClick(dialog.RecenterButton(), Qt::LeftButton);
  ASSERT_TRUE(Enter(grid, "Smoothing/X Axis", "0.75"));
  // Unlike in the linear wand dialog, Cancel merely closes here, because each edit has already
  // reached the camera; the enabled flag and the 0.75 must survive it.
  QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
  const Visorium::cModuleVectorProcessingSettings& processing = tracker->GetSmoothingModule().Settings();
  EXPECT_DOUBLE_EQ(processing.mReferencePosition.z, 0.0);
  EXPECT_DOUBLE_EQ(processing.mSmoothX, 0.75);
  EXPECT_TRUE(vector.mEnabled);
}

TEST_F(TrackingDialogs, ACameraThatIsGoneLeavesTheControlsEmptyAndTheButtonsOnlyClose) {
  CLinearTrackSettings linear(*engine.core);
  // The engine holds a single camera, so this id matches none. Each dialog must cope with a failed
  // lookup both when loading and when closing.
  linear.SetCameraID(id + 1000);
  EXPECT_TRUE(linear.OffsetEdit()->text().isEmpty());
  linear.accept();
  EXPECT_EQ(linear.result(), QDialog::Accepted);
  CVectorTrackSettings vector(*engine.core);
  vector.SetCameraID(id + 1000);
  EXPECT_EQ(vector.Grid()->CategoryCount(), 0);
  // There is no pose to take without a camera. Nothing is compared afterwards; the test passes
  // this step by getting through the call.
  vector.OnRecenter();
  vector.accept();
  CProjectionTrackSettings projection(*engine.core);
  projection.SetCameraID(-1);
  EXPECT_TRUE(projection.SizeEdit()->text().isEmpty());
  projection.accept();
  // The real camera is checked last, to show that accepting a dialog bound to an unknown id did
  // not write to another camera.
  EXPECT_FALSE(tracker->GetLinearWandModule().Settings().mEnabled);
}

}  // namespace

// The dock as the main window holds it: three tabs over one settings record.
#include "app/panes/tools/ground_plane_pane.h"
#include "app/panes/tools/tool_pane_set.h"

#include <QtWidgets/QTabWidget>

namespace {

// Here the pane set does the wiring that the apply test above did by hand: one callback comes from
// the caller, while the switch to the second tab happens inside the set.
TEST(ToolPaneSet, CalibrationDockHoldsThreeTabsAndApplyResultShowsTheGroundPlane) {
  CoreTesting::OfflineEngine engine;
  cToolPaneSet panes(*engine.core);
  QWidget dock;
  int perspective = 0;
  QTabWidget* tabs = panes.CreateCalibrationPane(&dock, [&] { ++perspective; });
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), "Calibration");
  EXPECT_EQ(tabs->tabText(1), "Ground Plane");
  EXPECT_EQ(tabs->tabText(2), "Accuracy");
  panes.CalibrationTab()->OnApplyResult();
  EXPECT_EQ(perspective, 1);
  EXPECT_EQ(tabs->currentIndex(), 1);

  // A project's settings reach every tab.
  engine->StandardCalibrationSettings().groundPlaneDistance = 612;
  // The distance was written straight into the record, past the controls, so the edit can show 612
  // only if RefreshAll passes on to the ground-plane tab.
  panes.RefreshAll();
  EXPECT_EQ(panes.GroundPlaneTab()->SizeEdit()->text(), "612");
  panes.UpdatePerTick();   // hidden: nothing to do, nothing fails
}

}  // namespace
