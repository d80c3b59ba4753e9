// The timeline panel on its own (no engine): how it is built and wired, its expand and
// collapse with the pane-size requests, and C3D files read into curves whose gaps and
// spikes show on the timeline bar, written by an independent writer (Python struct).
#include "modules/timeline/ui/timeline_panel.h"

#include "app/kit/theme.h"
#include "app/shell/message_box.h"
#include "app/testing/scripted_answers.h"
#include "app/testing/gui_test_support.h"
#include "modules/timeline/graph/gl_graph.h"
#include "modules/timeline/ui/graph_view_widget.h"
#include "modules/timeline/ui/pane_messages.h"
#include "modules/timeline/ui/range_widget.h"
#include "modules/timeline/ui/timeline_widget.h"

#include <QtCore/QMetaObject>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Answers the open-file question with `path`, as a user picking it in the dialog.
ScriptedAnswers::Answerer ChooseFile(const QString& path) {
  return [path](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
    if (question.kind != "OpenFile") return std::nullopt;
    return ScriptedAnswers::Answer{1, path, {}, {}};
  };
}

struct SizeRequest {
  int id, width, height;
};

// Shown in the application's dark theme, as a user sees the panel.
class TimelinePanel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KitTheme::Apply(*qApp); }
};

// Captures the pane-size requests and tick requests while it lives.
class PaneRequests {
 public:
  PaneRequests() {
    mOldSize = ModulePaneMessages::SetPaneSizeHandler(
        [this](int id, int w, int h) { sizes.push_back({id, w, h}); });
    mOldTick = ModulePaneMessages::SetTickHandler([this] { ++ticks; });
  }
  ~PaneRequests() {
    ModulePaneMessages::SetPaneSizeHandler(mOldSize);
    ModulePaneMessages::SetTickHandler(mOldTick);
  }
  std::vector<SizeRequest> sizes;
  int ticks = 0;

 private:
  ModulePaneMessages::PaneSizeHandler mOldSize;
  ModulePaneMessages::TickHandler mOldTick;
};

// A fixture file from the test's own writer, written at build time (a test program with
// threads does not fork), copied where the test may change it.
QString WriteC3D(const QTemporaryDir& dir, const char* mode) {
  const QString path = dir.filePath(QString(mode) + ".c3d");
  const QString built = QString(LUMETRA_C3D_FIXTURES) + "/" + mode + ".c3d";
  return QFile::copy(built, path) ? path : QString();
}

// A panel filling a window of the given size, shown.
cQTTimelineToolsGui* ShowInWindow(QWidget& window, int width, int height) {
  window.resize(width, height);
  auto* panel = new cQTTimelineToolsGui(&window);
  panel->setGeometry(0, 0, width, height);
  window.show();
  EXPECT_TRUE(GuiTesting::WaitFor([&] { return window.isVisible(); }));
  return panel;
}

void Invoke(QObject* panel, const char* slot) {
  ASSERT_TRUE(QMetaObject::invokeMethod(panel, slot, Qt::DirectConnection, Q_ARG(bool, false))) << slot;
}

}  // namespace

