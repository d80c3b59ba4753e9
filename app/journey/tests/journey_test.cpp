// The whole first day in the application, scripted: simulated cameras at poses nobody
// told the engine, a wand waved until the calibration is good, its report read and
// applied, the ground plane set from the floor triangle, a trackable made from each body,
// VRPN and Orbicast switched on and heard by the project's own clients on loopback, a
// take recorded, played, exported to CSV and C3D, the project saved, the window closed,
// the project reopened and the take played again. Every step goes through the widgets a
// user would touch; every question through the scripted-answer hooks. A screenshot per
// step goes to render-snapshots/journey/, numbered, with each scene phase's truth beside
// them. LUMETRA_JOURNEY_PACE=<ms> holds each step that long (scripts/run --demo).
#include "app/kit/docking_pane_manager.h"
#include "app/kit/property_grid.h"
#include "app/kit/scripted_answers.h"
#include "app/kit/task_dialog.h"
#include "app/panes/camera/camera_pane.h"
#include "app/panes/engine/reconstruction_pane.h"
#include "app/panes/engine/streaming_pane.h"
#include "app/panes/engine/timeline_pane.h"
#include "app/panes/engine/trackables_pane.h"
#include "app/program/lumetra_program.h"
#include "app/shell/application.h"
#include "app/shell/command_ids.h"
#include "app/shell/file_commands.h"
#include "app/shell/main_frame.h"
#include "app/shell/pane_set.h"
#include "app/shell/single_instance.h"
#include "app/testing/application_on_cameras.h"
#include "app/testing/gl_views_sanitizer_options.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/property_grid_paths.h"
#include "app/testing/scripted_answers.h"
#include "app/testing/simulated_cameras.h"
#include "app/views/cube_view.h"
#include "app/views/viewport_view.h"
#include "camera/frames/compressed_frame.h"
#include "camera/frames/frame.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/ui/module_qv_calibration.h"
#include "modules/timeline/ui/timeline_module.h"
#include "core/timeline/timeline.h"
#include "core/timeline/timeline_frame.h"
#include "core/timeline/timeline_track.h"
#include "streaming/tests/orbicast_client.h"
#include "streaming/vrpn/testing/vrpn_test_client.h"
#include "tools/ethernet_sim/scene_script.h"
#include "tracking/trackables/trackable.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using EthernetSim::cSceneScript;
using GuiTesting::WaitFor;
using P = cPaneSet;

constexpr int kCameras = 4;
constexpr int kWandFrameGroups = 200;  // a few hundred samples per camera
// The wand's sweeps take up to 7.7 s to go round: a wanding shorter than that leaves the
// volume's far sides without samples (on an idle machine 200 frame groups come in 2 s, and
// the solve was graded "Poor").
constexpr double kWandSeconds = 8.0;
constexpr int kCalibrationAttempts = 3;
constexpr int kWandingRestarts = 10;
constexpr int kWandingMilliseconds = 300000;  // a loaded machine hands over ten frame groups a second
constexpr double kTakeSeconds = 10.0;
constexpr int kSteps = 5;  // transport steps into the take where its markers are compared
constexpr int kSolveMilliseconds = 300000;  // only a broken solver comes near it
// The calibration benchmark's figure for four cameras at medium quality: cameras within
// 30 to 40 mm of the truth; bodies must be tracked at least that well.
constexpr double kBenchmarkAccuracyMetres = 0.040;

constexpr long kMaxPaceMilliseconds = 60000;  // scripts/run --pace's range
constexpr int kMaxZoomNotches = 40;           // a wheel notch moves the 3D view 1.2 times farther
constexpr int kViewMargin = 12;               // pixels: a camera's drawing around its centre

// Holds each step for a person to follow (the demo); nothing in a test run, nor for a
// value that is not a whole number of milliseconds in range.
int Pace() {
  const char* text = std::getenv("LUMETRA_JOURNEY_PACE");
  if (!text) return 0;
  char* end = nullptr;
  const long pace = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && pace >= 0 && pace <= kMaxPaceMilliseconds ? static_cast<int>(pace) : 0;
}

class Journey : public GuiTesting::ApplicationOnCamerasTest {
 protected:
  void SetUp() override {
    GuiTesting::ApplicationOnCamerasTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WireLumetraProgram();
    QDir().mkpath(QString::fromStdString(GuiTesting::SnapshotFolder() + "/journey"));
    // The steps' pictures of an earlier run would mix with this one's.
    for (const QString& old : QDir(QString::fromStdString(GuiTesting::SnapshotFolder() + "/journey")).entryList({"*.png"}))
      QFile::remove(QString::fromStdString(GuiTesting::SnapshotFolder() + "/journey/") + old);
  }

  // The cameras look at the script's scene.
  void StartScriptedCameras() { StartCameras(kCameras, mScript.Scene()); }

  CMainFrame* StartApplication() {
    CMainFrame* frame = Launch();
    if (frame) frame->resize(1500, 950);
    return frame;
  }

