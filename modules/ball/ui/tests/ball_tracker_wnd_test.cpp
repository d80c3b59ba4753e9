// The ball tracker pane over a tracker fed by simulated grayscale cameras: the camera
// chooser, settings edited for "ALL" or one camera, the results list and the raw-tracking
// box.
#include "modules/ball/ui/ball_tracker_wnd.h"

#include "app/kit/property_grid.h"
#include "app/kit/theme.h"
#include "app/testing/gui_test_support.h"
#include "modules/ball/tracker/ball_tracker_module.h"
#include "modules/ball/tracker/tests/tracker_rig.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace TrackerTesting;

class BallTrackerPane : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KitTheme::Apply(*qApp); }

  void SetUp() override {
    mHost = std::make_unique<QWidget>();
    mHost->resize(420, 690);
    mTracker = std::make_unique<cModuleBallTracker>();
    auto* window = static_cast<QWidget*>(mTracker->CreatePane(mHost.get()));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(mTracker->CreatePane(mHost.get()), window) << "one window";
    mPane = qobject_cast<CBallTrackerWnd*>(window);
    ASSERT_NE(mPane, nullptr);
    mPane->setGeometry(0, 0, 420, 690);
    mHost->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mHost.get()));
  }
  void TearDown() override {
    mTracker.reset();  // takes its pane window along
    mHost.reset();
  }

  QStringList Entries() const {
    QStringList entries;
    for (int i = 0; i < mPane->CameraCombo()->count(); ++i) entries << mPane->CameraCombo()->itemText(i);
    return entries;
  }
  void Choose(const QString& entry) {
    const int index = mPane->CameraCombo()->findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    mPane->CameraCombo()->setCurrentIndex(index);
    emit mPane->CameraCombo()->activated(index);
  }
  // A user's edit of one grid item.
  void Edit(const char* caption, const char* value) {
    PropertyGridItem* item = mPane->Grid()->FindItem(QString::fromLatin1(caption));
    ASSERT_NE(item, nullptr) << caption;
    ASSERT_TRUE(item->OnValueChanged(QString::fromLatin1(value))) << caption;
  }
  QString GridValue(const char* caption) const {
    PropertyGridItem* item = mPane->Grid()->FindItem(QString::fromLatin1(caption));
    return item ? item->GetValue() : QString();
  }

  std::unique_ptr<QWidget> mHost;
  std::unique_ptr<cModuleBallTracker> mTracker;
  CBallTrackerWnd* mPane = nullptr;
};

