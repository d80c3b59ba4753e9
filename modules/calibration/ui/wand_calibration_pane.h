#pragma once

#include "camera/util/timer.h"
#include "modules/calibration/ui/anchored_layout.h"
#include "modules/calibration/ui/calibration_status.h"
#include "modules/calibration/ui/wand_calibration_module.h"

#include <initializer_list>
#include <string>
#include <utility>

class CMarkupStatic;
class PropertyGrid;
class PropertyGridItem;
class PropertyGridItemDouble;
class PropertyGridItemEnum;
class PropertyGridItemNumber;
class QPushButton;
class QScrollBar;

// What the wand calibration tools' "Calibration" tabs share over their own engines and
// settings records: the wand items and the "Wandex" settings they keep, the status view's
// refresh and scrolling, the command buttons' flow, Apply Result's report and its answers,
// and the status view's warnings. Each tool places its own buttons, builds its own grid
// and status markup and reaches its engine through the hooks below. UI thread only.
class cWandCalibrationPane : public cAnchoredPane {
 public:
  void UpdateStatus();
  virtual void BuildOptionsGrid() = 0;
  virtual int OnGridNotify(int code, PropertyGridItem* item) = 0;
  void OnStartWanding();
  void OnCalculate();
  void OnApplyResult();
  void OnReset();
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
  CMarkupStatic* StatusView() const { return mStatus; }
  QScrollBar* StatusScrollBar() const { return mScroll; }
  const std::string& StatusText() const { return mStatusText; }
  // The refresh interval of the status view (0.1 s); tests make it 0.
  void SetStatusInterval(double seconds) { mStatusInterval = seconds; }

 protected:
  // The settings fields the wand items show and edit (metres in the record).
  struct WandFields {
    int* type = nullptr;
    double* length = nullptr;
    double* centreOffset = nullptr;
  };
  // What the report shows and what Apply keeps.
  struct ReportTexts {
    std::string mainInstruction;
    std::string content;
    std::string footer;
    std::string summary;
    double suggestedResidual = 0.0;
  };

  cWandCalibrationPane(int taskDialogs, QWidget* parent);
  ~cWandCalibrationPane() override;

  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

  // The tool's module (the pane does nothing without one) and engine.
  void AttachModule(cWandCalibrationModule* module) { mWandModule = module; }
  bool HasModule() const { return mWandModule != nullptr; }
  virtual bool HasEngine() = 0;
  virtual WandFields Wand() = 0;
  virtual void LoadSettings() = 0;   // the module's settings into the pane's copy
  virtual void StoreSettings() = 0;  // the pane's copy into the module's settings
  virtual void ToggleSolver() = 0;
  virtual void DiscardEngine() = 0;  // frees the engine (stopping its solver) and the summary
  // Apply Result: whether the published result is one to report; then the solver stopped,
  // the report's figures evaluated and its texts built from a snapshot.
  virtual bool ResultToReport() = 0;
  virtual ReportTexts StopAndReport() = 0;
  virtual void ApplySolution(float residual) = 0;  // under the module's lock
  virtual void AfterApply() {}
  virtual void SetRefineQuality() = 0;  // "Apply and Refine" goes on at the top quality
  virtual void StartSolver() = 0;
  // The camera-mode warning: whether the engine asks for object mode, and what follows.
  virtual bool ObjectModeRequired() = 0;
  virtual void AfterCameraModeWarning() {}
  virtual void RebuildStatus() = 0;

  // A rebuild's warnings first: the camera-mode warning when it is due, else the
  // extraneous markers' warning unless the camera-mode one is open. True when one was
  // shown (the rebuild then ends).
  bool ShowDueWarning(bool cameraModeDue, bool extraMarkersSeen);
  void SetStatusMarkup(std::string text);
  // A push button of the template: never the default on its own, found by its name.
  static QPushButton* MakeButton(const char* text, const char* name, QWidget* parent);
  // An enum row of `field` with its choices.
  static PropertyGridItemEnum* AddEnum(PropertyGridItem* parent, const char* caption, int* field,
                                       std::initializer_list<std::pair<const char*, int>> choices);
  // The "Wandex" row under `parent` with its length and centre distance in millimetres.
  void AddWandItems(PropertyGridItem* parent);
  void SetWandTypeState();
  void ReadWandSize(double& length, double& centreOffset) const;
  void StoreWandSettings();
  // A grid edit's "Wandex" part: the persistent settings and the copy's length and offset.
  void StoreEditedWand(PropertyGridItem* item);

  PropertyGrid* mGrid = nullptr;
  QPushButton* mReset = nullptr;
  QPushButton* mStartWanding = nullptr;
  QPushButton* mCalculate = nullptr;
  QPushButton* mApplyResult = nullptr;
  CMarkupStatic* mStatus = nullptr;
  QScrollBar* mScroll = nullptr;
  PropertyGridItemEnum* mCameraGroupItem = nullptr;
  PropertyGridItemDouble* mWandLengthItem = nullptr;
  PropertyGridItemDouble* mCentreDistanceItem = nullptr;
  PropertyGridItemNumber* mSampleSpacingItem = nullptr;
  PropertyGridItemEnum* mLensTypeItem = nullptr;
  PropertyGridItemEnum* mWandTypeItem = nullptr;
  bool mStatusShown = false;

 private:
  cWandCalibrationModule* mWandModule = nullptr;
  int mTaskDialogs;
  Visorium::cTimer mStatusTimer;
  bool mForceRefresh = false;
  bool mCameraModeDialogOpen = false;
  double mStatusInterval = 0.1;
  CalibrationStatus::ScrollState mScrollState;
  std::string mStatusText;
};
