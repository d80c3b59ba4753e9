// The application started in-process against simulated Ethernet cameras on a private
// wire: the window, its tick driving the engine, the status bar against the engine's
// figures, the command-line file, the second instance, power events and a clean close.
#include "app/kit/markup_static.h"
#include "app/shell/about_dialog.h"
#include "app/shell/application.h"
#include "core/modules/application_module.h"
#include "app/shell/command_ids.h"
#include "app/shell/main_frame.h"
#include "app/shell/program_module_interface.h"
#include "app/shell/single_instance.h"
#include "app/shell/splash.h"
#include "app/shell/status_texts.h"
#include "app/shell/viewport_standin.h"
#include "app/testing/application_on_cameras.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/scripted_answers.h"
#include "app/testing/simulated_cameras.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStatusBar>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

// The GUI test main's race suppressions.
extern "C" const char* __tsan_default_suppressions();

namespace {

using GuiTesting::WaitFor;
using namespace ShellCommands;

// The names of this process's threads.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      names.push_back(name);
    }
    closedir(tasks);
  }
  return names;
}

// Threads other than the toolkit's own (its event queue, D-Bus and thread pool), which
// live for the whole process.
int ThreadCount() {
  int count = 0;
  for (const std::string& name : ThreadNames()) {
    count += name != "QXcbEventQueue" && name != "QDBusConnection" && name.rfind("Thread (pooled)", 0) != 0;
  }
  return count;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

// Counts the pane refreshes the main window asks for; a timeline refresh raises the
// timeline notification again, as a pane that changes the timeline would.
class CountingPanes : public cShellPanes {
 public:
  void RefreshTree() override { ++tree; }
  void RefreshTimeline() override {
    ++timeline;
    if (raiseTimelineAgain) CMainFrame::GetMainFrame()->TimelineChanged();
  }
  void RefreshCameraList() override { ++cameraList; }
  int tree = 0, timeline = 0, cameraList = 0;
  bool raiseTimelineAgain = false;
};

class ApplicationOnSimulatedCameras : public GuiTesting::ApplicationOnCamerasTest {
 protected:
  CMainFrame* Start(const QStringList& files, int splashMilliseconds = 0) {
    return Launch(files, CSembrikApp::Options{splashMilliseconds, splashMilliseconds > 0});
  }
};

TEST_F(ApplicationOnSimulatedCameras, RunsTheEngineFromItsTickAndClosesCleanly) {
  constexpr int kCameras = 4;
  const int threadsBefore = ThreadCount();
  StartCameras(kCameras);
  GuiTesting::cScriptedAnswers answers;
  // The command-line file must wait for the engine's start-up: note when it is opened.
  bool startupCompleteAtOpen = false;
  answers.OnMessage([&](const ShellMessages::Message&) {
    startupCompleteAtOpen = cAppCore::Existing() && cAppCore::Existing()->StartupComplete();
  });
  const QString missing = mFolder.filePath("no such project.lmp");
  CMainFrame* frame = Start({missing}, 150);
  ASSERT_NE(frame, nullptr);
  // While the file waits for the cameras (start-up takes seconds), the status pane says so
  // in full; the usual status comes back once it was opened.
  const QString notice = "Waiting for the cameras to start before opening no such project.lmp...";
  bool noticeShown = false;
  ASSERT_TRUE(WaitFor([&] {
    if (!noticeShown && frame->StatusPaneText(kPaneStatus) == notice) {
      noticeShown = true;
      GuiTesting::SaveSnapshot(frame, "app_shell/waiting_for_the_cameras");
    }
    return frame->PendingFilesOpened();
  }, kDiscoveryMilliseconds));
  EXPECT_TRUE(noticeShown) << "start-up took " << cAppCore::kStartupSeconds << " s at least";
  EXPECT_TRUE(WaitFor([&] { return frame->StatusPaneText(kPaneStatus).startsWith("Status: "); }))
      << frame->StatusPaneText(kPaneStatus).toStdString();
  EXPECT_EQ(frame, CMainFrame::GetMainFrame());
  EXPECT_EQ(frame->windowTitle(), "Helivex - Lumetra");
  EXPECT_TRUE(frame->isVisible());
  EXPECT_FALSE(mApp->Splash()->isVisible()) << "the splash is hidden once start-up ends";
  EXPECT_EQ(frame->RefreshRate(), CMainFrame::kStartRate);
  EXPECT_EQ(frame->TimerPeriod(), 15);

  cAppCore* core = cAppCore::Existing();
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(WaitFor([&] { return core->CameraCount() == kCameras; }, kDiscoveryMilliseconds)) << core->CameraCount();
  SetFrameRate(120);

  // The tick drives the frame step: frames are processed and the window repaints.
  const uint32_t ticks = frame->TickCount();
  const uint64_t paints = frame->MainView()->PaintCount();
  // Frames may have been stepped while the cameras were found: wait for ticks from here on.
  ASSERT_TRUE(WaitFor([&] {
    return frame->FrameSteps() > 100 && frame->TickCount() > ticks + 10 && frame->MainView()->PaintCount() > paints + 5;
  })) << frame->FrameSteps() << " frames";
  EXPECT_GT(frame->TickCount(), ticks + 10);
  EXPECT_GT(frame->MainView()->PaintCount(), paints + 5);
  EXPECT_GT(frame->FrameAvailablePosts(), 0u) << "camera threads post frame-available steps";

  // Status bar and view against the engine's own figures, read in the same instant.
  ASSERT_TRUE(WaitFor([&] {
    frame->UpdateRealTimeInfo();
    const cAppCoreStatistics& figures = core->Statistics();
    return figures.frameRate > 60.0 && figures.frameRate < 130.0 &&
           frame->StatusPaneText(kPaneCameraRate).toStdString() ==
               StatusTexts::CameraRateText(static_cast<float>(figures.frameRate), figures.externalRateValid);
  })) << frame->StatusPaneText(kPaneCameraRate).toStdString() << " against " << core->Statistics().frameRate;
  EXPECT_TRUE(frame->MainView()->Figures().contains(QString("Cameras: %1").arg(core->CameraCount())))
      << frame->MainView()->Figures().join(", ").toStdString();
  EXPECT_TRUE(frame->StatusPaneText(kPaneDataRate).startsWith("Incoming Data Rate: "));
  EXPECT_TRUE(frame->StatusPaneText(kPaneDisplayRate).startsWith("Display: "));
  EXPECT_TRUE(frame->StatusPaneText(kPaneLatency).startsWith("Latency: "));
  EXPECT_TRUE(frame->StatusPaneText(kPanePointCloud).startsWith("Point Cloud: "));
  ASSERT_TRUE(WaitFor([&] { return frame->DisplayRate() > 20.0; })) << frame->DisplayRate();
  EXPECT_EQ(frame->StatusPaneColour(kPaneCameraRate), StatusTexts::kLightGrey);

  // The missing project: the engine's own text in a box, opened only after start-up,
  // and the session goes on with an empty project.
  ASSERT_TRUE(WaitFor([&] { return !answers.Messages().empty(); }));
  EXPECT_TRUE(frame->PendingFilesOpened());
  EXPECT_TRUE(startupCompleteAtOpen);
  const ShellMessages::Message opened = answers.Messages().front();
  EXPECT_EQ(opened.caption, "Open Project");
  EXPECT_FALSE(opened.text.isEmpty());
  EXPECT_EQ(opened.icon, QMessageBox::Critical);
  const uint64_t stepsAfterOpen = frame->FrameSteps();
  ASSERT_TRUE(WaitFor([&] { return frame->FrameSteps() > stepsAfterOpen + 20; }));
  EXPECT_EQ(core->CameraCount(), kCameras);

  // A second instance is refused before it touches anything, and says so.
  {
    cSingleInstanceGuard second(mFolder.path().toStdString());
    EXPECT_TRUE(second.AlreadyExists());
    CSembrikApp refused(second);
    EXPECT_FALSE(refused.InitInstance({}));
    EXPECT_TRUE(refused.SecondInstance());
    EXPECT_EQ(refused.MainFrame(), nullptr);
    const ShellMessages::Message said = answers.Messages().back();
    EXPECT_EQ(said.text, CSembrikApp::kAnotherInstance);
    EXPECT_EQ(said.caption, "Quorvane Lumetra");
  }
  EXPECT_EQ(cAppCore::Existing(), core) << "the refused instance left the running engine alone";

  const std::string shot = GuiTesting::SaveSnapshot(frame, "app_shell/main_window");
  EXPECT_FALSE(shot.empty());

  // Close: no frame step after it, late posts and ticks do nothing, the engine is gone.
  frame->close();
  EXPECT_TRUE(frame->IsClosing());
  EXPECT_FALSE(frame->IsRunning());
  EXPECT_EQ(cAppCore::Existing(), nullptr);
  const uint64_t calls = frame->FrameStepCalls();
  const uint32_t ticksAtClose = frame->TickCount();
  frame->FrameAvailable();
  frame->OnTick();
  QCoreApplication::processEvents();
  EXPECT_EQ(frame->FrameStepCalls(), calls);
  EXPECT_EQ(frame->TickCount(), ticksAtClose);

  // Every engine and camera thread is joined once the application has ended and the
  // cameras on the wire have stopped.
  mApp.reset();
  mRig->Stop();
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= threadsBefore; }, 10000))
      << Joined(ThreadNames()) << "; " << threadsBefore << " before";
}