// Before any camera the chooser holds "ALL" and the grid the template's settings; cameras
// join as they are seen, sorted as text, and edits on "ALL" reach every camera except the
// display settings; a camera's own edit stays with it.
TEST_F(BallTrackerPane, AllEditsReachEveryCameraAndCameraEditsStayThere) {
  EXPECT_EQ(Entries(), QStringList{"ALL"});
  EXPECT_EQ(mPane->CameraCombo()->currentText(), "ALL");
  EXPECT_EQ(mPane->EditedFinder(), mTracker->mTemplateFinder.get());
  EXPECT_EQ(GridValue("ROIWidth"), "100");
  EXPECT_EQ(mPane->Grid()->CategoryCount(), 5);
  EXPECT_TRUE(mPane->Grid()->Category(0)->IsExpanded());
  EXPECT_FALSE(mPane->Grid()->Category(1)->IsExpanded());

  Rig rig;
  const Vec ball{0.0, 0.0, 0.0214};
  rig.AddCamera(9, LookingAt({0, -2.5, 2}, ball), 7);
  rig.AddCamera(10, LookingAt({2.5, 0, 2}, ball), 7);
  mTracker->mRawTracking = true;
  mTracker->mWarmUpFrames = 0;
  Process(*mTracker, rig.Shoot(ball));
  EXPECT_EQ(Entries(), (QStringList{"ALL", "Camera 10", "Camera 9"}));
  EXPECT_EQ(mPane->CameraCombo()->currentText(), "ALL") << "the same position is chosen again";

  Choose("ALL");
  Edit("ROIWidth", "150");
  Edit("Draw Contours", "True");
  Edit("Param1", "120.0");
  for (int serial : {9, 10}) {
    SCOPED_TRACE(serial);
    BallFinder* finder = mTracker->FinderForCamera(serial, false);
    EXPECT_EQ(finder->mROIWidth, 150);
    EXPECT_EQ(finder->mParam1, 120.0);
    EXPECT_EQ(finder->mDrawContours, 0) << "display settings stay with the finder edited";
  }
  EXPECT_EQ(mTracker->mTemplateFinder->mDrawContours, 1);

  Choose("Camera 9");
  EXPECT_EQ(mPane->EditedFinder(), mTracker->FinderForCamera(9, false));
  EXPECT_EQ(GridValue("ROIWidth"), "150");
  Edit("Enabled", "False");
  EXPECT_EQ(mTracker->FinderForCamera(9, false)->mEnabled, 0);
  EXPECT_EQ(mTracker->FinderForCamera(10, false)->mEnabled, 1);
  EXPECT_EQ(mTracker->mTemplateFinder->mEnabled, 1);

  // A camera seen later starts as a copy of the template.
  rig.AddCamera(11, LookingAt({-2.5, 0, 2}, ball), 7);
  Process(*mTracker, rig.Shoot(ball));
  EXPECT_EQ(mTracker->FinderForCamera(11, false)->mParam1, 120.0);
  EXPECT_EQ(Entries(), (QStringList{"ALL", "Camera 10", "Camera 11", "Camera 9"}));
}

// One row per circle of the last frame group; after more than 100 frame groups without
// results a single "None." row. The title carries the average processing time.
TEST_F(BallTrackerPane, ResultsListShowsCirclesThenNone) {
  Rig rig;
  const Vec ball{0.0, 0.0, 0.0214};
  rig.AddCamera(21, LookingAt({0, -2.5, 2}, ball));
  rig.AddCamera(22, LookingAt({2.5, 0, 2}, ball));
  mTracker->mRawTracking = true;
  mTracker->mWarmUpFrames = 0;
  mTracker->SetSearchPoint(0.0f, 0.0f, 0.02f);
  Process(*mTracker, rig.Shoot(ball));
  QTreeWidget* list = mPane->ResultsList();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0), " 21");
  EXPECT_TRUE(list->topLevelItem(1)->text(1).startsWith("X:")) << list->topLevelItem(1)->text(1).toStdString();
  EXPECT_TRUE(mPane->OutputLabel()->text().startsWith(" Tracker Results (Process Time: "));
  EXPECT_TRUE(mPane->OutputLabel()->text().endsWith(" ms)"));
  GuiTesting::SaveSnapshot(mHost.get(), "ball_tracker_pane");

  mTracker->mReportResults = false;
  for (int i = 0; i < 100; ++i) Process(*mTracker, rig.Shoot(ball));
  EXPECT_EQ(list->topLevelItemCount(), 2) << "100 empty frame groups keep the last rows";
  Process(*mTracker, rig.Shoot(ball));
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "None.");
  EXPECT_EQ(mPane->IdleCount(), 101);
}

// Two clicks on "Enable Raw Tracking": on, then off, each restarting a run of 10 frames.
TEST_F(BallTrackerPane, RawTrackingBoxTogglesAndRestartsARun) {
  QCheckBox* box = mPane->RawTrackingCheck();
  for (bool expected : {true, false}) {
    SCOPED_TRACE(expected);
    mTracker->mFrameCounter = 7;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_EQ(box->isChecked(), expected);
    EXPECT_EQ(mTracker->mRawTracking, expected);
    EXPECT_EQ(mTracker->mRunEndFrame, 15);
    EXPECT_EQ(mTracker->mFrameCounter, 0);
    EXPECT_TRUE(mTracker->mRunArmed);
  }
}

}  // namespace
