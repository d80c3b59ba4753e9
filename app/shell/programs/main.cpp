// Lumetra: the desktop motion-capture application.
#include "app/program/lumetra_program.h"
#include "app/shell/application.h"
#include "app/shell/main_frame.h"
#include "app/shell/single_instance.h"

#include <QtCore/QSocketNotifier>
#include <QtWidgets/QApplication>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

// In sanitizer builds: the X keyboard library under Qt reads past the end of its strings
// through strndup while the application starts; that is not this program's fault and would
// end every run. Only read by AddressSanitizer's runtime.
extern "C" const char* __asan_default_options() { return "intercept_strndup=0"; }

// Held from before start-up until the process ends, so a second instance finds it.
static cSingleInstanceGuard gSingleInstance;

// Ctrl-C and a polite kill close the window the way its close box does, so the engine
// and the cameras stop in order: the handler only writes a byte the event loop reads.
static int gSignalPipe[2] = {-1, -1};

static void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t written = write(gSignalPipe[1], &byte, 1);
}

static void CloseOnStopSignals(QObject* owner) {
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
    char byte;
    while (read(gSignalPipe[0], &byte, 1) > 0) {
    }
    if (CMainFrame* frame = CMainFrame::GetMainFrame()) frame->close();
  });
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int main(int argc, char** argv) {
  const cCommandLine line = cCommandLine::Parse(argc, argv);
  if (!line.error.empty()) {
    std::fprintf(stderr, "%s\n", line.error.c_str());
    return 2;
  }
  if (line.help) {
    std::fputs(cCommandLine::HelpText().c_str(), stdout);
    return 0;
  }
  if (line.version) {
    std::printf("Lumetra 2.5.3\n");
    return 0;
  }
  QApplication application(argc, argv);
  WireLumetraProgram();
  CSembrikApp app(gSingleInstance);
  if (!app.InitInstance(line.files)) return app.SecondInstance() ? 0 : 1;
  CloseOnStopSignals(&application);
  const int status = application.exec();
  app.ExitInstance();
  return status;
}
