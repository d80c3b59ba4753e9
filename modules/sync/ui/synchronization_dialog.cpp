/*
 * Shows the synchronization settings as property grid rows and turns the edited rows back into one
 * settings record for the camera manager. RefreshFromDevice reads the settings, BuildPropertyGrid
 * creates the rows that the capabilities call for, and UpdateItemStates adjusts the rows that
 * depend on others. Grid notifications only mark the edits as pending; OnApply checks the setup,
 * composes a record from the rows and sends it. UpdateStatus separately polls the device name and
 * the input frequencies. Row pointers are shared by all these steps and are null for rows not
 * built, so ClearItems must run before each build. The module at the end creates the dialog and
 * forwards events to it.
 */
#include "modules/sync/ui/synchronization_dialog.h"

#include "app/kit/markup_static.h"
#include "app/kit/property_grid.h"
#include "app/kit/property_grid_items.h"
#include "app/kit/property_grid_theme.h"
#include "app/shell/message_box.h"
#include "camera/core/camera.h"
#include "camera/manager/camera_manager.h"
#include "core/modules/module_factory.h"
#include "core/modules/module_interface.h"

#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <exception>
#include <utility>

namespace {

using Visorium::SyncCapabilities;
using Visorium::SyncSettings;

// OnGridNotify treats the two codes differently: the first also checks ranges and updates
// dependent rows, the second only marks the edit as pending.
constexpr int kGridChanged = 3;
constexpr int kGridEditChanged = 4;
constexpr double kMinInternalFreq = 8.0, kMaxInternalFreq = 120.0;
constexpr double kMinSyncOffset = 0.0, kMaxSyncOffset = 65862.0;
// Compared with the record trigger source, whereas the two constants below are compared with the
// input source. The values 9, 10 and 11 mean the same inputs in both fields.
constexpr int kSoftwareTrigger = 13;
constexpr int kUsbSync = 7;
constexpr int kInternalSync = 0;

const char* const kErrorCaption = "Synchronization Error";

// Returns null for a number without a caption, such as 3 to 6, and the custom grid then leaves
// that source out even if the capabilities list it. Only source 0 depends on the wired flag.
const char* InputSourceCaption(int value, bool wired) {
  switch (value) {
    case 0: return wired ? "Internal/Wired" : "Internal Sync";
    case 1: return "SMPTE Time Code In";
    case 2: return "Sync In";
    case 7: return "USB Sync";
    case 8: return "Video Genlock In";
    case 9: return "Lo-Z";
    case 10: return "Hi-Z";
    case 11: return "Isolated";
    case 12: return "Reserved";
    default: return nullptr;
  }
}

// Triggers 0 and 1 have no caption, so the null result keeps them out of the Input Trigger choices
// whatever the capabilities say.
const char* TriggerCaption(int value) {
  switch (value) {
    case 2: return "Either Edge";
    case 3: return "Rising Edge";
    case 4: return "Falling Edge";
    case 5: return "High Gated";
    case 6: return "Low Gated";
    default: return nullptr;
  }
}

// Indexed directly by pulse type, so the order is fixed by the type numbers. Types 0 and 4 share
// one text, which means a caption can't be mapped back to a type.
const char* const kPulseTypeCaptions[SyncCapabilities::kPulseTypeCount] = {
    "Exposure Time",    "Pass-Through", "Recording Level", "Recording Pulse", "Exposure Time",
    "Selected Sync",    "Adjusted Sync", "SMPTE Time Code In", "Video Genlock In", "Lo-Z",
    "Hi-Z",             "Isolated",     "Reserved"};

const int kVideoRates[] = {60, 85, 90, 96, 100, 105, 120, 166, 200};
// Entry i labels mTimingCoefficients[i] of the settings, so both orders must change together.
const char* const kCoefficientCaptions[SyncSettings::kCoefficientCount] = {
    "Rate100 ParamA", "Rate100 ParamB", "Rate100 ParamC", "Rate50 ParamA", "Rate50 ParamB",
    "Rate50 ParamC",  "Rate25 ParamA",  "Rate25 ParamB",  "Rate25 ParamC"};

QString Q(const char* text) { return QString::fromLatin1(text); }

void ShowError(QWidget* parent, const QString& caption, const QString& text) {
  ShellMessages::Show(parent, {caption, text, QMessageBox::Critical});
}

PropertyGridCategory* AddCategory(PropertyGrid* grid, const char* caption) {
  PropertyGridCategory* category = grid->AddCategory(Q(caption));
  category->Expand();
  return category;
}

// The value is set again after the choices are in, because the constructor received it while the
// list was still empty.
PropertyGridItemEnum* AddEnum(PropertyGridItem* parent, const char* caption, int value,
                              std::initializer_list<std::pair<const char*, int>> choices) {
  auto* item = parent->AddChildItem(new PropertyGridItemEnum(Q(caption), value));
  for (const auto& [text, choice] : choices) item->AddConstraint(Q(text), choice);
  item->SetEnum(value);
  return item;
}

// Starts with the same "----" that InputMonitorText gives for an idle input, so an idle input
// causes no row update.
PropertyGridItem* AddMonitorRow(PropertyGridItem* parent, const char* caption) {
  auto* row = parent->AddChildItem(new PropertyGridItem(Q(caption), Q("----")));
  row->SetReadOnly(true);
  return row;
}

// Accepts null so that UpdateItemStates can name rows that the current capabilities did not
// create.
void SetReadOnly(PropertyGridItem* item, bool readOnly) {
  if (item) item->SetReadOnly(readOnly);
}

int EnumOr(const PropertyGridItemEnum* item, int fallback) { return item ? item->GetEnum() : fallback; }

// The result may be null, and the users in this dialog test it before each call.
Visorium::CameraManager* Manager() { return Visorium::CameraManager::Existing(); }

// Without a manager the default record comes back, which callers handle like any other set of
// capabilities.
SyncCapabilities ReportedCapabilities() {
  Visorium::CameraManager* manager = Manager();
  return manager ? manager->GetSyncCapabilities() : SyncCapabilities();
}

// Decides whether BuildPropertyGrid uses the device's record or AssumedCapabilities. One of these
// three flags has to be set; other fields, such as the number of outputs, do not count as a
// report.
bool Reported(const SyncCapabilities& c) { return c.mSyncControl || c.mStereoGlasses || c.mStereoInput; }

}  // namespace

