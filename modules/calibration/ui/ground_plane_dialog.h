#pragma once

#include "modules/calibration/ui/anchored_layout.h"

class cModuleQVCalibration;
class PropertyGrid;
class QLineEdit;
class QPushButton;

// The "Ground Plane" tab of the three-marker calibration pane: sets the calibrated camera
// group's ground plane from three floor markers and lifts the volume by the vertical
// offset (millimetres, kept as "GroundPlaneVertOffset"), and moves the capture volume by
// a typed vector and back. A running solver in continuous-apply mode is stopped for the
// ground plane and restarted in the new frame. UI thread only.
class cQVGroundPlaneDialog : public cAnchoredPane {
  Q_OBJECT

 public:
  explicit cQVGroundPlaneDialog(QWidget* parent = nullptr);
  ~cQVGroundPlaneDialog() override;

  void SetModule(cModuleQVCalibration* module) { mModule = module; }
  void FillTranslationFields();
  void OnSetGroundPlane();
  void OnApplyTranslation();
  void OnUndoTranslation();

  QPushButton* SetGroundPlaneButton() const { return mSetGroundPlane; }
  QPushButton* ApplyTranslationButton() const { return mApplyTranslation; }
  QPushButton* UndoButton() const { return mUndo; }
  QLineEdit* OffsetEdit() const { return mOffsetEdit; }
  PropertyGrid* TranslationGrid() const { return mGrid; }
  int VerticalOffset() const { return mVerticalOffset; }

  // The offset box's text as a decimal integer: an optional sign, then digits up to the
  // first non-digit; 0 when no digit follows (and on overflow, saturated).
  static int ParseOffset(const QString& text);

 private:
  bool SolverRunning() const;
  void Translate(double sign);

  QPushButton* mSetGroundPlane = nullptr;
  QLineEdit* mOffsetEdit = nullptr;
  PropertyGrid* mGrid = nullptr;
  QPushButton* mUndo = nullptr;
  QPushButton* mApplyTranslation = nullptr;
  int mVerticalOffset = 55;
  double mX = 0.0;
  double mY = 0.0;
  double mZ = 0.0;
  cModuleQVCalibration* mModule = nullptr;
};
