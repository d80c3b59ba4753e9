#pragma once

#include "camera/manager/sync_settings.h"
#include "core/modules/application_module.h"

#include <QtWidgets/QWidget>

#include <array>
#include <chrono>
#include <string>
#include <vector>

class CMarkupStatic;
class PropertyGrid;
class PropertyGridItem;
class PropertyGridItemDouble;
class PropertyGridItemEnum;
class PropertyGridItemNumber;
class QComboBox;
class QGroupBox;
class QPushButton;

// The Synchronization pane: the mode chooser, the custom and 3D glasses grids built from
// the connected device's capabilities and the settings in force, and "Apply", which hands
// a complete new settings record to the camera manager. Edits stay local until Apply.
// User-interface thread only.
class cSynchronizationDialog : public QWidget {
  Q_OBJECT
 public:
  enum Mode { kFreeRun = 0, kCustom = 1, kGlasses = 2 };
  // How often the status and the input monitor are refreshed; tests shorten it.
  static inline std::chrono::milliseconds sStatusInterval{1000};

  explicit cSynchronizationDialog(QWidget* parent = nullptr);
  ~cSynchronizationDialog() override;

  void RefreshFromDevice();
  void UpdateStatus();
  void BuildPropertyGrid();
  void UpdateItemStates();
  int OnGridNotify(int code, PropertyGridItem* item);
  void OnSelectionChange();
  void OnApply();
  void OnDefaults();
  void OnTakeSnapshot();

  // The capabilities substituted when no device reports any.
  static Visorium::SyncCapabilities AssumedCapabilities();
  // The monitored input (0 SMPTE .. 5 reserved) of an input source, and the frame rate
  // the cameras get from it: (multiplier / divider) x (edge factor x its frequency).
  static int MonitoredInput(int source);
  static float FinalFrameRate(int source, int trigger, int divider, int multiplier, const float rates[6]);
  // The monitor text of one input by the first rule that applies.
  static QString InputMonitorText(float frequency, bool idle, bool outOfRange, bool available, bool paused,
                                  bool playback);

  QComboBox* ModeCombo() const { return mMode; }
  QGroupBox* StatusBox() const { return mStatusBox; }
  QPushButton* ApplyButton() const { return mApply; }
  QPushButton* DefaultsButton() const { return mDefaults; }
  QPushButton* SnapshotButton() const { return mSnapshot; }
  CMarkupStatic* FreeRunText() const { return mFreeRunText; }
  PropertyGrid* CustomGrid() const { return mCustomGrid; }
  PropertyGrid* GlassesGrid() const { return mGlassesGrid; }
  bool ChangesPending() const { return mChangesPending; }

 private:
  void ApplyVisibility(int mode);
  void SetPending(bool pending);
  void UpdateInputMonitor(PropertyGridItem* row, float frequency, bool idle, bool outOfRange, bool available,
                          bool paused, bool playback);
  Visorium::SyncSettings ComposeCustom();
  Visorium::SyncSettings ComposeGlasses();
  void Send(const Visorium::SyncSettings& settings);
  void ClearItems();

  QComboBox* mMode = nullptr;
  QGroupBox* mStatusBox = nullptr;
  QPushButton* mApply = nullptr;
  QPushButton* mDefaults = nullptr;
  QGroupBox* mDetailsBox = nullptr;
  CMarkupStatic* mFreeRunText = nullptr;
  PropertyGrid* mGlassesGrid = nullptr;
  PropertyGrid* mCustomGrid = nullptr;
  QPushButton* mSnapshot = nullptr;

  std::chrono::steady_clock::time_point mWatch;
  std::string mLastDevice = " ";   // a blank: the first update always writes the caption
  bool mChangesPending = false;
  bool mDefaultsShown = true;

  // Items of the 3D glasses grid (null when not created).
  PropertyGridItemEnum* mStereoSource = nullptr;
  PropertyGridItemDouble* mFineTune = nullptr;
  PropertyGridItemEnum* mVideoRate = nullptr;
  PropertyGridItemEnum* mGlassesType = nullptr;
  PropertyGridItemEnum* mStereoSyncMode = nullptr;
  PropertyGridItemEnum* mCameraSync = nullptr;
  std::array<PropertyGridItemDouble*, Visorium::SyncSettings::kCoefficientCount> mCoefficients{};
  PropertyGridItemDouble* mStereoOffset = nullptr;
  std::array<PropertyGridItem*, 3> mStereoMonitor{};   // Lo-Z, Hi-Z, Isolated

  // Items of the custom grid.
  PropertyGridItemEnum* mSyncMode = nullptr;
  PropertyGridItemDouble* mInternalFreq = nullptr;
  PropertyGridItemDouble* mSyncOffset = nullptr;   // global or per-input
  PropertyGridItemEnum* mSource = nullptr;
  PropertyGridItemEnum* mInputTrigger = nullptr;
  PropertyGridItemEnum* mUsbSyncIn = nullptr;
  PropertyGridItemNumber* mDivider = nullptr;
  PropertyGridItemNumber* mMultiplier = nullptr;
  PropertyGridItem* mFinalRate = nullptr;
  std::array<PropertyGridItemEnum*, 2> mPulseType{};
  std::array<PropertyGridItemEnum*, 2> mPolarity{};
  std::array<std::vector<int>, 2> mPulseChoices;   // pulse types the build added, per output
  PropertyGridItemEnum* mTriggerSource = nullptr;
  PropertyGridItemEnum* mTriggerEdge = nullptr;
  std::array<PropertyGridItem*, 6> mMonitor{};     // SMPTE, genlock, Lo-Z, Hi-Z, isolated, reserved
};

// The "Synchronization" tool (ID 6): its pane and no frame work.
class cModuleSynchronization : public cApplicationModule {
 public:
  cModuleSynchronization();
  ~cModuleSynchronization() override;

  const char* ModuleName() override { return "Synchronization"; }
  int ModuleID() override { return 6; }
  void ProcessFrameGroup(double time, int groupIndex, int frameCount, Visorium::Frame** frames) override;
  double ProcessingTime() override { return mProcessingTime; }
  bool HasPane() override { return true; }
  bool PaneVisibleAtStart() override { return false; }
  void* CreatePane(void* parent) override;
  int PaneWidth() override { return 240; }
  void RefreshSettings() override;
  void ProjectChanged() override;
  void CameraListChanged() override;
  void UpdatePane() override;

  cSynchronizationDialog* Dialog() const;

 private:
  struct PaneHold;
  PaneHold* mPane;
  double mProcessingTime = 0.0;
};

// Referenced by a program so that the module's registration (and its pane) is linked in.
void LinkSynchronizationModule();
