/*
 * Builds the Ethernet production panel and connects its buttons to the module facade, the
 * connected camera and the settings file. The module object creates the panel on request, loads
 * the remembered entries into it and steps it from both its frame hook and its tick hook. A click
 * starts a packet test by noting the requested count and raising the running flag; later steps
 * compare the camera's results with that count and lower the flag. Flashing the settings sends the
 * identity record first, then advances the serial number if asked, and saves the entries last.
 */
#include "modules/ethernettools/ui/ethernet_prod_tools.h"

#include "app/kit/task_dialog.h"
#include "app/kit/task_dialog_catalogue.h"
#include "app/shell/message_box.h"
#include "camera/core/camera.h"
#include "core/modules/module_factory.h"
#include "core/modules/module_interface.h"
#include "modules/ethernettools/ethernet_panel_settings.h"

#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <atomic>
#include <cstdlib>

namespace {

// Registration in the panel's constructor and the lookup in pressedBootCameraButton must use the
// same number.
constexpr int kTaskDialogResource = 15002;
constexpr const char* kFlashFailed = "The camera did not take the firmware image.";
constexpr int kDeviceLabelPace = 32;   // calls between device label refreshes
// Indexed by the Model combo's position, so the order must match the item texts in RetranslateUi:
// item 0 sends 11, item 1 sends 22.
constexpr int kModelCodes[] = {11, 22};

// The panel's task dialog catalogue.
const char* const kCatalogue = R"XML(<?xml version="1.0" encoding="utf-8"?>
<Dialogs xmlns="urn:lumetra:task-dialogs">
  <Dialog Name="ShellSpawn" AllowCancel="true" EnableHyperlinks="true" MessageBoxStyle="true">
    <WindowTitle>Boot Camera</WindowTitle>
    <MainInstruction Image="*Warning">Unable to spawn boot camera script</MainInstruction>
    <Content></Content>
    <Buttons Default="0"><Button ID="100">&amp;OK</Button></Buttons>
    <ExpandedInformation Footer="true">Copy downloadbootstrapcode.sh into the application directory.</ExpandedInformation>
    <ExpandedText>Details</ExpandedText>
    <CollapsedText>Details</CollapsedText>
  </Dialog>
</Dialogs>
)XML";

// One count for all panels in the process. Wrapping at 2^32 does not disturb the label's pace,
// since 2^32 is a multiple of 32.
std::atomic<uint32_t> sCallCounter{0};

QString Q(const char* text) { return QString::fromLatin1(text); }

// C strtol, base 10, of the entry's Latin-1 text: no digits gives 0.
int32_t ParseEntry(const QLineEdit* entry) {
  const QByteArray text = entry->text().toLatin1();
  // Parsing stops at the first character that is not a digit, so "12ab" gives 12.
  const long value = std::strtol(text.constData(), nullptr, 10);
  // Where long has 64 bits, 3000000000 parses in full and is held here at 2147483647; the cast
  // alone would turn it into a negative number.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

void ShowError(const char* caption, const QString& text) {
  ShellMessages::Show(nullptr, {Q(caption), text, QMessageBox::Critical});
}

QPushButton* BigButton(QWidget* parent, const char* name) {
  auto* button = new QPushButton(parent);
  button->setObjectName(Q(name));
  button->setMinimumHeight(46);
  return button;
}

}  // namespace

