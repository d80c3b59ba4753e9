// The Timeline module's pane in the running application against simulated cameras: a
// take recorded from the panel, then scrubbed, played, stepped, rewound and trimmed from
// it, checked against the engine's own timeline.
#include "modules/timeline/ui/timeline_module.h"

#include "app/shell/application.h"
#include "app/shell/main_frame.h"
#include "app/shell/qt_host.h"
#include "app/shell/single_instance.h"
#include "app/testing/application_on_cameras.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/simulated_cameras.h"
#include "core/timeline/timeline.h"
#include "modules/timeline/ui/pane_messages.h"
#include "modules/timeline/ui/range_widget.h"
#include "modules/timeline/ui/tests/mouse.h"
#include "modules/timeline/ui/timeline_panel.h"
#include "modules/timeline/ui/timeline_widget.h"

#include <QtCore/QMetaObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <vector>

namespace {

using GuiTesting::WaitFor;

class TimelinePaneOnSimulatedCameras : public GuiTesting::ApplicationOnCamerasTest {
 protected:
  void SetUp() override {
    LinkTimelineToolsModule();
    GuiTesting::ApplicationOnCamerasTest::SetUp();
  }
  void TearDown() override {
    mWindow.reset();
    GuiTesting::ApplicationOnCamerasTest::TearDown();
  }

  std::unique_ptr<QWidget> mWindow;
};

void Invoke(QObject* panel, const char* slot) {
  ASSERT_TRUE(QMetaObject::invokeMethod(panel, slot, Qt::DirectConnection, Q_ARG(bool, false))) << slot;
}

}  // namespace