cSynchronizationDialog::cSynchronizationDialog(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);

  mMode = new QComboBox(this);
  // The combo index is used directly as the Mode value, so the entries must stay in the order of
  // that enum: 0 free run, 1 custom, 2 glasses.
  mMode->addItem(Q("Default - Free Run"));
  mMode->addItem(Q("Custom Synchronization"));
  mMode->addItem(Q("3D Glasses Synchronization"));
  layout->addWidget(mMode);

  mStatusBox = new QGroupBox(Q("Synchronization Control"), this);
  auto* statusRow = new QHBoxLayout(mStatusBox);
  mDefaults = new QPushButton(Q("Defaults"), mStatusBox);
  mApply = new QPushButton(Q("Apply"), mStatusBox);
  statusRow->addWidget(mDefaults);
  statusRow->addStretch(1);
  statusRow->addWidget(mApply);
  layout->addWidget(mStatusBox);

  mDetailsBox = new QGroupBox(Q("Details"), this);
  auto* details = new QVBoxLayout(mDetailsBox);
  mFreeRunText = new CMarkupStatic(mDetailsBox);
  mGlassesGrid = new PropertyGrid(mDetailsBox);
  mCustomGrid = new PropertyGrid(mDetailsBox);
  mSnapshot = new QPushButton(Q("Take Snapshot"), mDetailsBox);
  details->addWidget(mFreeRunText, 1);
  details->addWidget(mGlassesGrid, 1);
  details->addWidget(mCustomGrid, 1);
  details->addWidget(mSnapshot);
  layout->addWidget(mDetailsBox, 1);

  // OnInitDialog
  mWatch = std::chrono::steady_clock::now();
  mMode->setCurrentIndex(kFreeRun);
  mApply->setEnabled(false);
  mDefaults->setEnabled(false);
  mDefaults->hide();
  // Both grids start hidden because the chooser starts at free run; ApplyVisibility shows the
  // right one once the mode in force is known.
  for (PropertyGrid* grid : {mGlassesGrid, mCustomGrid}) {
    grid->SetCustomTheme(std::make_unique<CRZPropertyGridPaintManager>(grid));
    grid->hide();
    connect(grid, &PropertyGrid::GridNotify, this, [this](int code, PropertyGridItem* item) { OnGridNotify(code, item); });
  }
  mSnapshot->hide();
  mFreeRunText->SetMarkupText(QString::fromLocal8Bit(
      "<Border  Margin='0,10,0,0' Background='{x:Static SystemColors.ControlBrush}'>"
      "<TextBlock Margin='0,10,0,0' TextWrapping='Wrap' HorizontalAlignment='Center' VerticalAlignment='Top' "
      "Margin='0,0,0,0'>Set Frame Rate in Camera Properties.</TextBlock>"
      "</Border>"));

  // Qt emits activated only for a choice made by the user. The setCurrentIndex calls in
  // RefreshFromDevice and OnDefaults therefore do not reach OnSelectionChange, which would mark
  // the dialog as pending.
  connect(mMode, &QComboBox::activated, this, [this](int) { OnSelectionChange(); });
  connect(mApply, &QPushButton::clicked, this, [this] { OnApply(); });
  connect(mDefaults, &QPushButton::clicked, this, [this] { OnDefaults(); });
  connect(mSnapshot, &QPushButton::clicked, this, [this] { OnTakeSnapshot(); });

  // Comes last because it fills the grids and sets visibility and button state, which needs every
  // widget above to exist.
  RefreshFromDevice();
}

cSynchronizationDialog::~cSynchronizationDialog() = default;

// Describes a two-output device with no wired sync, global offset or internal frequency. Pulse
// types 2 to 12 are offered but 0 and 1 are not, so BuildPropertyGrid shows a stored type of 0 or
// 1 as 4.
SyncCapabilities cSynchronizationDialog::AssumedCapabilities() {
  SyncCapabilities c;
  c.mOutputs = 2;
  for (int source : {0, 1, 8, 9, 10, 11, 12}) c.mInputSources[source] = 1;
  for (int trigger : {2, 3, 4}) c.mInputTriggers[trigger] = 1;
  for (int pulse = 2; pulse <= 12; ++pulse) c.mOutputPulseTypes[pulse] = 1;
  c.mRecordTriggering = c.mInputMonitor = c.mWideDivider = c.mInputMultiplier = 1;
  c.mWiredSync = c.mGlobalOffset = c.mInternalFrequency = 0;
  return c;
}