// Creates the widgets without texts, lets RetranslateUi fill them in, and connects the buttons
// last. Remembered entries are not loaded here: CreatePane does that once the constructor is done,
// so that they replace the default texts.
cQTEthernetGui::cQTEthernetGui(QWidget* parent) : QMainWindow(parent) {
  setObjectName(Q("cQTEthernetGui"));
  resize(276, 565);
  auto* central = new QWidget(this);
  central->setObjectName(Q("centralWidget"));
  auto* outer = new QHBoxLayout(central);
  outer->setSpacing(4);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(central);
  scroll->setObjectName(Q("scrollArea"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setLineWidth(0);
  // With a resizable widget and no horizontal bar, the contents follow the pane's width and scroll
  // only vertically.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  auto* contents = new QWidget;
  contents->setObjectName(Q("scrollAreaWidgetContents"));
  contents->setGeometry(0, 0, 275, 564);
  auto* row = new QHBoxLayout(contents);
  row->setSpacing(5);
  row->setContentsMargins(5, 5, 5, 5);
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  row->addLayout(column);

  mDeviceBox = new QGroupBox(contents);
  mDeviceBox->setObjectName(Q("groupBox_2"));
  mDeviceBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* deviceLayout = new QVBoxLayout(mDeviceBox);
  deviceLayout->setSpacing(6);
  deviceLayout->setContentsMargins(11, 11, 11, 11);
  mDetect1 = new QLabel(mDeviceBox);
  mDetect1->setObjectName(Q("detect1"));
  mDetect1->setAlignment(Qt::AlignCenter);
  mDetect2 = new QLabel(mDeviceBox);
  mDetect2->setObjectName(Q("detect2"));
  mDetect2->setAlignment(Qt::AlignCenter);
  mDetect2->setWordWrap(true);   // the pane is narrower than the note
  deviceLayout->addWidget(mDetect1);
  deviceLayout->addWidget(mDetect2);
  column->addWidget(mDeviceBox);

  mProgramBox = new QGroupBox(contents);
  mProgramBox->setObjectName(Q("groupBox"));
  auto* programLayout = new QHBoxLayout(mProgramBox);
  programLayout->setSpacing(6);
  programLayout->setContentsMargins(4, 2, 4, 4);
  auto* grid = new QGridLayout;
  grid->setSpacing(2);
  programLayout->addLayout(grid);
  mTabs = new QTabWidget(mProgramBox);
  mTabs->setObjectName(Q("tabWidget"));
  mTabs->setUsesScrollButtons(true);   // the tabs must not widen a narrow pane
  grid->addWidget(mTabs, 0, 0);
  auto* emptyRow = new QHBoxLayout;
  emptyRow->setSpacing(2);
  grid->addLayout(emptyRow, 1, 0);
  column->addWidget(mProgramBox);

  // Tab 0: board verification.
  auto* tab = new QWidget;
  tab->setObjectName(Q("tab"));
  auto* tabLayout = new QVBoxLayout(tab);
  tabLayout->setSpacing(4);
  tabLayout->setContentsMargins(4, 4, 4, 4);
  mBootCamera = BigButton(tab, "BootCameraButton");
  tabLayout->addWidget(mBootCamera);
  mPacketBox = new QGroupBox(tab);
  mPacketBox->setObjectName(Q("groupBox_3"));
  mPacketBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* packetLayout = new QVBoxLayout(mPacketBox);
  packetLayout->setSpacing(4);
  packetLayout->setContentsMargins(4, 4, 4, 4);
  auto* countRow = new QHBoxLayout;
  countRow->setSpacing(6);
  mPacketLabel = new QLabel(mPacketBox);
  mPacketLabel->setObjectName(Q("label"));
  mPacketCount = new QLineEdit(mPacketBox);
  mPacketCount->setObjectName(Q("PacketCountEntry"));
  mPacketCount->setLayoutDirection(Qt::RightToLeft);
  mPacketCount->setAlignment(Qt::AlignCenter);
  countRow->addWidget(mPacketLabel);
  countRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  countRow->addWidget(mPacketCount);
  packetLayout->addLayout(countRow);
  mPacketTest = BigButton(mPacketBox, "PacketTestButton");
  packetLayout->addWidget(mPacketTest);
  mPacketStatus = new QLabel(mPacketBox);
  mPacketStatus->setObjectName(Q("PacketTestStatusLabel"));
  mPacketStatus->setAlignment(Qt::AlignCenter);
  packetLayout->addWidget(mPacketStatus);
  tabLayout->addWidget(mPacketBox);
  mBootloader = BigButton(tab, "ProgramBootloaderButton");
  tabLayout->addWidget(mBootloader);
  // The expanding spacer takes the spare height and keeps the controls together at the top of the
  // tab.
  tabLayout->addItem(new QSpacerItem(20, 229, QSizePolicy::Minimum, QSizePolicy::Expanding));
  mTabs->addTab(tab, QString());

  // Tab 1: program settings.
  auto* tab3 = new QWidget;
  tab3->setObjectName(Q("tab_3"));
  auto* tab3Layout = new QVBoxLayout(tab3);
  tab3Layout->setSpacing(4);
  tab3Layout->setContentsMargins(4, 4, 4, 4);
  mInfoBox = new QGroupBox(tab3);
  mInfoBox->setObjectName(Q("groupBox_4"));
  auto* infoLayout = new QVBoxLayout(mInfoBox);
  infoLayout->setSpacing(4);
  infoLayout->setContentsMargins(4, 4, 4, 4);
  auto* form = new QFormLayout;
  form->setObjectName(Q("formLayout"));
  form->setSpacing(6);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  mSerialLabel = new QLabel(mInfoBox);
  mSerialLabel->setObjectName(Q("label_3"));
  mSerial = new QLineEdit(mInfoBox);
  mSerial->setObjectName(Q("SerialNumber"));
  mSerial->setAlignment(Qt::AlignCenter);
  form->addRow(mSerialLabel, mSerial);
  mAutoIncrement = new QCheckBox(mInfoBox);
  mAutoIncrement->setObjectName(Q("AutoIncrement"));
  mAutoIncrement->setChecked(true);
  // Placed by hand in the field column of row 1, with no label. The serial number holds row 0, and
  // the addRow calls below append after this row.
  form->setWidget(1, QFormLayout::FieldRole, mAutoIncrement);
  mModelLabel = new QLabel(mInfoBox);
  mModelLabel->setObjectName(Q("label_5"));
  mModel = new QComboBox(mInfoBox);
  mModel->setObjectName(Q("Model"));
  // Two blank items must exist before RetranslateUi runs, because setItemText changes an existing
  // item and adds none. The first one added also becomes the current item.
  mModel->addItems({QString(), QString()});
  form->addRow(mModelLabel, mModel);
  mSubModelLabel = new QLabel(mInfoBox);
  mSubModelLabel->setObjectName(Q("label_6"));
  mSubModel = new QComboBox(mInfoBox);
  mSubModel->setObjectName(Q("SubModel"));
  mSubModel->addItems({QString(), QString()});
  form->addRow(mSubModelLabel, mSubModel);
  infoLayout->addLayout(form);
  tab3Layout->addWidget(mInfoBox);
  mFlashDevice = BigButton(tab3, "FlashDeviceButton");
  mFlashDevice->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  tab3Layout->addWidget(mFlashDevice);
  tab3Layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  mTabs->addTab(tab3, QString());

  scroll->setWidget(contents);
  outer->addWidget(scroll);
  setCentralWidget(central);
  // Needs each widget, both tabs and the combo items in place, as it writes to them all.
  RetranslateUi();
  mTabs->setCurrentIndex(1);

  connect(mBootCamera, &QPushButton::clicked, this, &cQTEthernetGui::pressedBootCameraButton);
  connect(mBootloader, &QPushButton::clicked, this, &cQTEthernetGui::pressedProgramBootloader);
  connect(mPacketTest, &QPushButton::clicked, this, &cQTEthernetGui::pressedPacketTestButton);
  connect(mFlashDevice, &QPushButton::clicked, this, &cQTEthernetGui::pressedFlashSettingsButton);

  // Done before a click can arrive, so that the boot button finds its dialog.
  Kit::RegisterTaskDialogCatalogue(kTaskDialogResource, Q(kCatalogue));
}

cQTEthernetGui::~cQTEthernetGui() = default;

// Sets the visible texts, and with them the defaults of the two entries: 100000 packets and serial
// number 900. The combos' current positions are not touched, only their item texts.
void cQTEthernetGui::RetranslateUi() {
  setWindowTitle(Q("cQTEthernetGui"));
  mDeviceBox->setTitle(Q("Detected Device"));
  mDetect1->setText(Q("No Device Connected"));
  mDetect2->setText(Q("(Pre boot camera devices will not be detected)"));
  // The doubled ampersand shows as one; a single one would mark a keyboard shortcut in a group box
  // title.
  mProgramBox->setTitle(Q("Programming && Validation"));
  mBootCamera->setText(Q("Boot Camera"));
  mPacketBox->setTitle(Q("Packet Test"));
  mPacketLabel->setText(Q("Packet Count"));
  mPacketCount->setText(Q("100000"));
  mPacketTest->setText(Q("Start Test"));
  mPacketStatus->setText(Q("Status: Ready"));
  mBootloader->setText(Q("Program Boot Loader"));
  mTabs->setTabText(0, Q("Board Verification"));
  mInfoBox->setTitle(Q("Device Info"));
  mSerialLabel->setText(Q("Serial Number"));
  mSerial->setText(Q("900"));
  mAutoIncrement->setText(Q("Auto Increment Serial"));
  mModelLabel->setText(Q("Model"));
  mModel->setItemText(0, Q("Oskalt"));
  mModel->setItemText(1, Q("Vantrel Device"));
  mSubModelLabel->setText(Q("SubModel"));
  mSubModel->setItemText(0, Q("Standard"));
  mSubModel->setItemText(1, Q("Tavno"));
  mFlashDevice->setText(Q("Flash Device Settings"));
  mTabs->setTabText(1, Q("Program Settings"));
}

void cQTEthernetGui::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) RetranslateUi();
  QMainWindow::changeEvent(event);
}

