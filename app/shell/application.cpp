#include "app/shell/application.h"

#include "app/kit/theme.h"
#include "app/shell/main_frame.h"
#include "app/shell/message_box.h"
#include "app/shell/power_events.h"
#include "app/shell/program_module_interface.h"
#include "app/shell/single_instance.h"
#include "app/shell/splash.h"
#include "app/shell/status_texts.h"
#include "camera/core/camera.h"
#include "camera/devices/camera_rev11.h"
#include "camera/manager/camera_manager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>

#include <QtCore/QSocketNotifier>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// A stop signal only writes a byte that the user-interface thread's loop reads, so the
// window stops in order from there.
int gStopPipe[2] = {-1, -1};
struct sigaction gPreviousInt, gPreviousTerm;

void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t written = write(gStopPipe[1], &byte, 1);
}

}  // namespace

cCommandLine cCommandLine::Parse(int argc, const char* const* argv) {
  cCommandLine line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (options && std::strcmp(argument, "--") == 0) {
      options = false;
    } else if (options && (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)) {
      line.help = true;
    } else if (options && std::strcmp(argument, "--version") == 0) {
      line.version = true;
    } else if (options && argument[0] == '-' && argument[1] != '\0') {
      line.error = std::string("Lumetra: unknown option '") + argument + "' (see Lumetra --help)";
      return line;
    } else {
      line.files << QString::fromLocal8Bit(argument);
    }
  }
  return line;
}

std::string cCommandLine::HelpText() {
  return "usage: Lumetra [--help] [--version] [--] [FILE...]\n"
         "The Helivex Lumetra motion-capture application.\n"
         "  FILE          a project (.lmp), calibration (.cal), timeline (.tim) or trackables\n"
         "                (.tra) file, opened once the cameras have started (default: none;\n"
         "                a project first, then the others in the order given)\n"
         "  -h, --help    show this text and exit\n"
         "  --version     show the version and exit\n"
         "  --            end of options: what follows are files\n"
         "Settings: $XDG_CONFIG_HOME/Quorvane/Lumetra.ini (default ~/.config/Quorvane/Lumetra.ini).\n"
         "Only one instance runs per user; a second one says so and exits with 0.\n"
         "Exit status: 0 after the window closes, 2 for a bad option, 1 when start-up fails.\n";
}

CSembrikApp::CSembrikApp(const cSingleInstanceGuard& guard) : CSembrikApp(guard, Options{}) {}

CSembrikApp::CSembrikApp(const cSingleInstanceGuard& guard, Options options) : mGuard(guard), mOptions(options) {}

CSembrikApp::~CSembrikApp() { ExitInstance(); }

bool CSembrikApp::ApplyTheme() {
  // The kit's style sits over Fusion; without it there is no dark look to install.
  if (!QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive)) return false;
  KitTheme::Apply(*qApp);
  return true;
}

bool CSembrikApp::InitInstance(const QStringList& files) {
  // A second instance stops here, before it touches the cameras.
  if (mGuard.AlreadyExists()) {
    mSecondInstance = true;
    ShellMessages::Show(nullptr, {CSembrikApp::kAnotherInstanceCaption, CSembrikApp::kAnotherInstance,
                                  QMessageBox::Warning});
    return false;
  }
  // A stop from here on ends the program in order; one during start-up waits for its end.
  CatchStopSignals();
  // The program's modules reach the engine through the program's own facade.
  if (!dynamic_cast<cProgramModuleInterface*>(cModuleInterface::Existing())) {
    cModuleInterface::Replace(new cProgramModuleInterface);
  }
  // The camera inputs start before any window exists.
  mOwnsCameras = true;
  Visorium::RegisterEthernetCameraRevisions();
  Visorium::CameraManager::Instance();

  if (!ApplyTheme()) {
    ShellMessages::Show(nullptr, {"Application Warning", kSkinFailure, QMessageBox::Warning});
    return false;
  }
  QCoreApplication::setOrganizationName("Quorvane");
  QCoreApplication::setApplicationName("Lumetra");

  if (mOptions.splash) {
    mSplash = std::make_unique<CTransparentSplashDlg>();
    mSplash->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    mSplash->show();
    QCoreApplication::processEvents();
  }

  mFrame = std::make_unique<CMainFrame>();
  PowerEvents::WatchSystemSleep(mFrame.get());
  if (mSplash) mSplash->raise();
  mFrame->show();
  mFrame->setWindowTitle(StatusTexts::kTitle);
  mFrame->SetPendingProjectFiles(files);

  if (mSplash) {
    // The splash stays up a little over the shown window, the window live meanwhile.
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < mOptions.splashMinimumMilliseconds && !mStopSignalled && !mFrame->IsClosing()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(10);
    }
    mSplash->HideAll();
  }
  mStarting = false;
  // The window stops once the program's loop runs: a window closed before it would leave
  // the loop waiting for a close that has already happened.
  if (mStopSignalled) QMetaObject::invokeMethod(mFrame.get(), &CMainFrame::Stop, Qt::QueuedConnection);
  return true;
}

void CSembrikApp::SettleRuntimeFolder() {
  const char* named = std::getenv("XDG_RUNTIME_DIR");
  if (named && *named) return;
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return;
  const passwd* user = getpwuid(getuid());
  const std::string folder =
      (temporary / ("runtime-" + (user && user->pw_name ? std::string(user->pw_name) : std::to_string(getuid()))))
          .string();
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  struct stat info {};
  // Someone else's folder, or not a folder: leave it to the toolkit to say so.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) return;
  if ((info.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0) return;
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

int CSembrikApp::Run() {
  if (!mFrame || mFrame->IsClosing()) return 0;
  return QApplication::exec();
}

void CSembrikApp::CatchStopSignals() {
  if (mStopSignals || pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  mStopSignals = std::make_unique<QSocketNotifier>(gStopPipe[0], QSocketNotifier::Read);
  QObject::connect(mStopSignals.get(), &QSocketNotifier::activated, [this] {
    char byte;
    while (read(gStopPipe[0], &byte, 1) > 0) {
    }
    mStopSignalled = true;
    if (mFrame && !mStarting) mFrame->Stop();
  });
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &gPreviousInt);
  sigaction(SIGTERM, &action, &gPreviousTerm);
}

void CSembrikApp::ReleaseStopSignals() {
  if (!mStopSignals) return;
  sigaction(SIGINT, &gPreviousInt, nullptr);
  sigaction(SIGTERM, &gPreviousTerm, nullptr);
  mStopSignals.reset();
  for (int& end : gStopPipe) {
    ::close(end);
    end = -1;
  }
}

void CSembrikApp::ExitInstance() {
  ReleaseStopSignals();
  // A window still open goes without asking: the program is ending.
  mFrame.reset();
  mSplash.reset();
  // A refused instance never touched the cameras (another may hold them in-process).
  if (!mOwnsCameras) return;
  mOwnsCameras = false;
  // The manager shut every camera down when the window closed; their objects go with it.
  if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
    manager->Shutdown();
    std::vector<Visorium::Camera*> cameras = manager->TakeCameras();
    Visorium::Singleton<Visorium::CameraManager>::Destroy();
    for (Visorium::Camera* camera : cameras) delete camera;
  }
}