// Replaces the rows with the settings in force, so edits that were not applied are lost.
// BuildPropertyGrid reads the settings again for itself; the copy here serves only to choose the
// mode.
void cSynchronizationDialog::RefreshFromDevice() {
  SyncSettings settings;
  if (Visorium::CameraManager* manager = Manager()) manager->GetSyncSettings(settings);
  // A mode outside 0 to 2 has no combo entry, so the chooser keeps its present choice.
  if (settings.mMode >= kFreeRun && settings.mMode <= kGlasses) mMode->setCurrentIndex(settings.mMode);
  BuildPropertyGrid();
  ApplyVisibility(mMode->currentIndex());
  // Cleared after the rebuild, since a change notification raised while the rows are being filled
  // would set the pending flag through OnGridNotify.
  mChangesPending = false;
  mApply->setEnabled(false);
}

// Exactly one of the three views is visible for a valid mode. The snapshot button belongs to the
// custom view.
void cSynchronizationDialog::ApplyVisibility(int mode) {
  mFreeRunText->setVisible(mode == kFreeRun);
  mCustomGrid->setVisible(mode == kCustom);
  mGlassesGrid->setVisible(mode == kGlasses);
  mSnapshot->setVisible(mode == kCustom);
}

// Keeps the flag and the Apply button in step. Code that enables or disables the button directly
// leaves the flag as it was.
void cSynchronizationDialog::SetPending(bool pending) {
  mChangesPending = pending;
  mApply->setEnabled(pending);
}

// Rows are created conditionally, and other methods take a non-null pointer as proof that the row
// exists. A pointer left over from an earlier build would be used as if it belonged to the present
// one, so each new row member must be reset here too.
void cSynchronizationDialog::ClearItems() {
  mStereoSource = mVideoRate = mGlassesType = mStereoSyncMode = mCameraSync = nullptr;
  mFineTune = mStereoOffset = nullptr;
  mCoefficients.fill(nullptr);
  mStereoMonitor.fill(nullptr);
  mSyncMode = mSource = mInputTrigger = mUsbSyncIn = mTriggerSource = mTriggerEdge = nullptr;
  mInternalFreq = mSyncOffset = nullptr;
  mDivider = mMultiplier = nullptr;
  mFinalRate = nullptr;
  mPulseType.fill(nullptr);
  mPolarity.fill(nullptr);
  for (auto& choices : mPulseChoices) choices.clear();
  mMonitor.fill(nullptr);
}