TEST_F(TimelinePanel, BuildsItsFormWiredAsDesigned) {
  PaneRequests requests;
  const auto coloursBefore = cQTTimelineToolsGui::ColourTable();
  cQTTimelineToolsGui panel;
  const cTimelineToolsForm& f = panel.Form();

  EXPECT_EQ(panel.PanelMode(), cQTTimelineToolsGui::kEdit);
  EXPECT_EQ(panel.CurrentView(), cQTTimelineToolsGui::kNormalView);
  EXPECT_EQ(panel.FrameCount(), 200);
  EXPECT_EQ(panel.CurrentFrame(), 0);
  EXPECT_EQ(f.currentFrameEdit->text(), "0");
  EXPECT_EQ(f.timecodeEdit->text(), "00:00:000");
  EXPECT_EQ(f.startFrameEdit->text(), "0");
  EXPECT_EQ(f.stopFrameEdit->text(), "200");
  EXPECT_TRUE(f.timecodeEdit->isReadOnly());
  EXPECT_EQ(f.playbackSpeedCombo->count(), 11);
  EXPECT_EQ(f.playbackSpeedCombo->currentText(), "1x");
  EXPECT_EQ(f.viewCombo->count(), 5);
  EXPECT_EQ(f.rewindToBeginningButton->text(), "|<<");
  EXPECT_EQ(f.stepBackwardButton->text(), "< |");
  EXPECT_EQ(f.stepForwardButton->text(), "| >");
  EXPECT_EQ(f.forwardToEndButton->text(), ">>|");
  EXPECT_EQ(f.rangeWidget->toolTip(), "Select Frame Range");
  EXPECT_TRUE(f.showGraphButton->isChecked());
  EXPECT_EQ(f.showGraphButton->text(), "VVV");
  EXPECT_EQ(f.timelineWidget->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_EQ(f.timelineWidget->State().rangeStop, 200);
  EXPECT_EQ(f.rangeWidget->State().totalFrames, 200);
  EXPECT_EQ(f.graphWidget->Graph()->handlesShown, true);
  EXPECT_FALSE(f.graphWidget->Graph()->showFrameNumbers);
  EXPECT_STREQ(panel.ZGraphWidget()->Graph()->watermark, "Z");
  EXPECT_FLOAT_EQ(panel.XGraphWidget()->Graph()->fillColour[0], 60 / 255.0f);
  EXPECT_TRUE(panel.ZGraphWidget()->Graph()->handlesShown);
  EXPECT_FALSE(panel.YGraphWidget()->Graph()->handlesShown);
  EXPECT_TRUE(panel.XGraphWidget()->isHidden());

  // Two trims in the context menu, and a gap-fill dialog nothing opens.
  ASSERT_EQ(panel.ContextMenu()->actions().size(), 2);
  EXPECT_EQ(panel.ContextMenu()->actions()[0]->text(), "Trim &Left");
  EXPECT_EQ(panel.ContextMenu()->actions()[1]->shortcut(), QKeySequence("Ctrl+R"));
  ASSERT_NE(panel.GapFillDialog(), nullptr);
  EXPECT_EQ(panel.GapFillDialog()->parent(), &panel);
  EXPECT_FALSE(panel.GapFillDialog()->isVisible());
  EXPECT_TRUE(panel.GapFillForm().visibleTracksButton->isChecked());
  EXPECT_EQ(panel.GapFillForm().spinBox->value(), 10);

  // Every colour a fraction; a new panel draws new ones.
  bool changed = false;
  for (size_t i = 0; i < coloursBefore.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      const float v = cQTTimelineToolsGui::ColourTable()[i][static_cast<size_t>(c)];
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
      changed |= v != coloursBefore[i][static_cast<size_t>(c)];
    }
  }
  EXPECT_TRUE(changed);

  // Expanded at construction with the initial saved height of 400, then the height the
  // panel's window has.
  ASSERT_EQ(requests.sizes.size(), 2u);
  EXPECT_EQ(requests.sizes.front().id, 14);
  EXPECT_EQ(requests.sizes.front().height, 400);
  EXPECT_EQ(requests.sizes.back().height, panel.height());

  // Choosing another rate changes nothing.
  f.playbackSpeedCombo->setCurrentIndex(9);
  EXPECT_EQ(panel.FramesPerSecond(), 120);
}

TEST_F(TimelinePanel, CollapseAsksForNinetyPixelsAndExpandRestoresTheSavedHeight) {
  PaneRequests requests;
  QWidget window;
  cQTTimelineToolsGui* panel = ShowInWindow(window, 900, 320);
  const cTimelineToolsForm& f = panel->Form();

  QTest::mouseClick(f.showGraphButton, Qt::LeftButton);
  EXPECT_FALSE(f.showGraphButton->isChecked());
  EXPECT_EQ(f.showGraphButton->text(), "^^^");
  EXPECT_TRUE(f.graphFrame->isHidden());
  ASSERT_FALSE(requests.sizes.empty());
  EXPECT_EQ(requests.sizes.back().width, 900);
  EXPECT_EQ(requests.sizes.back().height, 90);

  window.resize(700, 90);
  QTest::mouseClick(f.showGraphButton, Qt::LeftButton);
  EXPECT_EQ(f.showGraphButton->text(), "VVV");
  EXPECT_FALSE(f.graphFrame->isHidden());
  EXPECT_EQ(requests.sizes.back().width, 700) << "the width the window has now";
  EXPECT_EQ(requests.sizes.back().height, 320) << "the height saved at the collapse";

  // In capture mode the graph area keeps its visibility.
  Invoke(panel, "captureButtonClicked");
  EXPECT_EQ(panel->PanelMode(), cQTTimelineToolsGui::kCapture);
  QTest::mouseClick(f.showGraphButton, Qt::LeftButton);
  EXPECT_FALSE(f.graphFrame->isHidden());
  EXPECT_EQ(requests.sizes.back().height, 90);
  Invoke(panel, "editButtonClicked");
  EXPECT_EQ(panel->PanelMode(), cQTTimelineToolsGui::kEdit);
  EXPECT_EQ(requests.sizes.back().height, 90) << "collapsed: 90 whatever was saved";
}