TEST_F(TimelinePaneOnSimulatedCameras, RecordsScrubsPlaysStepsAndTrimsTheEnginesTake) {
  CMainFrame* frame = LaunchOnCameras(2);
  ASSERT_NE(frame, nullptr);
  cAppCore* core = cAppCore::Existing();
  SetFrameRate(120);

  // The module is in the engine's list; its pane goes into a window of the test's own.
  auto* module = dynamic_cast<cModuleTimelineTools*>(core->ModuleByID(14));
  ASSERT_NE(module, nullptr);
  EXPECT_STREQ(module->ModuleName(), "Timeline");
  EXPECT_EQ(module->PaneHeight(), 90) << "no panel yet: the collapsed limits";
  EXPECT_EQ(module->MaxPaneHeight(), 90);
  EXPECT_EQ(module->Dialog(), nullptr) << "the window comes with the first pane request";
  module->UpdatePane();   // no panel yet: nothing happens
  module->FrameUpdate(0.0, 0, nullptr);
  module->TakeChanged();
  mWindow = std::make_unique<QWidget>();
  mWindow->resize(1000, 330);
  std::vector<int> heights;
  auto oldSize = ModulePaneMessages::SetPaneSizeHandler([&](int id, int, int h) {
    if (id == 14) heights.push_back(h);
  });
  void* pane = module->CreatePane(mWindow.get());
  heights.clear();   // the panel's own requests while it is built
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(module->CreatePane(mWindow.get()), pane) << "one pane window";
  cTimelineToolsDialog* dialog = module->Dialog();
  ASSERT_NE(dialog->Panel(), nullptr);
  EXPECT_EQ(dialog->WinWidget()->minimumWidth(), 460);
  EXPECT_FALSE(cTimelineToolsDialog::EnsureQtApplication()) << "the program's QApplication serves";
  dialog->setGeometry(0, 0, 1000, 330);
  mWindow->show();
  ASSERT_TRUE(WaitFor([&] { return dialog->WinWidget()->width() == 1000; }));
  cQTTimelineToolsGui* panel = dialog->Panel();
  const cTimelineToolsForm& f = panel->Form();

  // The first engine update asks for the expanded pane once.
  ASSERT_TRUE(WaitFor([&] { return !heights.empty(); }));
  EXPECT_EQ(heights.front(), 400);
  const uint32_t ticks = frame->TickCount();
  ASSERT_TRUE(WaitFor([&] { return frame->TickCount() > ticks + 3; }));
  EXPECT_EQ(heights.size(), 1u);
  ModulePaneMessages::SetPaneSizeHandler(oldSize);
  EXPECT_EQ(module->PaneHeight(), 160);
  EXPECT_EQ(module->MaxPaneHeight(), 10000);

  // Record about two seconds from the panel, then end the recording from it.
  // A new recording replaces the take object: always ask the engine for the current one.
  struct TakeNow {
    cAppCore* core;
    cTimeline* operator->() const { return core->Timeline(); }
  } timeline{core};
  Invoke(panel, "recordButtonClicked");
  EXPECT_EQ(timeline->Mode(), cTimeline::kModeRecording);
  ASSERT_TRUE(WaitFor([&] { return timeline->Track(0) && timeline->Track(0)->FrameCount() >= 240; }))
      << (timeline->Track(0) ? timeline->Track(0)->FrameCount() : -1);
  Invoke(panel, "recordButtonClicked");
  EXPECT_EQ(timeline->Mode(), cTimeline::kModeLive);
  const int recorded = timeline->Track(0)->FrameCount();
  EXPECT_EQ(panel->FrameCount(), recorded - 1) << "frames numbered 0 to the count";
  const double duration = timeline->EndTime() - timeline->StartTime();
  EXPECT_EQ(panel->FramesPerSecond(), int(float(panel->FrameCount() / duration) + 0.5)) << "frame intervals a second";
  EXPECT_EQ(f.startFrameEdit->text(), "0");
  EXPECT_EQ(f.stopFrameEdit->text(), QString::number(panel->FrameCount()));
  EXPECT_EQ(panel->SelectedStart(), 0);
  EXPECT_EQ(panel->SelectedEnd(), 0);
  EXPECT_EQ(f.timelineWidget->State().totalFrames, panel->FrameCount());

  // Scrub: a left press on the bar pauses the live engine at that frame.
  TimelineWidget* bar = f.timelineWidget;
  const int target = panel->FrameCount() / 2;
  const int x = bar->State().X(target) + 1;
  const int picked = bar->State().Frame(x);
  Mouse::Press(bar, Qt::LeftButton, {x, 8});
  Mouse::Release(bar, Qt::LeftButton, {x, 8});
  EXPECT_EQ(panel->CurrentFrame(), picked);
  EXPECT_EQ(timeline->Mode(), cTimeline::kModePaused);
  EXPECT_NEAR(timeline->PositionFraction(), double(picked) / panel->FrameCount(), 1e-9);
  EXPECT_EQ(f.currentFrameEdit->text(), QString::number(picked));
  EXPECT_EQ(f.timecodeEdit->text().toStdString(), cQTTimelineToolsGui::FormatTime(picked, panel->FramesPerSecond()));

  // Step forward and back: paused, one recorded frame each way, followed by the panel
  // (its frames are the take's duration in equal steps, so it shows where the step went).
  auto recordedIndex = [&] { return timeline->Track(0)->FindIndex(timeline->Position()); };
  auto shownFrame = [&] { return int(double(float(panel->FrameCount())) * timeline->PositionFraction() + 0.5); };
  const int index = recordedIndex();
  QTest::mouseClick(f.stepForwardButton, Qt::LeftButton);
  EXPECT_EQ(timeline->Mode(), cTimeline::kModePaused);
  EXPECT_EQ(recordedIndex(), index + 1);
  ASSERT_TRUE(WaitFor([&] { return panel->CurrentFrame() == shownFrame(); })) << panel->CurrentFrame();
  QTest::mouseClick(f.stepBackwardButton, Qt::LeftButton);
  EXPECT_EQ(recordedIndex(), index);
  ASSERT_TRUE(WaitFor([&] { return panel->CurrentFrame() == shownFrame(); })) << panel->CurrentFrame();
  panel->SetCurrentFrame(picked, true);

  // Keys and the wheel seek as well.
  QTest::keyClick(panel, Qt::Key_Down);
  EXPECT_EQ(panel->CurrentFrame(), picked + 10);
  EXPECT_NEAR(timeline->PositionFraction(), double(picked + 10) / panel->FrameCount(), 1e-9);
  Mouse::Wheel(panel, {50, 50}, -120);
  EXPECT_EQ(panel->CurrentFrame(), picked + 11) << "a wheel step towards the user advances";

  // Play forward: the panel follows the engine; Play again pauses.
  QTest::mouseClick(f.playButton, Qt::LeftButton);
  EXPECT_EQ(timeline->Mode(), cTimeline::kModeForward);
  EXPECT_TRUE(f.playButton->isChecked());
  ASSERT_TRUE(WaitFor([&] { return panel->CurrentFrame() > picked + 30; })) << panel->CurrentFrame();
  QTest::mouseClick(f.playButton, Qt::LeftButton);
  EXPECT_EQ(timeline->Mode(), cTimeline::kModePaused);
  EXPECT_FALSE(f.playButton->isChecked());

  // Backward, then forward again: the direction switches.
  QTest::mouseClick(f.playBackwardButton, Qt::LeftButton);
  EXPECT_EQ(timeline->Mode(), cTimeline::kModeBackward);
  EXPECT_TRUE(f.playBackwardButton->isChecked());
  QTest::mouseClick(f.playButton, Qt::LeftButton);
  EXPECT_EQ(timeline->Mode(), cTimeline::kModeForward);
  EXPECT_FALSE(f.playBackwardButton->isChecked());
  EXPECT_TRUE(f.playButton->isChecked());

  // Rewind keeps the mode and moves to the start.
  QTest::mouseClick(f.rewindToBeginningButton, Qt::LeftButton);
  EXPECT_EQ(timeline->Mode(), cTimeline::kModeForward);
  EXPECT_LT(timeline->PositionFraction(), 0.2);
  QTest::mouseClick(f.stopButton, Qt::LeftButton);
  EXPECT_EQ(timeline->Mode(), cTimeline::kModeLive) << "stop goes live, not paused";
  EXPECT_FALSE(f.playButton->isChecked());
  QTest::mouseClick(f.forwardToEndButton, Qt::LeftButton);
  EXPECT_EQ(timeline->Mode(), cTimeline::kModeLive);
  EXPECT_EQ(timeline->PositionFraction(), 1.0);

  // Trim left at a quarter: the frames before it go and the panel re-reads the take.
  panel->SetCurrentFrame(panel->FrameCount() / 4, true);
  const int before = timeline->Track(0)->FrameCount();
  const int cut = timeline->Track(0)->FindIndex(timeline->Position());
  panel->ContextMenu()->actions()[0]->trigger();
  EXPECT_EQ(timeline->Track(0)->FrameCount(), before - cut);
  EXPECT_EQ(panel->FrameCount(), before - cut - 1);
  EXPECT_EQ(f.stopFrameEdit->text(), QString::number(panel->FrameCount()));
  EXPECT_EQ(f.timelineWidget->State().totalFrames, panel->FrameCount());

  // Trim right at the middle of what is left.
  panel->SetCurrentFrame(panel->FrameCount() / 2, true);
  const int keep = timeline->Track(0)->FindIndex(timeline->Position()) + 1;
  panel->ContextMenu()->actions()[1]->trigger();
  EXPECT_EQ(timeline->Track(0)->FrameCount(), keep);
  EXPECT_EQ(panel->FrameCount(), keep - 1);

  panel->SetCurrentFrame(panel->FrameCount() / 3, true);
  ASSERT_TRUE(WaitFor([&] { return frame->TickCount() > 0; }));
  QTest::qWait(0);
  GuiTesting::SaveSnapshot(mWindow.get(), "timeline/pane_recorded_take");

  // Collapsing the panel holds the pane at 90 pixels.
  QTest::mouseClick(f.showGraphButton, Qt::LeftButton);
  EXPECT_EQ(module->PaneHeight(), 90);
  EXPECT_EQ(module->MaxPaneHeight(), 90);
}
