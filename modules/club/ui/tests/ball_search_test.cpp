// The club tracker pane's ball search on simulated grayscale cameras around a ball: the
// mode it reports, the ball it finds, its messages, and every camera's settings put back
// whatever the outcome.
#include "app/kit/property_grid.h"
#include "app/kit/property_grid_items.h"
#include "app/kit/scripted_answers.h"
#include "app/kit/theme.h"
#include "app/shell/message_box.h"
#include "app/testing/gui_test_support.h"
#include "modules/ball/tracker/ball_tracker_module.h"
#include "modules/ball/tracker/tests/tracker_rig.h"
#include "modules/club/ui/club_tracker_dialog.h"
#include "modules/club/ui/club_tracker_module.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace TrackerTesting;

const Vec kBall{0.1, 0.2, 0.0214};

// A simulated camera whose image keeps its size in every video type (the camera library
// sizes the window of a camera without a device from its device report).
class SearchCamera : public RigCamera {
 public:
  SearchCamera(int serial) : RigCamera(serial, 11) {}
  ~SearchCamera() override { StopCommandThread(); }  // its commands call this revision
  void ApplyVideoType() override {
    RigCamera::ApplyVideoType();
    Set(0, 0, kWidth - 1, kHeight - 1);
  }
};

// The engine as the search sees it: the rig's cameras, the ball tracker and a
// triangulation that answers with the true ball, failing its first calls on request.
class SearchFacade : public cModuleInterface {
 public:
  int CameraCount() override { return static_cast<int>(cameras.size()); }
  Visorium::Camera* CameraByIndex(int index) override {
    return index >= 0 && index < CameraCount() ? cameras[index].get() : nullptr;
  }
  Visorium::Camera* CameraBySerial(int serial) override {
    for (auto& camera : cameras)
      if (camera->Serial() == serial) return camera.get();
    return nullptr;
  }
  bool GetCameraCalibration(Visorium::Camera* camera, Visorium::LensDistortion& lens, double position[3],
                            double orientation[9]) override {
    for (size_t i = 0; i < cameras.size(); ++i)
      if (cameras[i].get() == camera) {
        lens.cx = kWidth / 2.0, lens.cy = kHeight / 2.0, lens.fx = kFocal, lens.fy = -kFocal;
        const Calibration& c = calibrations[i];
        position[0] = c.position.x, position[1] = c.position.y, position[2] = c.position.z;
        for (int k = 0; k < 9; ++k) orientation[k] = c.orientation[k];
        return true;
      }
    return false;
  }
  bool TriangulatePoint(int count, int[], float[], float[], float* x, float* y, float* z) override {
    triangulatedFrom = count;
    if (failTriangulations > 0) {
      --failTriangulations;
      return false;
    }
    *x = static_cast<float>(kBall.x), *y = static_cast<float>(kBall.y), *z = static_cast<float>(kBall.z);
    return true;
  }
  cApplicationModule* ModuleByID(int id) override { return id == cModuleBallTracker::kModuleID ? tracker : nullptr; }

  std::vector<std::unique_ptr<SearchCamera>> cameras;
  std::vector<Calibration> calibrations;
  cModuleBallTracker* tracker = nullptr;
  int failTriangulations = 0;
  int triangulatedFrom = 0;
};

struct CameraSettings {
  int videoType, exposure, frameRate, intensity;
  bool irFilter, agc, highPower;
  bool operator==(const CameraSettings&) const = default;
};

CameraSettings Read(Visorium::Camera& c) {
  return {c.VideoType(), c.Exposure(), c.FrameRate(), c.Intensity(), c.IRFilter(), c.AGC(), c.HighPowerMode()};
}

class BallSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KitTheme::Apply(*qApp); }

  void SetUp() override {
    mFacade = new SearchFacade;
    cModuleInterface::Replace(mFacade);
    mTracker = std::make_unique<cModuleBallTracker>();
    mFacade->tracker = mTracker.get();
    for (int i = 0; i < 4; ++i) {
      const double a = 2.0 * M_PI * i / 4 + 0.3;
      mFacade->calibrations.push_back(
          LookingAt({kBall.x + 2.0 * std::cos(a), kBall.y + 2.0 * std::sin(a), 2.0}, kBall));
      auto camera = std::make_unique<SearchCamera>(201 + i);
      camera->SetVideoTypeValue(Visorium::kVideoTypeObject);
      camera->SetExposure(40 + i);
      camera->SetFrameRate(100);
      camera->SetIntensity(3 + i);
      camera->SetIRFilter(false);
      mFacade->cameras.push_back(std::move(camera));
      mFrames.push_back(std::make_unique<Visorium::Frame>());
      mFrames.back()->SetCamera(mFacade->cameras.back().get());
    }
    for (auto& camera : mFacade->cameras) mBefore.push_back(Read(*camera));

    mHost = std::make_unique<QWidget>();
    mHost->resize(300, 700);
    mModule = std::make_unique<cModuleClubTracker>();
    mPane = static_cast<cClubTrackerDialog*>(mModule->CreatePane(mHost.get()));
    ASSERT_NE(mPane, nullptr);
    mPane->setGeometry(0, 0, 300, 700);
    // The frames always come: each run ends on its frame count, however slowly a loaded
    // machine processes them, never cut short by the wall clock with what it found so far.
    mPane->BallSearch().SetRunTimeout(std::numeric_limits<int>::max());
    mHost->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mHost.get()));
    QObject::connect(mPane, &cClubTrackerDialog::BallSearchDone, mPane,
                     [this](BallSearchResult result) { mResults.push_back(result); });

    ScriptedAnswers::Install([this](const ScriptedAnswers::Question& q) -> std::optional<ScriptedAnswers::Answer> {
      if (q.kind == ShellMessages::kQuestionKind) {
        mQuestions << q.title + ": " + q.text;
        return ScriptedAnswers::Answer{QMessageBox::Ok};
      }
      mQuestions << q.key;
      return ScriptedAnswers::Answer{1};
    });
  }

  void TearDown() override {
    mFrameStep.stop();
    ScriptedAnswers::Install({});
    mModule.reset();
    mHost.reset();
    for (auto& frame : mFrames) frame->SetCamera(nullptr);
    mTracker.reset();
    cModuleInterface::Replace(nullptr);
  }

  // The engine's frame step: the cameras' images, with or without the ball, reach the
  // ball tracker while the user-interface thread runs.
  void StartFrames(bool ballVisible) {
    for (size_t i = 0; i < mFrames.size(); ++i) {
      BallTesting::Scene scene;
      double u = 0, v = 0, depth = 1;
      if (ballVisible && Project(mFacade->calibrations[i], kBall, u, v, &depth))
        scene.discs.push_back({u, v, kBallRadius * kFocal / depth, 230});
      mImages[i] = BallTesting::Render(scene);
      mFrames[i]->SetFrameType(Visorium::Frame::kTypeGrayscale);
      mFrames[i]->AllocateImage(mImages[i].Size(), false);
    }
    QObject::connect(&mFrameStep, &QTimer::timeout, [this] {
      std::vector<Visorium::Frame*> frames;
      for (size_t i = 0; i < mFrames.size(); ++i) {
        mFrames[i]->SetObjectCount(0);
        mFrames[i]->CopyImage(mImages[i].pixels.data());  // a fresh image every frame group
        frames.push_back(mFrames[i].get());
      }
      mTracker->ProcessFrameGroup(0.0, 0, static_cast<int>(frames.size()), frames.data());
    });
    mFrameStep.start(1);
  }

  // A camera applies settings on its command thread, which writes the applied values back;
  // they settle in the order they were set.
  void ExpectCamerasRestored() {
    GuiTesting::WaitFor([this] {
      for (size_t i = 0; i < mFacade->cameras.size(); ++i)
        if (!(Read(*mFacade->cameras[i]) == mBefore[i])) return false;
      return true;
    });
    for (size_t i = 0; i < mFacade->cameras.size(); ++i)
      EXPECT_TRUE(Read(*mFacade->cameras[i]) == mBefore[i]) << "camera " << mFacade->cameras[i]->Serial();
  }

  void SetEditMode(int mode) {
    mPane->EditSettings().searchMode = mode;
    mPane->EditSettings().searchOrigin[0] = kBall.x;
    mPane->EditSettings().searchOrigin[1] = kBall.y;
    mPane->EditSettings().searchOrigin[2] = kBall.z;
    mPane->EditSettings().searchRadius = 0.2;
    mPane->EditSettings().iterations = 12;
    mPane->BuildPropertyGrid();
  }

  BallSearchResult RunSearch() {
    QTest::mouseClick(mPane->FindBallButton(), Qt::LeftButton);
    EXPECT_TRUE(mPane->BallSearch().Running());
    EXPECT_EQ(mPane->FindBallButton()->text(), "Cancel Ball Search");
    EXPECT_TRUE(GuiTesting::WaitFor([this] { return !mResults.empty(); }, 60000));
    return mResults.empty() ? BallSearchResult() : mResults.back();
  }

  QString GridValue(const char* caption) const {
    PropertyGridItem* item = mPane->Grid()->FindItem(QString::fromLatin1(caption));
    return item ? item->GetValue() : QString();
  }

  SearchFacade* mFacade = nullptr;  // owned by the facade singleton
  std::unique_ptr<cModuleBallTracker> mTracker;
  std::vector<std::unique_ptr<Visorium::Frame>> mFrames;
  BallTesting::Image mImages[4];
  std::vector<CameraSettings> mBefore;
  std::unique_ptr<QWidget> mHost;
  std::unique_ptr<cModuleClubTracker> mModule;
  cClubTrackerDialog* mPane = nullptr;
  QTimer mFrameStep;
  std::vector<BallSearchResult> mResults;
  QStringList mQuestions;
};