TEST_F(ApplicationOnSimulatedCameras, CoalescesFrameAvailableAndConsumesDirtyFlagsOncePerTick) {
  CMainFrame* frame = Start({});
  ASSERT_NE(frame, nullptr);
  // Start-up's own notifications come and go before counting (slow under ThreadSanitizer).
  ASSERT_TRUE(WaitFor([&] {
    frame->OnTick();
    return cAppCore::Existing() && cAppCore::Existing()->StartupComplete();
  }));
  frame->OnTick();
  auto owned = std::make_unique<CountingPanes>();
  CountingPanes& panes = *owned;
  frame->SetPanes(std::move(owned));
  frame->OnTick();   // the first tick's duties are done

  // A burst of 20 frame groups between two ticks posts 5 steps; the next tick re-arms.
  // (The user-interface thread is busy joining the burst, so no tick runs in between.)
  for (int round = 0; round < 2; ++round) {
    const uint64_t before = frame->FrameAvailablePosts();
    std::thread burst([&] {
      for (int i = 0; i < 20; ++i) frame->FrameAvailable();
    });
    burst.join();
    EXPECT_EQ(frame->FrameAvailablePosts() - before, 5u) << round;
    frame->OnTick();
  }

  // 100 notifications within one tick: one rebuild.
  const int tree = panes.tree;
  for (int i = 0; i < 100; ++i) frame->TrackablesChanged();
  frame->OnTick();
  EXPECT_EQ(panes.tree - tree, 1);
  frame->OnTick();
  EXPECT_EQ(panes.tree - tree, 1);

  // A refresh that raises its own notification leaves it for the next tick.
  panes.raiseTimelineAgain = true;
  frame->TimelineChanged();
  frame->OnTick();
  EXPECT_EQ(panes.timeline, 1);
  panes.raiseTimelineAgain = false;
  frame->OnTick();
  EXPECT_EQ(panes.timeline, 2);
  frame->OnTick();
  EXPECT_EQ(panes.timeline, 2);

  // Rates: the same rate twice leaves the timer alone; the user's target is followed.
  const int starts = frame->TimerStarts();
  frame->SetRefreshRate(CMainFrame::kStartRate);
  EXPECT_EQ(frame->TimerStarts(), starts);
  frame->SetRefreshRate(500);
  EXPECT_EQ(frame->RefreshRate(), 200);
  EXPECT_EQ(frame->TimerPeriod(), 5);
  frame->SetRefreshRate(500);
  EXPECT_EQ(frame->TimerStarts(), starts + 1);
  cAppCore::Existing()->DisplaySettings().visualFpsTarget = 30.0;
  ASSERT_TRUE(WaitFor([&] { return frame->RefreshRate() == 30; }));
  EXPECT_EQ(frame->TimerPeriod(), 33);

  // The timeline's state reaches the status pane through the flag.
  frame->TimelineChanged();
  frame->OnTick();
  EXPECT_EQ(frame->StatusPaneText(kPaneStatus), "Status: Live");

  // The title follows the project path.
  cAppCore::Existing()->SetProjectPath("/data/show.lmp");
  frame->UpdateTitle();
  EXPECT_EQ(frame->windowTitle(), "/data/show.lmp - Helivex - Lumetra");
  cAppCore::Existing()->SetProjectPath("");
  frame->UpdateTitle();
  EXPECT_EQ(frame->windowTitle(), "Helivex - Lumetra");
}

