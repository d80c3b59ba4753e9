// The club tracker pane's grid and buttons over a real module: edits reinstall the
// settings, the ball location items, the live search mode, club definitions created,
// reloaded and refused, and "Reset Tracking".
#include "app/kit/property_grid.h"
#include "app/kit/property_grid_items.h"
#include "app/kit/scripted_answers.h"
#include "app/kit/theme.h"
#include "app/shell/message_box.h"
#include "app/testing/gui_test_support.h"
#include "camera/util/serializer.h"
#include "core/modules/module_interface.h"
#include "modules/ball/tracker/ball_tracker_module.h"
#include "modules/club/testing/club_rig.h"
#include "modules/club/ui/club_tracker_dialog.h"
#include "modules/club/ui/club_tracker_module.h"
#include "render/testing/fake_camera_views.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using namespace ClubTesting;

// True only when the file on disk loads as a defined club, so the tests can tell a written
// definition from none at all.
bool ParseClubDefinitionFile() { return LoadClubDefinitionFile(ClubDefinitionFilePath()).defined; }

// Stands in for the engine with at most one camera and the ball tracker. Both pointers are
// borrowed, and a null camera makes the count 0, which is how most tests here run.
class PaneFacade : public cModuleInterface {
 public:
  int CameraCount() override { return camera ? 1 : 0; }
  Visorium::Camera* CameraByIndex(int index) override { return index == 0 ? camera : nullptr; }
  cApplicationModule* ModuleByID(int id) override { return id == cModuleBallTracker::kModuleID ? tracker : nullptr; }
  Visorium::Camera* camera = nullptr;
  cModuleBallTracker* tracker = nullptr;
};

// Runs a real module and ball tracker behind the fake facade. Both are members, so they outlive
// TearDown, which destroys the host and the pane inside it; the module's QPointer is null by the
// time its destructor runs.
class ClubTrackerPane : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KitTheme::Apply(*qApp); }

  void SetUp() override {
    // A definition left on disk by an earlier run would be loaded by the first grid edit, so each
    // test starts without one.
    std::remove(ClubDefinitionFilePath().c_str());
    mFacade = new PaneFacade;
    mFacade->tracker = &mBallTracker;
    cModuleInterface::Replace(mFacade);
    // Answers each question at once, so no dialog blocks the run, and records key and content for
    // the tests to compare.
    ScriptedAnswers::Install([this](const ScriptedAnswers::Question& q) -> std::optional<ScriptedAnswers::Answer> {
      mQuestions << q.key + ": " + q.content;
      return ScriptedAnswers::Answer{1};
    });
  }
  // Kept apart from SetUp because the pane looks at the cameras while it is being created; a test
  // that needs a camera sets it in the facade first.
  void MakePane() {
    mHost = std::make_unique<QWidget>();
    mHost->resize(300, 700);
    mPane = static_cast<cClubTrackerDialog*>(mModule.CreatePane(mHost.get()));
    ASSERT_EQ(mModule.CreatePane(mHost.get()), mPane) << "one window";
    mPane->setGeometry(0, 0, 300, 700);
    mHost->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mHost.get()));
  }
  void TearDown() override {
    ScriptedAnswers::Install({});
    // The pane goes while the facade is still installed.
    mHost.reset();
    cModuleInterface::Replace(nullptr);
    std::remove(ClubDefinitionFilePath().c_str());
  }
  // Hands the text to the item's own change handler, so the pane reacts as it does to an edit in
  // the grid. A failed assertion here leaves only this helper, and the test goes on.
  void Edit(const char* caption, const char* value) {
    PropertyGridItem* item = mPane->Grid()->FindItem(QString::fromLatin1(caption));
    ASSERT_NE(item, nullptr) << caption;
    ASSERT_TRUE(item->OnValueChanged(QString::fromLatin1(value))) << caption;
  }
  QString GridValue(const char* caption) const {
    PropertyGridItem* item = mPane->Grid()->FindItem(QString::fromLatin1(caption));
    // The marker text keeps a missing item apart from one whose value is empty.
    return item ? item->GetValue() : QString("<none>");
  }
  // The identification of a synthetic club's 13 (or fewer) selected markers.
  void Select(int count) {
    std::vector<Marker> selection = MakeClub().Selection(Pose(), false);
    // A count below 13 cuts markers off the end: Select(12) leaves the identification one short.
    selection.resize(count);
    mModule.SelectionUpdate(count, selection.data());
  }

  PaneFacade* mFacade = nullptr;
  cModuleBallTracker mBallTracker;
  cModuleClubTracker mModule;
  std::unique_ptr<QWidget> mHost;
  cClubTrackerDialog* mPane = nullptr;
  QStringList mQuestions;
};

