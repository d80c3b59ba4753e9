/*
 * Keeps XML catalogue texts by resource number and turns one named entry of such a text into a
 * TaskDialogDefinition. A text fetched with TaskDialogCatalogue goes to ParseTaskDialogCatalogue,
 * which walks the root's children to the wanted Dialog and hands over to ReadDialog and its
 * helpers. They share one forward-only reader, so they take an element's attributes before its
 * text and leave the reader at that element's end, where the enclosing loop goes on. Texts are
 * stored unparsed and parsed again at each request, so changing a definition does not touch its
 * catalogue.
 */
#include "app/kit/task_dialog_catalogue.h"

#include <QtCore/QHash>
#include <QtCore/QXmlStreamReader>

namespace Kit {
namespace {

// The main catalogue (resource 158).
const char* const kMainCatalogue = R"XML(<?xml version="1.0" encoding="utf-8"?>
<Dialogs xmlns="urn:lumetra:task-dialogs">
  <Dialog Name="StartupDialog" AllowCancel="true" MessageBoxStyle="true">
    <WindowTitle>Lumetra Quick Start</WindowTitle>
    <MainInstruction Image="*Information">Choose a Starting Task</MainInstruction>
    <Verification Checked="true">Show on Startup</Verification>
    <Content></Content>
    <Buttons Default="11">
      <CommandLink ID="11" Shield="true"><Text>Open Existing Project</Text><Explanation>Loading an existing project will restore application settings, camera arrangements, recorded data, and the application layout.</Explanation></CommandLink>
      <CommandLink ID="12"><Text>Perform Camera Calibration</Text><Explanation>Arranges the user interface for easy wanding and camera calibration.</Explanation></CommandLink>
      <CommandLink ID="13"><Text>Open Recorded Data</Text><Explanation>Load previously recorded tracking and grayscale imagery.  Missing devices will be virtualized with simulated cameras.</Explanation></CommandLink>
      <CommandLink ID="14"><Text>Open Camera Calibration</Text><Explanation>Load a previously calculated camera calibration.  Missing devices will be virtualized with simulated cameras.</Explanation></CommandLink>
      <CommandLink ID="15"><Text>Perform Camera Investigation</Text><Explanation>Arranges the user interface for easy inspection of 2D camera tracking and grayscale imagery.</Explanation></CommandLink>
    </Buttons>
  </Dialog>
  <Dialog Name="StartupSpanrigDialog" AllowCancel="true" MessageBoxStyle="true">
    <WindowTitle>Lumetra Spanrig Quick Start</WindowTitle>
    <MainInstruction Image="*Information">Choose a Starting Task</MainInstruction>
    <Verification Checked="true">Show on Startup</Verification>
    <Content></Content>
    <Buttons Default="11">
      <CommandLink ID="11" Shield="true"><Text>Open Existing Project</Text><Explanation>Loading an existing project will restore application settings, camera arrangements, recorded data, and the application layout.</Explanation></CommandLink>
      <CommandLink ID="13"><Text>Open Recorded Data</Text><Explanation>Load previously recorded tracking and grayscale imagery.  Missing devices will be virtualized with simulated cameras.</Explanation></CommandLink>
      <CommandLink ID="15"><Text>Perform Camera Investigation</Text><Explanation>Arranges the user interface for easy inspection of 2D camera tracking and grayscale imagery.</Explanation></CommandLink>
      <CommandLink ID="16"><Text>Block Visible Markers</Text><Explanation>Mask visible markers to prevent unwanted background reflections from reconstructing into 3D markers.</Explanation></CommandLink>
    </Buttons>
  </Dialog>
  <Dialog Name="GroundPlaneMarkerCountError" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Set Ground Plane</WindowTitle>
    <MainInstruction Image="*Warning">Unable To Set Ground Plane</MainInstruction>
    <Content>Please ensure there are exactly 3 markers in view.  To avoid issues with spurious markers, select the 3 ground plane markers manually before setting the ground plane.</Content>
    <Buttons Default="0"><Button ID="100">&amp;OK</Button></Buttons>
  </Dialog>
  <Dialog Name="ShellSpawn" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Camera Debug Console</WindowTitle>
    <MainInstruction Image="*Warning">Unable to spawn terminal program</MainInstruction>
    <Content xml:space="preserve"> </Content>
    <Buttons Default="0"><Button ID="100">&amp;OK</Button></Buttons>
    <ExpandedInformation Footer="true">Copy putty.exe into the application directory.</ExpandedInformation>
    <ExpandedText>Details</ExpandedText>
    <CollapsedText>Details</CollapsedText>
  </Dialog>
  <Dialog Name="CreateTrackableFailed" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Trackable Creation</WindowTitle>
    <MainInstruction Image="*Error">Unable to Create Trackable</MainInstruction>
    <Content>Error.</Content>
    <Buttons Default="0"><Button ID="100">&amp;OK</Button></Buttons>
  </Dialog>
  <Dialog Name="CreateFlexFailed" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Flex Link Creation</WindowTitle>
    <MainInstruction Image="*Error">Unable to Create Flex Link</MainInstruction>
    <Content>Error.</Content>
    <Buttons Default="0"><Button ID="100">&amp;OK</Button></Buttons>
  </Dialog>
  <Dialog Name="TrackableOrientationError" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Trackable Orientation</WindowTitle>
    <MainInstruction Image="*Error">No selected trackable</MainInstruction>
    <Content>Please select a trackable before updating it's translation or orienation.</Content>
    <Buttons Default="0"><Button ID="100">&amp;OK</Button></Buttons>
  </Dialog>
  <Dialog Name="OnNewDocument" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Lumetra Warning</WindowTitle>
    <MainInstruction Image="*Warning">New Project</MainInstruction>
    <Content>All current progress will be lost.</Content>
    <Buttons Default="0"><Cancel/><Button ID="100">&amp;OK</Button></Buttons>
  </Dialog>
  <Dialog Name="OnResetApplicationDefaults" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Lumetra Warning</WindowTitle>
    <MainInstruction Image="*Warning">Reset Application Defaults</MainInstruction>
    <Content>All current progress will be lost.</Content>
    <Buttons Default="0"><Cancel/><Button ID="100">&amp;OK</Button></Buttons>
  </Dialog>
  <Dialog Name="LoadCALFail" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Load Camera Calibration</WindowTitle>
    <MainInstruction Image="*Error">Unable to load calibration</MainInstruction>
    <Content xml:space="preserve"> </Content>
    <Buttons Default="0"><Button ID="100">&amp;OK</Button></Buttons>
  </Dialog>
  <Dialog Name="OnFileExists" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Save File Warning</WindowTitle>
    <MainInstruction Image="*Warning">Do you want to overwrite?</MainInstruction>
    <Content>File Exists</Content>
    <Buttons Default="0"><Cancel/><Button ID="101">Save File</Button></Buttons>
  </Dialog>
  <Dialog Name="OnTimelineOverwrite" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Timeline Warning</WindowTitle>
    <MainInstruction Image="*Warning">Overwrite existing recording?</MainInstruction>
    <Content>Recording a new timeline will overwrite the existing timeline.</Content>
    <Buttons Default="0"><Cancel/><Button ID="101">Record</Button></Buttons>
    <ExpandedInformation Footer="false">This behavior is adjustable via the Application Settings under the Timeline section.</ExpandedInformation>
    <ExpandedText>Details</ExpandedText>
    <CollapsedText>Details</CollapsedText>
  </Dialog>
  <Dialog Name="MJPEGFrameRate" AllowCancel="false" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Frame Rate Warning</WindowTitle>
    <MainInstruction Image="*Warning">MJPEG Frame Rate</MainInstruction>
    <Content>The maximum frame rate for MJPEG video is 125 frames/second.  In order to maintain accurate timing and camera synchronization the frame rate for all cameras in this camera group will be adjusted to 125 frames/second.</Content>
    <Buttons Default="0"><Button ID="102">Revert</Button><Button ID="101">OK</Button></Buttons>
  </Dialog>
  <Dialog Name="DirectConnectedPelquin" AllowCancel="false" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Pelquin Warning</WindowTitle>
    <MainInstruction Image="*Warning">Pelquin Connectivity</MainInstruction>
    <Content>Pelquin cameras must be connected through an Metronel v2 for use in the Lumetra.</Content>
    <Buttons Default="0"><Button ID="101">OK</Button></Buttons>
  </Dialog>
</Dialogs>
)XML";

// An absent attribute arrives as an empty view and so counts as false. "TRUE" and "1" are true;
// "yes" is false.
bool IsTrue(QStringView value) { return value.compare(u"true", Qt::CaseInsensitive) == 0 || value == u"1"; }

// The match is exact and case-sensitive, so "*warning" would fall through to kApplication rather
// than give the warning icon.
TaskDialogIcon IconOf(QStringView value) {
  if (value == u"*Information") return TaskDialogIcon::kInformation;
  if (value == u"*Warning") return TaskDialogIcon::kWarning;
  if (value == u"*Error") return TaskDialogIcon::kError;
  if (value == u"*Shield") return TaskDialogIcon::kShield;
  // The order matters here: the four starred names have been dealt with, so whatever non-empty
  // value is left counts as kApplication, and kNone remains for an absent or empty attribute.
  if (!value.isEmpty()) return TaskDialogIcon::kApplication;   // an icon resource of the program
  return TaskDialogIcon::kNone;
}

// Reads the id attribute; ids are positive and fit a dialog result.
int IdOf(const QXmlStreamAttributes& attributes) {
  // 0 stands for "no usable id": a missing attribute, text that is not a number, a negative value
  // and anything from 1000000 up all end there. "100" gives 100, "999999" is the largest id
  // accepted, "-5" gives 0. The button is still added to the definition in that case, with id 0.
  bool ok = false;
  const int id = attributes.value("ID").toInt(&ok);
  return ok && id > 0 && id < 1000000 ? id : 0;
}

// Expects the reader on the start of Buttons and returns with it at the matching end, or where an
// error stopped it. The two kinds of own button are appended in document order, while standard
// buttons become flags and lose their place among the others.
void ReadButtons(QXmlStreamReader& reader, TaskDialogDefinition* definition) {
  bool ok = false;
  // Default belongs to the Buttons element itself, so it must be read before the loop moves the
  // reader to a child. A missing or non-numeric value becomes 0, the same as an explicit
  // Default="0", which means the first button.
  const int defaultId = reader.attributes().value("Default").toInt(&ok);
  definition->defaultButton = ok ? defaultId : 0;
  // readNextStartElement stops at the end of the current parent or on an error. It works as a loop
  // over the direct children as long as each pass consumes its child completely; a branch that
  // left a child half read would make the loop run on inside it.
  while (reader.readNextStartElement()) {
    const QStringView name = reader.name();
    if (name == u"CommandLink") {
      TaskDialogButton button;
      button.commandLink = true;
      // Both attributes are taken before the inner loop, because the reader's attributes belong to
      // the element it stands on and change once it reaches Text.
      button.id = IdOf(reader.attributes());
      button.shield = IsTrue(reader.attributes().value("Shield"));
      // Text and Explanation may come in either order, and either may be missing, which leaves the
      // string empty. If one is repeated, the last one wins.
      while (reader.readNextStartElement()) {
        if (reader.name() == u"Text") {
          button.text = reader.readElementText();
        } else if (reader.name() == u"Explanation") {
          button.explanation = reader.readElementText();
        } else {
          reader.skipCurrentElement();
        }
      }
      definition->buttons.push_back(button);
    } else if (name == u"Button") {
      TaskDialogButton button;
      button.id = IdOf(reader.attributes());
      // A plain button has its caption as direct text, not in a Text child. The parser resolves
      // entities, so "&amp;OK" in the catalogue arrives as "&OK", with the access-key mark in
      // place.
      button.text = reader.readElementText();
      definition->buttons.push_back(button);
    } else {
      // Standard buttons are empty elements named after the button. An unknown name looks up as 0
      // and so changes no flag, and a repeated one sets the same bit again. OnNewDocument has
      // Cancel and a Button with ID 100, so it ends with commonButtons equal to kCancelButton (1
      // << 4 = 16) and one entry in buttons.
      static const QHash<QString, unsigned> kCommon = {{"Ok", kOkButton},       {"OK", kOkButton},
                                                       {"Yes", kYesButton},     {"No", kNoButton},
                                                       {"Retry", kRetryButton}, {"Cancel", kCancelButton},
                                                       {"Close", kCloseButton}};
      definition->commonButtons |= kCommon.value(name.toString(), 0u);
      reader.skipCurrentElement();
    }
  }
}

// Works like ReadButtons and has the same duty to leave the reader at the end of its element.
// Elements other than RadioButton are skipped whole.
void ReadRadioButtons(QXmlStreamReader& reader, TaskDialogDefinition* definition) {
  bool ok = false;
  const int defaultId = reader.attributes().value("Default").toInt(&ok);
  definition->defaultRadioButton = ok ? defaultId : 0;
  while (reader.readNextStartElement()) {
    if (reader.name() == u"RadioButton") {
      TaskDialogRadioButton radio;
      radio.id = IdOf(reader.attributes());
      radio.text = reader.readElementText();
      definition->radioButtons.push_back(radio);
    } else {
      reader.skipCurrentElement();
    }
  }
}

// Fills a definition from the Dialog element the reader stands on. Child order does not matter,
// and a child that is absent leaves its field at the struct's default. The result is returned even
// when the XML breaks off part-way, so the caller has to check the reader's error before using it.
TaskDialogDefinition ReadDialog(QXmlStreamReader& reader) {
  TaskDialogDefinition definition;
  // Held in a copy because the loop below moves the reader on to the children, whose attributes
  // replace these.
  const QXmlStreamAttributes attributes = reader.attributes();
  definition.name = attributes.value("Name").toString();
  definition.allowCancel = IsTrue(attributes.value("AllowCancel"));
  definition.enableHyperlinks = IsTrue(attributes.value("EnableHyperlinks"));
  definition.messageBoxStyle = IsTrue(attributes.value("MessageBoxStyle"));
  while (reader.readNextStartElement()) {
    // This view points into the reader's current token, so it is compared before the chosen branch
    // reads on and is not used after that.
    const QStringView name = reader.name();
    if (name == u"WindowTitle") {
      definition.windowTitle = reader.readElementText();
    } else if (name == u"MainInstruction") {
      // The icon comes first: readElementText moves the reader to the end tag, where the Image
      // attribute is no longer available. The same order is kept for Verification,
      // ExpandedInformation and Footer.
      definition.mainIcon = IconOf(reader.attributes().value("Image"));
      definition.mainInstruction = reader.readElementText();
    } else if (name == u"Verification") {
      definition.verificationChecked = IsTrue(reader.attributes().value("Checked"));
      definition.verificationText = reader.readElementText();
    } else if (name == u"Content") {
      // readElementText accepts plain text alone. A nested element such as <b> raises a reader
      // error, which makes the whole entry fail to load, so markup meant for a text has to be
      // escaped in the catalogue.
      definition.content = reader.readElementText();
    } else if (name == u"Buttons") {
      ReadButtons(reader, &definition);
    } else if (name == u"RadioButtons") {
      ReadRadioButtons(reader, &definition);
    } else if (name == u"ExpandedInformation") {
      definition.expandedInFooter = IsTrue(reader.attributes().value("Footer"));
      definition.expandedByDefault = IsTrue(reader.attributes().value("Expanded"));
      definition.expandedInformation = reader.readElementText();
    } else if (name == u"ExpandedText") {
      definition.expandedText = reader.readElementText();
    } else if (name == u"CollapsedText") {
      definition.collapsedText = reader.readElementText();
    } else if (name == u"Footer") {
      definition.footerIcon = IconOf(reader.attributes().value("Image"));
      definition.footer = reader.readElementText();
    } else {
      // Unknown elements are passed over with everything inside them, so a catalogue may hold
      // elements this reader does not know without failing.
      reader.skipCurrentElement();
    }
  }
  return definition;
}

// The map is built at the first call, with the main catalogue already in it, so lookup and
// registration work whichever comes first. It is returned by reference for
// RegisterTaskDialogCatalogue to change, and there is no lock around it.
QHash<int, QString>& Catalogues() {
  static QHash<int, QString> catalogues = {{kMainTaskDialogCatalogue, QString::fromUtf8(kMainCatalogue)}};
  return catalogues;
}

}  // namespace