// The search switches every camera to MJPEG at its own exposure, rate, intensity and
// filter while it runs.
TEST_F(BallSearch, CamerasRunTheSearchSettingsWhileItRuns) {
  SetEditMode(0);
  StartFrames(true);
  mPane->EditSettings().cameraExposure = 123;
  mPane->EditSettings().frameRate = 50;
  QTest::mouseClick(mPane->FindBallButton(), Qt::LeftButton);
  ASSERT_TRUE(mPane->BallSearch().Running());
  GuiTesting::WaitFor([this] {  // the set-up's own settings may still be applying
    for (auto& camera : mFacade->cameras)
      if (camera->Exposure() != 123) return false;
    return true;
  });
  for (auto& camera : mFacade->cameras) {
    EXPECT_EQ(camera->VideoType(), Visorium::kVideoTypeMJPEG);
    EXPECT_EQ(camera->Exposure(), 123);
    EXPECT_EQ(camera->FrameRate(), 50);
    EXPECT_EQ(camera->Intensity(), 15);
    EXPECT_TRUE(camera->IRFilter());
  }
  EXPECT_FALSE(mTracker->mAnnotateImages);
  ASSERT_TRUE(GuiTesting::WaitFor([this] { return !mResults.empty(); }, 60000));
  ExpectCamerasRestored();
}

struct Case {
  const char* name;
  int searchMode;
  bool ballVisible;
  int failTriangulations;
  BallSearchResult::Outcome outcome;
  int modeUsed;
  const char* shownText;  // grid's "Search Mode Used"
  const char* question;   // message asked of the user, or null
};