TEST_F(TimelinePanel, C3DFileShowsItsGapsAndSpikesOnTheBar) {
  QTemporaryDir dir;
  const QString path = WriteC3D(dir, "tracks");
  ASSERT_FALSE(path.isEmpty()) << "the fixture writer ran";
  PaneRequests requests;
  QWidget window;
  cQTTimelineToolsGui* panel = ShowInWindow(window, 1000, 300);

  {
    ScriptedAnswers::Scope choose(ChooseFile(path));
    Invoke(panel, "openFileButtonClicked");
  }

  // Four markers, three curves each, over 200 frames.
  EXPECT_EQ(panel->FrameCount(), 200);
  ASSERT_EQ(panel->PositionCurves().size(), 12u);
  glCurve* x1 = panel->CurveOf(0, 1);
  ASSERT_NE(x1, nullptr);
  EXPECT_STREQ(x1->name, "M2              ") << "labels keep the file's trailing spaces";
  EXPECT_EQ(x1->Count(), 200);
  EXPECT_DOUBLE_EQ(x1->y[49], 300.0);
  EXPECT_DOUBLE_EQ(x1->y[50], 450.0);
  EXPECT_EQ(panel->Form().stopFrameEdit->text(), "200");
  EXPECT_EQ(panel->Form().timelineWidget->State().totalFrames, 200);

  // Gaps in marker order; the unlabeled marker's and the one reaching the end are none.
  const std::vector<TimelineGap> gaps = {{0, 5, 0}, {10, 12, 0}, {60, 70, 3}};
  EXPECT_EQ(panel->Gaps(), gaps);
  Invoke(panel, "selectGapsButtonClicked");
  EXPECT_EQ(panel->Gaps(), gaps);

  // One spike: the jump of 150 at frame 50; the move of exactly 100 is none.
  Invoke(panel, "selectSpikesButtonClicked");
  ASSERT_EQ(panel->Spikes().size(), 1u);
  EXPECT_EQ(panel->Spikes()[0].frame, 50);
  EXPECT_EQ(panel->Spikes()[0].marker, 1);
  ASSERT_EQ(panel->VelocityCurves().size(), 4u);
  EXPECT_DOUBLE_EQ(panel->CurveOf(3, 1)->y[50], 150.0);

  // Marker i has colour i in all its curves.
  for (int axis = 0; axis < 4; ++axis) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(panel->CurveOf(axis, 2)->colour[c], cQTTimelineToolsGui::ColourTable()[2][static_cast<size_t>(c)]);
    }
  }

  // The bar draws the gaps in red and the spike in blue.
  TimelineWidget* bar = panel->Form().timelineWidget;
  QTest::qWait(0);
  const QImage image = bar->grab().toImage();
  const int gapX = bar->State().X(65), spikeX = bar->State().X(50);
  const QColor gap = image.pixelColor(gapX, 5), spike = image.pixelColor(spikeX, 12);
  EXPECT_GT(gap.red(), 150);
  EXPECT_LT(gap.green(), 100);
  EXPECT_GT(spike.blue(), spike.red() + 40);
  EXPECT_GT(spike.green(), spike.red() + 20);
  GuiTesting::SaveSnapshot(&window, "timeline/panel_c3d_gaps_spikes");

  // A tree click recomputes the gaps and clears the spikes.
  ASSERT_TRUE(QMetaObject::invokeMethod(panel, "treeItemClicked", Qt::DirectConnection,
                                        Q_ARG(QTreeWidgetItem*, nullptr), Q_ARG(int, 0)));
  EXPECT_EQ(panel->Gaps(), gaps);
  EXPECT_TRUE(panel->Spikes().empty());
}