// One command link among the definition's own buttons is enough. Standard buttons are flags and do
// not count, so an entry with only a Cancel flag gives false.
bool TaskDialogDefinition::UsesCommandLinks() const {
  for (const TaskDialogButton& button : buttons) {
    if (button.commandLink) return true;
  }
  return false;
}

// Scans for the first Dialog whose Name equals `name`, case included, and stops there: a later
// entry of the same name is not reached, nor is the rest of the text checked. `error` may be null
// and is left untouched on success.
std::optional<TaskDialogDefinition> ParseTaskDialogCatalogue(const QString& xml, const QString& name, QString* error) {
  QXmlStreamReader reader(xml);
  // The comparison uses the local name, so the default namespace declared on the root does not get
  // in the way. Text that is empty or broken before its root also ends here, with this message
  // instead of the parser's.
  if (!reader.readNextStartElement() || reader.name() != u"Dialogs") {
    if (error) *error = "not a task-dialog catalogue";
    return std::nullopt;
  }
  while (reader.readNextStartElement()) {
    if (reader.name() == u"Dialog" && reader.attributes().value("Name") == name) {
      TaskDialogDefinition definition = ReadDialog(reader);
      // A half-read entry must not be returned. Leaving the loop leads to the error line below,
      // where the parser's message is picked up.
      if (reader.hasError()) break;
      return definition;
    }
    // Passes over an entry that does not match, so that the next pass starts at its sibling and
    // not at its WindowTitle.
    reader.skipCurrentElement();
  }
  // The loop ends in two ways, and hasError tells them apart: broken XML gives the parser's
  // message, while a well-formed text without the entry gives, for the name Foo, no dialog named
  // "Foo".
  if (error) *error = reader.hasError() ? reader.errorString() : QString("no dialog named \"%1\"").arg(name);
  return std::nullopt;
}

// Collects the names without building definitions. Another root gives an empty list, and a text
// that breaks off part-way gives the names met until then, with no sign of the error. Repeated
// names are kept.
QList<QString> TaskDialogNames(const QString& xml) {
  QList<QString> names;
  QXmlStreamReader reader(xml);
  if (!reader.readNextStartElement() || reader.name() != u"Dialogs") return names;
  while (reader.readNextStartElement()) {
    if (reader.name() == u"Dialog") names.push_back(reader.attributes().value("Name").toString());
    reader.skipCurrentElement();
  }
  return names;
}

// Inserting under a number already in use replaces the earlier text, the main catalogue's
// included. The text is not parsed here, so a malformed one shows up first when an entry is loaded
// from it.
void RegisterTaskDialogCatalogue(int resource, const QString& xml) { Catalogues().insert(resource, xml); }

// Nothing means the number was not registered, which differs from a registered but empty text.
// constFind keeps a failed lookup from adding an entry, as operator[] would, and the caller gets
// its own QString, unaffected by a later registration.
std::optional<QString> TaskDialogCatalogue(int resource) {
  const auto it = Catalogues().constFind(resource);
  if (it == Catalogues().constEnd()) return std::nullopt;
  return *it;
}

}  // namespace Kit
