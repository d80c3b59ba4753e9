#pragma once

#include <QtWidgets/QWidget>

class cAppCore;
class PropertyGrid;
class QPushButton;

// The "Orientation" tab: moves the selected trackable's pivot point relative to its
// markers, rotates its marker model, undoes either, and re-aligns the model with the
// trackable's current orientation. Edits in the grids only change the pane's six values;
// the buttons act on the engine's selected trackable at once. UI thread only.
class cTrackablesOrientationDialog : public QWidget {
  Q_OBJECT

 public:
  enum Button { kApplyTranslation, kUndoTranslation, kApplyRotation, kUndoRotation, kResetToCurrent, kButtonCount };

  cTrackablesOrientationDialog(cAppCore& core, QWidget* parent = nullptr);
  ~cTrackablesOrientationDialog() override;

  void Reset();          // the six values to 0, grids rebuilt
  void BuildGrids();

  void OnApplyTranslation();
  void OnUndoTranslation();
  void OnApplyRotation();
  void OnUndoRotation();
  void OnResetToCurrentOrientation();

  PropertyGrid* TranslationGrid() const { return mTranslationGrid; }
  PropertyGrid* RotationGrid() const { return mRotationGrid; }
  QPushButton* ActionButton(Button button) const { return mButtons[button]; }

 private:
  template <class Call>
  void OnSelected(Call call);

  cAppCore& mCore;
  PropertyGrid* mTranslationGrid = nullptr;
  PropertyGrid* mRotationGrid = nullptr;
  QPushButton* mButtons[kButtonCount] = {};
  double mX = 0, mY = 0, mZ = 0;            // metres
  double mYaw = 0, mPitch = 0, mRoll = 0;   // degrees
};
