/*
 * Builds the XML text of a task-dialog catalogue from two constant templates and the entries a
 * caller supplies. The camera-mode template is filled in once per recommended mode, and both
 * results go into the shared entries along with an optional hyperlink attribute. The caller's
 * entries follow inside the same root element. The ground plane pane opens its two error notices
 * by their Name attribute, so those names must stay the same in both places.
 */
#include "modules/calibration/ui/wand_catalogue.h"

namespace {

// %1 sits inside the first dialog's opening tag and takes either nothing or a whole attribute; %2
// stands before the Report entry and takes complete dialog elements. A percent sign followed by a
// digit anywhere else in this text would be taken for a marker too.
const char* const kSharedEntries = R"XML(  <Dialog Name="WandSelection" AllowCancel="true"%1 MessageBoxStyle="true">
    <WindowTitle>Calibration Wand Selection</WindowTitle>
    <MainInstruction Image="*Information">Choose Wand Type</MainInstruction>
    <Content></Content>
    <Buttons Default="10">
      <CommandLink ID="10" Shield="true"><Text>Large (500mm)</Text><Explanation>Recommended for standard, full-sized camera configurations.</Explanation></CommandLink>
      <CommandLink ID="11"><Text>Wandex (400mm)</Text></CommandLink>
      <CommandLink ID="12"><Text>Small (250mm)</Text><Explanation>Ideal for calibrating smaller camera configurations in facial and desktop capture applications.</Explanation></CommandLink>
      <CommandLink ID="13"><Text>Custom Wand</Text><Explanation>After selecting a custom wand, you'll need to enter the wand measurements before starting a calibration.</Explanation></CommandLink>
    </Buttons>
  </Dialog>
  <Dialog Name="ExtraMarkers" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Calibration Volume Warning</WindowTitle>
    <MainInstruction Image="*Warning">Extraneous visible markers in view</MainInstruction>
    <Content>Remove unneeded reflective objects from scene, adjust cameras settings, and block remaining visible markers.</Content>
    <Buttons Default="102"><Cancel/><Button ID="100">&amp;Block Markers</Button><Button ID="101">&amp;Camera Settings</Button><Button ID="102">&amp;Continue</Button></Buttons>
    <Footer Image="*Information">Extraneous markers will not prevent camera calibration but it's always best to prepare the capture volume before wanding to ensure the best results.</Footer>
  </Dialog>
%2  <Dialog Name="Report" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Calibration Result Report</WindowTitle>
    <MainInstruction Image="*Information">Calibration Result</MainInstruction>
    <Content></Content>
    <Verification Checked="true">&amp;Apply Suggested Residual</Verification>
    <Buttons Default="2"><Cancel/><Button ID="100">&amp;Apply and Refine</Button><Button ID="101">&amp;Apply</Button></Buttons>
    <Footer Image="*Information"></Footer>
  </Dialog>
  <Dialog Name="SetQVGroundPlaneError" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Set Ground Plane</WindowTitle>
    <MainInstruction Image="*Error">Unable To Set Ground Plane</MainInstruction>
    <Content>Please ensure there are exactly 3 markers in view.  To avoid issues with spurious markers, select the 3 ground plane markers manually before setting the ground plane.</Content>
    <Buttons><OK/></Buttons>
  </Dialog>
  <Dialog Name="SetQVTranslateError" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Set Ground Plane</WindowTitle>
    <MainInstruction Image="*Error">Unable To Translate Capture Volume</MainInstruction>
    <Content>Please complete the calibration process or disable Continuous Apply option before attempting to translate ground plane.</Content>
    <Buttons><OK/></Buttons>
  </Dialog>
)XML";

// The camera-mode warnings differ only in the mode they recommend.
const char* const kModeWarning = R"XML(  <Dialog Name="%1Mode" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Camera Mode Warning</WindowTitle>
    <MainInstruction Image="*Warning">Non-%1 Mode Camera(s)</MainInstruction>
    <Content>%1 Mode is the recommended camera mode during calibration.</Content>
    <Buttons><OK/></Buttons>
    <Footer Image="*Information">If you have one or more cameras in a non-tracking mode, it is recommended you switch all cameras temporarily to Precision Mode while performing camera calibration.</Footer>
  </Dialog>
)XML";

}  // namespace

// The text in ownEntries is joined in as it stands, so it must be UTF-8 and already escaped as
// XML.
QString WandTaskDialogCatalogue(bool wandSelectionLinks, const char* ownEntries) {
  // arg() fills every %1 of the template at once: "Precision" yields the dialog name PrecisionMode
  // and the headline "Non-Precision Mode Camera(s)", and "Object" yields ObjectMode in the same
  // way.
  const QString modeWarnings = QString::fromUtf8(kModeWarning).arg(QStringLiteral("Precision")) +
                               QString::fromUtf8(kModeWarning).arg(QStringLiteral("Object"));
  // The leading space separates the attribute from the one before it, because %1 follows that one
  // directly.
  const QString links = wandSelectionLinks ? QStringLiteral(" EnableHyperlinks=\"true\"") : QString();
  // The two-argument arg() replaces both markers in one pass, so the inserted text is not itself
  // searched for markers.
  const QString shared = QString::fromUtf8(kSharedEntries).arg(links, modeWarnings);
  // The XML declaration has to be the very first text of the document. The tool's entries are
  // added after the substitution, so percent signs in them stay untouched.
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Dialogs xmlns=\"urn:lumetra:task-dialogs\">\n") + shared +
         QString::fromUtf8(ownEntries) + QStringLiteral("</Dialogs>\n");
}