// Discards both grids and creates them again from the capabilities and the settings. Capabilities
// decide which rows exist and which choices they offer, while the settings supply the starting
// values. It sends nothing to the device.
void cSynchronizationDialog::BuildPropertyGrid() {
  SyncCapabilities caps = ReportedCapabilities();
  if (!Reported(caps)) caps = AssumedCapabilities();
  SyncSettings settings;
  if (Visorium::CameraManager* manager = Manager()) manager->GetSyncSettings(settings);

  // Both grids are emptied before ClearItems and stay in update mode until the EndUpdate loop near
  // the end, so an early return between the two would leave them there.
  for (PropertyGrid* grid : {mGlassesGrid, mCustomGrid}) {
    grid->BeginUpdate();
    grid->ResetContent();
  }
  ClearItems();

  // 3D glasses grid.
  if (caps.mStereoGlasses || caps.mStereoInput) {
    PropertyGridCategory* stereo = AddCategory(mGlassesGrid, "Stereo Settings");
    auto addVideoRate = [&](PropertyGridItem* parent) {
      mVideoRate = parent->AddChildItem(new PropertyGridItemEnum(Q("Video Frame Rate"), settings.mVideoFrameRate));
      for (int rate : kVideoRates) mVideoRate->AddConstraint(QString::number(rate), rate);
      mVideoRate->SetEnum(settings.mVideoFrameRate);
    };
    if (caps.mStereoInput) {
      const bool any = caps.mInputSources[9] || caps.mInputSources[10] || caps.mInputSources[11];
      if (any) {
        // The glasses grid knows only sources 9, 10 and 11. A stored source outside these, for
        // example 7 from a custom setup, starts as 11.
        const int value = (settings.mInputSource == 9 || settings.mInputSource == 10) ? settings.mInputSource : 11;
        mStereoSource = stereo->AddChildItem(new PropertyGridItemEnum(Q("Source"), value));
        for (int source : {9, 10, 11}) {
          if (caps.mInputSources[source]) mStereoSource->AddConstraint(Q(InputSourceCaption(source, false)), source);
        }
        mStereoSource->SetEnum(value);
      }
      mFineTune = stereo->AddChildItem(new PropertyGridItemDouble(Q("Fine Tune (us)"), settings.mFineTune));
      mFineTune->SetSlider(-100.0, 100.0);
      if (caps.mStereoFrameRate) addVideoRate(stereo);
      if (caps.mInputMonitor) {
        PropertyGridCategory* monitor = AddCategory(mGlassesGrid, "Input Monitor");
        // The order Lo-Z, Hi-Z, Isolated matters: row i shows status entry i + 2 in UpdateStatus
        // and stands for source 9 + i.
        mStereoMonitor = {AddMonitorRow(monitor, "Lo-Z"), AddMonitorRow(monitor, "Hi-Z"), AddMonitorRow(monitor, "Isolated")};
      }
    }
    if (caps.mStereoGlasses) {
      mGlassesType = AddEnum(stereo, "Type", settings.mGlassesType,
                             {{"Stereographics", 1}, {"NuVision 60GX", 2}, {"NuVision APG6000", 3}});
      PropertyGridCategory* options = AddCategory(mGlassesGrid, "Additional Options");
      mStereoSyncMode = AddEnum(options, "Sync Mode", settings.mSyncMode, {{"Quavix", 0}, {"Wired-Sync", 1}});
      mStereoSyncMode->SetReadOnly(!caps.mWiredSync);
      addVideoRate(options);
      PropertyGridCategory* advanced = AddCategory(mGlassesGrid, "Advanced User Options");
      mCameraSync = AddEnum(advanced, "Camera Sync", settings.mCameraSync,
                            {{"Auto USB/Ext-Sync", 0}, {"Force USB-Sync", 1}});
      for (int i = 0; i < SyncSettings::kCoefficientCount; ++i) {
        mCoefficients[i] = advanced->AddChildItem(
            new PropertyGridItemDouble(Q(kCoefficientCaptions[i]), settings.mTimingCoefficients[i], Q("%.8g")));
      }
      mStereoOffset = advanced->AddChildItem(new PropertyGridItemDouble(Q("offs"), settings.mStereoOffset));
    }
  } else {
    PropertyGridCategory* inactive = AddCategory(mGlassesGrid, "3D Glasses not active");
    inactive->AddChildItem(new PropertyGridItem(Q("Connect Helivex sync device")));
  }

  // Custom grid.
  PropertyGridCategory* control = AddCategory(mCustomGrid, "Synchronization Control");
  mSyncMode = control->AddChildItem(new PropertyGridItemEnum(Q("Sync Mode"), settings.mSyncMode));
  // The wired choice is added only with the matching capability. Without it the row is also
  // read-only, so it merely shows the mode.
  mSyncMode->AddConstraint(Q("Quavix"), 0);
  if (caps.mWiredSync) mSyncMode->AddConstraint(Q("Wired-Sync"), 1);
  mSyncMode->SetEnum(settings.mSyncMode);
  mSyncMode->SetReadOnly(!caps.mWiredSync);
  mInternalFreq = control->AddChildItem(
      new PropertyGridItemDouble(Q("Internal Sync Freq (Hz)"), settings.mInternalSyncFrequency));
  mInternalFreq->SetReadOnly(!caps.mInternalFrequency);
  control->SetReadOnly(!(caps.mInternalFrequency || caps.mWiredSync));
  // One pointer serves two places: the offset row goes here when the device has a global offset
  // and otherwise under Sync Input below. The two conditions are opposites, so exactly one row is
  // created and the range check and ComposeCustom need not care which.
  if (caps.mGlobalOffset) {
    mSyncOffset = control->AddChildItem(new PropertyGridItemDouble(Q("Global Sync Offset (us)"), settings.mSyncOffset));
  }

  PropertyGridCategory* input = AddCategory(mCustomGrid, "Sync Input");
  mSource = input->AddChildItem(new PropertyGridItemEnum(Q("Source"), settings.mInputSource));
  for (int source = 0; source < SyncCapabilities::kInputSourceCount; ++source) {
    const char* caption = InputSourceCaption(source, caps.mWiredSync);
    // A source needs both the capability and a caption to become a choice.
    if (caps.mInputSources[source] && caption) mSource->AddConstraint(Q(caption), source);
  }
  mSource->SetEnum(settings.mInputSource);
  if (!caps.mGlobalOffset) {
    mSyncOffset = input->AddChildItem(new PropertyGridItemDouble(Q("Sync Offset (us)"), settings.mSyncOffset));
  }
  mInputTrigger = input->AddChildItem(new PropertyGridItemEnum(Q("Input Trigger"), settings.mInputTrigger));
  for (int trigger = 0; trigger < SyncCapabilities::kInputTriggerCount; ++trigger) {
    const char* caption = TriggerCaption(trigger);
    if (caps.mInputTriggers[trigger] && caption) mInputTrigger->AddConstraint(Q(caption), trigger);
  }
  mInputTrigger->SetEnum(settings.mInputTrigger);
  mUsbSyncIn = AddEnum(input, "USB Sync-In Control", settings.mUSBSyncInControl,
                       {{"Gate-Open/Enabled", 1}, {"Gate-Close/Disabled", 0}});
  mDivider = input->AddChildItem(new PropertyGridItemNumber(Q("Input Divider"), settings.mInputDivider));
  mDivider->SetSlider(1, caps.mWideDivider ? 256 : 15);
  if (caps.mInputMultiplier) {
    mMultiplier = input->AddChildItem(new PropertyGridItemNumber(Q("Input Multiplier"), settings.mInputMultiplier));
    mMultiplier->SetSlider(1, 15);
  }
  if (caps.mInputMonitor) mFinalRate = AddMonitorRow(input, "Final Frame Rate");

  // A pulse type the device does not offer falls back to 4.
  int pulse[2] = {settings.mOutput1PulseType, settings.mOutput2PulseType};
  const int polarity[2] = {settings.mOutput1Polarity, settings.mOutput2Polarity};
  for (int& type : pulse) {
    // The bounds are tested before the table is indexed, so a stored number outside the table is
    // replaced without being used as an index.
    if (type < 0 || type >= SyncCapabilities::kPulseTypeCount || !caps.mOutputPulseTypes[type]) type = 4;
  }
  // Two sections are the maximum, because the settings hold two outputs; a count of 0 still gives
  // one section.
  const int outputs = caps.mOutputs > 1 ? 2 : 1;
  for (int output = 0; output < outputs; ++output) {
    const char* title = output == 1 ? "Output 2" : (caps.mOutputs == 1 ? "External Sync Output" : "Output 1");
    PropertyGridCategory* category = AddCategory(mCustomGrid, title);
    mPulseType[output] = category->AddChildItem(new PropertyGridItemEnum(Q("Pulse Type"), pulse[output]));
    for (int type = 0; type < SyncCapabilities::kPulseTypeCount; ++type) {
      if (!caps.mOutputPulseTypes[type]) continue;
      mPulseType[output]->AddConstraint(Q(kPulseTypeCaptions[type]), type);
      // UpdateItemStates removes and re-adds the choices whenever the source changes, so the full
      // list has to be kept outside the grid item.
      mPulseChoices[output].push_back(type);
    }
    mPulseType[output]->SetEnum(pulse[output]);
    if (caps.mOutputPolarity) {
      mPolarity[output] = AddEnum(category, "Polarity", polarity[output], {{"Normal", 0}, {"Inverted", 1}});
    }
  }
  if (caps.mRecordTriggering) {
    PropertyGridCategory* record = AddCategory(mCustomGrid, "Record Triggering");
    mTriggerSource = AddEnum(record, "Trigger Source", settings.mRecordTriggerSource,
                             {{"Software", 13}, {"Lo-Z", 9}, {"Hi-Z", 10}, {"Isolated", 11}});
    mTriggerEdge = AddEnum(record, "Trigger Edge", settings.mRecordTriggerEdge,
                           {{"Rising Edge", 3}, {"Falling Edge", 4}, {"High Gated", 5}, {"Low Gated", 6}});
  }
  if (caps.mInputMonitor) {
    PropertyGridCategory* monitor = AddCategory(mCustomGrid, "Input Monitor");
    // The order is that of the status arrays: row i shows rates[i], and MonitoredInput returns the
    // same index.
    const char* rows[6] = {"SMPTE Time Code In", "Video Genlock In", "Lo-Z", "Hi-Z", "Isolated", "Reserved"};
    for (int i = 0; i < 6; ++i) mMonitor[i] = AddMonitorRow(monitor, rows[i]);
  }

  for (PropertyGrid* grid : {mGlassesGrid, mCustomGrid}) grid->EndUpdate();
  mCustomGrid->SetViewDivider(0.6);
  mGlassesGrid->SetViewDivider(caps.mStereoInput ? 0.55 : 0.65);
  // Needs the complete set of rows, because the source chosen in one section decides the state of
  // rows in others.
  UpdateItemStates();
}

