#pragma once

#include "modules/calibration/ui/wand_ground_plane_pane.h"

class cModuleQVCalibration2;

// The "Ground Plane" tab of the span-rig calibration pane: sets the calibrated camera
// group's ground plane from three floor markers (no vertical offset) and moves the
// capture volume by a typed vector in millimetres and back. A running solver in
// continuous-apply mode is stopped for the ground plane, re-reads the cameras in the new
// frame and is restarted. UI thread only.
class cQVGroundPlaneDialog2 : public cWandGroundPlanePane {
  Q_OBJECT

 public:
  explicit cQVGroundPlaneDialog2(QWidget* parent = nullptr);
  ~cQVGroundPlaneDialog2() override;

  void SetModule(cModuleQVCalibration2* module);

 protected:
  PlaneSettings Settings() override;
  bool HasEngine() override;
  uint64_t EngineSerial() override;
  bool SolverRunning() override;
  void StopSolver() override;
  void CamerasMoved() override;
  void StartSolver() override;

 private:
  cModuleQVCalibration2* mModule = nullptr;
};