// Every item of the table is there with its value; "Search Mode Used" is read-only.
TEST_F(ClubTrackerPane, GridShowsEverySetting) {
  MakePane();
  const struct {
    const char* caption;
    const char* value;
  } rows[] = {{"Stand-off (mm)", "6.00"},   {"Grip End Marker", "True"}, {"Iterations", "25.00"},
              {"ROI Radius", "0.50"},       {"Search Mode", "Fast"},      {"Search Mode Used", "Fast"},
              {"Swing", "Right Handed"},    {"Face Fit", "2nd Order"},    {"Strike Track", "Upsample"},
              {"Time Shifting", "Enabled"}, {"Upsamples", "1"},           {"Show Swing", "True"},
              {"Strike Window", "False"},   {"X (mm)", "0.00"},           {"Ball Radius (m)", "0.0214"},
              {"Post Strike Time", "0.25"}};
  // Each row is checked by itself, so a failure names its caption and the remaining rows still
  // run.
  for (const auto& row : rows) EXPECT_EQ(GridValue(row.caption), row.value) << row.caption;
  EXPECT_TRUE(mPane->Grid()->FindItem("Search Mode Used")->IsReadOnly());
  GuiTesting::SaveSnapshot(mHost.get(), "club_tracker_pane");
}

// An edit reaches the live tracker and identification; the saved club comes back.
TEST_F(ClubTrackerPane, EditsReinstallTheSettingsAndReloadTheClub) {
  MakePane();
  const SyntheticClub club = MakeClub();
  // The file has to exist before the edit, because the edit is what loads the club from it into
  // the tracker.
  ASSERT_TRUE(SaveClubDefinitionFile(ClubDefinitionFilePath(), club.Definition()));
  Edit("Stand-off (mm)", "8");
  EXPECT_DOUBLE_EQ(mModule.Identification().Parameters().standOff, 8.0);
  EXPECT_TRUE(mModule.Tracker().Settings().definition.defined) << "the club on file is put back";
  EXPECT_TRUE(mModule.Tracker().Tracking());
  Edit("Impact Min MPH", "45");
  EXPECT_DOUBLE_EQ(mModule.Tracker().Settings().impactMinSpeed, 45.0);
  EXPECT_TRUE(mQuestions.isEmpty()) << "silent";

  // Ball location: live position = (value + offset) / 1000; the pane's copy is unchanged.
  Edit("X Offset (mm)", "10");
  // With the offset of 10 already set, 100 gives (100 + 10) / 1000 = 0.11 in the tracker.
  Edit("X (mm)", "100");
  EXPECT_FLOAT_EQ(mModule.Tracker().Settings().ball[0], 0.11f);
  EXPECT_EQ(mPane->EditSettings().ball[0], 0.0f);

  // "Live" switches the ball tracker at once; "Robust" waits for the next search.
  Edit("Search Mode", "Live");
  EXPECT_EQ(mBallTracker.mMode, 3);
  Edit("Search Mode", "Robust");
  // The mode is still the 3 that "Live" set, while the pane's own copy has already moved on to 0.
  EXPECT_EQ(mBallTracker.mMode, 3);
  EXPECT_EQ(mPane->EditSettings().searchMode, 0);
}