// Derives the state of dependent rows from the current choices in the grid, not from the stored
// settings. It runs after a build, a grid change or a mode choice. Missing rows read as 0 through
// EnumOr and are skipped by SetReadOnly.
void cSynchronizationDialog::UpdateItemStates() {
  const SyncCapabilities caps = ReportedCapabilities();
  const int s = EnumOr(mSource, 0);
  const int m = EnumOr(mSyncMode, 0);

  // A software trigger has no signal edge, so the edge row is locked while source 13 is chosen.
  SetReadOnly(mTriggerEdge, EnumOr(mTriggerSource, 0) == kSoftwareTrigger);
  // The same five sources are the ones for which FinalFrameRate looks at the trigger, so the two
  // lists must agree.
  SetReadOnly(mInputTrigger, !(s == 2 || s == 7 || s == 9 || s == 10 || s == 11));
  SetReadOnly(mUsbSyncIn, s != kUsbSync);
  const bool internal = s == kInternalSync;
  // Divider, offset, multiplier and final rate describe an incoming signal and are locked while
  // the internal source is chosen.
  for (PropertyGridItem* item : {static_cast<PropertyGridItem*>(mDivider), static_cast<PropertyGridItem*>(mSyncOffset),
                                 static_cast<PropertyGridItem*>(mMultiplier), mFinalRate}) {
    SetReadOnly(item, internal);
  }
  // Skipped without the capability, so that the read-only state given by the build stays. With it,
  // the frequency can be edited only for the internal source.
  if (caps.mInternalFrequency) SetReadOnly(mInternalFreq, !internal);
  // Camera Sync follows the sync mode: wired mode 1 selects 0 (auto) and other modes select 1
  // (force USB). That overwrites a manual choice, which is why OnGridNotify does not come here
  // after an edit of the Camera Sync row itself.
  if (mCameraSync) mCameraSync->SetEnum(m == 1 ? 0 : 1);
  mSnapshot->setEnabled(s == kUsbSync);

  if (caps.mInputMonitor) {
    // The row of the input in use reads in the look's text colour, the others in grey.
    auto mark = [](PropertyGridItem* row, bool inUse) {
      if (!row) return;
      const PropertyGrid* grid = row->Grid();
      const QColor active = grid && grid->GetPaintManager() ? grid->GetPaintManager()->GetColors().fore : QColor(Qt::black);
      row->SetTextColor(inUse ? active : QColor(140, 140, 140));
    };
    // The inverse of MonitoredInput: position i holds the source whose signal is in status entry
    // i, for example 9 at position 2. The glasses rows start at that position, hence the i + 2
    // below.
    const int monitorSources[6] = {1, 8, 9, 10, 11, 12};
    for (int i = 0; i < 6; ++i) mark(mMonitor[i], monitorSources[i] == s);
    const int g = EnumOr(mStereoSource, 0);
    for (int i = 0; i < 3; ++i) mark(mStereoMonitor[i], monitorSources[i + 2] == g);
  }
  for (int output = 0; output < 2; ++output) {
    PropertyGridItemEnum* item = mPulseType[output];
    if (!item) continue;
    // The internal source allows only pulse types 0, 2, 3 and 4, so the choices are rebuilt from
    // the remembered list on each call.
    item->RemoveAllConstraints();
    for (int type : mPulseChoices[output]) {
      if (internal && !(type == 0 || type == 2 || type == 3 || type == 4)) continue;
      item->AddConstraint(Q(kPulseTypeCaptions[type]), type);
    }
    const int value = item->GetEnum();
    // A type that the internal source rules out becomes 4. With type 7 chosen, switching to source
    // 0 gives 4, and switching back restores the choice list but leaves the value at 4.
    if (internal && !(value == 0 || value == 2 || value == 3 || value == 4)) item->SetEnum(4);
    else item->SetEnum(value);
  }
  for (PropertyGrid* grid : {mGlassesGrid, mCustomGrid}) grid->View()->viewport()->update();
}

