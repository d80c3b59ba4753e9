// The camera pane over simulated Ethernet cameras on a private wire: rows whose frame rate
// goes through their group, the group's own options, and the MJPEG frame-rate warning.
#include "app/kit/gradient_label.h"
#include "app/kit/property_grid.h"
#include "app/kit/scripted_answers.h"
#include "app/kit/slider_ctrl.h"
#include "app/panes/camera/camera_pane.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/simulated_cameras.h"
#include "core/groups/sync_group.h"

#include <QtTest/QTest>
#include <QtWidgets/QMainWindow>

using namespace CameraReport;

namespace {

// Runs the pane in a real window on a simulated engine, so tests can click rows and then check the
// cameras themselves. StartEngine must come before ClickRow, as it creates the pane.
class CameraPaneOnEthernet : public GuiTesting::SimulatedCamerasTest {
 protected:
  void TearDown() override {
    // The pane works on a reference to the engine, so the window that owns it goes before the base
    // class tears down.
    mWindow.reset();
    GuiTesting::SimulatedCamerasTest::TearDown();
  }

  void StartEngine(int cameras) {
    mCore = StartLibraryEngine(cameras);
    ASSERT_NE(mCore, nullptr);
    mWindow = std::make_unique<QMainWindow>();
    mPane = new CCameraPane(*mCore, mWindow.get());
    // The window takes ownership of the pane; mPane is only a borrowed pointer and dangles once
    // mWindow is reset.
    mWindow->setCentralWidget(mPane);
    mWindow->resize(420, 720);
    mWindow->show();
    // Clicks are aimed by on-screen geometry, so the window has to be exposed first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mWindow.get()));
  }

  void ClickRow(int id) {
    const QModelIndex index = mPane->IndexOfRecord(id, kName);
    // visualRect is relative to the viewport, so a row scrolled out of view would put the click
    // outside it.
    mPane->Report()->scrollTo(index);
    QTest::mouseClick(mPane->Report()->viewport(), Qt::LeftButton, {}, mPane->Report()->visualRect(index).center());
  }

  cAppCore* mCore = nullptr;
  std::unique_ptr<QMainWindow> mWindow;
  CCameraPane* mPane = nullptr;
};

// Follows one group of two cameras through the locked rate cell, both answers to the MJPEG warning
// and finally the group row's own options.
TEST_F(CameraPaneOnEthernet, RateThroughGroupGroupOptionsAndMJPEGWarning) {
  if (IsSkipped()) return;
  StartEngine(2);
  Visorium::Camera* first = mCore->CameraByIndex(0)->Camera();
  Visorium::Camera* second = mCore->CameraByIndex(1)->Camera();
  // The expectations below hold for this revision, so the test stops here if the simulation
  // supplies another.
  ASSERT_EQ(first->Revision(), 11);
  const int id = first->CameraID();

  // Revision 11: the rate is the group's; the cell and the slider say so.
  const QModelIndex fps = mPane->IndexOfRecord(id, kFps);
  EXPECT_EQ(fps.data(Qt::ToolTipRole).toString(), "Select parent group to change camera framerate");
  EXPECT_FALSE(mPane->Model()->flags(fps) & Qt::ItemIsEditable);
  ClickRow(id);
  EXPECT_FALSE(mPane->Slider(CCameraPane::kFpsSlider)->isEnabled());
  EXPECT_EQ(mPane->CurrentPictureIndex(), 2);

  // The four-level MJPEG list; the chosen quality reaches the camera.
  auto* video = static_cast<PropertyGridItemEnum*>(mPane->Grid()->FindItem("Video Type"));
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(video->Choices().contains("Standard MJPEG"));
  // 180 lies above the 125 that the MJPEG switch ends at below, so the change has to ask first.
  first->SetFrameRate(180);
  second->SetFrameRate(180);
  QStringList asked;
  int answer = 102;  // "Revert"
  // The lambda captures answer by reference, so assigning it later changes the reply without a new
  // scope.
  ScriptedAnswers::Scope answers([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
    asked << question.key;
    return ScriptedAnswers::Answer{answer, {}, {}, {}};
  });
  const int typeBefore = first->VideoType();
  ASSERT_TRUE(video->OnValueChanged("Standard MJPEG"));
  // Comparing the whole list also proves that the question came exactly once.
  EXPECT_EQ(asked, QStringList{"MJPEGFrameRate"});
  EXPECT_EQ(first->VideoType(), typeBefore) << "Revert leaves the type";
  EXPECT_EQ(first->FrameRate(), 180);

  answer = 101;  // "OK"
  mPane->RebuildPropertyGrid();
  // The item is looked up again after the rebuild instead of reusing the earlier pointer.
  video = static_cast<PropertyGridItemEnum*>(mPane->Grid()->FindItem("Video Type"));
  ASSERT_TRUE(video->OnValueChanged("Standard MJPEG"));
  EXPECT_EQ(first->VideoType(), 6);
  EXPECT_EQ(first->FrameRate(), 125);
  // Only the first camera's grid was used, so the second one's rate shows that the change went
  // through the group.
  EXPECT_EQ(second->FrameRate(), 125) << "the whole group goes to 125";

  // The group row: its own options, the object-mode category of Ethernet groups.
  ClickRow(CameraPaneRules::kGroupIdBase + 0);
  EXPECT_NE(mPane->Grid()->FindItem("Oskalt Object Mode"), nullptr);
  EXPECT_EQ(mPane->Grid()->FindItem("Precision Cap (bytes)"), nullptr);
  auto* name = mPane->Grid()->FindItem("Name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->GetValue(), "Camera Group #1");
  auto* visible = static_cast<PropertyGridItemBool*>(mPane->Grid()->FindItem("Visible Cameras"));
  ASSERT_NE(visible, nullptr);
  // Starting from the current value and choosing its opposite makes the test independent of the
  // default.
  const bool shown = mCore->SyncGroupByIndex(0)->GetSettings().camerasVisible != 0;
  ASSERT_TRUE(visible->OnValueChanged(shown ? "False" : "True"));
  EXPECT_EQ(mCore->SyncGroupByIndex(0)->GetSettings().camerasVisible != 0, !shown);
  GuiTesting::SaveSnapshot(mWindow.get(), "camera_pane/ethernet_group");
}

}  // namespace