TEST_F(ApplicationOnSimulatedCameras, SuspendAndResumeKeepTheEnginesCameraWrappers) {
  constexpr int kCameras = 2;
  StartCameras(kCameras);
  CMainFrame* frame = Start({});
  ASSERT_NE(frame, nullptr);
  cAppCore* core = cAppCore::Existing();
  ASSERT_TRUE(WaitFor([&] { return core->CameraCount() == kCameras; }, kDiscoveryMilliseconds));
  std::vector<TrackerCamera*> wrappers;
  for (int i = 0; i < kCameras; ++i) wrappers.push_back(core->CameraByIndex(i));

  Visorium::CameraManager::InitializationWait wait;
  wait.mStep = 10;
  wait.mEmptyWait = 200;
  wait.mLimit = 30000;  // a bound for a loaded machine; ready cameras end the wait
  wait.mSettle = 100;
  Visorium::CameraManager::Instance()->SetInitializationWait(wait);
  const int savedWait = CMainFrame::sResumeWaitMilliseconds;
  CMainFrame::sResumeWaitMilliseconds = 0;
  // A resume without a suspend first rescans and rebinds just the same.
  for (bool suspendFirst : {true, false}) {
    if (suspendFirst) {
      EXPECT_TRUE(frame->OnPowerBroadcast(CMainFrame::kPowerSuspend));
    }
    EXPECT_TRUE(frame->OnPowerBroadcast(CMainFrame::kPowerResume));
    EXPECT_TRUE(frame->OnPowerBroadcast(12));
    const uint64_t steps = frame->FrameSteps();
    EXPECT_TRUE(WaitFor([&] { return frame->FrameSteps() > steps + 20; })) << "frames after resume";
    ASSERT_EQ(core->CameraCount(), kCameras);
    for (int i = 0; i < kCameras; ++i) EXPECT_EQ(core->CameraByIndex(i), wrappers[static_cast<size_t>(i)]);
  }
  CMainFrame::sResumeWaitMilliseconds = savedWait;
  frame->close();
}

