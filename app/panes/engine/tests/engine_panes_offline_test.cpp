// The engine panes over an engine core without cameras: the reconstruction settings of
// the current group, the rigid-body properties, the orientation buttons' refusal without
// a selection, and the empty take's read-outs.
#include "app/kit/markup_static.h"
#include "app/kit/property_grid.h"
#include "app/panes/engine/engine_pane_set.h"
#include "app/panes/engine/engine_pane_support.h"
#include "app/panes/engine/reconstruction_pane.h"
#include "app/panes/engine/rigid_body_pane.h"
#include "app/panes/engine/tests/engine_panes_test_support.h"
#include "app/panes/engine/timeline_pane.h"
#include "app/panes/engine/trackable_orientation_pane.h"
#include "app/panes/engine/trackables_pane.h"
#include "app/panes/engine/telemetry_panes.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/scripted_answers.h"
#include "core/app_core_listener.h"
#include "core/groups/sync_group.h"
#include "core/timeline/timeline.h"
#include "core/tests/core_test_support.h"
#include "core/tests/simulated_views.h"
#include "core/devices/streamable_trackable.h"
#include "tracking/rigidbodies/engine_rigid_body.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

using EnginePaneTesting::Enter;
using EnginePaneTesting::Item;

// Drives the grid as a user would and reads each result from the engine's group, not from the
// grid, so an edit that only changed the display would fail.
TEST(ReconstructionPane, EditsReachTheCurrentGroupAndDependentItemsFollowTheirSwitches) {
  CoreTesting::OfflineEngine engine;
  ASSERT_GE(engine->SyncGroupCount(), 1);
  engine->SelectSyncGroup(0);
  cSyncGroupPane pane(*engine.core);
  pane.resize(340, 640);
  pane.show();
  PropertyGrid* grid = pane.Grid();

  // The record's defaults as built.
  EXPECT_EQ(Item(grid, "Options/Residual")->GetValue(), "10.00");
  EXPECT_EQ(Item(grid, "Options/Maximum 2D Objects")->GetValue(), "512");
  EXPECT_EQ(Item(grid, "Options/Residual")->Description(),
            "The maximum distance in millimeters between contributing camera rays.");

  // "Calculate" hides the diameter, "Set Diameter" shows it; the value stays either way.
  PropertyGridItem* diameter = Item(grid, "Marker Size/Marker Diameter/Diameter (mm)");
  // Stops here when the path is wrong, because the pointer is dereferenced from now on.
  ASSERT_NE(diameter, nullptr);
  EXPECT_FALSE(diameter->IsVisible());
  ASSERT_TRUE(Enter(grid, "Marker Size/Marker Diameter", "Set Diameter"));
  EXPECT_TRUE(diameter->IsVisible());
  ASSERT_TRUE(Enter(grid, "Marker Size/Marker Diameter/Diameter (mm)", "14.5"));
  ASSERT_TRUE(Enter(grid, "Marker Size/Marker Diameter", "Calculate"));
  EXPECT_FALSE(diameter->IsVisible());
  // Fetched after the three edits, so it shows their combined result: "Calculate" is stored as
  // mode 0, and the 14.5 typed before it is kept while its row is hidden.
  const cCameraGroupSettings& settings = engine->SyncGroupByIndex(0)->GetSettings();
  EXPECT_EQ(settings.markerDiameterMode, 0);
  EXPECT_DOUBLE_EQ(settings.markerDiameter, 14.5);

  // Filter "None" leaves "Filter Type" alone in its category; "Size & Roundness" shows
  // the sizes and the roundness, not the aspect ratio.
  const char* children[] = {"Min Marker Size", "Max Marker Size", "Min Aspect Ratio", "Min Roundness"};
  // Looks the items up afresh on each call and returns their visibility in the order of the list
  // above: smallest size, largest size, aspect ratio, roundness.
  auto shown = [&] {
    std::vector<bool> v;
    for (const char* c : children) v.push_back(Item(grid, QString("2D Object Filter/Filter Type/") + c)->IsVisible());
    return v;
  };
  // The filter has not been touched yet, so this is the state a new group starts with.
  EXPECT_EQ(shown(), (std::vector<bool>{true, true, false, true}));
  ASSERT_TRUE(Enter(grid, "2D Object Filter/Filter Type", "None"));
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(engine->SyncGroupByIndex(0)->GetSettings().filterType, 0);

  // Numbers and flags go back whole.
  ASSERT_TRUE(Enter(grid, "Options/Minimum Rays", "3"));
  ASSERT_TRUE(Enter(grid, "Reconstruction Bounds/Bound Reconstruction", "True"));
  ASSERT_TRUE(Enter(grid, "Reconstruction Bounds/Maximum Z (meters)", "2.5"));
  EXPECT_EQ(engine->SyncGroupByIndex(0)->GetSettings().minimumRays, 3);
  EXPECT_EQ(engine->SyncGroupByIndex(0)->GetSettings().boundReconstruction, 1);
  EXPECT_DOUBLE_EQ(engine->SyncGroupByIndex(0)->GetSettings().boundsMaxZ, 2.5);

  // The check box switches the flag on without a rebuild.
  const bool before = pane.EnableBox()->isChecked();
  // The state before the click is read first, so the check holds whichever way the flag starts.
  QTest::mouseClick(pane.EnableBox(), Qt::LeftButton);
  EXPECT_EQ(engine->SyncGroupByIndex(0)->GetSettings().reconstructionEnabled, before ? 0 : 1);
  // The view drops the hidden rows.
  EXPECT_TRUE(GuiTesting::WaitFor([&] { return grid->ItemRect(Item(grid, "2D Object Filter/Filter Type/Min Roundness")).isEmpty(); }));
  GuiTesting::SaveSnapshot(&pane, "engine_panes/reconstruction_properties");

  // Another current group rebuilds with its values and keeps the open categories.
  if (engine->SyncGroupCount() >= 2) {
    // Takes the second group's settings, changes the residual alone and writes the whole record
    // back. 4.25 differs from the 10.00 seen above, so the grid can show it only after a rebuild
    // from this group.
    cCameraGroupSettings other = engine->SyncGroupByIndex(1)->GetSettings();
    other.residual = 4.25;
    engine->SyncGroupByIndex(1)->SetSettings(other);
    Item(grid, "Options")->Collapse();
    engine->SelectSyncGroup(1);
    pane.Refresh();
    EXPECT_EQ(Item(grid, "Options/Residual")->GetValue(), "4.25");
    // One category is closed by the test and another left open, so a rebuild that opened or closed
    // all of them would fail one of the two checks.
    EXPECT_FALSE(Item(grid, "Options")->IsExpanded());
    EXPECT_TRUE(Item(grid, "Marker Size")->IsExpanded());
  }
}

