/*
 * Joins the application's panes, tool modules and program-level handlers before the window and the
 * engine core exist. The panes are registered first, then each tool module is linked in and the
 * club tracker's command is given its handler. Last, the module factory is told the order in which
 * the engine core is to create the modules, so Arrange has to stay ahead of the core's creation.
 */
#include "app/program/lumetra_program.h"

#include "app/panes/contents/application_panes.h"
#include "app/shell/main_frame.h"
#include "app/shell/program_icon.h"
#include "core/app_core.h"
#include "core/modules/module_factory.h"
#include "core/modules/module_history.h"
#include "core/modules/module_identify.h"
#include "modules/ball/tracker/ball_tracker_module.h"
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

void WireLumetraProgram() {
  QApplication::setWindowIcon(ProgramIcon::Icon());
  RegisterApplicationPanes();
  LinkTimelineToolsModule();
  LinkModuleQVCalibration();
  LinkBallTrackerModule();
  LinkClubTrackerModule();
  // The handler looks the core up when the command runs, since there is none yet at this point.
  // Without a core, or when module 5 is absent or of another type, the pointer is null and the
  // command does nothing.
  CMainFrame::RegisterClubTrackableCommand([] {
    cAppCore* core = cAppCore::Existing();
    if (auto* club = core ? dynamic_cast<cModuleClubTracker*>(core->ModuleByID(5)) : nullptr) {
      club->CreateClubTrackableCommand();
    }
  });
  // The order of these calls does not set the modules' order, Arrange does: the timeline tools are
  // linked first yet come eleventh in its list.
  LinkModuleQVCalibration2();
  LinkModuleCoordinateSystemTools();
  LinkModuleAccuracyWand();
  LinkSynchronizationModule();
  LinkProductionToolsModule();
  LinkEthernetProdToolsModule();
  // The modules in the program's order, whatever order the linker put their registrations
  // in; the engine core creates them in this order.
  cModuleFactory::Instance()->Arrange({typeid(cModuleHistory), typeid(cModuleIdentify), typeid(cModuleProductionTools),
                                       typeid(cModuleBallTracker), typeid(cModuleSynchronization),
                                       typeid(cModuleClubTracker), typeid(cModuleQVCalibration),
                                       typeid(cModuleAccuracyWand), typeid(cModuleCoordinateSystemTools),
                                       typeid(cModuleQVCalibration2), typeid(cModuleTimelineTools),
                                       typeid(cModuleEthernetProdTools)});
}
