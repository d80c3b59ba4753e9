/*
 * Combines the tool's own ObjectTrackingMode entry with the shared wand dialogs and registers the
 * result under kCalibrationTaskDialogs.
 */
#include "modules/calibration/ui/calibration_catalogue.h"

#include "app/kit/task_dialog_catalogue.h"
#include "modules/calibration/ui/wand_catalogue.h"

namespace {

// The tracking-mode question of the result report is this tool's own.
const char* const kOwnEntries = R"XML(  <Dialog Name="ObjectTrackingMode" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Camera Mode</WindowTitle>
    <MainInstruction Image="*Warning">Recommended Tracking Mode</MainInstruction>
    <Content>Object Mode is recommended for tracking.</Content>
    <Buttons Default="100"><Button ID="100">Switch to Object Mode</Button></Buttons>
  </Dialog>
)XML";

}  // namespace

// Must run before a dialog is created from kCalibrationTaskDialogs. Button ID 100 above is the
// value cQVCalibrationDialog::AfterApply tests for.
void RegisterCalibrationTaskDialogs() {
  Kit::RegisterTaskDialogCatalogue(kCalibrationTaskDialogs, WandTaskDialogCatalogue(false, kOwnEntries));
}