// The pane shows a single category with a prompt until a body is selected. After that the test
// changes the body or the settings behind the pane's back and calls Refresh to see them, while
// edits typed into the grid are checked on the body and the engine directly.
TEST(RigidBodyPane, PromptWithoutABodyClampedIdsAndTheSolvedPoseSnapshot) {
  CoreTesting::OfflineEngine engine;
  cRigidBodyDialog pane(*engine.core);
  pane.resize(320, 420);
  pane.show();
  ASSERT_EQ(pane.Grid()->CategoryCount(), 1);
  EXPECT_EQ(pane.Grid()->Category(0)->Caption(), cRigidBodyDialog::kNoSelection);

  engine->AddRigidBody("Body");
  ASSERT_EQ(engine->RigidBodyCount(), 1);
  engine->SelectRigidBody(0);
  cRigidBody* body = engine->CurrentRigidBody();
  ASSERT_NE(body, nullptr);
  body->SetPosition(Vec3(0.5f, 0.25f, 1.25f));
  Quat identity;
  identity.Identity();
  body->SetOrientation(identity);
  // Set explicitly because the sign of Z depends on it: the stored 1.25 reads 1.2500 m with the
  // flag off and -1.2500 m with it on, while the body itself is not changed.
  engine->ApplicationSettings().rightHandedSystem = 0;
  pane.Refresh();
  PropertyGrid* grid = pane.Grid();
  EXPECT_EQ(Item(grid, "General/Name")->GetValue(), "Body");
  EXPECT_EQ(Item(grid, "Tracking/Z")->GetValue(), "1.2500 m");
  for (const char* angle : {"Tracking/Yaw", "Tracking/Pitch"}) EXPECT_EQ(Item(grid, angle)->GetValue(), "0.00 degrees");
  EXPECT_EQ(Item(grid, "Tracking/Roll")->GetValue(), "0.00 degress");

  engine->ApplicationSettings().rightHandedSystem = 1;
  pane.Refresh();
  EXPECT_EQ(Item(grid, "Tracking/Z")->GetValue(), "-1.2500 m");
  engine->ApplicationSettings().rightHandedSystem = 0;

  struct Case { const char* typed; int stored; };
  // The ID is held in 0 to 255: 300 is stored as 255, -4 as 0, and 17 passes unchanged.
  for (const Case& c : {Case{"300", 255}, Case{"-4", 0}, Case{"17", 17}}) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(Enter(grid, "General/Rigid Body ID", c.typed));
    EXPECT_EQ(body->ID(), c.stored);
  }
  ASSERT_TRUE(Enter(grid, "General/Color", "10; 20; 30"));
  EXPECT_EQ(body->ColorR(), 10);
  EXPECT_EQ(body->ColorG(), 20);
  EXPECT_EQ(body->ColorB(), 30);
  ASSERT_TRUE(Enter(grid, "3D Model/Scale", "2.5"));
  // The model scale is kept by the engine under the body's index, so it is read there and not from
  // the body.
  EXPECT_FLOAT_EQ(engine->RigidBodyModelScale(0), 2.5f);
  ASSERT_TRUE(Enter(grid, "General/Name", "Prop"));
  EXPECT_EQ(body->GetName(), "Prop");

  // A collapsed "Tracking" is not filled by a rebuild.
  Item(grid, "Tracking")->Collapse();
  pane.Refresh();
  // The body's Z is still 1.25, so "0" shows that the rebuild skipped the closed category's
  // values.
  EXPECT_EQ(Item(grid, "Tracking/Z")->GetValue(), "0");

  // A model that cannot be read is reported and leaves no model.
  GuiTesting::cScriptedAnswers answers;
  // Called directly, past the file dialog. The scripted answers above record the message box,
  // which would otherwise wait for a user.
  pane.LoadModel("/nonexistent/model.3ds");
  ASSERT_EQ(answers.Messages().size(), 1u);
  EXPECT_EQ(answers.Messages()[0].text, "Unable to load model.");
  EXPECT_EQ(answers.Messages()[0].caption, "Load 3D Model");
  EXPECT_FALSE(engine->RigidBodyHasModel(0));
  // A file chosen in the browse dialog loads at once.
  const char* source = std::getenv("LUMETRA_SOURCE_DIR");
  // The model's path starts from the source directory named in the environment, or two levels
  // above the working directory when the variable is not set.
  const QString cube = QString::fromLocal8Bit(source ? source : "../..") + "/files/tests/models/data/cube.3ds";
  ASSERT_TRUE(Enter(grid, "3D Model/File", cube));
  EXPECT_TRUE(engine->RigidBodyHasModel(0));
  // Still the one message from the failed load, so a successful load reports nothing.
  EXPECT_EQ(answers.Messages().size(), 1u);
  // Opened again before the refresh, since a closed category would leave its placeholder values in
  // the snapshot.
  Item(grid, "Tracking")->Expand();
  pane.Refresh();
  GuiTesting::SaveSnapshot(&pane, "engine_panes/trackable_properties");
}

