#pragma once

#include "camera/util/timer.h"
#include "modules/calibration/ui/anchored_layout.h"
#include "modules/calibration/ui/calibration_status.h"
#include "modules/spanrigcalibration/calibration_settings2.h"

#include <string>

class cModuleQVCalibration2;
class CMarkupStatic;
class PropertyGrid;
class PropertyGridItem;
class PropertyGridItemDouble;
class PropertyGridItemEnum;
class PropertyGridItemNumber;
class QPushButton;
class QTreeWidget;
class QScrollBar;

// The "Calibration" tab of the span-rig calibration pane: the options grid, Start
// Wanding, Reset, Camera Settings, Calculate, Apply Result and the status view with its
// scroll bar. UI thread only; the engine is created, toggled and freed under the context
// lock, the published result is read under the engine's result lock.
class cQVCalibrationDialog2 : public cAnchoredPane {
  Q_OBJECT

 public:
  explicit cQVCalibrationDialog2(QWidget* parent = nullptr);
  ~cQVCalibrationDialog2() override;

  void SetModule(cModuleQVCalibration2* module) { mModule = module; }
  void BuildOptionsGrid();
  void UpdateStatus();
  int OnGridNotify(int code, PropertyGridItem* item);
  void OnStartWanding();
  void OnCalculate();
  void OnApplyResult();
  void OnReset();
  void OnCameraSettings();
  int StatusScrollOffset(int visible, int content);
  void OnVScroll(int code, int position);
  void ShowExtraMarkersWarning();
  void ShowCameraModeWarning();

  // Widgets (tests drive them as a user would).
  PropertyGrid* Grid() const { return mGrid; }
  QPushButton* StartWandingButton() const { return mStartWanding; }
  QPushButton* ResetButton() const { return mReset; }
  QPushButton* CameraSettingsButton() const { return mCameraSettings; }
  QPushButton* CalculateButton() const { return mCalculate; }
  QPushButton* ApplyResultButton() const { return mApplyResult; }
  CMarkupStatic* StatusView() const { return mStatus; }
  QScrollBar* StatusScrollBar() const { return mScroll; }
  // Hidden and disabled as the template has them.
  QPushButton* VisualizeButton() const { return mVisualize; }
  QPushButton* ExtendButton() const { return mExtend; }
  QTreeWidget* EngineOutputList() const { return mOutputList; }
  // "Visualize": the next status refresh redraws at once.
  void OnVisualize();
  const std::string& StatusText() const { return mStatusText; }
  const cCalibrationSettings2& SettingsCopy() const { return mSettings; }
  // The refresh interval of the status view (0.1 s); tests make it 0.
  void SetStatusInterval(double seconds) { mStatusInterval = seconds; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The grid binds plain ints; these shadow the settings the solver reads live.
  struct LiveFields {
    int quality = 2;
    int showSolverVisualizations = 1;
    int showProjectionError = 1;
    int sampleSpacing = 1;
  };
  void LoadCopy();   // the context's settings into the pane's copy
  void StoreCopy();  // the pane's copy (and its wand preset) into the context, and back
  void SetWandTypeState();
  void ReadWandSize(double& length, double& centreOffset) const;
  void StoreWandSettings();
  void RebuildStatus();

  PropertyGrid* mGrid = nullptr;
  QPushButton* mReset = nullptr;
  QPushButton* mStartWanding = nullptr;
  QPushButton* mCalculate = nullptr;
  QPushButton* mApplyResult = nullptr;
  QPushButton* mCameraSettings = nullptr;
  CMarkupStatic* mStatus = nullptr;
  QScrollBar* mScroll = nullptr;
  QPushButton* mVisualize = nullptr;
  QPushButton* mExtend = nullptr;
  QTreeWidget* mOutputList = nullptr;
  cCalibrationSettings2 mSettings;
  LiveFields mLive;
  PropertyGridItemEnum* mCameraGroupItem = nullptr;
  PropertyGridItemDouble* mWandLengthItem = nullptr;
  PropertyGridItemDouble* mCentreDistanceItem = nullptr;
  PropertyGridItemNumber* mSampleSpacingItem = nullptr;
  PropertyGridItemEnum* mLensTypeItem = nullptr;
  PropertyGridItemEnum* mWandTypeItem = nullptr;
  cModuleQVCalibration2* mModule = nullptr;
  bool mStatusShown = false;
  Visorium::cTimer mStatusTimer;
  bool mScrolled = false;
  bool mModeWarningOpen = false;
  double mStatusInterval = 0.1;
  CalibrationStatus::ScrollState mScrollState;
  std::string mStatusText;
};
