// Lumetra: the desktop motion-capture application.
#include "app/program/lumetra_program.h"
#include "app/shell/application.h"
#include "app/shell/main_frame.h"
#include "app/shell/single_instance.h"

#include <QtWidgets/QApplication>

#include <cstdio>

// In sanitizer builds: the X keyboard library under Qt reads past the end of its strings
// through strndup while the application starts; that is not this program's fault and would
// end every run. The runtime's guess at the bounds of the thread-local blocks Mesa's LLVM
// takes from the heap reads a heap chunk's header as bounds now and then, and the leak
// check at exit then crashes: no guess. Only read by AddressSanitizer's runtime.
extern "C" const char* __asan_default_options() { return "intercept_strndup=0:intercept_tls_get_addr=0"; }

// Held from before start-up until the process ends, so a second instance finds it.
static cSingleInstanceGuard gSingleInstance;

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
  CSembrikApp::SettleRuntimeFolder();
  QApplication application(argc, argv);
  WireLumetraProgram();
  CSembrikApp app(gSingleInstance);
  if (!app.InitInstance(line.files)) return app.SecondInstance() ? 0 : 1;
  const int status = app.Run();
  app.ExitInstance();
  return status;
}
