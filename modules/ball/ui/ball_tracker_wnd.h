#pragma once

#include <QtWidgets/QWidget>

class BallFinder;
class cModuleBallTracker;
class PropertyGrid;
class PropertyGridItem;
class QCheckBox;
class QComboBox;
class QLabel;
class QTreeWidget;

// The Ball Tracker module's pane: the "Enable Raw Tracking" box, a camera chooser ("ALL"
// is the settings template), a property grid over the chosen finder's settings and the
// list of circles found in the last frame group under a title with the average
// processing time. Settings edited on "ALL" reach every camera's finder at once. Controls
// sit at fixed places (OnSize). User-interface thread only, like its module.
class CBallTrackerWnd : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCameraComboID = 101;
  static constexpr int kRawTrackingID = 111;
  static constexpr int kIdleFramesBeforeNone = 100;

  explicit CBallTrackerWnd(QWidget* parent = nullptr);
  ~CBallTrackerWnd() override;

  // Builds the controls; -1 when already built.
  int OnCreate();
  void SetModule(cModuleBallTracker* module) { mModule = module; }

  void RefreshCameraList();
  void BuildSettingsGrid();
  void ShowResults();
  void OnCameraSelChange();
  void OnRawTrackingClicked();
  int OnGridNotify(int code, PropertyGridItem* item);

  BallFinder* EditedFinder() const { return mEditedFinder; }
  PropertyGrid* Grid() const { return mGrid; }
  QComboBox* CameraCombo() const { return mCameraCombo; }
  QCheckBox* RawTrackingCheck() const { return mRawTrackingCheck; }
  QLabel* OutputLabel() const { return mOutputLabel; }
  QTreeWidget* ResultsList() const { return mResultsList; }
  int IdleCount() const { return mIdleCount; }

 protected:
  void resizeEvent(QResizeEvent* event) override;  // OnSize
  void showEvent(QShowEvent* event) override;

 private:
  void OnSize(int cx);

  BallFinder* mEditedFinder = nullptr;
  cModuleBallTracker* mModule = nullptr;
  PropertyGrid* mGrid = nullptr;
  QLabel* mSettingsLabel = nullptr;
  QLabel* mOutputLabel = nullptr;
  QCheckBox* mRawTrackingCheck = nullptr;
  QTreeWidget* mResultsList = nullptr;
  QComboBox* mCameraCombo = nullptr;
  int mIdleCount = 0;
};

// Referenced by a program so that the module's registration (and its pane) is linked in;
// also makes the finders' questions and notices the program's task dialogs.
void LinkBallTrackerModule();