TEST_F(TimelinePanel, KeyNWalksFromGapToGap) {
  QTemporaryDir dir;
  const QString path = WriteC3D(dir, "tracks");
  ASSERT_FALSE(path.isEmpty());
  PaneRequests requests;
  cQTTimelineToolsGui panel;
  panel.resize(900, 300);
  panel.show();
  ASSERT_TRUE(panel.OpenC3DFile(path));
  Invoke(&panel, "gapViewButtonClicked");
  EXPECT_EQ(panel.CurrentView(), cQTTimelineToolsGui::kGapView);

  const RangeSliderState& range = panel.Form().rangeWidget->State();
  QTest::keyClick(&panel, Qt::Key_N);
  EXPECT_EQ(panel.CurrentFrame(), -1) << "the frame before the gap at 0";
  EXPECT_EQ(range.rangeStart, 0);
  EXPECT_EQ(range.rangeStop, 105);
  EXPECT_TRUE(panel.CurveOf(0, 0)->hovered);
  EXPECT_TRUE(panel.CurveOf(2, 0)->hovered);
  QTest::keyClick(&panel, Qt::Key_N);
  EXPECT_EQ(panel.CurrentFrame(), 9);
  EXPECT_EQ(range.rangeStop, 112);
  QTest::keyClick(&panel, Qt::Key_N);
  EXPECT_EQ(panel.CurrentFrame(), 59);
  EXPECT_FALSE(panel.CurveOf(0, 0)->hovered);
  EXPECT_TRUE(panel.CurveOf(1, 3)->hovered);
  EXPECT_EQ(range.rangeStop, 170);
  QTest::keyClick(&panel, Qt::Key_N);
  EXPECT_EQ(panel.CurrentFrame(), -1) << "wraps to the first gap";
  GuiTesting::SaveSnapshot(&panel, "timeline/panel_gap_view");

  // Views: the channel and POG views show no graph.
  Invoke(&panel, "channelViewButtonClicked");
  EXPECT_TRUE(panel.Form().graphFrame->isHidden());
  EXPECT_FALSE(panel.YGraphWidget()->isHidden());
  Invoke(&panel, "velocityViewButtonClicked");
  EXPECT_FALSE(panel.Form().graphWidget->Graph()->hoverEnabled);
  Invoke(&panel, "POGViewButtonClicked");
  EXPECT_TRUE(panel.Form().graphFrame->isHidden());
  Invoke(&panel, "normalViewButtonClicked");
  EXPECT_FALSE(panel.Form().graphFrame->isHidden());
  EXPECT_TRUE(panel.XGraphWidget()->isHidden());
}

TEST_F(TimelinePanel, MalformedC3DIsRefusedWithTheReadersText) {
  QTemporaryDir dir;
  const QString good = WriteC3D(dir, "tracks");
  const QString bad = WriteC3D(dir, "truncated");
  ASSERT_FALSE(bad.isEmpty());
  PaneRequests requests;
  cQTTimelineToolsGui panel;
  ASSERT_TRUE(panel.OpenC3DFile(good));
  ASSERT_FALSE(panel.Gaps().empty());

  std::vector<ShellMessages::Message> shown;
  {
    ScriptedAnswers::Scope choose(ChooseFile(bad));
    GuiTesting::cScriptedAnswers answers(QMessageBox::Ok);
    Invoke(&panel, "openFileButtonClicked");
    shown = answers.Messages();
  }

  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].text.startsWith("the data section")) << shown[0].text.toStdString();
  EXPECT_TRUE(panel.PositionCurves().empty()) << "a refused file leaves no markers";
  EXPECT_TRUE(panel.Gaps().empty());
  Invoke(&panel, "selectSpikesButtonClicked");
  EXPECT_TRUE(panel.Spikes().empty());
  QTest::keyClick(&panel, Qt::Key_N);   // no gaps: nothing happens

  QString error;
  EXPECT_FALSE(panel.OpenC3DFile(dir.filePath("missing.c3d"), &error));
  EXPECT_EQ(error, "Unable to open file");
  EXPECT_FALSE(panel.OpenC3DFile(QString(300, 'a'), &error));

  // A name in any script opens: the file system's own encoding, not Latin-1.
  const QString named = dir.filePath(QString::fromUtf8("\xd0\xb4\xd1\x83\xd0\xb3\xd0\xb0 \xe8\xbd\xa8\xe8\xbf\xb9.c3d"));
  ASSERT_TRUE(QFile::copy(good, named));
  EXPECT_TRUE(panel.OpenC3DFile(named, &error)) << error.toStdString();
  EXPECT_FALSE(panel.Gaps().empty());
}

