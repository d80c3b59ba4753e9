#pragma once

#include "camera/util/timer.h"
#include "modules/calibration/ui/calibration_status.h"
#include "modules/calibration/ui/option_values.h"

#include "modules/calibration/ui/anchored_layout.h"

class cModuleQVCalibration;
class CMarkupStatic;
class PropertyGrid;
class PropertyGridItem;
class PropertyGridItemDouble;
class PropertyGridItemEnum;
class PropertyGridItemNumber;
class QPushButton;
class QScrollBar;

// The "Calibration" tab of the three-marker calibration pane: the options grid, the
// commands that start and pause wanding, reset, calculate and apply, and the status view
// with its scroll bar. UI thread only; engine work is done under the options lock, the
// published result is read under the engine lock.
class cQVCalibrationDialog : public cAnchoredPane {
  Q_OBJECT

 public:
  explicit cQVCalibrationDialog(QWidget* parent = nullptr);
  ~cQVCalibrationDialog() override;

  void SetModule(cModuleQVCalibration* module) { mModule = module; }
  void BuildOptionsGrid();
  void UpdateStatus();
  int OnGridNotify(int code, PropertyGridItem* item);
  void OnStartWanding();
  void OnCalculate();
  void OnApplyResult();
  void OnReset();
  void OnBlockVisible();
  int StatusScrollOffset(int available, int content);
  void OnVScroll(int code, int position);
  void ShowExtraMarkersWarning();
  void ShowCameraModeWarning();

  // Widgets (tests drive them as a user would).
  PropertyGrid* Grid() const { return mGrid; }
  QPushButton* StartWandingButton() const { return mStartWanding; }
  QPushButton* ResetButton() const { return mReset; }
  QPushButton* CalculateButton() const { return mCalculate; }
  QPushButton* ApplyResultButton() const { return mApplyResult; }
  QPushButton* BlockVisibleButton() const { return mBlockVisible; }
  CMarkupStatic* StatusView() const { return mStatus; }
  QScrollBar* StatusScrollBar() const { return mScroll; }
  const std::string& StatusText() const { return mStatusText; }
  const cCalibrationOptionValues& OptionValues() const { return mValues; }
  // The refresh interval of the status view (0.1 s); tests make it 0.
  void SetStatusInterval(double seconds) { mStatusInterval = seconds; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void SetWandTypeState();
  void ReadWandSize(double& length, double& centreOffset) const;
  void StoreWandSettings();
  bool RebuildStatus();

  PropertyGrid* mGrid = nullptr;
  QPushButton* mReset = nullptr;
  QPushButton* mStartWanding = nullptr;
  QPushButton* mCalculate = nullptr;
  QPushButton* mApplyResult = nullptr;
  QPushButton* mBlockVisible = nullptr;
  CMarkupStatic* mStatus = nullptr;
  QScrollBar* mScroll = nullptr;
  cCalibrationOptionValues mValues;
  PropertyGridItemEnum* mCameraGroupItem = nullptr;
  PropertyGridItemDouble* mWandLengthItem = nullptr;
  PropertyGridItemDouble* mCentreDistanceItem = nullptr;
  PropertyGridItemNumber* mSampleSpacingItem = nullptr;
  PropertyGridItemEnum* mLensTypeItem = nullptr;
  PropertyGridItemEnum* mWandTypeItem = nullptr;
  cModuleQVCalibration* mModule = nullptr;
  bool mStatusShown = false;
  Visorium::cTimer mStatusTimer;
  bool mForceRefresh = false;
  bool mCameraModeDialogOpen = false;
  double mStatusInterval = 0.1;
  CalibrationStatus::ScrollState mScrollState;
  std::string mStatusText;
};