// First clicks every button with nothing selected, then applies and undoes a translation and a
// rotation on a real trackable, comparing its markers with a copy taken at the start.
TEST(OrientationPane, ButtonsMoveTheSelectedModelAndRefuseWithoutOne) {
  CoreTesting::OfflineEngine engine;
  cTrackablesOrientationDialog pane(*engine.core);
  pane.resize(340, 520);
  pane.show();

  {
    // Answers the task dialogs for this block only. The edits after it run without it.
    EnginePaneTesting::cTaskAnswers answers(100);
    for (int b = 0; b < cTrackablesOrientationDialog::kButtonCount; ++b) {
      QTest::mouseClick(pane.ActionButton(static_cast<cTrackablesOrientationDialog::Button>(b)), Qt::LeftButton);
    }
    // Five questions for the whole round of clicks. The assertion also guards the access to the
    // first element below.
    ASSERT_EQ(answers.questions.size(), 5u);
    EXPECT_EQ(answers.questions[0].key, "TrackableOrientationError");
  }

  const std::vector<Marker> body = CoreTesting::BodyInEngine();
  // Ownership of the trackable moves to the engine, so the test reaches it afterwards through
  // CurrentTrackable.
  ASSERT_TRUE(engine->AddTrackable(
      std::make_unique<cStreamableTrackable>(static_cast<int>(body.size()), body.data(), true)));
  engine->SelectTrackable(0);
  cTrackable* t = engine->CurrentTrackable();
  ASSERT_NE(t, nullptr);
  // Copies the markers, reading them as one contiguous array from the first marker's address. A
  // pointer would follow the edits and leave nothing to compare with.
  std::vector<Marker> before(t->GetMarker(0), t->GetMarker(0) + t->MarkerCount());
  ASSERT_TRUE(Enter(pane.TranslationGrid(), "Pivot-Point Translation/X (meters)", "0.1"));
  // An edit alone changes nothing.
  EXPECT_FLOAT_EQ(t->GetMarker(0)->x, before[0].x);
  QTest::mouseClick(pane.ActionButton(cTrackablesOrientationDialog::kApplyTranslation), Qt::LeftButton);
  // The pivot moves, not the body: shifting it by +0.1 along X lowers each marker's X relative to
  // it by 0.1.
  for (int i = 0; i < t->MarkerCount(); ++i) EXPECT_NEAR(t->GetMarker(i)->x, before[i].x - 0.1f, 1e-6);
  QTest::mouseClick(pane.ActionButton(cTrackablesOrientationDialog::kUndoTranslation), Qt::LeftButton);
  for (int i = 0; i < t->MarkerCount(); ++i) EXPECT_NEAR(t->GetMarker(i)->x, before[i].x, 1e-6);

  ASSERT_TRUE(Enter(pane.RotationGrid(), "Trackable Marker Rotation/Yaw (degrees)", "30"));
  QTest::mouseClick(pane.ActionButton(cTrackablesOrientationDialog::kApplyRotation), Qt::LeftButton);
  bool moved = false;
  // One marker that moved is enough, since a marker near the axis of the turn may keep almost the
  // same X.
  for (int i = 0; i < t->MarkerCount(); ++i) moved = moved || std::fabs(t->GetMarker(i)->x - before[i].x) > 1e-4;
  EXPECT_TRUE(moved);
  QTest::mouseClick(pane.ActionButton(cTrackablesOrientationDialog::kUndoRotation), Qt::LeftButton);
  for (int i = 0; i < t->MarkerCount(); ++i) {
    // The tolerance is wider than for the translation, leaving room for the rounding of a turn
    // there and back.
    EXPECT_NEAR(t->GetMarker(i)->x, before[i].x, 1e-5);
    EXPECT_NEAR(t->GetMarker(i)->z, before[i].z, 1e-5);
  }
  GuiTesting::SaveSnapshot(&pane, "engine_panes/trackable_orientation");
}

