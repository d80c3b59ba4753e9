#pragma once

#include "core/settings/settings_records.h"

#include <QtWidgets/QWidget>

class cAppCore;
class PropertyGrid;
class PropertyGridItem;
class PropertyGridItemBool;
class QCheckBox;
class QGroupBox;

// The "Reconstruction Properties" pane: the 3D reconstruction settings of the engine's
// current camera group. It edits a copy of the group's record and hands the whole record
// back after every change. UI thread only; the main window calls Refresh on the tick
// after the engine reports a change of the group's settings (or of the current group).
class cSyncGroupPane : public QWidget {
  Q_OBJECT

 public:
  cSyncGroupPane(cAppCore& core, QWidget* parent = nullptr);
  ~cSyncGroupPane() override;

  void Refresh() { BuildGrids(); }
  void BuildGrids();

  // Widgets, for the window that hosts the pane and for tests.
  QCheckBox* EnableBox() const { return mEnable; }
  PropertyGrid* Grid() const { return mGrid; }
  const cCameraGroupSettings& SettingsCopy() const { return mSettings; }

 private:
  void OnEnableReconstruction();
  void OnGridNotify(int code, PropertyGridItem* item);
  void UpdateFilterItems();
  void ReadFlags();

  cAppCore& mCore;
  QCheckBox* mEnable = nullptr;
  PropertyGrid* mGrid = nullptr;
  cCameraGroupSettings mSettings;
  // Items later code reacts to; replaced by every build.
  PropertyGridItem* mMarkerDiameter = nullptr;
  PropertyGridItem* mDiameter = nullptr;
  PropertyGridItem* mFilterType = nullptr;
  PropertyGridItem* mFilterChildren[4] = {};
  PropertyGridItemBool* mRayRanking = nullptr;
  PropertyGridItemBool* mBoundReconstruction = nullptr;
  PropertyGridItemBool* mVisibleBounds = nullptr;
};
