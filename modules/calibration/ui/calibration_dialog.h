#pragma once

#include "modules/calibration/ui/option_values.h"
#include "modules/calibration/ui/wand_calibration_pane.h"

class cModuleQVCalibration;
class QPushButton;

// The "Calibration" tab of the three-marker calibration pane: the options grid, the
// commands that start and pause wanding, reset, calculate and apply, and the status view
// with its scroll bar. UI thread only; engine work is done under the options lock, the
// published result is read under the engine lock.
class cQVCalibrationDialog : public cWandCalibrationPane {
  Q_OBJECT

 public:
  explicit cQVCalibrationDialog(QWidget* parent = nullptr);
  ~cQVCalibrationDialog() override;

  void SetModule(cModuleQVCalibration* module);
  void BuildOptionsGrid() override;
  int OnGridNotify(int code, PropertyGridItem* item) override;
  void OnBlockVisible();

  QPushButton* BlockVisibleButton() const { return mBlockVisible; }
  const cCalibrationOptionValues& OptionValues() const { return mValues; }

 protected:
  bool HasEngine() override;
  WandFields Wand() override { return {&mValues.wandType, &mValues.wandLength, &mValues.centreOffset}; }
  void LoadSettings() override;
  void StoreSettings() override;
  void ToggleSolver() override;
  void DiscardEngine() override;
  bool ResultToReport() override;
  ReportTexts StopAndReport() override;
  void ApplySolution(float residual) override;
  void AfterApply() override;
  void SetRefineQuality() override { mValues.quality = 3; }
  void StartSolver() override;
  bool ObjectModeRequired() override;
  void AfterCameraModeWarning() override;
  void RebuildStatus() override;

 private:
  QPushButton* mBlockVisible = nullptr;
  cCalibrationOptionValues mValues;
  cModuleQVCalibration* mModule = nullptr;
};