// With no recorded frames both play buttons must leave the timeline live, and each camera group
// still gets its cell in the strip, showing frame 0.
TEST(TimelinePane, AnEmptyTakeReadsZeroAndPlayDoesNothing) {
  CoreTesting::OfflineEngine engine;
  cTimelineDialog pane(*engine.core);
  pane.resize(360, 160);
  pane.show();
  EXPECT_EQ(pane.LengthText(), "0.00s");
  EXPECT_EQ(pane.PositionText(), "0.00s");
  EXPECT_EQ(pane.SizeText(), "0.0 MB");
  const int groups = engine->SyncGroupCount();
  ASSERT_GT(groups, 0);
  EXPECT_EQ(pane.StripMarkup().count(">0</TextBlock>"), groups);
  // The coloured cells say what they count when the pointer rests on them.
  QString tip = "Frame at the playback position, per camera group:";
  // Groups are counted from 1 in the text but from 0 in the engine, so the group with index 0 is
  // listed as "Camera group 1".
  for (int i = 0; i < groups; ++i) tip += QString("\nCamera group %1: frame 0").arg(i + 1);
  EXPECT_EQ(pane.StripToolTip(), tip);
  QTest::mouseClick(pane.TransportButton(cTimelineDialog::kPlay), Qt::LeftButton);
  EXPECT_EQ(engine->Timeline()->Mode(), cTimeline::kModeLive);
  QTest::mouseClick(pane.TransportButton(cTimelineDialog::kPlayBackward), Qt::LeftButton);
  EXPECT_EQ(engine->Timeline()->Mode(), cTimeline::kModeLive);
  GuiTesting::SaveSnapshot(&pane, "engine_panes/record_and_playback_empty");
}