  bool CamerasUp() {
    return WaitFor([&] { return cAppCore::Existing() && cAppCore::Existing()->CameraCount() == kCameras &&
                               cAppCore::Existing()->StartupComplete(); },
                   kDiscoveryMilliseconds);
  }

  // The Cameras pane lists every camera under its group (it refreshes on the window's tick).
  static bool CamerasListed(CMainFrame* frame) {
    return WaitFor([&] {
      auto* pane = Held<CCameraPane>(frame, P::kCameras);
      if (!pane) return false;
      int rows = 0;
      for (int g = 0; g < pane->Model()->rowCount(); ++g) rows += pane->Model()->item(g)->rowCount();
      return rows == kCameras;
    });
  }

  void Mark(const char* what) {
    cAppCore* core = cAppCore::Existing();
    std::printf("[journey] %6.1f s  %s (timeline mode %d)\n", mClock.elapsed() / 1000.0, what,
                core && core->Timeline() ? core->Timeline()->Mode() : -1);
    std::fflush(stdout);
  }

  // A numbered picture of the step (and the pause a watching person needs).
  void Step(QWidget* widget, const char* name) {
    char file[96];
    std::snprintf(file, sizeof file, "journey/%02d-%s", ++mStep, name);
    std::printf("[journey] %6.1f s  %s (%dx%d)\n", mClock.elapsed() / 1000.0, file, widget->width(), widget->height());
    std::fflush(stdout);
    if (const int pace = Pace()) {
      bool done = false;
      QTimer::singleShot(pace, [&] { done = true; });
      WaitFor([&] { return done; }, pace + 1000);
    }
    EXPECT_FALSE(GuiTesting::SaveSnapshot(widget, file).empty()) << file;
    Mark("saved");
  }

  static QString Status(CMainFrame* frame) { return frame->statusBar()->currentMessage(); }

