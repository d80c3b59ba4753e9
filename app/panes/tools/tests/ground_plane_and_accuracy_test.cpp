// The ground-plane and accuracy tabs over an engine core without a transport: markers are
// put into the frame and selected as the views would, the cameras are test cameras with
// known poses.
#include "app/kit/markup_static.h"
#include "app/panes/tools/accuracy_pane.h"
#include "app/panes/tools/ground_plane_pane.h"
#include "app/panes/tools/tests/tool_panes_test_support.h"
#include "app/testing/gui_test_support.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/core_test_support.h"
#include "core/tests/groups/groups_test_support.h"

#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <vector>

namespace {

using ToolPaneTesting::Enter;
using ToolPaneTesting::Item;

// One camera in the first group, 3 m behind the origin along +z, looking down -z.
class GroundPlaneTab : public ::testing::Test {
 protected:
  // Puts the camera at (1, 0, 3) in metres, the pose that later checks start from.
  void SetUp() override {
    group = engine->SyncGroupByIndex(0);
    ASSERT_NE(group, nullptr);
    tracker = new TrackerCamera(cameras.Make(1));
    ASSERT_TRUE(engine->AddCamera(tracker));
    // AddCamera may already have placed the tracker in a group. The tests act on group 0, so it is
    // moved there if it landed elsewhere.
    if (tracker->Group() != group) engine->MoveCameraToSyncGroup(tracker, 0);
    tracker->SetCameraModel(CoreTesting::ModelAt(1.0f));
    // The tab works on the group named in the record, not on one passed to it, so this index must
    // agree with the group member above.
    engine->StandardCalibrationSettings().groundPlaneGroup = 0;
  }
  // The markers as the frame's, all selected.
  void Select(const std::vector<Marker>& markers) {
    // Cleared first so that markers selected in an earlier round do not add to the count.
    // Selection goes by frame index, which is why the frame's markers are set before the loop.
    engine->ClearSelection();
    engine->SetFrameMarkers(markers.data(), static_cast<int>(markers.size()));
    for (int i = 0; i < static_cast<int>(markers.size()); ++i) engine->SelectMarker(i);
  }
  // Reads the model anew on each call, so a check after a command sees the pose that the command
  // left behind.
  const float* Position() const { return tracker->CameraModel().position; }

