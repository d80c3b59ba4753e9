#pragma once

#include "modules/calibration/ui/anchored_layout.h"

class cModuleQVCalibration2;
class PropertyGrid;
class QPushButton;

// The "Ground Plane" tab of the span-rig calibration pane: sets the calibrated camera
// group's ground plane from three floor markers (no vertical offset) and moves the
// capture volume by a typed vector in millimetres and back. A running solver in
// continuous-apply mode is stopped for the ground plane, re-reads the cameras in the new
// frame and is restarted. UI thread only.
class cQVGroundPlaneDialog2 : public cAnchoredPane {
  Q_OBJECT

 public:
  explicit cQVGroundPlaneDialog2(QWidget* parent = nullptr);
  ~cQVGroundPlaneDialog2() override;

  void SetModule(cModuleQVCalibration2* module) { mModule = module; }
  void FillTranslationFields();
  void OnSetGroundPlane();
  void OnApplyTranslation();
  void OnUndoTranslation();

  QPushButton* SetGroundPlaneButton() const { return mSetGroundPlane; }
  QPushButton* ApplyTranslationButton() const { return mApplyTranslation; }
  QPushButton* UndoButton() const { return mUndo; }
  PropertyGrid* TranslationGrid() const { return mGrid; }

 private:
  void Translate(double divisor);

  QPushButton* mSetGroundPlane = nullptr;
  PropertyGrid* mGrid = nullptr;
  QPushButton* mUndo = nullptr;
  QPushButton* mApplyTranslation = nullptr;
  double mX = 0.0;
  double mY = 0.0;
  double mZ = 0.0;
  cModuleQVCalibration2* mModule = nullptr;
};