  // Every camera's solved position lies inside the main view, as it draws now.
  static bool CamerasInMainView(CMainFrame* frame, cAppCore* core) {
    auto* main = frame->centralWidget()->findChild<CViewportView*>();
    if (!main || !main->View()->isVisible() || core->CameraCount() == 0) return false;
    main->Redraw();  // the engine projects through the view drawn last
    const qreal ratio = main->View()->devicePixelRatioF();
    const float w = static_cast<float>(main->View()->width() * ratio);
    const float h = static_cast<float>(main->View()->height() * ratio);
    for (int i = 0; i < core->CameraCount(); ++i) {
      const cCameraModel model = core->CameraByIndex(i)->CameraModel();
      const float scene[3] = {5 * static_cast<float>(model.position[0]),
                              5 * static_cast<float>(model.position[1]),
                              -5 * static_cast<float>(model.position[2])};
      float at[4] = {};
      if (!core->ProjectToWindow(scene, at) || at[3] <= 0) return false;
      if (at[0] < kViewMargin || at[0] > w - kViewMargin || at[1] < kViewMargin ||
          at[1] > h - kViewMargin)
        return false;
    }
    return true;
  }
  // As a user would: the wheel on the main view, a notch at a time, until the cameras show.
  static bool ZoomOutToTheCameras(CMainFrame* frame, cAppCore* core) {
    for (int notch = 0; notch < kMaxZoomNotches; ++notch) {
      if (CamerasInMainView(frame, core)) return true;
      CCubeView* view = frame->centralWidget()->findChild<CViewportView*>()->View();
      const QPointF centre = view->rect().center();
      QWheelEvent wheel(centre, view->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(view, &wheel);
    }
    return CamerasInMainView(frame, core);
  }

  // What the engine sees, for a failure's message.
  static std::string Diagnosis(cAppCore* core) {
    std::string text;
    for (int g = 0; g < core->SyncGroupCount(); ++g) {
      SyncGroup* group = core->SyncGroupByIndex(g);
      text += "group " + std::to_string(g) + ": " + std::to_string(group->MarkerCount()) + " markers, " +
              std::to_string(group->RayCount()) + " rays, " + std::to_string(group->CameraCount()) + " cameras (objects";
      for (int i = 0; i < group->CameraCount(); ++i) {
        Visorium::Frame* frame = group->Camera(i) ? group->Camera(i)->CurrentFrame() : nullptr;
        text += " " + std::to_string(frame ? frame->ObjectCount() : -1);
      }
      text += "); ";
    }
    return text;
  }

  // Everything a failed reconstruction needs to be solved again away from the test: the
  // markers found, each camera's objects, and the calibration written beside the snapshots.
  static std::string SceneDump(cAppCore* core, const std::string& name) {
    std::string text;
    char line[160];
    for (int g = 0; g < core->SyncGroupCount(); ++g) {
      SyncGroup* group = core->SyncGroupByIndex(g);
      for (int i = 0; i < group->MarkerCount(); ++i) {
        const ::Marker* m = group->Marker(i);
        std::snprintf(line, sizeof line, "\n  marker %.5f %.5f %.5f", m->x, m->y, m->z);
        text += line;
      }
      for (int c = 0; c < group->CameraCount(); ++c) {
        Visorium::Frame* frame = group->Camera(c) ? group->Camera(c)->CurrentFrame() : nullptr;
        for (int i = 0; frame && i < frame->ObjectCount(); ++i) {
          const Visorium::Object* object = frame->Object(i);
          std::snprintf(line, sizeof line, "\n  camera %d object %.4f %.4f area %.2f", c, object->X(), object->Y(),
                        object->Area());
          text += line;
        }
      }
    }
    const std::string calibration = GuiTesting::SnapshotFolder() + "/journey/" + name + ".cal";
    text += core->SaveCalibration(calibration) ? "\n  calibration " + calibration : "\n  calibration not saved";
    return text;
  }

  // The dock's one pane of that kind (the trackables dock holds it inside tabs).
  template <class Pane>
  static Pane* FindPane(CMainFrame* frame, int index) {
    frame->PaneSet()->ShowPane(index);
    QApplication::processEvents();
    return Held<Pane>(frame, index);
  }

  // The farthest any truth point (scene millimetres) lies from its nearest reconstructed
  // marker, in metres.
  static double WorstMatch(SyncGroup* group, const std::vector<::Vec3d>& truths) {
    double worst = 0.0;
    for (const ::Vec3d& truth : truths) {
      const ::Vec3d e = cSceneScript::EngineWorld(truth);
      double nearest = 1e9;
      for (int i = 0; i < group->MarkerCount(); ++i) {
        const ::Marker* m = group->Marker(i);
        nearest = std::min(nearest, std::sqrt((m->x - e.x) * (m->x - e.x) + (m->y - e.y) * (m->y - e.y) +
                                              (m->z - e.z) * (m->z - e.z)));
      }
      worst = std::max(worst, nearest);
    }
    return worst;
  }

  // The take's frame group at the transport's position, or null.
  static const cTimelineFrame* RecordedAtPosition(cAppCore* core, SyncGroup* group) {
    const cTimelineTrack* track = group->TimelineTrack();
    return track ? track->Frame(track->FindIndex(core->Timeline()->Position())) : nullptr;
  }

  // True once every camera of the group shows its frame of the take's frame group at the
  // transport's position (a replayed frame keeps the timestamp it was recorded with).
  static bool ShowsRecordedFrame(cAppCore* core, SyncGroup* group) {
    const cTimelineFrame* recorded = RecordedAtPosition(core, group);
    if (!recorded || group->CameraCount() == 0) return false;
    for (int c = 0; c < group->CameraCount(); ++c) {
      TrackerCamera* member = group->Camera(c);
      Visorium::Frame* shown = member ? member->CurrentFrame() : nullptr;
      if (!shown || !member->Camera()) return false;
      bool same = false;
      for (int k = 0; k < recorded->FillIndex() && !same; ++k) {
        const Visorium::CompressedFrame* record = recorded->CameraFrame(k);
        same = record->Serial() == member->Camera()->Serial() && record->TimeStamp() == shown->TimeStamp();
      }
      if (!same) return false;
    }
    return true;
  }

  // Whether the take's frame group at the transport's position holds a frame of every
  // camera of the group, all of one frame id. On a busy machine the synchroniser closes
  // some groups without a late camera's frame, or by time stamps from frames of different
  // ids; such a group is recorded as it was and shows fewer markers, or none.
  static bool WholeRecordedGroup(cAppCore* core, SyncGroup* group) {
    const cTimelineFrame* recorded = RecordedAtPosition(core, group);
    if (!recorded || group->CameraCount() == 0) return false;
    int id = -1;
    for (int c = 0; c < group->CameraCount(); ++c) {
      TrackerCamera* member = group->Camera(c);
      if (!member || !member->Camera()) return false;
      int held = 0;
      for (int k = 0; k < recorded->FillIndex(); ++k) {
        const Visorium::CompressedFrame* record = recorded->CameraFrame(k);
        if (!record || record->Serial() != member->Camera()->Serial()) continue;
        if (id >= 0 && record->FrameID() != id) return false;
        id = record->FrameID();
        ++held;
      }
      if (held != 1) return false;
    }
    return true;
  }

  // The markers of the take's first whole frame group a few steps from its start, as the
  // transport shows it. Both sessions step to the same group of the same take.
  static std::vector<::Marker> MarkersAtStep(cAppCore* core, cTimelineDialog* timeline) {
    QTest::mouseClick(timeline->TransportButton(cTimelineDialog::kToStart), Qt::LeftButton);
    for (int i = 0; i < kSteps; ++i) QTest::mouseClick(timeline->TransportButton(cTimelineDialog::kStepForward), Qt::LeftButton);
    SyncGroup* group = core->SyncGroupByIndex(0);
    int steps = kSteps;
    const int frames = group->TimelineTrack() ? group->TimelineTrack()->FrameCount() : 0;
    while (!WholeRecordedGroup(core, group) && steps < frames) {
      QTest::mouseClick(timeline->TransportButton(cTimelineDialog::kStepForward), Qt::LeftButton);
      ++steps;
    }
    EXPECT_TRUE(WholeRecordedGroup(core, group)) << "no frame group of the take holds every camera's frame of one id";
    // The frame step shows the new position on its next tick.
    EXPECT_TRUE(WaitFor([&] { return ShowsRecordedFrame(core, group); })) << "the take's frame is not shown";
    std::vector<::Marker> out;
    for (int i = 0; i < group->MarkerCount(); ++i) out.push_back(*group->Marker(i));
    // Each camera's frame id and object count: a failure says which frames the markers came from.
    std::string shown;
    for (int c = 0; c < group->CameraCount(); ++c) {
      Visorium::Frame* frame = group->Camera(c) ? group->Camera(c)->CurrentFrame() : nullptr;
      if (frame) shown += " " + std::to_string(frame->FrameID()) + ":" + std::to_string(frame->ObjectCount());
    }
    std::printf("[journey] step %d: time %.4f (start %.4f, length %.4f), %d markers; frames (id:objects)%s\n", steps,
                core->Timeline()->Position(), core->Timeline()->StartTime(), core->Timeline()->Length(),
                group->MarkerCount(), shown.c_str());
    std::sort(out.begin(), out.end(), [](const ::Marker& a, const ::Marker& b) {
      return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    });
    return out;
  }

  // The frame rows of the CSV export ("frame,<index>,<time>,..."): how many, -1 when
  // their indices do not run 0, 1, 2, ... in order or the file's own frame count differs.
  static int CsvFrameRows(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    int rows = 0;
    int declared = -1;
    while (!file.atEnd()) {
      const QList<QByteArray> fields = file.readLine().trimmed().split(',');
      if (fields.size() >= 3 && fields[0] == "info" && fields[1] == "framecount") declared = fields[2].toInt();
      if (fields.size() < 2 || fields[0] != "frame") continue;
      bool number = false;
      if (fields[1].toInt(&number) != rows || !number) return -1;
      ++rows;
    }
    return declared == rows ? rows : -1;
  }

  // Frames a C3D file holds: last minus first frame plus one, from its header block.
  static int C3dFrameCount(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray header = file.read(512);
    if (header.size() < 512 || static_cast<uint8_t>(header[1]) != 0x50) return -1;
    const auto word = [&](int index) {
      return static_cast<int>(static_cast<uint8_t>(header[2 * index])) |
             static_cast<int>(static_cast<uint8_t>(header[2 * index + 1])) << 8;
    };
    return word(4) - word(3) + 1;
  }

  cSceneScript mScript;
  int mStep = 0;
  QElapsedTimer mClock;
};

// Answers for the choosers and task dialogs by "kind:key"; the calibration report is left
// to its real dialog, which the test reads and presses like a user. Every question is kept.
class Answers {
 public:
  Answers()
      : mScope([this](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
          asked.push_back(question.kind + ":" + question.key);
          if (question.key == "Report") return std::nullopt;
          auto& queue = mQueued[question.kind + ":" + question.key];
          if (!queue.empty()) {
            ScriptedAnswers::Answer answer = queue.front();
            queue.pop_front();
            return answer;
          }
          // The extraneous-markers warning: "Continue" keeps wanding.
          if (question.key == "ExtraMarkers") return ScriptedAnswers::Answer{102, {}, {}, {}};
          return ScriptedAnswers::Answer{question.choices.isEmpty() ? 1 : question.choices.front(), {}, {}, {}};
        }) {}
  void Path(const QString& kind, const QString& key, const QString& path, int filter = 1) {
    mQueued[kind + ":" + key].push_back({1, path, {}, filter});
  }
  std::vector<QString> asked;