// Does two separate jobs. The device label is refreshed whether or not a test is running;
// everything after the mRunning check belongs to the packet test alone.
void cQTEthernetGui::RunPacketTest() {
  cModuleInterface* facade = cModuleInterface::Instance();
  // fetch_add returns the count before the addition, so the first call is number 1 and the first
  // refresh comes with call 32.
  const uint32_t call = sCallCounter.fetch_add(1) + 1;
  if (call % kDeviceLabelPace == 0 && facade->CameraCount() > 0) {
    // Stays empty, and so clears the label, if one camera is counted but index 0 yields none.
    QString text;
    if (facade->CameraCount() > 1) {
      text = Q("Multiple Cameras");
    } else if (Visorium::Camera* camera = facade->CameraByIndex(0)) {
      text = QString::fromStdString(camera->Name()).left(79);
    }
    mDetect1->setText(text);
  }
  if (!mRunning) return;
  QString status;
  // Looked up afresh on each step instead of being kept from the click, so a camera that has gone
  // ends the test as failed and no stale pointer is used.
  Visorium::Camera* camera = facade->CameraByIndex(0);
  if (!camera) {
    status = Q("Status: Packet Test Failed");
    mRunning = false;
  } else {
    int passed = 0, failed = 0;
    camera->PacketTestResults(passed, failed);
    status = QString::asprintf("Testing: Successes: %d  Failures: %d", passed, failed);
    // Success needs the exact count that was requested and no failures. With a request of 0 the
    // test is complete as soon as the camera reports 0 and 0.
    if (passed == mRequested && failed == 0) {
      status = Q("Packet Test: Device Test Success");
      mRunning = false;
    }
  }
  mPacketStatus->setText(status);
}

