// The engine panes over simulated Ethernet cameras on a private wire, calibrated with
// their true poses and looking at one rigid body: a trackable made from the body's markers
// and edited in the pane round-trips through the engine and the project file; the
// transport records, stops, plays, steps and trims a take without discarding one unasked;
// the streaming switches start the outputs that the project's own Orbicast and VRPN
// clients read on loopback.
#include "app/kit/markup_static.h"
#include "app/kit/property_grid.h"
#include "app/panes/engine/reconstruction_pane.h"
#include "app/panes/engine/streaming_pane.h"
#include "app/panes/engine/telemetry_panes.h"
#include "app/panes/engine/tests/engine_panes_test_support.h"
#include "app/panes/engine/timeline_pane.h"
#include "app/panes/engine/trackable_orientation_pane.h"
#include "app/panes/engine/trackables_pane.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/scripted_answers.h"
#include "core/tests/engine_on_simulated_ring.h"
#include "core/timeline/timeline.h"
#include "core/timeline/timeline_track.h"
#include "files/project/project_file.h"
#include "streaming/tests/orbicast_client.h"
#include "streaming/vrpn/testing/vrpn_test_client.h"
#include "streaming/vrpn/vrpn_connection.h"
#include "tracking/trackables/trackable.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using EnginePaneTesting::Enter;
using EnginePaneTesting::Item;

constexpr int kCameras = 4;
constexpr int kFirstSerial = 401;

// The body alone, so every marker in view is one of its four.
EthernetSim::cSyntheticScene BodyOnly() {
  EthernetSim::cSyntheticScene scene = CoreTesting::StillBodyScene();
  scene.staticMarkers.clear();
  return scene;
}

class PanesOnSimulatedBody : public CoreTesting::EngineOnSimulatedRing {
 protected:
  void SetUp() override {
    EngineOnSimulatedRing::SetUp();
    if (IsSkipped()) return;
    StartCalibratedEngine(BodyOnly(), kCameras, kFirstSerial);
  }

  // Runs the frame step (and the window's events) until the condition holds.
  bool Step(const std::function<bool()>& condition, int milliseconds = 3 * GuiTesting::kWaitMilliseconds) {
    return GuiTesting::WaitFor(
        [&] {
          mCore->Update(false);
          return condition();
        },
        milliseconds);
  }
  bool BodyInView() {
    return Step([&] { return mCore->MarkerCount() == 4; });
  }
};