// Receives the notifications of both grids. A value outside its range is pulled to the nearer
// limit and reported, yet the edit still counts as pending: 150 Hz becomes 120 and can then be
// applied.
int cSynchronizationDialog::OnGridNotify(int code, PropertyGridItem* item) {
  if (code == kGridChanged) {
    if (item && item == mInternalFreq) {
      const double value = mInternalFreq->GetDouble();
      if (value < kMinInternalFreq || value > kMaxInternalFreq) {
        mInternalFreq->SetDouble(value < kMinInternalFreq ? kMinInternalFreq : kMaxInternalFreq);
        ShowError(this, Q(kErrorCaption),
                  Q("Unable to change synchronization settings.  Value out of Range: Valid range for Internal Sync "
                    "Freq is 8-120Hz."));
      }
    } else if (item && item == mSyncOffset) {
      const double value = mSyncOffset->GetDouble();
      if (value < kMinSyncOffset || value > kMaxSyncOffset) {
        mSyncOffset->SetDouble(value < kMinSyncOffset ? kMinSyncOffset : kMaxSyncOffset);
        ShowError(this, Q(kErrorCaption),
                  Q("Unable to change synchronization settings.  Value out of Range: Valid range for Global Sync "
                    "Offset is 0-65862."));
      }
    }
    SetPending(true);
    mDefaults->setEnabled(true);
    mDefaultsShown = false;
    // Updating after a Camera Sync edit would set that row from the sync mode again and undo the
    // user's choice.
    if (item != mCameraSync) UpdateItemStates();
  } else if (code == kGridEditChanged) {
    SetPending(true);
    mDefaults->setEnabled(true);
    mDefaultsShown = false;
  }
  return 0;
}

// Only the view changes here; the new mode reaches the cameras when Apply is pressed.
void cSynchronizationDialog::OnSelectionChange() {
  UpdateItemStates();
  ApplyVisibility(mMode->currentIndex());
  SetPending(true);
}

void cSynchronizationDialog::OnDefaults() {
  mMode->setCurrentIndex(kFreeRun);
  UpdateItemStates();
  ApplyVisibility(kFreeRun);
  SetPending(false);
  mDefaults->setEnabled(false);
  mDefaultsShown = true;
}

void cSynchronizationDialog::OnTakeSnapshot() {
  if (Visorium::CameraManager* manager = Manager()) manager->TakeSnapshot();
}

// An exception from SetSyncSettings passes through to OnApply and skips StopRecording. Without a
// manager no settings are sent, but recording is still stopped.
void cSynchronizationDialog::Send(const SyncSettings& settings) {
  if (Visorium::CameraManager* manager = Manager()) manager->SetSyncSettings(settings);
  cModuleInterface::Instance()->StopRecording();   // ends a recording and tells the groups
}

// Reads the glasses rows, with 0 for rows that were not built. Exposure and frame rate come from
// the module interface because the grids have no rows for them.
SyncSettings cSynchronizationDialog::ComposeGlasses() {
  SyncSettings s;
  s.mMode = kGlasses;
  // The type, sync mode and offset rows are built together for devices with glasses output, so the
  // type row stands for the whole group.
  const bool typed = mGlassesType != nullptr;
  s.mGlassesType = typed ? mGlassesType->GetEnum() : 0;
  s.mVideoFrameRate = mVideoRate ? mVideoRate->GetEnum() : 0;
  s.mSyncMode = typed && mStereoSyncMode && mStereoSyncMode->GetEnum() == 1 ? 1 : 0;
  s.mStereoOffset = typed && mStereoOffset ? static_cast<float>(mStereoOffset->GetDouble()) : 0.0f;
  // Without a glasses source row the source of the custom grid is used, even though that grid is
  // hidden in this mode.
  s.mInputSource = mStereoSource ? mStereoSource->GetEnum() : EnumOr(mSource, 0);
  s.mFineTune = mFineTune ? mFineTune->GetDouble() : 0.0;
  s.mCameraExposure = cModuleInterface::Instance()->CommonExposure();
  s.mCameraFrameRate = cModuleInterface::Instance()->CommonFrameRate();
  return s;
}