// Only starts the test; RunPacketTest follows it. A click during a test is ignored, so mRequested
// cannot change under the comparison made there.
void cQTEthernetGui::pressedPacketTestButton() {
  if (mRunning) return;
  cModuleInterface* facade = cModuleInterface::Instance();
  if (facade->CameraCount() != 1) {
    ShowError("Packet Test", Q("Need one camera connected for test"));
    return;
  }
  const int32_t count = ParseEntry(mPacketCount);
  Visorium::Camera* camera = facade->CameraByIndex(0);
  if (!camera) return;
  mRunning = true;
  // A negative count sends nothing; it is then a test of 0 packets.
  mRequested = count > 0 ? count : 0;
  // The camera must be given the same number that RunPacketTest waits for: an entry of "-5" sends
  // 0 and waits for 0.
  camera->StartPacketTest(mRequested);
}

// Failure arrives in two ways: a false result gives the fixed message, while a thrown C string is
// shown with its own text. Exceptions of other types are not caught here.
void cQTEthernetGui::pressedProgramBootloader() {
  try {
    // A camera that refuses the image is a failed flash, not a quiet success.
    if (!cModuleInterface::Instance()->FlashCameraFirmware()) ShowError("Flash Camera Error", Q(kFlashFailed));
  } catch (const char* text) {
    ShowError("Flash Camera Error", QString::fromLocal8Bit(text));
  }
}

// Shows the ShellSpawn dialog whenever the script is not a file, is not executable or does not
// start. absoluteFilePath leaves a full path unchanged, so sBootScript may be a bare name or a
// full path. The outer catch keeps exceptions from leaving the slot and passing into Qt's event
// handling.
void cQTEthernetGui::pressedBootCameraButton() {
  try {
    // The script in the working folder runs as a program of its own (its first line names
    // its interpreter), with no arguments and no shell between: nothing of the path is
    // ever read as a command line.
    const QString path = QDir::current().absoluteFilePath(QString::fromStdString(sBootScript));
    const QFileInfo script(path);
    // isFile is needed beside isExecutable because a folder can carry the execute permission too.
    // startDetached reports only whether the program started; how the script ends is not known
    // here.
    if (script.isFile() && script.isExecutable() && QProcess::startDetached(path, {}, QDir::currentPath())) return;
    CRZTaskDialog dialog(nullptr);
    if (!dialog.CreateFromResource(kTaskDialogResource, Q("ShellSpawn"))) return;
    dialog.DoModal();
  } catch (...) {
  }
}