// Follows one club through selection, file and tracker. The steps build on each other: the refused
// selection must leave no file, the accepted one writes it, and the last step reads it back.
TEST_F(ClubTrackerPane, CreateFromSelectionAndPrevious) {
  MakePane();
  // SetUp removed the file, so the button has nothing to load and must report it with exactly one
  // message.
  QTest::mouseClick(mPane->findChildren<QPushButton*>()[0], Qt::LeftButton);  // "Previous && Reset", no file
  EXPECT_EQ(mQuestions.size(), 1);
  EXPECT_TRUE(mQuestions.value(0).startsWith("CreateTrackableFailed")) << mQuestions.join("|").toStdString();

  mQuestions.clear();
  Edit("Grip End Marker", "False");  // 13 markers make a club now
  EXPECT_TRUE(mQuestions.isEmpty()) << "a grid edit reloads silently";
  // One marker short of the 13 needed, so the command must refuse and write nothing.
  Select(12);
  mPane->OnCreateFromSelection();
  EXPECT_EQ(mQuestions, QStringList{"CreateTrackableFailed: Need 13 markers for club identification."});
  EXPECT_FALSE(ParseClubDefinitionFile()) << "no file written";

  mQuestions.clear();
  Select(13);
  mPane->OnCreateFromSelection();
  EXPECT_TRUE(mQuestions.isEmpty()) << mQuestions.join("|").toStdString();
  EXPECT_TRUE(mModule.Tracker().Tracking());
  EXPECT_TRUE(ParseClubDefinitionFile());

  // A reset drops the tracked club but neither the identification nor the file. That is why the
  // command below can make the club again without a new selection.
  mPane->OnResetTracking();
  EXPECT_FALSE(mModule.Tracker().Tracking());
  EXPECT_TRUE(mModule.CreateClubTrackableCommand()) << "the 3D view's command, from the same selection";
  EXPECT_TRUE(mModule.Tracker().Tracking());
  mPane->OnResetTracking();
  EXPECT_FALSE(mModule.Tracker().Tracking());
  EXPECT_FALSE(mModule.Tracker().ImpactCaptured());
  // This time the club comes from the file written above, not from the selection.
  mPane->OnPreviousAndReset();
  EXPECT_TRUE(mModule.Tracker().Tracking()) << "the saved club is back";
}

// The first camera an Ethernet one: the search exposure starts at 3000, once.
TEST_F(ClubTrackerPane, EthernetCamerasStartWithTheLongerExposure) {
  ViewsTest::SensorCamera camera(640, 480, 26);
  // Has to be set before MakePane, since the exposure is checked right after the pane is created.
  mFacade->camera = &camera;
  MakePane();
  EXPECT_DOUBLE_EQ(mPane->EditSettings().cameraExposure, 3000.0);
  EXPECT_EQ(GridValue("Camera Exposure"), "3000.00");
}

// The project blob: the live settings and parameters go out; a load installs them live
// and in the pane's grid.
TEST_F(ClubTrackerPane, ProjectLoadFillsTrackerIdentificationAndGrid) {
  MakePane();
  Edit("Impact Min MPH", "42");
  Edit("Stand-off (mm)", "7.5");
  Core::cSerializer stream(1024);
  mModule.SaveSettings(stream);
  // A second module starts from its own defaults, so the 42 and 7.5 found in it can only have come
  // through the stream. It is destroyed before the host and takes its own pane with it.
  cModuleClubTracker other;
  auto* otherPane = static_cast<cClubTrackerDialog*>(other.CreatePane(mHost.get()));
  // Back to the start, so that the load reads what the save has just written.
  stream.Rewind();
  other.LoadSettings(stream);
  EXPECT_DOUBLE_EQ(other.Tracker().Settings().impactMinSpeed, 42.0);
  EXPECT_DOUBLE_EQ(other.Identification().Parameters().standOff, 7.5);
  EXPECT_EQ(otherPane->Grid()->FindItem("Impact Min MPH")->GetValue(), "42.00");
  EXPECT_EQ(otherPane->Grid()->FindItem("Stand-off (mm)")->GetValue(), "7.50");

  Core::cSerializer shortStream(64);
  const uint8_t bytes[10] = {};
  // Ten bytes do not make a valid record. The load still installs the default records it began
  // with, so the minimum speed falls from 42 back to 30 in both tracker and grid instead of
  // keeping the earlier load.
  shortStream.WriteData(bytes, 10);
  other.LoadSettings(shortStream);  // refused: the defaults
  EXPECT_DOUBLE_EQ(other.Tracker().Settings().impactMinSpeed, 30.0);
  EXPECT_EQ(otherPane->Grid()->FindItem("Impact Min MPH")->GetValue(), "30.00");
}

}  // namespace