TEST_F(TimelinePanel, SelectionsKeysAndWheelMoveTheFramesWithoutAnEngine) {
  PaneRequests requests;
  cQTTimelineToolsGui panel;
  panel.resize(900, 300);
  panel.show();
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return panel.isVisible(); }));
  const cTimelineToolsForm& f = panel.Form();

  // Arrows and the wheel move the current frame, the fields and the bar follow.
  QTest::keyClick(&panel, Qt::Key_Right);
  QTest::keyClick(&panel, Qt::Key_Down);
  EXPECT_EQ(panel.CurrentFrame(), 11);
  QTest::keyClick(&panel, Qt::Key_Up);
  QTest::keyClick(&panel, Qt::Key_Left);
  EXPECT_EQ(panel.CurrentFrame(), 0);
  panel.SetCurrentFrame(150, true);
  EXPECT_EQ(f.currentFrameEdit->text(), "150");
  EXPECT_EQ(f.timecodeEdit->text(), "00:01:030");
  EXPECT_EQ(f.timelineWidget->State().currentFrame, 150);
  EXPECT_EQ(f.graphWidget->Graph()->currentFrame, 150);
  EXPECT_EQ(panel.ZGraphWidget()->Graph()->currentFrame, 150);

  // A selection in a graph view spans the X, Y and Z views; F zooms to it.
  emit f.graphWidget->selectedRangeChanged(40, 80);
  EXPECT_EQ(panel.SelectedStart(), 40);
  EXPECT_EQ(panel.SelectedEnd(), 80);
  QTest::keyClick(&panel, Qt::Key_F);
  EXPECT_EQ(f.startFrameEdit->text(), "40");
  EXPECT_EQ(f.stopFrameEdit->text(), "80");
  EXPECT_EQ(f.timelineWidget->State().rangeStart, 40);
  EXPECT_EQ(f.rangeWidget->State().rangeStop, 80);
  EXPECT_FLOAT_EQ(panel.XGraphWidget()->Graph()->xMin, 40.0f);

  // A selection of one frame only clears; A shows the whole take again.
  emit f.graphWidget->selectedRangeChanged(60, 61);
  QTest::keyClick(&panel, Qt::Key_F);
  EXPECT_EQ(f.startFrameEdit->text(), "40");
  QTest::keyClick(&panel, Qt::Key_A);
  EXPECT_EQ(f.startFrameEdit->text(), "0");
  EXPECT_EQ(f.stopFrameEdit->text(), "200");

  // The range slider keeps 10 frames (5 % of 200) between its ends.
  f.rangeWidget->SetRangeStartFrame(195);
  EXPECT_EQ(f.rangeWidget->State().rangeStart, 190);
  EXPECT_EQ(f.startFrameEdit->text(), "190");
  EXPECT_EQ(f.timelineWidget->State().rangeStart, 190);

  // The chosen colour fills every graph; a cancelled dialog leaves them.
  const std::pair<int, const char*> answers[] = {{1, "0; 128; 255"}, {2, "255; 0; 0"}};   // teal, then red cancelled
  for (const auto& [id, colour] : answers) {
    ScriptedAnswers::Scope choose([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
      if (question.kind != "ChooseColor") return std::nullopt;
      return ScriptedAnswers::Answer{id, colour, {}, {}};
    });
    Invoke(&panel, "selectColorButtonClicked");
  }
  for (GLWidget* view : {f.graphWidget, panel.XGraphWidget(), panel.ZGraphWidget()}) {
    EXPECT_FLOAT_EQ(view->Graph()->fillColour[0], 0.0f);
    EXPECT_NEAR(view->Graph()->fillColour[1], 128 / 255.0f, 1e-4);
    EXPECT_FLOAT_EQ(view->Graph()->fillColour[2], 1.0f);
    EXPECT_FLOAT_EQ(view->Graph()->fillColour[3], 1.0f);
  }

  // No engine: the transport does nothing and asks for no tick.
  QTest::mouseClick(f.playButton, Qt::LeftButton);
  QTest::mouseClick(f.stepForwardButton, Qt::LeftButton);
  EXPECT_EQ(requests.ticks, 0);
  EXPECT_FALSE(f.playBackwardButton->isChecked());
  panel.SyncWithEngine();
  panel.ReadTake();
  EXPECT_EQ(panel.FrameCount(), 200);
}