TEST_F(ApplicationOnSimulatedCameras, ProgramFacadeForTheToolModules) {
  constexpr int kCameras = 2;
  StartCameras(kCameras);
  CMainFrame* frame = Start({});
  ASSERT_NE(frame, nullptr);
  auto* facade = dynamic_cast<cProgramModuleInterface*>(cModuleInterface::Instance());
  ASSERT_NE(facade, nullptr) << "start-up installs the program's facade";
  cAppCore* core = cAppCore::Existing();
  EXPECT_TRUE(facade->CamerasShareGroupAndRevision()) << "no cameras yet";
  ASSERT_TRUE(WaitFor([&] { return core->CameraCount() == kCameras; }, kDiscoveryMilliseconds));
  EXPECT_TRUE(facade->CamerasShareGroupAndRevision());
  // What is changed from the end of the start-up on is unsaved work, which the close
  // asks about: the changes below come after it, whatever the machine's speed.
  ASSERT_TRUE(WaitFor([&] { return frame->PendingFilesOpened(); }, kDiscoveryMilliseconds));
  GuiTesting::cScriptedAnswers answers(QMessageBox::No);

  EXPECT_FALSE(facade->InPlaybackMode());
  EXPECT_GE(facade->StartRecordingAt(), 0.0);
  EXPECT_TRUE(core->IsTimelineRecording());
  EXPECT_FALSE(facade->InPlaybackMode());
  facade->StopRecordingToLive();
  EXPECT_FALSE(core->IsTimelineRecording());
  facade->StartRecordingAt();
  facade->EndRecordingForSyncChange();
  EXPECT_FALSE(core->IsTimelineRecording());

  // The About box names every connected camera and every module.
  {
    CAboutDlg about(frame);
    for (int i = 0; i < kCameras; ++i) {
      const std::string name = core->CameraByIndex(i)->Camera()->Name();
      EXPECT_NE(about.Markup().find(name + "<LineBreak/>"), std::string::npos) << name;
    }
    for (int i = 0; i < core->ModuleCount(); ++i) {
      EXPECT_NE(about.Markup().find(std::string(core->ModuleAt(i)->ModuleName()) + "<LineBreak/>"), std::string::npos);
    }
    // Drawn by the kit's markup control: the headings and the names as text of its document.
    ASSERT_NE(about.Information(), nullptr);
    ASSERT_TRUE(about.Information()->HasElement());
    const QString shown = about.Information()->Document()->toPlainText();
    EXPECT_TRUE(shown.contains("Connected Devices") && shown.contains("Installed Components")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromStdString(core->CameraByIndex(0)->Camera()->Name())));
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    GuiTesting::SaveSnapshot(&about, "app_shell/about_box");
  }

  // A camera in a group of its own: the cameras no longer share one.
  ASSERT_TRUE(core->CreateSyncGroup());
  core->MoveCameraToSyncGroup(core->CameraByIndex(1), core->SyncGroupCount() - 1);
  EXPECT_FALSE(facade->CamerasShareGroupAndRevision());
  // The new group is a change to the project: the close asks, and "No" closes unsaved.
  EXPECT_TRUE(frame->close());
  ASSERT_EQ(answers.Messages().size(), 1u);
  EXPECT_EQ(answers.Messages()[0].text, "The current project has unsaved changes.\n\nSave them before closing?");
  EXPECT_EQ(cAppCore::Existing(), nullptr);
}

