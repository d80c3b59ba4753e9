// Leaving the window without losing work or the engine under a command: a close asks
// about unsaved changes (Save, Don't Save, Cancel), and a stop signal that comes while a
// command runs its own loop (a message box, a task dialog, a file dialog, an export's
// progress) ends that command first and closes the window only after it has returned.
// The signals are real ones, caught by the application's own handler; AddressSanitizer
// sees any use of an engine core deleted under a command.
#include "app/kit/docking_pane_manager.h"
#include "app/kit/scripted_answers.h"
#include "app/shell/application.h"
#include "app/shell/command_ids.h"
#include "app/shell/file_commands.h"
#include "app/shell/main_frame.h"
#include "app/shell/profile.h"
#include "app/shell/single_instance.h"
#include "app/testing/application_on_cameras.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/scripted_answers.h"
#include "app/testing/simulated_cameras.h"
#include "core/groups/sync_group.h"
#include "core/timeline/timeline_track.h"
#include "tracking/trackables/trackable.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

namespace {

using GuiTesting::WaitFor;
using namespace ShellCommands;

constexpr const char* kStopLine = "Lumetra: stopped by a signal; the project's unsaved changes were not saved\n";

QByteArray Bytes(const QString& path) {
  QFile file(path);
  return !path.isEmpty() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A body of three markers: a trackable the user made, so unsaved work.
std::unique_ptr<cStreamableTrackable> Body(int id) {
  std::vector<Marker> markers;
  for (int i = 0; i < 3; ++i) {
    const float f = static_cast<float>(i);
    markers.push_back({0.1f * f + id, 0.03f * f * f, 0.5f + 0.02f * (i % 2), 0.01f, i + 1, 0.0f});
  }
  auto trackable = std::make_unique<cStreamableTrackable>(3, markers.data(), true);
  cTrackableSettings settings = trackable->Settings();
  settings.id = id;
  trackable->SetSettings(settings);
  return trackable;
}

// Raises `signal` in this process as soon as a modal dialog (or, with `atOnce`, the
// first event loop of a command) runs.
class cSignalWhenRunning {
 public:
  cSignalWhenRunning(int signal, bool atOnce) {
    QObject::connect(&mTimer, &QTimer::timeout, [this, signal, atOnce] {
      if (!atOnce && !QApplication::activeModalWidget()) return;
      mTimer.stop();
      mDialog = QApplication::activeModalWidget() ? QApplication::activeModalWidget()->metaObject()->className() : "";
      std::raise(signal);
    });
    mTimer.start(atOnce ? 0 : 5);
  }
  std::string Dialog() const { return mDialog; }
  bool Raised() const { return !mTimer.isActive(); }

 private:
  QTimer mTimer;
  std::string mDialog;
};

class ClosingTheWindow : public GuiTesting::ApplicationOnCamerasTest {
 protected:
  CMainFrame* Start(int cameras) {
    CMainFrame* frame = LaunchOnCameras(cameras);
    // The start's project is what the first tick after start-up found.
    return frame && WaitFor([&] { return frame->PendingFilesOpened(); }, kDiscoveryMilliseconds) ? frame : nullptr;
  }
  // A project saved to `name`, then changed (unsaved work).
  QString SavedThenChanged(CMainFrame* frame, const QString& name) {
    const QString path = mFolder.filePath(name);
    ScriptedAnswers::Scope chooser([&](const ScriptedAnswers::Question&) {
      return std::optional<ScriptedAnswers::Answer>(ScriptedAnswers::Answer{1, path, {}, {}});
    });
    frame->FileCommands().SaveProject(QString());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(frame->FileCommands().IsModified());
    EXPECT_TRUE(cAppCore::Existing()->AddTrackable(Body(1)));
    EXPECT_TRUE(frame->FileCommands().IsModified());
    return path;
  }
  void Finish() {
    mApp.reset();
    if (cAppCore::Existing()) cAppCore::Destroy();
    ShutDownCameraManager();
  }
};

TEST_F(ClosingTheWindow, AsksAboutUnsavedChangesAndCancelKeepsItOpen) {
  struct Case {
    const char* name;
    bool changed;
    QMessageBox::StandardButton answer;
    bool closes;
    bool saved;
  };
  const Case cases[] = {
      {"nothing changed: no question", false, QMessageBox::Cancel, true, false},
      {"Cancel keeps the window and the work", true, QMessageBox::Cancel, false, false},
      {"Don't Save closes without writing", true, QMessageBox::No, true, false},
      {"Save writes the project, then closes", true, QMessageBox::Yes, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMainFrame* frame = Start(0);
    ASSERT_NE(frame, nullptr);
    const QString project = c.changed ? SavedThenChanged(frame, QString("%1.lmp").arg(&c - cases)) : QString();
    const QByteArray before = Bytes(project);
    cAppCore* core = cAppCore::Existing();
    GuiTesting::cScriptedAnswers answers(c.answer);
    frame->close();
    QCoreApplication::processEvents();
    if (c.changed) {
      ASSERT_EQ(answers.Messages().size(), 1u);
      EXPECT_EQ(answers.Messages().front().text.toStdString(),
                "The current project has unsaved changes.\n\nSave them before closing?");
      EXPECT_TRUE(answers.Messages().front().buttons.testFlag(QMessageBox::Cancel));
    } else {
      EXPECT_TRUE(answers.Messages().empty()) << answers.Messages().front().text.toStdString();
    }
    EXPECT_EQ(frame->IsClosing(), c.closes);
    EXPECT_EQ(frame->isVisible(), !c.closes);
    if (!c.closes) {
      EXPECT_EQ(cAppCore::Existing(), core);
      EXPECT_EQ(core->TrackableCount(), 1) << "the work is still there";
      EXPECT_TRUE(frame->IsRunning());
    } else {
      EXPECT_EQ(cAppCore::Existing(), nullptr);
    }
    // The file is written (with the added body) only when Save was chosen.
    if (c.changed) EXPECT_EQ(Bytes(project) != before, c.saved);
    Finish();
  }
}

// A stop signal while a command waits in a loop of its own: the loop ends as by Cancel,
// the command returns with the engine core it started with, and only then does the window
// close, saving nothing and saying so once on stderr.
TEST_F(ClosingTheWindow, StopSignalEndsTheRunningCommandBeforeTheWindowCloses) {
  struct Case {
    const char* name;
    int signal;
    int cameras;
    const char* dialog;   // the kind of loop the signal meets; empty: the export's
    std::function<void(CMainFrame*, const QString& project)> command;
  };
  const Case cases[] = {
      {"message box: save changes before opening?", SIGINT, 0, "QMessageBox",
       [](CMainFrame* frame, const QString& project) { frame->FileCommands().OpenFiles({project}); }},
      {"task dialog: New Project", SIGTERM, 0, "CRZTaskDialog",
       [](CMainFrame* frame, const QString&) { frame->FileCommands().Run(kNew); }},
      {"file dialog: Open", SIGTERM, 0, "QFileDialog",
       [](CMainFrame* frame, const QString&) { frame->FileCommands().Run(kOpen); }},
      {"export progress", SIGINT, 2, "", [](CMainFrame* frame, const QString& project) {
         ScriptedAnswers::Scope chooser([&](const ScriptedAnswers::Question&) {
           return std::optional<ScriptedAnswers::Answer>(
               ScriptedAnswers::Answer{1, QFileInfo(project).path() + "/export.csv", {}, 1});
         });
         frame->FileCommands().Run(kExportTrackingData);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMainFrame* frame = Start(c.cameras);
    ASSERT_NE(frame, nullptr);
    cAppCore* core = cAppCore::Existing();
    if (c.cameras > 0) {
      // A take to export, recorded by the running window.
      SetFrameRate(100);
      core->StartRecording();
      ASSERT_TRUE(WaitFor([&] {
        cTimelineTrack* track = core->SyncGroupByIndex(0)->TimelineTrack();
        return track && track->FrameCount() >= 40;
      }));
      core->GoLive();
    }
    const QString project = SavedThenChanged(frame, QString("stop%1.lmp").arg(&c - cases));
    const QByteArray saved = Bytes(project);

    testing::internal::CaptureStderr();
    {
      const bool export_ = *c.dialog == '\0';
      cSignalWhenRunning signal(c.signal, export_);
      c.command(frame, project);
      // The command has returned: the signal came while it ran, and the engine it ran on is
      // still the one it started with; the window has not closed under it.
      EXPECT_TRUE(signal.Raised());
      if (!export_) EXPECT_EQ(signal.Dialog(), c.dialog);
      EXPECT_TRUE(frame->StopRequested());
      EXPECT_FALSE(frame->IsClosing());
      EXPECT_EQ(cAppCore::Existing(), core);
      EXPECT_EQ(core->TrackableCount(), 1) << "nothing was opened or reset";
    }
    EXPECT_TRUE(WaitFor([&] { return frame->IsClosing(); }));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cAppCore::Existing(), nullptr);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(Bytes(project) == saved) << "a stop saves nothing";
    // One line for the stop (a box shown before it wrote its own text as it opened).
    const size_t first = said.find(kStopLine);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(kStopLine, first + 1), std::string::npos) << said;
    EXPECT_EQ(said.find("Lumetra: stopped"), first) << said;
    Finish();
    ShutDownCameraManager();
    if (mRig) mRig->Stop();
    mRig.reset();
  }
}

// The pane layout stored at close is in the docking kit's form, as a project keeps its own:
// the window's own form (another version) cannot be read by the kit.
TEST_F(ClosingTheWindow, StoresThePaneLayoutInTheDockingKitsForm) {
  CMainFrame* frame = Start(0);
  ASSERT_NE(frame, nullptr);
  frame->close();
  QCoreApplication::processEvents();
  ASSERT_TRUE(frame->IsClosing());
  const QByteArray stored = ShellProfile()->value("PersistLayout").toByteArray();
  ASSERT_FALSE(stored.isEmpty());
  QMainWindow reader;
  EXPECT_TRUE(reader.restoreState(stored, CRZDockingPaneManager::kLayoutVersion));
  EXPECT_FALSE(reader.restoreState(stored, 0));
  Finish();
}

// A stop with nothing running closes at once; with no unsaved changes it says nothing.
TEST_F(ClosingTheWindow, StopSignalWithNoCommandClosesAtOnceAndQuietly) {
  CMainFrame* frame = Start(0);
  ASSERT_NE(frame, nullptr);
  GuiTesting::cScriptedAnswers answers;
  testing::internal::CaptureStderr();
  std::raise(SIGTERM);
  EXPECT_TRUE(WaitFor([&] { return frame->IsClosing(); }));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(answers.Messages().empty()) << "a stop asks nothing";
  EXPECT_EQ(cAppCore::Existing(), nullptr);
}

}  // namespace