// Checks the real-time panes hidden, shown without a selection, and shown with a trackable, where
// the last part measures the legibility of the drawn text from its pixels.
TEST(TelemetryPanes, NoSelectionTextAndNothingRebuiltWhileHidden) {
  CoreTesting::OfflineEngine engine;
  cTrackablesTelemetryDialog telemetry(*engine.core);
  cFrameTelemetryDialog frame(*engine.core);
  // With no interval the throttle cannot hold back a rebuild, so the empty markup below can come
  // only from the panes being hidden, and the later calls need no waiting.
  telemetry.Throttle().SetInterval(0);
  frame.Throttle().SetInterval(0);
  telemetry.UpdateInfo();
  frame.UpdateInfo();
  EXPECT_TRUE(telemetry.Markup().isEmpty());   // hidden: not built
  EXPECT_TRUE(frame.Markup().isEmpty());
  telemetry.resize(300, 400);
  frame.resize(300, 400);
  telemetry.show();
  frame.show();
  telemetry.UpdateInfo();
  frame.UpdateInfo();
  EXPECT_TRUE(telemetry.Markup().contains("No Selected Trackable"));
  EXPECT_TRUE(frame.Markup().contains("Text='2D Markers'"));
  EXPECT_TRUE(frame.Markup().contains("Text='Trackables'"));
  EXPECT_FALSE(frame.Markup().contains("Position"));
  GuiTesting::SaveSnapshot(&frame, "engine_panes/frame_information_empty");

  // A selected trackable's lines below the statistics are read on the dark pane: their
  // text is lighter than the background, none of it darker.
  const std::vector<Marker> body = CoreTesting::BodyInEngine();
  ASSERT_TRUE(engine.core->AddTrackable(
      std::make_unique<cStreamableTrackable>(static_cast<int>(body.size()), body.data(), true)));
  engine.core->SelectTrackable(0);
  // Made taller before the update so that the trackable's lines have room below the statistics.
  frame.resize(300, 760);
  frame.UpdateInfo();
  // Without this section in the markup the pixel counts below would measure something else.
  ASSERT_TRUE(frame.Markup().contains("Text='Position'"));
  // Lets pending layout and paint events run before the picture is taken.
  QApplication::processEvents();
  const QImage shot = frame.Text()->grab().toImage();
  GuiTesting::SaveSnapshot(&frame, "engine_panes/frame_information_trackable");
  std::map<QRgb, int> counts;
  // Skips the top two fifths, where the statistics stand: in a picture 700 pixels high, counting
  // starts at row 280.
  const int sectionTop = shot.height() * 2 / 5;
  for (int y = sectionTop; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) ++counts[shot.pixel(x, y)];
  // The most frequent colour is taken as the background, so the test does not depend on a fixed
  // theme colour.
  const QRgb background =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
  // Of the text's pixels (those off the background), most stand out clearly.
  int ink = 0, clear = 0;
  for (const auto& [colour, count] : counts) {
    // The sign matters. On a background of grey 40, a pixel of grey 192 has contrast 152 and
    // counts as both ink and clear, while one of grey 10 has -30 and counts as ink alone. Dark
    // text therefore lowers the share of clear pixels.
    const int contrast = qGray(colour) - qGray(background);
    if (std::abs(contrast) > 8) ink += count;
    if (contrast > 60) clear += count;
  }
  // A nearly blank picture fails here, before a share of a few stray pixels is judged.
  ASSERT_GT(ink, 500);
  std::printf("trackable section: %d of %d text pixels stand out\n", clear, ink);
  // More than a third must be clear, not all of it, because the smoothed edges of letters lie
  // between the text and background colours. With 1500 pixels of ink, at least 501 have to stand
  // out.
  EXPECT_GT(clear, ink / 3) << "the trackable lines are hard to read on grey " << qGray(background);
}

}  // namespace