// Runs the program with the arguments and extra environment; its exit status, and its
// output and error text. A plain fork and exec: the sanitizers follow those exactly.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// This process's environment with the extra entries, which win over its own.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& environment) {
  std::vector<std::string> envStrings;
  for (char** entry = environ; *entry; ++entry) envStrings.emplace_back(*entry);
  for (const std::string& entry : environment) envStrings.push_back(entry);   // later entries win
  // The last of a repeated name counts: put the added ones first in a fresh list.
  std::vector<std::string> merged;
  for (auto it = envStrings.rbegin(); it != envStrings.rend(); ++it) {
    const std::string name = it->substr(0, it->find('='));
    bool seen = false;
    for (const std::string& kept : merged) seen = seen || kept.substr(0, kept.find('=')) == name;
    if (!seen) merged.push_back(*it);
  }
  return merged;
}

ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  QTemporaryDir folder;
  const std::string out = folder.filePath("out").toStdString(), err = folder.filePath("err").toStdString();
  std::vector<char*> argv, envp;
  argv.push_back(const_cast<char*>(LUMETRA_PROGRAM));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> merged = MergedEnvironment(environment);
  for (std::string& entry : merged) envp.push_back(entry.data());
  envp.push_back(nullptr);
  ProgramRun run;
  const pid_t child = fork();
  if (child == 0) {
    const int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(outFile, 1);
    dup2(errFile, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (child < 0) return run;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadWhole(out);
  run.err = ReadWhole(err);
  return run;
}

// The program without arguments, its runtime folder given and its questions answered
// from a script (it then writes its messages to its error output).
ProgramRun RunInRuntimeFolder(const std::string& runtime) {
  // Under ThreadSanitizer the program gets the toolkit's suppressions of this test program.
  QTemporaryFile suppressions;
  if (!suppressions.open()) return {};
  suppressions.write(__tsan_default_suppressions());
  suppressions.flush();
  const char* tsan = std::getenv("TSAN_OPTIONS");
  return RunProgram({}, {"XDG_RUNTIME_DIR=" + runtime, "LUMETRA_SCRIPTED_ANSWERS=1",
                         "TSAN_OPTIONS=" + std::string(tsan ? tsan : "") + ":suppressions=" +
                             suppressions.fileName().toStdString()});
}

// The program itself: its command line, and a second copy refused while one runs.
TEST(LumetraProgram, HelpBadOptionAndSecondInstance) {
  const ProgramRun help = RunProgram({"--help"}, {});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;

  const ProgramRun bad = RunProgram({"--no-such-option"}, {});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("'--no-such-option'"), std::string::npos) << bad.err;

  // The lock of a running instance, held here; the program finds it in its runtime folder.
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  cSingleInstanceGuard running(runtime.path().toStdString());
  ASSERT_FALSE(running.AlreadyExists());
  const ProgramRun second = RunInRuntimeFolder(runtime.path().toStdString());
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find(CSembrikApp::kAnotherInstance), std::string::npos) << second.err;
}

