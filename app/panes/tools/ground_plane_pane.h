#pragma once

#include <QtWidgets/QWidget>

class cAppCore;
class CMarkupStatic;
class PropertyGrid;
class PropertyGridItemDouble;
class QLineEdit;
class QPushButton;

// The "Ground Plane" tab of the "1-Marker Calibration" pane: sets the ground plane of the
// camera group chosen in the calibration options from three markers on the floor, and
// moves that group's capture volume by a typed offset (millimetres) with an undo of the
// last move. The size, the offset and the group live in the engine core's standard
// calibration settings, so they are saved with the project. UI thread only.
class cGroundPlaneDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinimumSize = 1;   // mm; smaller or unreadable sizes become this

  cGroundPlaneDialog(cAppCore& core, QWidget* parent = nullptr);

  // The size in the edit and the offset in the grid, from the settings (a new or opened
  // project).
  void Refresh();

  void OnSetGroundPlane();
  void OnApplyTranslation();
  void OnUndoTranslation();

  QLineEdit* SizeEdit() const { return mSize; }
  PropertyGrid* Grid() const { return mGrid; }
  QPushButton* SetGroundPlaneButton() const { return mSetButton; }
  QPushButton* ApplyTranslationButton() const { return mApplyButton; }
  QPushButton* UndoButton() const { return mUndoButton; }

 private:
  void Translate(double sign);

  cAppCore& mCore;
  QLineEdit* mSize;
  CMarkupStatic* mPicture;
  PropertyGrid* mGrid;
  QPushButton* mSetButton;
  QPushButton* mApplyButton;
  QPushButton* mUndoButton;
};
