#pragma once

#include "app/kit/report_control.h"
#include "app/panes/camera/camera_pane_rules.h"
#include "app/panes/camera/camera_report_record.h"
#include "core/settings/settings_records.h"

#include <QtCore/QPointer>
#include <QtGui/QPixmap>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class cAppCore;
class SyncGroup;
class TrackerCamera;
class CGradientLabel;
class CRZSliderCtrl;
class CSSplitter;
class PropertyGrid;
class PropertyGridItem;
class QAction;
class QComboBox;
class QToolBar;
namespace Visorium {
class Camera;
}

class CCameraPane;

// The report of the camera pane: a drag ends in the pane's drop handling, a press on a
// MOD cell is the mode toggle, and a row joins the selection only as the pane allows.
class CCameraReport : public CRZReportControl {
  Q_OBJECT
 public:
  explicit CCameraReport(CCameraPane* pane, QWidget* parent);
  // The Name column takes the room the others leave, never less than its own width.
  void FitNameColumn();

 signals:
  void ItemButtonClicked(const QModelIndex& index, Qt::KeyboardModifiers modifiers);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  Qt::DropAction ExecDrag(QDrag& drag) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CCameraPane* mPane;
};

// The model under the report: drops go to the pane, which moves the cameras itself.
class CCameraReportModel : public QStandardItemModel {
  Q_OBJECT
 public:
  explicit CCameraReportModel(CCameraPane* pane);
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 private:
  CCameraPane* mPane;
};

// The properties group below the report: a caption, the item label and the grid.
class CPropGroup : public QWidget {
  Q_OBJECT
 public:
  explicit CPropGroup(QWidget* parent);
  PropertyGrid* Grid() const { return mGrid; }
  CGradientLabel* ItemLabel() const { return mItemLabel; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CGradientLabel* mTitle;
  CGradientLabel* mItemLabel;
  PropertyGrid* mGrid;
};

// The content of the "Cameras" docking pane: every camera of the engine core grouped by
// camera group, a header with the selected camera's picture, name and four sliders
// (frame rate, exposure, threshold, illumination), presets, and a property grid of the
// selection. The pane never polls: the main window calls RefreshCameraList (cameras or
// groups changed), Refresh (settings or state changed) and SyncSelectionFromEngine (a
// view changed the camera selection) on its tick; every user change is written straight
// to the engine's objects. Selection lives in the engine core (TrackerCamera::IsSelected,
// the current group). UI thread only; the engine core outlives the pane.
class CCameraPane : public QWidget, public CustomDrawReportInterface {
  Q_OBJECT
 public:
  static constexpr int kMaxPictures = 20;
  static constexpr int kPictureX = 15, kPictureY = 34, kPictureSide = 106;

  CCameraPane(cAppCore& core, QWidget* parent = nullptr);
  ~CCameraPane() override;

  // --- refresh operations the main window calls ---
  void RefreshCameraList();
  void Refresh();
  void SyncSelectionFromEngine();
  void RefreshRecords();
  // Shows each top-level dummy group row as one cell across the report.
  void MergeDummyGroupRows();

  // --- selection ---
  // Engine-selected cameras win; else the first selected group row. False when empty.
  bool GetSelection(SyncGroup*& group, std::vector<TrackerCamera*>& cameras) const;
  std::vector<TrackerCamera*> CollectSelectedCameras() const;
  CCameraReportRecord* SelectedRecord() const;
  CCameraReportRecord* RecordById(int id) const;

  // --- setting operations (each returns the value applied) ---
  int SetFrameRate(int rate);
  int SetExposure(int value);
  int SetThreshold(int value);
  int SetIntensity(int value);
  void SetVideoMode(int mode, int type);
  void SetEnabled(bool enabled);

  // --- presets ---
  bool ComputePresetSettings(Visorium::Camera* camera, int preset, CameraRecordSettings& out) const;
  void ApplyPreset(int preset);
  void OnPresetSelected(int index);
  int PictureIndexFor(Visorium::Camera* camera) const;
  bool IntensityAdjustable() const;

  // --- header and grid ---
  void UpdateHeader();
  void RebuildPropertyGrid();
  int OnPropertyGridNotify(int code, PropertyGridItem* item);