  CoreTesting::ImagingCameraSet cameras;
  CoreTesting::OfflineEngine engine;
  SyncGroup* group = nullptr;
  TrackerCamera* tracker = nullptr;
};

// Corner (1, 0, 0), long leg 400 mm along +x, short leg 300 mm along -z.
const std::vector<Marker> kFloorTriangle = {{1, 0, 0, 0, 1, 0}, {1.4f, 0, 0, 0, 2, 0}, {1, 0, -0.3f, 0, 3, 0}};

TEST_F(GroundPlaneTab, ThreeSelectedMarkersReExpressTheCamerasAndTheSizeIsStored) {
  cGroundPlaneDialog pane(*engine.core);
  pane.resize(340, 460);
  pane.show();
  EXPECT_EQ(pane.SizeEdit()->text(), "400");
  Select(kFloorTriangle);
  // The typed 400 mm equals the 0.4 m long leg of the triangle, so the size agrees with the
  // markers and no question is expected.
  pane.SizeEdit()->setText("400");
  // Has to exist before the click, since it collects the task dialogs and message boxes raised
  // while the command runs.
  ToolPaneTesting::cQuestions questions;
  // In numbers: the camera at (1, 0, 3) is 3 m from the corner (1, 0, 0) along old +z. The short
  // leg, along old -z, becomes the new +x, so the camera ends at x = -3.
  QTest::mouseClick(pane.SetGroundPlaneButton(), Qt::LeftButton);
  EXPECT_TRUE(questions.tasks.empty());
  EXPECT_TRUE(questions.boxes.empty());
  // The corner is the new origin, the long leg the new +z, the floor normal +y: the
  // camera, 3 m from the corner along the short leg's opposite, stands on -x.
  EXPECT_NEAR(Position()[0], -3.0f, 1e-5);
  EXPECT_NEAR(Position()[1], 0.0f, 1e-5);
  EXPECT_NEAR(Position()[2], 0.0f, 1e-5);
  // A successful set uses up the selection, so a second click without selecting again would not
  // find its three markers.
  EXPECT_EQ(engine->SelectedMarkerCount(), 0);
  EXPECT_DOUBLE_EQ(engine->StandardCalibrationSettings().groundPlaneDistance, 400.0);
  GuiTesting::SaveSnapshot(&pane, "tool_panes/ground_plane_tab");
}

TEST_F(GroundPlaneTab, RefusalsLeaveTheCamerasWhereTheyAre) {
  cGroundPlaneDialog pane(*engine.core);
  struct Case {
    const char* name;
    std::vector<Marker> markers;
    bool taskDialog;   // else the error box
  };
  // The count is judged before the shape: anything but three markers raises the task dialog, while
  // three markers on one line pass the count and fail later with the error box.
  const Case cases[] = {
      {"two markers", {{0, 0, 0, 0, 1, 0}, {0.4f, 0, 0, 0, 2, 0}}, true},
      {"four markers", {{0, 0, 0, 0, 1, 0}, {0.4f, 0, 0, 0, 2, 0}, {0, 0, 0.3f, 0, 3, 0}, {1, 1, 1, 0, 4, 0}}, true},
      {"in a line", {{0, 0, 0, 0, 1, 0}, {0.4f, 0, 0, 0, 2, 0}, {0.9f, 0, 0, 0, 3, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.markers);
    pane.SizeEdit()->setText("300");
    ToolPaneTesting::cQuestions questions;
    pane.OnSetGroundPlane();
    if (c.taskDialog) {
      // Asserted before the element is read, since indexing an empty list would be undefined.
      ASSERT_EQ(questions.tasks.size(), 1u);
      EXPECT_EQ(questions.tasks[0].key, "GroundPlaneMarkerCountError");
      EXPECT_EQ(questions.tasks[0].title, "Set Ground Plane");
      EXPECT_TRUE(questions.boxes.empty());
    } else {
      EXPECT_TRUE(questions.tasks.empty());
      ASSERT_EQ(questions.boxes.size(), 1u);
      EXPECT_EQ(questions.boxes[0].caption, "Set Ground Plane Error");
      EXPECT_EQ(questions.boxes[0].text, "Set Ground Plane Error");
      EXPECT_EQ(questions.boxes[0].icon, QMessageBox::Critical);
      EXPECT_DOUBLE_EQ(engine->StandardCalibrationSettings().groundPlaneDistance, 300.0);   // the typed size stays
    }
    // The fixture's starting pose. All three coordinates must be untouched after each refusal, so
    // the cases can share one camera.
    EXPECT_FLOAT_EQ(Position()[0], 1.0f);
    EXPECT_FLOAT_EQ(Position()[1], 0.0f);
    EXPECT_FLOAT_EQ(Position()[2], 3.0f);
    // The group forgets what it kept, as the next frame would.
    group->SetMarkers(nullptr, 0);
  }
}

TEST_F(GroundPlaneTab, TypedSizesAreWholeMillimetresOfAtLeastOne) {
  cGroundPlaneDialog pane(*engine.core);
  const struct {
    const char* text;
    // "250.9" loses its fraction, 0 and -40 are raised to 1, and text without a number counts as 0
    // and so also becomes 1. In " 512mm" the leading space and the unit are ignored.
    double size;
  } cases[] = {{"250.9", 250}, {"0", 1}, {"-40", 1}, {"abc", 1}, {"", 1}, {" 512mm", 512}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Selected again in each round, because a ground plane that was set clears the selection.
    Select(kFloorTriangle);
    pane.SizeEdit()->setText(c.text);
    // Several sizes differ from the 400 mm leg, so the pane may have something to ask. The
    // collector keeps that from stopping the test, which looks just at the stored size.
    ToolPaneTesting::cQuestions questions;
    pane.OnSetGroundPlane();
    EXPECT_DOUBLE_EQ(engine->StandardCalibrationSettings().groundPlaneDistance, c.size);
  }
}

TEST_F(GroundPlaneTab, TranslationMovesTheGroupAndUndoMovesItBack) {
  cGroundPlaneDialog pane(*engine.core);
  pane.show();
  ASSERT_TRUE(Enter(pane.Grid(), "Capture Volume Translation (mm)/X", "100"));
  EXPECT_DOUBLE_EQ(engine->StandardCalibrationSettings().groundPlaneOffsetX, 100.0);
  // Taken before the move, so the check can be relative: the group's capture bounds must shift by
  // the same 0.1 m as its camera.
  const double boundsMinX = group->GetSettings().boundsMinX;
  QTest::mouseClick(pane.ApplyTranslationButton(), Qt::LeftButton);
  EXPECT_NEAR(Position()[0], 1.1f, 1e-6);
  EXPECT_NEAR(group->GetSettings().boundsMinX, boundsMinX + 0.1, 1e-9);
  // The offset is applied again on top of the first: 100 mm is 0.1 m, so x goes from 1.0 to 1.1
  // and then 1.2.
  QTest::mouseClick(pane.ApplyTranslationButton(), Qt::LeftButton);
  EXPECT_NEAR(Position()[0], 1.2f, 1e-6);
  // Undo takes the current offset off once and does not restore a saved pose, so 1.2 becomes 1.1
  // and not 1.0.
  QTest::mouseClick(pane.UndoButton(), Qt::LeftButton);
  EXPECT_NEAR(Position()[0], 1.1f, 1e-6);
  EXPECT_FLOAT_EQ(Position()[1], 0.0f);
  EXPECT_FLOAT_EQ(Position()[2], 3.0f);
  // The offset stays for the next undo.
  EXPECT_DOUBLE_EQ(engine->StandardCalibrationSettings().groundPlaneOffsetX, 100.0);

  // Z follows the engine's handedness: with the right-handed setting the move is negated.
  ASSERT_TRUE(Enter(pane.Grid(), "Capture Volume Translation (mm)/X", "0"));
  ASSERT_TRUE(Enter(pane.Grid(), "Capture Volume Translation (mm)/Z", "200"));
  engine->ApplicationSettings().rightHandedSystem = 1;
  pane.OnApplyTranslation();
  // 200 mm is 0.2 m, and the sign flips with the right-handed setting, so 3.0 becomes 2.8. Undo
  // must flip it too, or the camera would end at 2.6.
  EXPECT_NEAR(Position()[2], 2.8f, 1e-6);
  pane.OnUndoTranslation();
  EXPECT_NEAR(Position()[2], 3.0f, 1e-6);
}

TEST_F(GroundPlaneTab, AProjectsValuesShowAfterRefreshAndAMissingGroupChangesNothing) {
  cGroundPlaneDialog pane(*engine.core);
  cStandardCalibrationSettings& settings = engine->StandardCalibrationSettings();
  settings.groundPlaneDistance = 321.7;
  settings.groundPlaneOffsetY = -25.5;
  pane.Refresh();
  // The size is shown in whole millimetres, and Refresh writes the shortened value back: 321.7
  // becomes 321 in the record as well. Offsets keep their sign and fraction.
  EXPECT_EQ(pane.SizeEdit()->text(), "321");
  EXPECT_DOUBLE_EQ(settings.groundPlaneDistance, 321.0);
  EXPECT_DOUBLE_EQ(static_cast<PropertyGridItemDouble*>(Item(pane.Grid(), "Capture Volume Translation (mm)/Y"))->GetDouble(),
                   -25.5);
  // A damaged project's size is brought into range before it is shown.
  settings.groundPlaneDistance = 1e300;
  // 1e300 fits no integer type, so it has to be limited to 1000000000 while still a double, before
  // any conversion to a whole number.
  pane.Refresh();
  EXPECT_EQ(pane.SizeEdit()->text(), "1000000000");

  settings.groundPlaneGroup = 9;
  // A valid triangle is selected so that the marker count and shape cannot be the reason nothing
  // happens; what remains is the group index 9, which names no group.
  Select(kFloorTriangle);
  ToolPaneTesting::cQuestions questions;
  pane.OnSetGroundPlane();
  pane.OnApplyTranslation();
  EXPECT_TRUE(questions.boxes.empty());
  EXPECT_FLOAT_EQ(Position()[0], 1.0f);
  EXPECT_FLOAT_EQ(Position()[2], 3.0f);
}

// --- accuracy ---

TEST(AccuracyTab, MeasuredDistanceAndErrorAgainstTheTypedLength) {
  struct Case {
    const char* name;
    int markers;
    float distance;
    const char* length;
    std::vector<const char*> shown;
  };
  // Distances are in metres and lengths are typed in millimetres. For the first case 251.2 - 250 =
  // 1.2, and 1.2 / 250 is 0.48 %, shown as 0.5 %; 248.8 misses by the same amount and shows no
  // minus sign.
  const Case cases[] = {
      {"long", 2, 0.2512f, "250", {"Measured", "251.2 mm", "Error", "0.5 %"}},
      {"short: the error is absolute", 2, 0.2488f, "250", {"248.8 mm", "0.5 %"}},
      {"empty length", 2, 0.25f, "", {"Enter Wand Length"}},
      {"zero length", 2, 0.25f, "0", {"Enter Wand Length"}},
      {"no number", 2, 0.25f, "wand", {"Enter Wand Length"}},
      {"one marker", 1, 0.0f, "250", {"Need 2 Markers In View"}},
      {"three markers", 3, 0.0f, "250", {"Need 2 Markers In View"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMarkupStatic label;
    label.SetMarkupText(cAccuracyDialog::MeasurementMarkup(c.markers, c.distance, c.length));
    // Checked before the document is dereferenced; it also shows that the generated markup could
    // be parsed at all.
    ASSERT_TRUE(label.HasElement());
    const QString text = label.Document()->toPlainText();
    for (const char* s : c.shown) EXPECT_TRUE(text.contains(s)) << text.toStdString();
  }
}

TEST(AccuracyTab, LiveMarkersAreMeasuredOnlyWhileTheTabShows) {
  CoreTesting::OfflineEngine engine;
  cAccuracyDialog pane(*engine.core);
  // With the usual interval, updates called in quick succession could be skipped; zero lets each
  // call below count.
  pane.Throttle().SetInterval(0);
  pane.resize(340, 360);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  EXPECT_EQ(pane.LengthEdit()->text(), "250");
  const Marker two[] = {{0, 1, 0, 0, 1, 0}, {0.2512f, 1, 0, 0, 2, 0}};
  engine->SetFrameMarkers(two, 2);
  pane.UpdateMeasurement();
  // Returns an empty string while there is no document, so a missing result fails the comparison
  // instead of crashing.
  auto shown = [&] { return pane.Result()->Document() ? pane.Result()->Document()->toPlainText() : QString(); };
  EXPECT_TRUE(shown().contains("251.2 mm")) << shown().toStdString();
  GuiTesting::SaveSnapshot(&pane, "tool_panes/accuracy_tab");

  pane.hide();
  const Marker one[] = {{0, 1, 0, 0, 1, 0}};
  // One marker would turn the text into "Need 2 Markers In View", so the old distance still being
  // there proves that the hidden tab did no work.
  engine->SetFrameMarkers(one, 1);
  pane.UpdateMeasurement();
  EXPECT_TRUE(shown().contains("251.2 mm"));   // hidden: not rebuilt
  pane.show();
  // Once the tab is visible again, the next update picks up the single marker set while it was
  // hidden.
  pane.UpdateMeasurement();
  EXPECT_TRUE(shown().contains("Need 2 Markers In View"));

  pane.LengthEdit()->setText("100");
  pane.ResetWandLength();
  EXPECT_EQ(pane.LengthEdit()->text(), "250");
}

}  // namespace
