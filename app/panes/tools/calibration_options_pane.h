#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class cAppCore;
class PropertyGrid;
class PropertyGridItem;
class PropertyGridItemEnum;
class QListWidget;
class QProgressBar;
class QPushButton;

// The "Calibration" tab of the "1-Marker Calibration" pane: the options of a single-marker
// wanding calibration and the choice of the camera group the three tabs work on, kept in
// the engine core's standard calibration settings; and the run's buttons, progress and
// output. No single-marker calibration engine runs behind it: the output only says
// "Ready" and nothing here enables "Calculate" or "Apply Result". UI thread only.
class CPaneDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kThreeMarkerCalibrationModule = 7;

  CPaneDialog(cAppCore& core, QWidget* parent = nullptr);

  void Refresh();           // camera groups were added or removed
  void ResetForProject();   // a new or opened project

  void OnStartWanding();
  void OnReset();
  void OnCalculate();
  void OnApplyResult();

  // What "Apply Result" asks of the main window: the document view to perspective, and the
  // "Ground Plane" tab selected. Unset hooks do nothing.
  std::function<void()> showPerspectiveView;
  std::function<void()> showGroundPlaneTab;

  PropertyGrid* Grid() const { return mGrid; }
  QListWidget* Output() const { return mOutput; }
  QProgressBar* Progress() const { return mProgress; }
  QPushButton* StartButton() const { return mStart; }
  QPushButton* ResetButton() const { return mReset; }
  QPushButton* CalculateButton() const { return mCalculate; }
  QPushButton* ApplyButton() const { return mApply; }

 private:
  void BuildGrid();
  void UpdateFilterItems();
  void OnGridNotify(int code, PropertyGridItem* item);

  cAppCore& mCore;
  PropertyGrid* mGrid;
  QListWidget* mOutput;
  QProgressBar* mProgress;
  QPushButton* mStart;
  QPushButton* mReset;
  QPushButton* mCalculate;
  QPushButton* mApply;
  PropertyGridItemEnum* mCameraGroup = nullptr;
  PropertyGridItemEnum* mFilterType = nullptr;
  PropertyGridItem* mMinimumSize = nullptr;
  PropertyGridItem* mMaximumSize = nullptr;
  PropertyGridItem* mAspect = nullptr;
  PropertyGridItem* mRoundness = nullptr;
};