TEST_F(PanesOnSimulatedBody, TrackableMadeFromTheBodyRoundTripsItsEditsThroughTheEngineAndTheProjectFile) {
  QTabWidget window;
  auto* trackables = new cTrackablesDialog(*mCore);
  auto* orientation = new cTrackablesOrientationDialog(*mCore);
  auto* telemetry = new cTrackablesTelemetryDialog(*mCore);
  window.addTab(trackables, "Trackables");
  window.addTab(orientation, "Orientation");
  window.addTab(telemetry, "Real-Time Info");
  cFrameTelemetryDialog frame(*mCore);
  window.resize(380, 760);
  frame.resize(300, 560);
  window.show();
  frame.show();
  trackables->Throttle().SetInterval(0);
  telemetry->Throttle().SetInterval(0);
  frame.Throttle().SetInterval(0);

  {
    // Nothing selected: the engine's refusal in the task dialog, no trackable.
    EnginePaneTesting::cTaskAnswers answers(100);
    QTest::mouseClick(trackables->CreateFromSelectionButton(), Qt::LeftButton);
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0].key, "CreateTrackableFailed");
    EXPECT_EQ(answers.questions[0].content, "Less than 2 markers selected");
    EXPECT_EQ(mCore->TrackableCount(), 0);
  }

  ASSERT_TRUE(BodyInView());
  QTest::mouseClick(trackables->CreateFromVisibleButton(), Qt::LeftButton);
  ASSERT_EQ(mCore->TrackableCount(), 1);
  ASSERT_NE(mCore->CurrentTrackable(), nullptr);
  EXPECT_EQ(mCore->CurrentTrackable()->MarkerCount(), 4);
  trackables->Refresh();   // the window does so on the tick after the selection changed
  PropertyGrid* grid = trackables->Grid();
  EXPECT_EQ(Item(grid, "General Properties/Name")->GetValue(), "Trackable 1");
  EXPECT_DOUBLE_EQ(static_cast<PropertyGridItemDouble*>(Item(grid, "Solver Parameters/Max Marker Deflection"))->GetDouble(), 9.0);
  EXPECT_DOUBLE_EQ(static_cast<PropertyGridItemDouble*>(Item(grid, "Solver Parameters/Flexibility"))->GetDouble(), 50.0);

  // Edits reach the trackable at once, with the pane's conversions.
  struct Edit {
    const char* path;
    const char* text;
  };
  const Edit edits[] = {
      {"General Properties/Name", "Wand"},
      {"Solver Parameters/Max Marker Deflection", "12"},
      {"Solver Parameters/Flexibility", "80"},
      {"Solver Parameters/Dynamic Override", "50"},
      {"Display History/History Length", "1000"},
      {"Display Options/Color", "255; 0; 128"},
      {"Static Constraints/Yaw/Less Than", "45"},
      {"Smoothing Settings/Translation", "0.25"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.path);
    ASSERT_TRUE(Enter(grid, e.path, e.text));
  }
  auto expectEdited = [](const cTrackableSettings& s) {
    EXPECT_STREQ(s.name, "Wand");
    EXPECT_FLOAT_EQ(s.maxMarkerDeflection, 0.012f);
    EXPECT_FLOAT_EQ(s.flexibility, 0.8f);
    EXPECT_EQ(s.dynamicOverride, 50);
    EXPECT_EQ(s.historyLength, 999);
    EXPECT_FLOAT_EQ(s.color[0], 1.0f);
    EXPECT_FLOAT_EQ(s.color[1], 0.0f);
    EXPECT_NEAR(s.color[2], 128.0f / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(s.yawLessThan, 45.0f);
    EXPECT_DOUBLE_EQ(s.translationSmoothing, 0.25);
  };
  expectEdited(mCore->CurrentTrackable()->Settings());
  // The slider's range bounds what can be typed: 150 is refused and nothing changes.
  EXPECT_FALSE(Enter(grid, "Solver Parameters/Flexibility", "150"));
  EXPECT_FLOAT_EQ(mCore->CurrentTrackable()->Settings().flexibility, 0.8f);
  trackables->Refresh();
  EXPECT_NEAR(static_cast<PropertyGridItemDouble*>(Item(grid, "Solver Parameters/Flexibility"))->GetDouble(), 80.0, 1e-4);

  // Through the project file and back.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string path = folder.filePath("take.lmproj").toStdString();
  ASSERT_TRUE(SaveProjectFile(*mCore, path));
  ASSERT_TRUE(Enter(grid, "General Properties/Name", "Other"));
  ASSERT_TRUE(Enter(grid, "Solver Parameters/Max Marker Deflection", "20"));
  // Opening a project starts from an empty trackables list, as a new project does.
  mCore->RemoveAllTrackables();
  trackables->Refresh();
  ASSERT_TRUE(LoadProjectFile(*mCore, path));
  ASSERT_EQ(mCore->TrackableCount(), 1);
  expectEdited(mCore->TrackableByIndex(0)->Settings());
  mCore->SelectTrackable(0);
  trackables->Refresh();
  EXPECT_EQ(Item(grid, "General Properties/Name")->GetValue(), "Wand");
  EXPECT_DOUBLE_EQ(static_cast<PropertyGridItemDouble*>(Item(grid, "Solver Parameters/Max Marker Deflection"))->GetDouble(), 12.0);

  // The body is tracked: the real-time tabs show it, the frame information counts it.
  cTrackable* wand = mCore->CurrentTrackable();
  ASSERT_NE(wand, nullptr);
  ASSERT_TRUE(Step([&] { return wand->State().tracked; }));
  trackables->UpdateStatistics();
  EXPECT_TRUE(trackables->StatisticsMarkup().contains("Defined Trackables: 1"));
  EXPECT_TRUE(trackables->StatisticsMarkup().contains("Trackable #1<LineBreak/>Marker Count: 4"));
  frame.UpdateInfo();
  EXPECT_TRUE(frame.Markup().contains("Text='Wand'"));
  EXPECT_TRUE(frame.Markup().contains("Text='Tracked'"));
  window.setCurrentWidget(telemetry);
  telemetry->UpdateInfo();
  EXPECT_TRUE(telemetry->Markup().contains("Text='(4 of 4 markers)'"));
  GuiTesting::SaveSnapshot(&window, "engine_panes/real_time_info");
  GuiTesting::SaveSnapshot(&frame, "engine_panes/frame_information");

  // A marker location typed in millimetres moves that model marker.
  window.setCurrentWidget(trackables);
  Item(grid, "Marker Locations")->Expand();
  ASSERT_TRUE(Enter(grid, "Marker Locations/Marker #1/Y (mm)", "25"));
  EXPECT_FLOAT_EQ(wand->GetMarker(1)->y, 0.025f);
  trackables->UpdateStatistics();
  GuiTesting::SaveSnapshot(&window, "engine_panes/trackables");
}