namespace {

// The window's docks: every pane made into its dock's widget, refreshed through the set,
// and a pane that is gone skipped.
TEST(EnginePaneSet, MakesEveryPaneForItsDockAndSkipsOnesThatAreGone) {
  CoreTesting::OfflineEngine engine;
  QWidget window;
  // Locals are destroyed in reverse order: the set first, then the window, and the engine last, so
  // the engine outlives both.
  cEnginePaneSet set(*engine.core);
  ASSERT_NE(set.CreateReconstructionPane(&window), nullptr);
  ASSERT_NE(set.CreateStreamingPane(&window), nullptr);
  ASSERT_NE(set.CreateTrackablePropertiesPane(&window), nullptr);
  cTimelineDialog* timeline = set.CreateRecordAndPlaybackPane(&window);
  QTabWidget* tabs = set.CreateTrackablesPane(&window);
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), "Trackables");
  EXPECT_EQ(tabs->tabText(1), "Orientation");
  EXPECT_EQ(tabs->tabText(2), "Real-Time Info");
  // The provider stands in for the main window's tick rate. Its fixed 60.0 can be found again in
  // the markup below, which shows that the set passed it on to the pane.
  cFrameTelemetryDialog* frame = set.CreateFrameInfoPane(&window, [] { return 60.0; });
  frame->Throttle().SetInterval(0);
  // The frame pane builds its text only while visible, so the window is shown before the tick.
  // Child widgets made before this call appear together with it.
  window.show();
  set.RefreshAll();
  set.UpdatePerTick();
  EXPECT_TRUE(frame->Markup().contains("Text='60.0'"));
  // Deletes the pane behind the set's back, as closing its dock might. The set must notice this by
  // itself, or the two refreshes below would use a dangling pointer.
  delete timeline;
  set.RefreshTimeline();   // skipped
  set.RefreshAll();
}

}  // namespace