 private:
  std::map<QString, std::deque<ScriptedAnswers::Answer>> mQueued;
  ScriptedAnswers::Scope mScope;
};

TEST_F(Journey, FirstDayFromUncalibratedCamerasToAReopenedTake) {
  std::string why;
  ASSERT_TRUE(mScript.WriteTruth(GuiTesting::SnapshotFolder() + "/journey", &why)) << why;
  Answers answers;
  GuiTesting::cScriptedAnswers messages;
  mClock.start();

  // --- Cameras appear: nothing in the volume yet, and no calibration given.
  mScript.SetPhase(cSceneScript::kEmpty);
  StartScriptedCameras();
  CMainFrame* frame = StartApplication();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(CamerasUp());
  EXPECT_TRUE(CamerasListed(frame));
  cAppCore* core = cAppCore::Existing();
  Step(frame, "cameras-appear");
  std::printf("[journey] window %dx%d, its least size %dx%d\n", frame->width(), frame->height(),
              frame->minimumSizeHint().width(), frame->minimumSizeHint().height());

  // --- Calibration: the Calibration Layout shows the wand tool.
  ASSERT_TRUE(frame->OnPaneCommand(ShellCommands::kCalibrationLayout));
  Mark("calibration layout");
  // The layout keeps the window's size (it once left it three times the screen's height).
  QApplication::processEvents();
  EXPECT_EQ(frame->height(), 950);
  auto* module = dynamic_cast<cModuleQVCalibration*>(core->ModuleByID(P::kCalibrationModuleID));
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(WaitFor([&] { return module->CalibrationPane() && module->CalibrationPane()->isVisible(); }));
  Mark("calibration pane shown");
  cQVCalibrationDialog* calibration = module->CalibrationPane();
  cQVGroundPlaneDialog* ground = module->GroundPlanePane();
  calibration->SetStatusInterval(0.0);
  const auto status = [&] { return calibration->StatusText(); };
  ASSERT_TRUE(WaitFor([&] { return status().find("Calibration Engine: Ready") != std::string::npos; }));
  Mark("calibration engine ready");
  // The result waits for the user's Apply (and its report); every frame group the
  // window hands over is a sample.
  ASSERT_TRUE(calibration->Grid()->FindItem("Apply Result")->OnValueChanged("Apply Button"));
  ASSERT_TRUE(GuiTesting::Enter(calibration->Grid(), "Data Acquisition/Sampling Speed %", "100"));

  // Start Wanding, then wave the wand until the samples suffice. A frame group of mixed
  // exposures (cameras that dropped frames on a busy machine) ends the wanding with an
  // error; the user then presses Reset and starts again.
  cCalibrationEngine* engine = nullptr;
  double wandingSince = 0.0;  // the cameras' clock at the first frame group wanded
  const auto startWanding = [&] {
    QTest::mouseClick(calibration->StartWandingButton(), Qt::LeftButton);
    wandingSince = 0.0;
    engine = module->Options().engine;
    if (!engine) return;
    engine->SetGradeInterval(0.0);
    engine->SetStallSteps(20);
  };
  // A report graded below "Good" is cancelled and the wanding done again, as its own text
  // asks ("Ensure even and comprehensive wanding").
  QString report;
  for (int attempt = 1;; ++attempt) {
    startWanding();
    ASSERT_NE(engine, nullptr);
    mScript.SetPhase(cSceneScript::kWand);
    Step(frame, "start-wanding");
    int restarts = 0;
    ASSERT_TRUE(WaitFor([&] {
      if (engine && engine->State() == kCalibrationError && restarts < kWandingRestarts) {
        std::printf("[journey] wanding: %s; Reset and Start Wanding again\n", engine->ErrorText());
        ++restarts;
        QTest::mouseClick(calibration->ResetButton(), Qt::LeftButton);
        startWanding();
        return false;
      }
      if (engine && wandingSince == 0.0 && engine->FrameGroupsSeen() > 0) wandingSince = core->LastGroupTimestamp();
      return engine && wandingSince > 0.0 && engine->KeptFrameGroups() >= kWandFrameGroups &&
             calibration->CalculateButton()->isEnabled() &&
             status().find("Sufficient for Quality") != std::string::npos &&
             core->LastGroupTimestamp() - wandingSince >= kWandSeconds;
    }, kWandingMilliseconds)) << (engine ? engine->ErrorText() : "no engine");
    std::printf("[journey] wanding: %d frame groups kept of %d seen in %.1f s\n", engine->KeptFrameGroups(),
                engine->FrameGroupsSeen(), core->LastGroupTimestamp() - wandingSince);
    Step(frame, "wanding-sufficient");
    mScript.SetPhase(cSceneScript::kEmpty);

    // Calculate: the solver runs on its own thread until its final phase has gone round.
    QTest::mouseClick(calibration->CalculateButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return engine->State() == kCalibrationGlobalFinal && engine->PassCounter() > 8; },
                        kSolveMilliseconds))
        << engine->ErrorText();
    Step(frame, "calculated");