// A program with the engine library loaded, started with the runtime folder: it says
// "loaded" on its output once the library is in, and keeps it until killed or its input
// (a pipe this process holds) closes.
struct LibraryHolder {
  pid_t pid = -1;
  int input = -1;
  bool loaded = false;
};

LibraryHolder StartLibraryHolder(const std::string& runtime) {
  std::vector<std::string> merged = MergedEnvironment({"XDG_RUNTIME_DIR=" + runtime});
  std::vector<char*> envp;
  for (std::string& entry : merged) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(LUMETRA_ENGINE_HOLDER), nullptr};
  int output[2], input[2];
  LibraryHolder holder;
  if (pipe2(output, O_CLOEXEC) != 0) return holder;
  if (pipe2(input, O_CLOEXEC) != 0) {
    close(output[0]);
    close(output[1]);
    return holder;
  }
  holder.pid = fork();
  if (holder.pid == 0) {
    dup2(output[1], 1);
    dup2(input[0], 0);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close(output[1]);
  close(input[0]);
  holder.input = input[1];
  std::string said;
  char c = 0;
  while (holder.pid > 0 && said.size() < 16) {
    const ssize_t got = read(output[0], &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') break;
    said += c;
  }
  close(output[0]);
  holder.loaded = said == "loaded";
  return holder;
}

// True when the holder ended by the kill, not on its own.
bool Kill(LibraryHolder& holder) {
  if (holder.pid <= 0) return false;
  kill(holder.pid, SIGKILL);
  int status = 0;
  while (waitpid(holder.pid, &status, 0) < 0 && errno == EINTR) {
  }
  holder.pid = -1;
  close(holder.input);
  holder.input = -1;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The engine library holds the program's instance name from load: the program refuses
// to start beside a program that has it loaded, such programs never refuse one another,
// and a killed holder leaves nothing behind.
TEST(LumetraProgram, RefusedWhileAnotherProgramHasTheEngineLibraryLoaded) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const std::string folder = runtime.path().toStdString();
  LibraryHolder first = StartLibraryHolder(folder);
  LibraryHolder second = StartLibraryHolder(folder);
  ASSERT_TRUE(first.loaded);
  ASSERT_TRUE(second.loaded);
  // Held, or the program below would start for good.
  ASSERT_TRUE(cSingleInstanceGuard(folder).AlreadyExists());

  const ProgramRun refused = RunInRuntimeFolder(folder);
  EXPECT_EQ(refused.status, 0) << refused.err;
  EXPECT_NE(refused.err.find(CSembrikApp::kAnotherInstance), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find(CSembrikApp::kAnotherInstanceCaption), std::string::npos) << refused.err;

  // Killed, not closed: the system drops a holder's lock however it ends.
  EXPECT_TRUE(Kill(first));
  EXPECT_TRUE(cSingleInstanceGuard(folder).AlreadyExists()) << "the second holder still has the library";
  EXPECT_TRUE(Kill(second));
  EXPECT_FALSE(cSingleInstanceGuard(folder).AlreadyExists());
}

}  // namespace
