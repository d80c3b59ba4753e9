#pragma once

#include "modules/calibration/ui/anchored_layout.h"
#include "modules/calibration/ui/wand_calibration_module.h"

#include <cstdint>
#include <string>

class PropertyGrid;
class QGroupBox;
class QPushButton;

// What the wand calibration tools' "Ground Plane" tabs share: the capture volume's
// translation grid with Apply Translation and Undo (refused while the solver runs), and
// Set Ground Plane's steps, which in continuous-apply mode stop a running solver, move the
// cameras into the new frame and start it again, and otherwise keep the result summary
// and show the tracking layout. Each tool places the controls on its own template and
// reaches its engine through the hooks below. UI thread only.
class cWandGroundPlanePane : public cAnchoredPane {
 public:
  virtual void FillTranslationFields();
  void OnSetGroundPlane();
  void OnApplyTranslation();
  void OnUndoTranslation();

  QPushButton* SetGroundPlaneButton() const { return mSetGroundPlane; }
  QPushButton* ApplyTranslationButton() const { return mApplyTranslation; }
  QPushButton* UndoButton() const { return mUndo; }
  PropertyGrid* TranslationGrid() const { return mGrid; }

 protected:
  struct PlaneSettings {
    int applyResult = 0;
    int cameraGroup = 0;
  };

  cWandGroundPlanePane(QSize templateUnits, int taskDialogs, QWidget* parent);
  ~cWandGroundPlanePane() override;

  // The tool's module (the pane does nothing without one), its settings and engine.
  void AttachModule(cWandCalibrationModule* module) { mWandModule = module; }
  virtual PlaneSettings Settings() = 0;
  virtual void BeforeGroundPlane() {}
  // Between setting the ground plane and ordering the cameras: the tool's own move.
  virtual void AfterPlaneSet() {}
  virtual bool HasEngine() = 0;
  virtual uint64_t EngineSerial() = 0;
  virtual bool SolverRunning() = 0;  // false without an engine
  virtual void StopSolver() = 0;
  virtual void CamerasMoved() = 0;   // the engine's cameras read the new frame
  virtual void StartSolver() = 0;

  QGroupBox* mPlaneGroup = nullptr;
  QGroupBox* mVolumeGroup = nullptr;
  QPushButton* mSetGroundPlane = nullptr;
  PropertyGrid* mGrid = nullptr;
  QPushButton* mUndo = nullptr;
  QPushButton* mApplyTranslation = nullptr;

 private:
  void MoveGroundPlane(int group);
  void Translate(double sign);

  cWandCalibrationModule* mWandModule = nullptr;
  int mTaskDialogs;
  double mX = 0.0;
  double mY = 0.0;
  double mZ = 0.0;
};
