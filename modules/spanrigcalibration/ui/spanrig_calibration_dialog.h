#pragma once

#include "modules/calibration/ui/wand_calibration_pane.h"
#include "modules/spanrigcalibration/calibration_settings2.h"

#include <string>

class cModuleQVCalibration2;
class QPushButton;
class QTreeWidget;

// The "Calibration" tab of the span-rig calibration pane: the options grid, Start
// Wanding, Reset, Camera Settings, Calculate, Apply Result and the status view with its
// scroll bar. UI thread only; the engine is created, toggled and freed under the context
// lock, the published result is read under the engine's result lock.
class cQVCalibrationDialog2 : public cWandCalibrationPane {
  Q_OBJECT

 public:
  explicit cQVCalibrationDialog2(QWidget* parent = nullptr);
  ~cQVCalibrationDialog2() override;

  void SetModule(cModuleQVCalibration2* module);
  void BuildOptionsGrid() override;
  int OnGridNotify(int code, PropertyGridItem* item) override;
  void OnCameraSettings();

  QPushButton* CameraSettingsButton() const { return mCameraSettings; }
  // Hidden and disabled as the template has them.
  QPushButton* VisualizeButton() const { return mVisualize; }
  QPushButton* ExtendButton() const { return mExtend; }
  QTreeWidget* EngineOutputList() const { return mOutputList; }
  // "Visualize": the next status refresh redraws at once.
  void OnVisualize();
  const cCalibrationSettings2& SettingsCopy() const { return mSettings; }

 protected:
  bool HasEngine() override;
  WandFields Wand() override { return {&mSettings.wandType, &mSettings.wandLength, &mSettings.centreOffset}; }
  void LoadSettings() override { LoadCopy(); }
  void StoreSettings() override { StoreCopy(); }
  void ToggleSolver() override;
  void DiscardEngine() override;
  bool ResultToReport() override;
  ReportTexts StopAndReport() override;
  void ApplySolution(float residual) override;
  void SetRefineQuality() override { mLive.quality = 3; }
  void StartSolver() override;
  bool ObjectModeRequired() override;
  void RebuildStatus() override;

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

  QPushButton* mCameraSettings = nullptr;
  QPushButton* mVisualize = nullptr;
  QPushButton* mExtend = nullptr;
  QTreeWidget* mOutputList = nullptr;
  cCalibrationSettings2 mSettings;
  LiveFields mLive;
  cModuleQVCalibration2* mModule = nullptr;
};
