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

#include <cstring>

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
    while (shown.elapsed() < mOptions.splashMinimumMilliseconds) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(10);
    }
    mSplash->HideAll();
  }
  return true;
}

void CSembrikApp::ExitInstance() {
  if (mFrame) {
    mFrame->close();
    mFrame.reset();
  }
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