// Sends the identity record to the one connected camera, then prepares the panel for the next
// device. A refusal returns before anything is sent, counted up or saved.
void cQTEthernetGui::pressedFlashSettingsButton() {
  const int subModel = mSubModel->currentIndex();
  const int model = mModel->currentIndex();
  cModuleInterface* facade = cModuleInterface::Instance();
  if (facade->CameraCount() != 1) {
    ShowError("Packet Test", Q("Need one camera connected for flash settings"));
    return;
  }
  Visorium::Camera* camera = facade->CameraByIndex(0);
  if (!camera) return;
  const int32_t serial = ParseEntry(mSerial);
  // A combo with nothing selected reports -1; the test keeps that from indexing the table and
  // passes -1 on as it is.
  const int modelCode = (model == 0 || model == 1) ? kModelCodes[model] : model;
  // Sub-model position 1 is sent as 1; position 0 and no selection are both sent as 0.
  camera->SendIdentityRecord(serial, modelCode, subModel == 1 ? 1 : 0);
  if (mAutoIncrement->isChecked()) {
    // The record has already gone out with the old number: 900 is sent, then 901 is shown for the
    // next device. At INT32_MAX the number stays, since adding 1 would overflow.
    const int32_t current = ParseEntry(mSerial);
    mSerialNumber = current < INT32_MAX ? current + 1 : current;
    mSerial->setText(QString::number(mSerialNumber));
  }
  // Comes after the increment so that the file holds the next serial number to use, not the one
  // just sent.
  SavePanelSettings();
}

// Takes the values from the widgets, not from the members, so text typed since the last save is
// included; the members are brought up to date on the way.
void cQTEthernetGui::SavePanelSettings() {
  mPacketCountValue = ParseEntry(mPacketCount);
  mSerialNumber = ParseEntry(mSerial);
  mModelIndex = mModel->currentIndex();
  mSubModelIndex = mSubModel->currentIndex();
  // The values follow the field order of EthernetPanelSettings, which differs from the order of
  // the assignments above. All four have the same type, so the compiler would not notice a swap.
  EthernetPanelSettings settings{mSerialNumber, mPacketCountValue, mModelIndex, mSubModelIndex};
  settings.Save(sSettingsPath);
}

// With no usable file it changes nothing, and a new panel keeps 900, 100000 and the first item of
// each combo. A stored index of -1 clears that combo's selection.
void cQTEthernetGui::LoadPanelSettings() {
  const std::optional<EthernetPanelSettings> settings = EthernetPanelSettings::Load(sSettingsPath);
  if (!settings) return;
  mSerialNumber = settings->serialNumber;
  mPacketCountValue = settings->packetCount;
  mModelIndex = settings->modelIndex;
  mSubModelIndex = settings->subModelIndex;
  mSerial->setText(QString::number(mSerialNumber));
  mPacketCount->setText(QString::number(mPacketCountValue));
  mModel->setCurrentIndex(mModelIndex);
  mSubModel->setCurrentIndex(mSubModelIndex);
}

// --- the module ---

struct cModuleEthernetProdTools::PaneHold {
  QPointer<cQTEthernetGui> panel;   // the window may go with its dock first
};

// The holder lives as long as the module; the pointer in it stays null until CreatePane fills it.
cModuleEthernetProdTools::cModuleEthernetProdTools() : mPane(new PaneHold) {}

cModuleEthernetProdTools::~cModuleEthernetProdTools() {
  // If a parent has already destroyed the panel, the QPointer reads null and the delete does
  // nothing. Otherwise deleting the panel also removes it from its parent, so it is not deleted
  // twice.
  delete mPane->panel.data();
  delete mPane;
}

// Null before the first CreatePane and again once the window has been destroyed.
cQTEthernetGui* cModuleEthernetProdTools::Panel() const { return mPane->panel.data(); }

// Builds the panel once; while it exists, later calls return it and ignore their parent argument.
// If the window has been destroyed in the meantime, a new one is built and reads the settings file
// again.
void* cModuleEthernetProdTools::CreatePane(void* parent) {
  if (!mPane->panel) {
    auto* panel = new cQTEthernetGui(static_cast<QWidget*>(parent));
    // QMainWindow makes itself a separate window even when it has a parent; plain widget flags let
    // it sit inside the pane.
    panel->setWindowFlags(Qt::Widget);
    panel->ClearRunning();
    panel->LoadPanelSettings();
    mPane->panel = panel;
  }
  return mPane->panel.data();
}

// Frames and ticks advance the same counter, so the label's pace of 32 counts both together.
void cModuleEthernetProdTools::FrameUpdate(double, int, Marker*) {
  if (mPane->panel) mPane->panel->RunPacketTest();
}

void cModuleEthernetProdTools::UpdatePane() {
  if (mPane->panel) mPane->panel->RunPacketTest();
}

namespace {
// Constructed during static initialisation, which registers the module without a call from the
// program.
cModuleSource<cModuleEthernetProdTools> sEthernetProdToolsSource;
}

// Empty on purpose: a reference to it makes the linker take this object file from a static
// library, and the registration object above comes along.
void LinkEthernetProdToolsModule() {}