// Found at once, found after a new camera set, and the failures; the ball position is
// zero whenever no ball was found, and the cameras are back every time.
TEST_F(BallSearch, ReportsTheModeUsedAndRestoresEveryCamera) {
  const Case cases[] = {
      {"robust, found at once", 0, true, 0, BallSearchResult::kFound, 0, "Robust", nullptr},
      {"fast, found at once", 1, true, 0, BallSearchResult::kFound, 1, "Fast", nullptr},
      {"fast, found on the second run", 1, true, 1, BallSearchResult::kFound, 2, "Fast+NewCameraSet", nullptr},
      {"fast, found on the robust third run", 1, true, 2, BallSearchResult::kFound, 0, "Robust", nullptr},
      {"robust, no ball", 0, false, 0, BallSearchResult::kTooFewCameras, 0, "Robust", "FindBallFailed"},
      {"fast, no ball", 1, false, 0, BallSearchResult::kTooFewCameras, 0, "Robust", "FindBallFailed"},
      {"robust, triangulation fails", 0, true, 5, BallSearchResult::kTriangulationFailed, 0, "Robust",
       "Ball Find Error: Unable to triangulate ball position from points given."},
  };
  bool framesStarted = false;
  bool visible = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!framesStarted || visible != c.ballVisible) {
      mFrameStep.stop();
      QObject::disconnect(&mFrameStep, nullptr, nullptr, nullptr);
      StartFrames(c.ballVisible);
      framesStarted = true;
      visible = c.ballVisible;
    }
    mResults.clear();
    mQuestions.clear();
    mFacade->failTriangulations = c.failTriangulations;
    SetEditMode(c.searchMode);
    mPane->EditSettings().ball[0] = 9.0f;  // a stale position the search must replace
    const BallSearchResult result = RunSearch();
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.searchModeUsed, c.modeUsed);
    EXPECT_EQ(mPane->EditSettings().searchModeUsed, c.modeUsed);
    EXPECT_EQ(GridValue("Search Mode Used"), c.shownText);
    EXPECT_EQ(mPane->FindBallButton()->text(), "Find Ball && Reset");
    if (c.outcome == BallSearchResult::kFound) {
      EXPECT_NEAR(mPane->EditSettings().ball[0], kBall.x, 1e-6);
      EXPECT_NEAR(mPane->EditSettings().ball[1], kBall.y, 1e-6);
      EXPECT_GT(mFacade->triangulatedFrom, 2);
      EXPECT_TRUE(mQuestions.isEmpty()) << mQuestions.join("|").toStdString();
    } else {
      EXPECT_EQ(mPane->EditSettings().ball[0], 0.0f);
      EXPECT_EQ(mQuestions, QStringList{QString::fromLatin1(c.question)});
    }
    EXPECT_EQ(mModule->Tracker().Settings().ball[0], mPane->EditSettings().ball[0]) << "the tracker holds the pane's copy";
    ExpectCamerasRestored();
  }
  GuiTesting::SaveSnapshot(mHost.get(), "club_tracker_pane_after_search");
}

// Cancelling, and the pane going away mid-search, give the cameras back too.
TEST_F(BallSearch, CancelAndTeardownRestoreTheCameras) {
  SetEditMode(1);
  StartFrames(false);
  mPane->BallSearch().SetRunTimeout(60000);
  QTest::mouseClick(mPane->FindBallButton(), Qt::LeftButton);
  ASSERT_TRUE(mPane->BallSearch().Running());
  EXPECT_EQ(mFacade->cameras[0]->VideoType(), Visorium::kVideoTypeMJPEG);
  QTest::mouseClick(mPane->FindBallButton(), Qt::LeftButton);  // "Cancel Ball Search"
  EXPECT_FALSE(mPane->BallSearch().Running());
  ExpectCamerasRestored();
  ASSERT_TRUE(GuiTesting::WaitFor([this] { return !mResults.empty(); }));
  EXPECT_EQ(mResults.back().outcome, BallSearchResult::kCancelled);
  EXPECT_TRUE(mQuestions.isEmpty());
  EXPECT_EQ(mPane->FindBallButton()->text(), "Find Ball && Reset");

  QTest::mouseClick(mPane->FindBallButton(), Qt::LeftButton);
  ASSERT_TRUE(mPane->BallSearch().Running());
  EXPECT_EQ(mFacade->cameras[1]->VideoType(), Visorium::kVideoTypeMJPEG);
  mModule.reset();  // the pane, and its search, go
  ExpectCamerasRestored();
}

}  // namespace
