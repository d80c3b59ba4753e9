#include "modules/spanrigcalibration/ui/spanrig_catalogue.h"

#include "app/kit/task_dialog_catalogue.h"
#include "modules/calibration/ui/wand_catalogue.h"

// Every entry of this catalogue enables hyperlinks, the wand selection too.
void RegisterSpanrigTaskDialogs() { Kit::RegisterTaskDialogCatalogue(kSpanrigTaskDialogs, WandTaskDialogCatalogue(true, "")); }