namespace {

// Counts the notifications the trackables pane raises through the window's listener.
class TrackableListener : public cAppCoreListener {
 public:
  // Both methods only count. The test compares the counts before and after an edit to see what was
  // announced.
  void TrackablesChanged() override { ++trackablesChanged; }
  void TrackableChanged() override { ++trackableChanged; }
  int trackablesChanged = 0, trackableChanged = 0;
};

// Values typed into the grid are checked on the trackable straight away, with no apply step, while
// the listener's counts show which of them the rest of the window is told about.
TEST(TrackablesPane, OnlyANewNameIsAnnouncedAndEveryEditReachesTheTrackableAtOnce) {
  CoreTesting::OfflineEngine engine;
  TrackableListener listener;
  engine->SetListener(&listener);
  cTrackablesDialog pane(*engine.core);
  pane.resize(360, 700);
  pane.show();
  pane.Throttle().SetInterval(0);
  ASSERT_EQ(pane.Grid()->CategoryCount(), 1);
  EXPECT_EQ(pane.Grid()->Category(0)->Caption(), cTrackablesDialog::kNoSelection);

  const std::vector<Marker> body = CoreTesting::BodyInEngine();
  for (int i = 0; i < 2; ++i) {
    // The two trackables take 3 and 4 markers from the same array, so the marker count alone tells
    // them apart in the grid and in the statistics.
    ASSERT_TRUE(engine->AddTrackable(
        std::make_unique<cStreamableTrackable>(i == 0 ? 3 : 4, body.data(), true)));
  }
  engine->SelectTrackable(0);
  cTrackable* t = engine->CurrentTrackable();
  pane.Refresh();
  PropertyGrid* grid = pane.Grid();
  // Markers are numbered from 0, so a trackable with three ends at #2, and looking up #3 gives
  // null.
  EXPECT_NE(Item(grid, "Marker Locations/Marker #2"), nullptr);
  EXPECT_EQ(Item(grid, "Marker Locations/Marker #3"), nullptr);

  // Adding and selecting trackables may already have been announced, so later counts are compared
  // with these and not with zero.
  const int before[2] = {listener.trackablesChanged, listener.trackableChanged};
  ASSERT_TRUE(Enter(grid, "Solver Parameters/Max Marker Deflection", "12.7"));
  // Typed in millimetres and stored in metres: 12.7 becomes 0.0127.
  EXPECT_FLOAT_EQ(t->Settings().maxMarkerDeflection, 0.0127f);
  ASSERT_TRUE(Enter(grid, "Display Options/Label", "False"));
  EXPECT_FALSE(t->Settings().displayLabel);
  EXPECT_EQ(listener.trackablesChanged, before[0]);
  EXPECT_EQ(listener.trackableChanged, before[1]);
  ASSERT_TRUE(Enter(grid, "General Properties/Name", "Left Hand"));
  EXPECT_STREQ(t->Settings().name, "Left Hand");
  // Exactly one more of each notification, so a rename is neither missed nor announced twice.
  EXPECT_EQ(listener.trackablesChanged, before[0] + 1);
  EXPECT_EQ(listener.trackableChanged, before[1] + 1);
  // A name longer than the record holds keeps its first 31 characters.
  ASSERT_TRUE(Enter(grid, "General Properties/Name", QString(40, 'n')));
  EXPECT_EQ(std::string(t->Settings().name), std::string(31, 'n'));

  ASSERT_TRUE(Enter(grid, "Marker Locations/Marker #1/Y (mm)", "25"));
  // "Marker #1" is index 1, the second marker, and 25 mm is stored as 0.025 m.
  EXPECT_FLOAT_EQ(t->GetMarker(1)->y, 0.025f);
  ASSERT_TRUE(Enter(grid, "Display History/History Length", "1000"));
  // The length is limited to 999, so 1000 is lowered and not refused.
  EXPECT_EQ(t->Settings().historyLength, 999);

  // Both trackables in list order; nothing is rebuilt while the pane is hidden.
  pane.UpdateStatistics();
  const int first = pane.StatisticsMarkup().indexOf("Trackable #1<LineBreak/>Marker Count: 3");
  EXPECT_GE(first, 0);
  // The position found for the first block must be smaller. If the second block is missing, its -1
  // fails here.
  EXPECT_GT(pane.StatisticsMarkup().indexOf("Trackable #2<LineBreak/>Marker Count: 4"), first);
  GuiTesting::SaveSnapshot(&pane, "engine_panes/trackables_offline");
  pane.hide();
  engine->RemoveTrackable(1);
  pane.UpdateStatistics();
  // The second trackable is already gone from the engine, so finding it in the text proves that
  // the hidden pane kept its old markup.
  EXPECT_TRUE(pane.StatisticsMarkup().contains("Trackable #2"));

  // Deselected: a value change reaches no trackable.
  engine->SelectTrackable(-1);
  pane.Refresh();
  // Without a selection the item itself is gone from the grid, so there is nothing left to type
  // into.
  EXPECT_EQ(Item(grid, "Solver Parameters/Max Marker Deflection"), nullptr);
  // The listener was declared after the engine and is destroyed before it, so it is detached here
  // to keep the engine from calling an object that no longer exists.
  engine->SetListener(nullptr);
}

}  // namespace
