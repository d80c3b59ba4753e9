#pragma once

#include "common/src/types/marker.h"

namespace Core {
class cSerializer;
}
namespace Visorium {
class Camera;
class Frame;
}  // namespace Visorium

// A plug-in tool of the engine core. One instance of every registered module is created
// with the engine core and called, in the fixed module-list order, at fixed points of
// the frame step, the camera groups' frame processing, the drawing passes and the
// application's pane handling. Every hook runs on the frame-step thread; the base does
// nothing and reports the defaults below.
class cApplicationModule {
 public:
  virtual ~cApplicationModule() = default;

  virtual const char* ModuleName() { return "Base Application Module"; }
  virtual const char* ModuleVersion() { return "1.00"; }
  virtual int ModuleID() { return 0; }

  virtual void ProcessFrameGroup(double time, int groupIndex, int frameCount, Visorium::Frame** frames) {
    (void)time, (void)groupIndex, (void)frameCount, (void)frames;
  }
  // Modules may relabel the markers here; later steps see the labels.
  virtual void PreTrackingUpdate(int markerCount, Marker* markers) { (void)markerCount, (void)markers; }
  virtual void PostTrackingUpdate(int markerCount, Marker* markers) { (void)markerCount, (void)markers; }
  virtual void FrameUpdate(double frameTime, int markerCount, Marker* markers) {
    (void)frameTime, (void)markerCount, (void)markers;
  }
  virtual void SelectionUpdate(int selectedCount, Marker* selected) { (void)selectedCount, (void)selected; }

  // Drawing: the camera's tile after its own drawing, the application's stage view, the
  // 3D view in world coordinates, and the status overlays.
  virtual void DrawCameraView(Visorium::Camera* camera, Visorium::Frame* frame) { (void)camera, (void)frame; }
  virtual void DrawDXView(void* view) { (void)view; }
  virtual void Draw3D() {}
  virtual void DrawDXOverlay(void* view, int width, int height) { (void)view, (void)width, (void)height; }
  virtual void DrawOverlay(int width, int height) { (void)width, (void)height; }

  virtual double ProcessingTime() { return 0.0; }  // seconds

  // The application's docking pane.
  virtual bool HasPane() { return false; }
  virtual bool PaneVisibleAtStart() { return false; }
  virtual void* CreatePane(void* parent) {
    (void)parent;
    return nullptr;
  }
  virtual int PaneWidth() { return 0; }
  virtual int PaneHeight() { return 0; }
  virtual int MaxPaneWidth() { return 100000; }
  virtual int MaxPaneHeight() { return 100000; }

  // The module's blob of the project file; its content is the module's own business.
  virtual void SaveSettings(Core::cSerializer& stream) { (void)stream; }
  virtual void LoadSettings(Core::cSerializer& stream) { (void)stream; }

  virtual void RefreshSettings() {}
  virtual void UpdatePane() {}
  virtual void ProjectChanged() {}
  virtual void CameraListChanged() {}
  virtual void CameraGroupsChanged() {}
  virtual void TakeChanged() {}
  // A calibration is being loaded: a wanding calibration tool drops its result summary.
  virtual void ClearCalibrationState() {}
};

// The pane contract the main frame keeps for a module with a pane.
struct ModulePaneLayout {
  int id;          // module ID + 1000
  int width;       // initial size
  int height;
  int minWidth;    // tracking limits
  int minHeight;
  int maxWidth;
  int maxHeight;
  bool visible;    // at start
};
ModulePaneLayout PaneLayoutOf(cApplicationModule& module);