// Reads the custom grid, plus the camera sync and timing rows, which live in the glasses grid.
// Those exist even while that grid is hidden, provided the capabilities asked for them. A missing
// divider row gives 1.
SyncSettings cSynchronizationDialog::ComposeCustom() {
  SyncSettings s;
  s.mCameraExposure = cModuleInterface::Instance()->CommonExposure();
  s.mCameraFrameRate = cModuleInterface::Instance()->CommonFrameRate();
  s.mMode = kCustom;
  s.mSyncMode = EnumOr(mSyncMode, 0);
  s.mInputSource = EnumOr(mSource, 0);
  s.mInputTrigger = EnumOr(mInputTrigger, 0);
  s.mUSBSyncInControl = EnumOr(mUsbSyncIn, 0);
  s.mInputDivider = mDivider ? mDivider->GetNumber() : 1;
  s.mOutput1PulseType = EnumOr(mPulseType[0], 0);
  s.mInternalSyncFrequency = mInternalFreq ? static_cast<float>(mInternalFreq->GetDouble()) : 0.0f;
  s.mSyncOffset = mSyncOffset ? static_cast<float>(mSyncOffset->GetDouble()) : 0.0f;
  s.mInputMultiplier = mMultiplier ? mMultiplier->GetNumber() : 0;
  s.mOutput1Polarity = EnumOr(mPolarity[0], 0);
  s.mOutput2Polarity = mPolarity[1] ? mPolarity[1]->GetEnum() : 0;
  s.mOutput2PulseType = mPolarity[1] ? EnumOr(mPulseType[1], 0) : 0;
  s.mRecordTriggerSource = mTriggerSource ? mTriggerSource->GetEnum() : 0;
  s.mRecordTriggerEdge = mTriggerSource ? EnumOr(mTriggerEdge, 0) : 0;
  s.mCameraSync = EnumOr(mCameraSync, 0);
  // The coefficient rows are created in one loop, all or none, so testing the first is enough
  // before reading the rest.
  const bool advanced = mCoefficients[0] != nullptr;
  for (int i = 0; i < SyncSettings::kCoefficientCount; ++i) {
    s.mTimingCoefficients[i] = advanced ? mCoefficients[i]->GetDouble() : 0.0;
  }
  s.mStereoOffset = 0.0f;
  return s;
}

// Checks the setup first, then composes and sends, and clears the pending state only after Send
// has returned. Each early return keeps the edits on screen and the pending flag set.
void cSynchronizationDialog::OnApply() {
  const int mode = mMode->currentIndex();
  cModuleInterface* facade = cModuleInterface::Instance();
  Visorium::CameraManager* manager = Manager();
  // A sync device counts whether the local manager or a follower reports it. Free run needs
  // neither.
  const bool device = (manager && manager->HasMultiImagerDevice()) || facade->HasFollowerDevice();
  if (!device && mode != kFreeRun) {
    ShowError(this, Q(kErrorCaption),
              Q("Unable to change synchronization settings.  Custom synchronization requires an Helivex "
                "Synchronization Device."));
    return;
  }
  if (!facade->CamerasUniform()) {
    ShowError(this, Q(kErrorCaption),
              Q("Unable to change synchronization settings.  All cameras must be in a single group and matching "
                "model."));
    // Free run stays reachable so that a mixed setup can always be reset.
    if (mode != kFreeRun) return;
  }
  // Used when the settings were rejected with a text. Apply is greyed out until a further edit or
  // mode choice enables it again, because sending the same values would meet the same answer. The
  // pending flag stays set.
  auto refused = [this] {
    mApply->setEnabled(false);
    mDefaults->setEnabled(true);
    mDefaultsShown = false;
  };
  if (mode == kGlasses) {
    try {
      Send(ComposeGlasses());
    } catch (const char* text) {
      ShowError(this, Q("Failed to set Shutter Goggles Synchronization"), QString::fromLocal8Bit(text));
      refused();
      return;
    } catch (...) {
      ShowError(this, Q("Failed to set Shutter Goggles Mode"),
                Q("Unknown error occurred when setting Shutter Goggles Mode."));
      return;
    }
  } else if (mode == kFreeRun) {
    // Only the mode is filled in; every other field keeps the default of the record, whatever the
    // grids show.
    SyncSettings settings;
    settings.mMode = kFreeRun;
    try {
      Send(settings);
    } catch (const char* text) {
      ShowError(this, Q(kErrorCaption), QString::fromLocal8Bit(text));
      return;
    }
  } else {
    try {
      Send(ComposeCustom());
    } catch (const char* text) {
      ShowError(this, Q("Failed to set Custom Synchronization Settings"), QString::fromLocal8Bit(text));
      refused();
      return;
    } catch (...) {
      ShowError(this, Q("Failed to set Custom Synchronization Settings"),
                Q("Unknown error occurred when setting Custom Synchronization Settings."));
      return;
    }
  }
  SetPending(false);
  mDefaults->setEnabled(mode != kFreeRun);
  mDefaultsShown = mode == kFreeRun;
}

// Maps sources 8 to 12 to entries 1 to 5, for example 9 (Lo-Z) to 2. Source 1 belongs to entry 0,
// which is also the result for sources without a monitor entry of their own, such as 0, 2 and 7.
int cSynchronizationDialog::MonitoredInput(int source) { return (source >= 8 && source <= 12) ? source - 7 : 0; }

// Trigger 2 fires on both edges and so doubles the frequency for sources that have a trigger.
// Source 9 at 60 Hz with trigger 2, divider 2 and multiplier 3 gives 3 / 2 x (2 x 60) = 180.
float cSynchronizationDialog::FinalFrameRate(int source, int trigger, int divider, int multiplier,
                                             const float rates[6]) {
  const bool edged = (source == 2 || source == 7 || source == 9 || source == 10 || source == 11) && trigger == 2;
  const float edge = edged ? 2.0f : 1.0f;
  if (divider == 0) return 0.0f;   // the grid keeps it at 1 or more; a zero must not divide
  return static_cast<float>(multiplier) / static_cast<float>(divider) * (edge * rates[MonitoredInput(source)]);
}

// The order of the tests is the priority: a missing monitor hides every other state, and a paused
// or playing system hides the measured value. Otherwise 1500 reads "1.500 kHz" and 59.94 reads
// "59.940 Hz", while exactly 0 reads as idle.
QString cSynchronizationDialog::InputMonitorText(float frequency, bool idle, bool outOfRange, bool available,
                                                 bool paused, bool playback) {
  if (!available) return Q("No Monitor");
  if (paused) return Q("Paused");
  if (playback) return Q("Playback");
  if (idle) return Q("----");
  if (outOfRange) return Q("Out Of Range");
  if (frequency >= 1000000.0f) return QString::asprintf("%.3f MHz", frequency / 1000000.0);
  if (frequency >= 1000.0f) return QString::asprintf("%.3f kHz", frequency / 1000.0);
  if (frequency != 0.0f) return QString::asprintf("%.3f Hz", static_cast<double>(frequency));
  return Q("----");
}

