// Lumetra: the desktop motion-capture application.
#include "app/shell/application.h"
#include "app/shell/single_instance.h"

#include <QtWidgets/QApplication>

#include <cstdio>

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
  QApplication application(argc, argv);
  CSembrikApp app(gSingleInstance);
  if (!app.InitInstance(line.files)) return app.SecondInstance() ? 0 : 1;
  const int status = application.exec();
  app.ExitInstance();
  return status;
}
