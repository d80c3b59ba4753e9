#pragma once

#include "modules/calibration/ui/wand_ground_plane_pane.h"

class cModuleQVCalibration;
class QLineEdit;

// The "Ground Plane" tab of the three-marker calibration pane: sets the calibrated camera
// group's ground plane from three floor markers and lifts the volume by the vertical
// offset (millimetres, kept as "GroundPlaneVertOffset"), and moves the capture volume by
// a typed vector and back. A running solver in continuous-apply mode is stopped for the
// ground plane and restarted in the new frame. UI thread only.
class cQVGroundPlaneDialog : public cWandGroundPlanePane {
  Q_OBJECT

 public:
  explicit cQVGroundPlaneDialog(QWidget* parent = nullptr);
  ~cQVGroundPlaneDialog() override;

  void SetModule(cModuleQVCalibration* module);
  void FillTranslationFields() override;

  QLineEdit* OffsetEdit() const { return mOffsetEdit; }
  int VerticalOffset() const { return mVerticalOffset; }

  // The offset box's text as a decimal integer: an optional sign, then digits up to the
  // first non-digit; 0 when no digit follows (and on overflow, saturated).
  static int ParseOffset(const QString& text);

 protected:
  PlaneSettings Settings() override;
  void BeforeGroundPlane() override;
  void AfterPlaneSet() override;
  bool HasEngine() override;
  uint64_t EngineSerial() override;
  bool SolverRunning() override;
  void StopSolver() override;
  void CamerasMoved() override;
  void StartSolver() override;

 private:
  QLineEdit* mOffsetEdit = nullptr;
  int mVerticalOffset = 55;
  cModuleQVCalibration* mModule = nullptr;
};
