// Lumetra: the desktop motion-capture application.
#include "app/panes/contents/application_panes.h"
#include "app/shell/application.h"
#include "app/shell/main_frame.h"
#include "app/shell/single_instance.h"
#include "core/app_core.h"
#include "modules/ball/ui/ball_tracker_wnd.h"
#include "modules/calibration/ui/module_qv_calibration.h"
#include "modules/club/ui/club_tracker_dialog.h"
#include "modules/club/ui/club_tracker_module.h"
#include "modules/ethernettools/ui/ethernet_prod_tools.h"
#include "modules/production/ui/production_tools.h"
#include "modules/spanrigcalibration/ui/accuracy_wand.h"
#include "modules/spanrigcalibration/ui/coordinate_system_tools.h"
#include "modules/spanrigcalibration/ui/module_qv_calibration2.h"
#include "modules/sync/ui/synchronization_dialog.h"
#include "modules/timeline/ui/timeline_module.h"

#include <QtWidgets/QApplication>

#include <cstdio>

// In sanitizer builds: the X keyboard library under Qt reads past the end of its strings
// through strndup while the application starts; that is not this program's fault and would
// end every run. Only read by AddressSanitizer's runtime.
extern "C" const char* __asan_default_options() { return "intercept_strndup=0"; }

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
  RegisterApplicationPanes();
  LinkTimelineToolsModule();
  LinkModuleQVCalibration();
  LinkBallTrackerModule();
  LinkClubTrackerModule();
  CMainFrame::RegisterClubTrackableCommand([] {
    cAppCore* core = cAppCore::Existing();
    if (auto* club = core ? dynamic_cast<cModuleClubTracker*>(core->ModuleByID(5)) : nullptr) {
      club->CreateClubTrackableCommand();
    }
  });
  LinkModuleQVCalibration2();
  LinkModuleCoordinateSystemTools();
  LinkModuleAccuracyWand();
  LinkSynchronizationModule();
  LinkProductionToolsModule();
  LinkEthernetProdToolsModule();
  CSembrikApp app(gSingleInstance);
  if (!app.InitInstance(line.files)) return app.SecondInstance() ? 0 : 1;
  const int status = app.Run();
  app.ExitInstance();
  return status;
}