    // Apply Result: the report dialog is read and "Apply" pressed, or "Cancel".
    bool good = false;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<CRZTaskDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->Button(101) || !dialog->isVisible()) return;
      clicker.stop();
      report = dialog->Definition().mainInstruction;
      Step(dialog, "calibration-report");
      for (const char* grade : {"Exceptional", "Excellent", "Great", "Good"}) {
        good = good || report == QString("Calibration Result: ") + grade;
      }
      dialog->Button(good || attempt == kCalibrationAttempts ? 101 : 2)->click();
    });
    clicker.start(20);
    QTest::mouseClick(calibration->ApplyResultButton(), Qt::LeftButton);
    clicker.stop();
    EXPECT_TRUE(report.startsWith("Calibration Result: ")) << report.toStdString();
    std::printf("[journey] %s\n", report.toStdString().c_str());
    if (good) break;
    ASSERT_LT(attempt, kCalibrationAttempts) << "every calibration was graded below Good";
    std::printf("[journey] Cancel, Reset and wand again\n");
    QTest::mouseClick(calibration->ResetButton(), Qt::LeftButton);
  }
  ASSERT_EQ(module->Options().engine, nullptr) << "Apply finishes the calibration";
  // The solved cameras stand around the volume, farther out than the perspective view's
  // first sight of it: the user zooms out until they are all in view.
  EXPECT_TRUE(ZoomOutToTheCameras(frame, core)) << "the solved cameras are not in the main view";
  Step(frame, "calibration-applied");

  // The live view goes on after Apply: the Default Layout it shows pauses nothing.
  Mark("after apply");
  EXPECT_EQ(core->Timeline()->Mode(), cTimeline::kModeLive) << "Apply Result paused the live view";
  const uint64_t appliedSteps = frame->FrameSteps();
  EXPECT_TRUE(WaitFor([&] { return frame->FrameSteps() > appliedSteps + 20; })) << "no live frames after Apply";
  EXPECT_TRUE(frame->StatusPaneText(41947).startsWith("Status: Live")) << frame->StatusPaneText(41947).toStdString();
  if (core->Timeline()->Mode() != cTimeline::kModeLive) {
    auto* transport = FindPane<cTimelineDialog>(frame, P::kRecordPlayback);
    ASSERT_NE(transport, nullptr);
    QTest::mouseClick(transport->TransportButton(cTimelineDialog::kStop), Qt::LeftButton);
  }
  ASSERT_TRUE(WaitFor([&] { return core->Timeline()->Mode() == cTimeline::kModeLive; }));

  // --- The cameras' marker reconstruction on, as the user finds it in the layout.
  auto* reconstruction = FindPane<cSyncGroupPane>(frame, P::kReconstruction);
  ASSERT_NE(reconstruction, nullptr);
  if (!reconstruction->EnableBox()->isChecked()) QTest::mouseClick(reconstruction->EnableBox(), Qt::LeftButton);
  ASSERT_TRUE(reconstruction->EnableBox()->isChecked());
  Mark("reconstruction on");

  // --- Set Ground Plane with the floor triangle in view.
  mScript.SetPhase(cSceneScript::kGroundPlane);
  SyncGroup* group = core->SyncGroupByIndex(0);
  const bool floorSeen = WaitFor([&] { return group->MarkerCount() == 3; });
  // Below the wanded volume: how well the calibration reaches the floor.
  std::printf("[journey] floor triangle: %d markers, residual %.2f mm a ray\n", group->MarkerCount(),
              1000.0 * group->ReconstructorResidual());
  Step(frame, "floor-triangle");
  ASSERT_TRUE(floorSeen) << group->MarkerCount() << " markers, " << Diagnosis(core) << "timeline mode "
                         << core->Timeline()->Mode() << SceneDump(core, "failed-floor");
  frame->SelectGroundPlaneTab();
  ground->OffsetEdit()->setText(QString::number(cSceneScript::kFloorMarkerHeight));
  QTest::mouseClick(ground->SetGroundPlaneButton(), Qt::LeftButton);
  EXPECT_TRUE(messages.Messages().empty());
  // The floor markers now stand where the truth says.
  double worstFloor = 0.0;
  ASSERT_TRUE(WaitFor([&] {
    if (group->MarkerCount() != 3) return false;
    worstFloor = WorstMatch(group, mScript.FloorMarkers());
    return worstFloor < kBenchmarkAccuracyMetres;
  })) << "worst floor marker " << 1000 * worstFloor << " mm";
  std::printf("[journey] floor markers within %.1f mm of the truth\n", 1000 * worstFloor);
  Step(frame, "ground-plane-set");

  // --- A trackable from each body's markers, the body alone in the volume. The main view
  // goes back to its perspective of the volume (its toolbar's "P").
  ASSERT_TRUE(frame->OnPaneCommand(ShellCommands::kTrackingLayout));
  for (QAction* action : frame->centralWidget()->findChildren<QAction*>()) {
    if (action->text() == "Perspective View") {
      action->trigger();
      break;
    }
  }
  auto* trackables = FindPane<cTrackablesDialog>(frame, P::kTrackables);
  ASSERT_NE(trackables, nullptr);
  for (int k = 0; k < mScript.BodyCount(); ++k) {
    mScript.SetPhase(cSceneScript::kBody + k);
    const std::vector<::Vec3d> body = mScript.StillBody(k);
    ASSERT_TRUE(WaitFor([&] {
      return group->MarkerCount() == static_cast<int>(body.size()) && WorstMatch(group, body) < kBenchmarkAccuracyMetres;
    })) << "body " << k << ": " << group->MarkerCount() << " markers, worst " << 1000 * WorstMatch(group, body)
        << " mm; " << Diagnosis(core) << (GuiTesting::SaveSnapshot(frame, "journey/failed-body").empty() ? "" : "")
        << SceneDump(core, "failed-body");
    QTest::mouseClick(trackables->CreateFromVisibleButton(), Qt::LeftButton);
    ASSERT_EQ(core->TrackableCount(), k + 1) << answers.asked.back().toStdString();
    // The new trackable is tracked where the body stands.
    const ::Vec3d truth = cSceneScript::EngineWorld(mScript.StillBodyCentre(k));
    double error = 1e9;
    EXPECT_TRUE(WaitFor([&] {
      float x, y, z, qx, qy, qz, qw, yaw, pitch, roll;
      core->TrackableLocation(k, &x, &y, &z, &qx, &qy, &qz, &qw, &yaw, &pitch, &roll);
      error = std::sqrt((x - truth.x) * (x - truth.x) + (y - truth.y) * (y - truth.y) + (z - truth.z) * (z - truth.z));
      return error < kBenchmarkAccuracyMetres;
    })) << "body " << k << " tracked " << 1000 * error << " mm from the truth";
    std::printf("[journey] body %d tracked %.1f mm from the truth\n", k + 1, 1000 * error);
    char name[32];
    std::snprintf(name, sizeof name, "trackable-%d", k + 1);
    Step(frame, name);
  }

  // --- Every body moving: tracked, and streamed over VRPN and Orbicast on loopback.
  mScript.SetPhase(mScript.BodiesPhase());
  const int bodyMarkers = 4 * mScript.BodyCount();
  ASSERT_TRUE(WaitFor([&] { return group->MarkerCount() == bodyMarkers; })) << group->MarkerCount();
  auto* streaming = FindPane<cStreamingDialog>(frame, P::kStreaming);
  ASSERT_NE(streaming, nullptr);
  const uint16_t command = OrbicastTesting::FreePort();
  const uint16_t data = OrbicastTesting::FreePort();
  ASSERT_TRUE(GuiTesting::Enter(streaming->Grid(), "Network Options/Type", "Unicast"));
  ASSERT_TRUE(GuiTesting::Enter(streaming->Grid(), "Network Options/Command Port", QString::number(command)));
  ASSERT_TRUE(GuiTesting::Enter(streaming->Grid(), "Network Options/Data Port", QString::number(data)));
  ASSERT_TRUE(GuiTesting::Enter(streaming->Grid(), "Network Interface Selection/Local Interface", "Local Loopback"));
  QTest::mouseClick(streaming->OrbicastBox(), Qt::LeftButton);
  ASSERT_TRUE(core->OrbicastStreaming());
  const int vrpnPort = OrbicastTesting::FreePort();  // a free port on loopback (TCP and UDP alike here)
  streaming->VRPNPortEdit()->setText(QString::number(vrpnPort));
  QTest::mouseClick(streaming->VRPNBox(), Qt::LeftButton);
  ASSERT_TRUE(core->VRPNStreaming());
  Step(frame, "streaming-on");

  // The Orbicast client asks for the stream and reads frames with every body in them.
  OrbicastTesting::LoopbackClient orbicast;
  orbicast.SendTo(command, OrbicastTesting::Ping(2, 3));
  std::optional<OrbicastTesting::DecodedFrame> decoded;
  ASSERT_TRUE(WaitFor([&] {
    auto datagram = orbicast.Receive(1);
    if (datagram && datagram->first == 7) decoded = OrbicastTesting::DecodeFrame(datagram->second, 2, 3);
    return decoded && static_cast<int>(decoded->rigidBodies.size()) == mScript.BodyCount();
  })) << "no Orbicast frame with every body";
  // The VRPN client links and hears a pose of every trackable (the engine serves it from
  // the window's frame step, so the client waits on a thread of its own).
  std::vector<std::string> names;
  for (int k = 0; k < core->TrackableCount(); ++k) names.push_back(core->TrackableByIndex(k)->Settings().name);
  std::unique_ptr<VrpnTesting::cClient> vrpn;
  std::atomic<bool> linked{false};
  std::thread link([&] {
    vrpn = VrpnTesting::Ready(vrpnPort, VrpnTesting::Path::kTcp, names);
    linked = true;
  });
  const bool linkedInTime = WaitFor([&] { return linked.load(); });
  link.join();
  ASSERT_TRUE(linkedInTime && vrpn);
  ASSERT_TRUE(WaitFor([&] {
    vrpn->WaitUntil([] { return false; }, std::chrono::milliseconds(1));
    std::set<std::string> heard;
    for (const VrpnTesting::Report& report : vrpn->Reports()) heard.insert(report.tracker);
    return heard.size() == names.size();
  })) << vrpn->Reports().size() << " VRPN reports";
  std::printf("[journey] Orbicast frame %d with %zu bodies; %zu VRPN reports\n", decoded->frameNumber,
              decoded->rigidBodies.size(), vrpn->Reports().size());

  // --- Record ten seconds of take time, stop, play back.
  auto* timeline = Held<cTimelineDialog>(frame, P::kRecordPlayback);
  ASSERT_NE(timeline, nullptr);
  QTest::mouseClick(timeline->TransportButton(cTimelineDialog::kRecord), Qt::LeftButton);
  const auto track = [&] { return core->SyncGroupByIndex(0)->TimelineTrack(); };
  ASSERT_TRUE(WaitFor([&] { return track() && track()->LastTimeStamp() - track()->FirstTimeStamp() >= kTakeSeconds; },
                      kDiscoveryMilliseconds));
  Step(frame, "recording");
  QTest::mouseClick(timeline->TransportButton(cTimelineDialog::kStop), Qt::LeftButton);
  const int recorded = track()->FrameCount();
  std::printf("[journey] take: %d frames, %.2f s\n", recorded, track()->LastTimeStamp() - track()->FirstTimeStamp());
  ASSERT_GT(recorded, 0);
  QTest::mouseClick(timeline->TransportButton(cTimelineDialog::kToStart), Qt::LeftButton);
  QTest::mouseClick(timeline->TransportButton(cTimelineDialog::kPlay), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return core->Timeline()->PositionFraction() > 0.2; }, kDiscoveryMilliseconds));
  Step(frame, "playing");
  QTest::mouseClick(timeline->TransportButton(cTimelineDialog::kStop), Qt::LeftButton);
  const std::vector<::Marker> played = MarkersAtStep(core, timeline);
  ASSERT_GE(static_cast<int>(played.size()), bodyMarkers - 2) << "the take's frame holds the bodies' markers";

  // --- Export CSV and C3D, save the take and the project.
  // Each shows in the status bar what it wrote.
  answers.Path("SaveFile", "Export Tracking Data", File("take.csv"), 1);
  Trigger(frame, ShellCommands::kExportTrackingData);
  EXPECT_EQ(Status(frame).toStdString(), "Tracking data exported: take.csv");
  Step(frame, "exported-csv");
  answers.Path("SaveFile", "Export Tracking Data", File("take.c3d"), 2);
  Trigger(frame, ShellCommands::kExportTrackingData);
  EXPECT_EQ(Status(frame).toStdString(), "C3D tracking data exported: take.c3d");
  Step(frame, "exported-c3d");
  answers.Path("SaveFile", "Save Timeline Recording", File("take"));
  Trigger(frame, ShellCommands::kSaveTimelineRecording);
  EXPECT_EQ(Status(frame).toStdString(), "Timeline recording saved: take.tim");
  Step(frame, "take-saved");
  answers.Path("SaveFile", "Save Project", File("first-day"));
  Trigger(frame, ShellCommands::kSaveProjectAs);
  EXPECT_EQ(Status(frame).toStdString(), "Project saved: first-day.lmp");
  EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text.toStdString();
  const int csvFrames = CsvFrameRows(File("take.csv"));
  const int c3dFrames = C3dFrameCount(File("take.c3d"));
  std::printf("[journey] exports: CSV %d frame rows, C3D %d frames, take %d frames\n", csvFrames, c3dFrames, recorded);
  EXPECT_EQ(csvFrames, recorded);
  EXPECT_EQ(c3dFrames, recorded);
  ASSERT_TRUE(QFile::exists(File("take.tim")));
  ASSERT_TRUE(QFile::exists(File("first-day.lmp")));
  Step(frame, "project-saved");

  // --- Close, start the application again, reopen the project and its take, play it.
  frame->close();
  mApp.reset();
  if (cAppCore::Existing()) cAppCore::Destroy();
  ShutDownCameraManager();
  frame = StartApplication();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(CamerasUp());
  EXPECT_TRUE(CamerasListed(frame));
  Step(frame, "reopened-application");
  answers.Path("OpenFiles", "Open", File("first-day.lmp") + "\n" + File("take.tim"));
  Trigger(frame, ShellCommands::kOpen);
  Mark("project and take opened");
  EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text.toStdString();
  core = cAppCore::Existing();
  EXPECT_EQ(core->TrackableCount(), mScript.BodyCount());
  ASSERT_TRUE(WaitFor([&] { return core->SyncGroupCount() > 0 && core->SyncGroupByIndex(0)->TimelineTrack(); }));
  EXPECT_EQ(core->SyncGroupByIndex(0)->TimelineTrack()->FrameCount(), recorded);
  timeline = Held<cTimelineDialog>(frame, P::kRecordPlayback);
  ASSERT_NE(timeline, nullptr);
  Mark("reopened take ready");
  QTest::mouseClick(timeline->TransportButton(cTimelineDialog::kPlay), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return core->Timeline()->PositionFraction() > 0.2; }, kDiscoveryMilliseconds));
  // The saved layout comes back: the camera preview below the 3D view, tall enough for its
  // tiles' captions.
  QWidget* preview = frame->PaneSet()->Pane(P::kViewport2);
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->isVisible());
  EXPECT_GE(preview->height(), frame->height() / 5);
  Step(frame, "reopened-playing");
  QTest::mouseClick(timeline->TransportButton(cTimelineDialog::kStop), Qt::LeftButton);
  const std::vector<::Marker> replayed = MarkersAtStep(core, timeline);
  // The same frame's markers, where the first session showed them.
  ASSERT_EQ(replayed.size(), played.size());
  double moved = 0.0;
  for (size_t i = 0; i < played.size(); ++i) {
    moved = std::max<double>(moved, std::sqrt((replayed[i].x - played[i].x) * (replayed[i].x - played[i].x) +
                                              (replayed[i].y - played[i].y) * (replayed[i].y - played[i].y) +
                                              (replayed[i].z - played[i].z) * (replayed[i].z - played[i].z)));
    EXPECT_NEAR(replayed[i].x, played[i].x, 1e-4) << i;
    EXPECT_NEAR(replayed[i].y, played[i].y, 1e-4) << i;
    EXPECT_NEAR(replayed[i].z, played[i].z, 1e-4) << i;
  }
  std::printf("[journey] reopened take: %zu markers, up to %.1f mm from where the first session showed them\n",
              replayed.size(), 1000 * moved);
  Step(frame, "reopened-same-markers");
  std::printf("[journey] done in %.1f s\n", mClock.elapsed() / 1000.0);
  frame->close();
}

}  // namespace