// Null rows are ignored, so UpdateStatus can loop over all positions. Comparing the text first
// avoids a grid notification when the displayed value has not changed.
void cSynchronizationDialog::UpdateInputMonitor(PropertyGridItem* row, float frequency, bool idle, bool outOfRange,
                                                bool available, bool paused, bool playback) {
  if (!row) return;
  const QString text = InputMonitorText(frequency, idle, outOfRange, available, paused, playback);
  if (text == row->GetValue()) return;
  row->SetValue(text);
  if (PropertyGrid* grid = row->Grid()) grid->ItemChanged(row);
}

// Meant to be called often, it returns early while the pane is hidden or the interval has not
// passed. The device name is checked in every mode, the frequencies only while a grid is visible.
void cSynchronizationDialog::UpdateStatus() {
  if (!isVisible()) return;
  if (std::chrono::steady_clock::now() - mWatch < sStatusInterval) return;
  std::string name;
  if (Visorium::CameraManager* manager = Manager()) name = manager->SyncDeviceStatus();
  // Shortened before the comparison, so that a long name equals the stored one next time and the
  // title is not rewritten on each pass.
  if (name.size() > 127) name.resize(127);
  if (name != mLastDevice) {
    mLastDevice = name;
    mStatusBox->setTitle(name.empty() ? Q("Synchronization: No sync device connected")
                                      : Q("Synchronization: ") + QString::fromLocal8Bit(name.c_str()));
  }
  if (!mCustomGrid->isVisible() && !mGlassesGrid->isVisible()) return;
  // The timer restarts only when a grid is visible. After a stay in free run longer than the
  // interval, the first call with a grid shown therefore refreshes the monitor at once.
  mWatch = std::chrono::steady_clock::now();

  float rates[6] = {};
  bool idle[6] = {}, outOfRange[6] = {};
  bool paused = false, playback = false;
  const bool available = cModuleInterface::Instance()->GetSyncStatus(rates, idle, outOfRange, &paused, &playback);

  if (mFinalRate) {
    const int s = EnumOr(mSource, 0);
    const int monitored = MonitoredInput(s);
    const float rate = FinalFrameRate(s, EnumOr(mInputTrigger, 0), mDivider ? mDivider->GetNumber() : 1,
                                      mMultiplier ? mMultiplier->GetNumber() : 1, rates);
    // The final rate is computed from one input, so it takes the idle and out-of-range flags of
    // that same input.
    UpdateInputMonitor(mFinalRate, rate, idle[monitored], outOfRange[monitored], available, paused, playback);
  }
  for (int i = 0; i < 6; ++i) {
    UpdateInputMonitor(mMonitor[i], rates[i], idle[i], outOfRange[i], available, paused, playback);
  }
  for (int i = 0; i < 3; ++i) {
    UpdateInputMonitor(mStereoMonitor[i], rates[i + 2], idle[i + 2], outOfRange[i + 2], available, paused, playback);
  }
}

// --- the module ---

struct cModuleSynchronization::PaneHold {
  // QPointer turns null when Qt destroys the dialog together with its parent, so the module can
  // tell a closed pane from a live one.
  QPointer<cSynchronizationDialog> dialog;   // the window may go with its dock first
};

cModuleSynchronization::cModuleSynchronization() : mPane(new PaneHold) {}

cModuleSynchronization::~cModuleSynchronization() {
  // Deletes the dialog only if it still exists: the pointer is null once a parent has destroyed
  // it, and deleting null does nothing.
  delete mPane->dialog.data();
  delete mPane;
}

// Frames are ignored; the stored time is just the span between two clock readings.
void cModuleSynchronization::ProcessFrameGroup(double, int, int, Visorium::Frame**) {
  const auto start = std::chrono::steady_clock::now();
  mProcessingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Repeated calls return the existing dialog and ignore the new parent. Once the old dialog has
// been destroyed, the next call builds a fresh one. The parent must really point to a QWidget,
// since a cast from void* checks nothing.
void* cModuleSynchronization::CreatePane(void* parent) {
  if (!mPane->dialog) mPane->dialog = new cSynchronizationDialog(static_cast<QWidget*>(parent));
  return mPane->dialog.data();
}

cSynchronizationDialog* cModuleSynchronization::Dialog() const { return mPane->dialog.data(); }

// Does nothing until a pane exists; a later CreatePane reads the current settings in the dialog's
// constructor. Project and camera list changes come here too and so also drop edits that were not
// applied.
void cModuleSynchronization::RefreshSettings() {
  if (mPane->dialog) mPane->dialog->RefreshFromDevice();
}
void cModuleSynchronization::ProjectChanged() { RefreshSettings(); }
void cModuleSynchronization::CameraListChanged() { RefreshSettings(); }

void cModuleSynchronization::UpdatePane() {
  if (mPane->dialog) mPane->dialog->UpdateStatus();
}

namespace {
// Constructed during static initialization, with no call from other code needed.
cModuleSource<cModuleSynchronization> sSynchronizationSource;
}

// The empty body is enough: a reference to this symbol makes the linker take the object file from
// a static library, and the static source object above comes with it.
void LinkSynchronizationModule() {}