TEST_F(PanesOnSimulatedBody, TransportRecordsStopsPlaysStepsAndTrimsWithoutDiscardingATakeUnasked) {
  cTimelineDialog pane(*mCore);
  pane.resize(380, 170);
  pane.show();
  ASSERT_TRUE(BodyInView());
  EnginePaneTesting::cTaskAnswers answers(2);   // Cancel, until the test says otherwise

  QTest::mouseClick(pane.TransportButton(cTimelineDialog::kRecord), Qt::LeftButton);
  EXPECT_TRUE(mCore->IsTimelineRecording());
  cTimeline* timeline = mCore->Timeline();   // a new take replaced the last
  const cTimelineTrack* track = timeline->Track(0);
  ASSERT_NE(track, nullptr);
  // The take starts at the click, its frames when the first one kept its packets, which
  // on a loaded machine can be most of a second later: the take's length alone says
  // nothing of its frames. Half a second of them, and the take's middle among them, so
  // the steps and the trim below have frames on both sides of it.
  ASSERT_TRUE(Step([&] {
    return track->FrameCount() > 0 && track->LastTimeStamp() - track->FirstTimeStamp() > 0.5 &&
           track->FirstTimeStamp() + 0.05 < timeline->StartTime() + timeline->Length() / 2;
  }));
  pane.RefreshStatus();
  EXPECT_NE(pane.LengthText(), "0.00s");
  EXPECT_NE(pane.SizeText(), "0.0 MB");
  // Record again stops the recording and goes live, without a question.
  QTest::mouseClick(pane.TransportButton(cTimelineDialog::kRecord), Qt::LeftButton);
  EXPECT_EQ(timeline->Mode(), cTimeline::kModeLive);
  EXPECT_TRUE(answers.questions.empty());
  const double length = timeline->Length();
  pane.RefreshStatus();
  EXPECT_EQ(pane.LengthText(), QString::asprintf("%.2fs", length));

  // Play, then play again pauses.
  QTest::mouseClick(pane.TransportButton(cTimelineDialog::kPlay), Qt::LeftButton);
  EXPECT_EQ(timeline->Mode(), cTimeline::kModeForward);
  ASSERT_TRUE(Step([&] { return timeline->PositionFraction() > 0.1; }));
  QTest::mouseClick(pane.TransportButton(cTimelineDialog::kPlay), Qt::LeftButton);
  EXPECT_EQ(timeline->Mode(), cTimeline::kModePaused);

  // Steps move one frame each way; the arrow keys step only while paused (ten frames
  // for up and down), also when a child of the pane has the focus.
  pane.Slider()->setValue(cTimelineDialog::kSliderRange / 2);
  auto frameIndex = [&] { return track->FindIndex(timeline->Position()); };
  const double middle = timeline->Position();
  QTest::mouseClick(pane.TransportButton(cTimelineDialog::kStepForward), Qt::LeftButton);
  const double next = timeline->Position();
  EXPECT_GT(next, middle);
  QTest::mouseClick(pane.TransportButton(cTimelineDialog::kStepBack), Qt::LeftButton);
  EXPECT_LT(timeline->Position(), next);
  const int at = frameIndex();
  QTest::keyClick(&pane, Qt::Key_Down);
  const int down = frameIndex();
  EXPECT_GT(down, at);
  QTest::keyClick(pane.TransportButton(cTimelineDialog::kStop), Qt::Key_Left);
  EXPECT_LT(frameIndex(), down);
  pane.RefreshStatus();
  EXPECT_TRUE(pane.StripMarkup().contains(QString(">%1</TextBlock>").arg(frameIndex())));
  QTest::mouseClick(pane.TransportButton(cTimelineDialog::kPlayBackward), Qt::LeftButton);
  EXPECT_EQ(timeline->Mode(), cTimeline::kModeBackward);
  const double playing = timeline->PositionFraction();
  QTest::keyClick(&pane, Qt::Key_Right);   // swallowed, no step
  EXPECT_EQ(timeline->Mode(), cTimeline::kModeBackward);
  EXPECT_DOUBLE_EQ(timeline->PositionFraction(), playing);

  // The slider pauses and seeks; the ends are one click away.
  pane.Slider()->setValue(cTimelineDialog::kSliderRange / 2);
  EXPECT_EQ(timeline->Mode(), cTimeline::kModePaused);
  EXPECT_NEAR(timeline->PositionFraction(), 0.5, 1e-9);
  QTest::mouseClick(pane.TransportButton(cTimelineDialog::kToEnd), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(timeline->PositionFraction(), 1.0);
  QTest::mouseClick(pane.TransportButton(cTimelineDialog::kToStart), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(timeline->PositionFraction(), 0.0);

  // A trim shows in the read-outs.
  mCore->TrimAfter(timeline->StartTime() + length / 2);
  pane.RefreshStatus();
  const double trimmed = timeline->Length();
  EXPECT_LT(trimmed, length * 0.6);
  EXPECT_EQ(pane.LengthText(), QString::asprintf("%.2fs", trimmed));
  GuiTesting::SaveSnapshot(&pane, "engine_panes/record_and_playback");

  // Stop goes live; a new recording over the take asks first, and Cancel keeps the take.
  QTest::mouseClick(pane.TransportButton(cTimelineDialog::kStop), Qt::LeftButton);
  EXPECT_EQ(timeline->Mode(), cTimeline::kModeLive);
  QTest::mouseClick(pane.TransportButton(cTimelineDialog::kRecord), Qt::LeftButton);
  ASSERT_EQ(answers.questions.size(), 1u);
  EXPECT_EQ(answers.questions[0].key, "OnTimelineOverwrite");
  EXPECT_FALSE(mCore->IsTimelineRecording());
  EXPECT_DOUBLE_EQ(mCore->Timeline()->Length(), trimmed);
  answers.SetAnswer(101);
  QTest::mouseClick(pane.TransportButton(cTimelineDialog::kRecord), Qt::LeftButton);
  EXPECT_EQ(answers.questions.size(), 2u);
  EXPECT_TRUE(mCore->IsTimelineRecording());
  EXPECT_LT(mCore->Timeline()->Length(), trimmed);
  QTest::mouseClick(pane.TransportButton(cTimelineDialog::kStop), Qt::LeftButton);
  EXPECT_EQ(mCore->Timeline()->Mode(), cTimeline::kModeLive);
}

TEST_F(PanesOnSimulatedBody, StreamingSwitchesStartTheOutputsThatClientsReadOnLoopback) {
  ASSERT_TRUE(BodyInView());
  mCore->CreateTrackableFromMarkers();
  ASSERT_EQ(mCore->TrackableCount(), 1);
  cStreamingDialog pane(*mCore);
  pane.resize(340, 560);
  pane.show();
  PropertyGrid* grid = pane.Grid();

  // Unicast on loopback to ports of the test's choosing.
  const uint16_t command = OrbicastTesting::FreePort();
  const uint16_t data = OrbicastTesting::FreePort();
  ASSERT_TRUE(Enter(grid, "Network Options/Type", "Unicast"));
  ASSERT_TRUE(Enter(grid, "Network Options/Command Port", QString::number(command)));
  ASSERT_TRUE(Enter(grid, "Network Options/Data Port", QString::number(data)));
  ASSERT_TRUE(Enter(grid, "Network Interface Selection/Local Interface", "Local Loopback"));
  EXPECT_FALSE(mCore->OrbicastMulticast());
  EXPECT_EQ(mCore->OrbicastCommandPort(), command);

  QTest::mouseClick(pane.OrbicastBox(), Qt::LeftButton);
  ASSERT_TRUE(mCore->OrbicastStreaming());
  OrbicastTesting::LoopbackClient client;
  client.SendTo(command, OrbicastTesting::Ping(2, 3));
  auto info = client.Receive();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->first, 1);
  std::optional<OrbicastTesting::DecodedFrame> decoded;
  ASSERT_TRUE(Step([&] {
    auto frame = client.Receive(5);
    if (frame && frame->first == 7) decoded = OrbicastTesting::DecodeFrame(frame->second, 2, 3);
    return decoded && !decoded->rigidBodies.empty();
  }));
  EXPECT_EQ(decoded->rigidBodies[0].id, mCore->TrackableByIndex(0)->Settings().id);

  // VRPN on a port of the test's; the port cannot be changed while it runs.
  int port = 0;
  {
    auto probe = vrpn_create_server_connection("127.0.0.1:0");
    ASSERT_NE(probe, nullptr);
    port = probe->Port();
  }
  pane.VRPNPortEdit()->setText(QString::number(port));
  QTest::mouseClick(pane.VRPNBox(), Qt::LeftButton);
  ASSERT_TRUE(mCore->VRPNStreaming());
  EXPECT_FALSE(pane.VRPNPortEdit()->isEnabled());
  const std::string name = mCore->TrackableByIndex(0)->Settings().name;
  std::unique_ptr<VrpnTesting::cClient> vrpn;
  {
    // The server answers only while the engine streams.
    VrpnTesting::cWorkThread frames([&] {
      mCore->StreamVRPN(0.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    vrpn = VrpnTesting::Ready(port, VrpnTesting::Path::kTcp, {name});
  }
  ASSERT_NE(vrpn, nullptr);
  ASSERT_TRUE(Step([&] {
    vrpn->WaitUntil([&] { return !vrpn->Reports().empty(); }, std::chrono::milliseconds(5));
    return !vrpn->Reports().empty();
  }));
  EXPECT_EQ(vrpn->Reports()[0].tracker, name);
  GuiTesting::SaveSnapshot(&pane, "engine_panes/streaming");

  QTest::mouseClick(pane.VRPNBox(), Qt::LeftButton);
  EXPECT_FALSE(mCore->VRPNStreaming());
  EXPECT_TRUE(pane.VRPNPortEdit()->isEnabled());
  QTest::mouseClick(pane.TrackdBox(), Qt::LeftButton);
  EXPECT_TRUE(mCore->TrackdStreaming());
  QTest::mouseClick(pane.TrackdBox(), Qt::LeftButton);
  EXPECT_FALSE(mCore->TrackdStreaming());
  QTest::mouseClick(pane.OrbicastBox(), Qt::LeftButton);
  EXPECT_FALSE(mCore->OrbicastStreaming());

  // A multicast address is applied only when it is one.
  const uint32_t group = mCore->MulticastAddress();
  ASSERT_TRUE(Enter(grid, "Network Interface Selection/Multicast Interface", "239.255.42"));
  EXPECT_TRUE(pane.MulticastMarkedInvalid());
  EXPECT_EQ(mCore->MulticastAddress(), group);
  ASSERT_TRUE(Enter(grid, "Network Interface Selection/Multicast Interface", "239.255.42.98"));
  EXPECT_FALSE(pane.MulticastMarkedInvalid());
  uint32_t want = 0;
  cAppCore::AddressFromString("239.255.42.98", &want);
  EXPECT_EQ(mCore->MulticastAddress(), want);

  // A start the engine refuses is shown with its text, and the switch stays off.
  ASSERT_TRUE(Enter(grid, "Network Options/Command Port", "0"));
  GuiTesting::cScriptedAnswers messages;
  QTest::mouseClick(pane.OrbicastBox(), Qt::LeftButton);
  EXPECT_FALSE(mCore->OrbicastStreaming());
  EXPECT_FALSE(pane.OrbicastBox()->isChecked());
  ASSERT_EQ(messages.Messages().size(), 1u);
  EXPECT_EQ(messages.Messages()[0].text, "Error initializing server.  See log for details.  Exiting");

  // A running server that cannot restart on a changed port stops, says why, and the
  // switch follows the engine.
  ASSERT_TRUE(Enter(grid, "Network Options/Command Port", QString::number(command)));
  QTest::mouseClick(pane.OrbicastBox(), Qt::LeftButton);
  ASSERT_TRUE(mCore->OrbicastStreaming());
  ASSERT_TRUE(Enter(grid, "Network Options/Data Port", "0"));
  EXPECT_FALSE(mCore->OrbicastStreaming());
  ASSERT_EQ(messages.Messages().size(), 2u);
  EXPECT_TRUE(GuiTesting::WaitFor([&] { return !pane.OrbicastBox()->isChecked(); }));
}

}  // namespace