  // --- report events ---
  void OnReportValueChanged(QStandardItem* item);
  void OnReportSelChanged();
  void OnReportItemButton(const QModelIndex& index, Qt::KeyboardModifiers modifiers);
  bool OnReportDrop(const QModelIndex& target, int row);
  void OnReportDblClick();
  void ShowPresetPopup(const QPoint& globalPosition);
  void OnToggleProperties();
  void OnAddGroup();
  void OnRemoveGroup();
  void OnSliderMoved(int slider);
  // A warning of the pane (caption "Camera Panel"), answered by scripted runs.
  void Warn(const QString& text);

  // --- what tests and the shell reach ---
  CCameraReport* Report() const { return mReport; }
  CCameraReportModel* Model() const { return mModel; }
  PropertyGrid* Grid() const;
  CPropGroup* PropertiesGroup() const { return mPropGroup; }
  CGradientLabel* NameLabel() const { return mNameLabel; }
  CGradientLabel* ValueLabel(int slider) const { return mValueLabels[slider]; }
  CRZSliderCtrl* Slider(int slider) const { return mSliders[slider]; }
  QComboBox* PresetChooser() const { return mPresetChooser; }
  QAction* ToolbarAction(int command) const;
  QToolBar* ToolBar() const { return mToolBar; }
  CSSplitter* Splitter() const { return mSplitter; }
  int CurrentPictureIndex() const { return mPictureIndex; }
  bool NothingSelected() const { return mNothingSelected; }
  QModelIndex IndexOfRecord(int id, int column = 0) const;

  // CustomDrawReportInterface
  int RowHeightHint() override { return 18; }
  int DrawCaption(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) override { return 0; }

  // Slider order.
  enum Slider : int { kFpsSlider = 0, kExpSlider, kThrSlider, kLedSlider };
  // Toolbar commands.
  enum Command : int { kToggleProperties = 104, kAddGroup = 106, kRemoveGroup = 107 };

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void CreateToolBar();
  void CreateHeader();
  void LayoutPane();
  void LayoutHeader(int width, int toolbarHeight);
  void UpdateRecordFromCamera(CCameraReportRecord& record, Visorium::Camera& camera, int externalSync);
  void UpdateGroupRecords(int externalSync);
  int ExternalSync() const;
  void AfterRowChange();
  int ChildCount(const CCameraReportRecord& record) const;
  CCameraReportRecord* ParentRecordOf(int cameraId) const;
  std::vector<CCameraReportRecord*> SelectedRows() const;
  SyncGroup* GroupOfSelection(const std::vector<TrackerCamera*>& cameras, SyncGroup* group) const;
  void AddCameraSettings(PropertyGridItem* category, Visorium::Camera* first, SyncGroup* group,
                         const std::vector<TrackerCamera*>& working, bool cameraSelection);
  void ApplyVideoTypeChoice(int value, Visorium::Camera* first, SyncGroup* group,
                            const std::vector<TrackerCamera*>& working, bool cameraSelection);
  bool AskMJPEGFrameRate();

  cAppCore& mCore;
  QToolBar* mToolBar = nullptr;
  QComboBox* mPresetChooser = nullptr;
  std::map<int, QAction*> mActions;
  std::array<QPixmap, kMaxPictures> mPictures;
  QPixmap mGhost;
  int mPictureIndex = 0;
  int mPreviousPictureIndex = 0;
  CGradientLabel* mNameLabel = nullptr;
  std::array<CGradientLabel*, 4> mCaptions{};
  std::array<CGradientLabel*, 4> mValueLabels{};
  std::array<CRZSliderCtrl*, 4> mSliders{};
  bool mNothingSelected = false;
  CCameraReport* mReport = nullptr;
  CCameraReportModel* mModel = nullptr;
  std::map<int, std::unique_ptr<CCameraReportRecord>> mRecords;
  CPropGroup* mPropGroup = nullptr;
  CSSplitter* mSplitter = nullptr;
  bool mGroupTemplateSet = false;
  CameraRecordSettings mGroupTemplate;
  cCameraGroupSettings mSettingsCopy;
  std::map<QString, PropertyGridItem*> mGridItems;  // items the change handler compares against
  int mBusy = 0;                                     // model changes of the pane's own
  bool mInSelectionSync = false;
};
