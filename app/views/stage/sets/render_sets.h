#pragma once

// The stage view's render sets: the floor grid with its rulers, the markers, the rays, the
// cameras, the trackables and the capture volume, and the rubber-band selection tool. Each
// reads the engine core (cAppCore::Existing) every time it draws and keeps only geometry
// caches and textures; with no engine core, no groups or nothing to show it draws
// nothing. GL objects are made and released with the engine's context current.
// User-interface thread only.
#include "app/views/stage/dx_view.h"
#include "app/views/stage/renderable.h"
#include "app/views/stage/sets/stage_scene_lists.h"
#include "app/views/stage/sets/stage_set_geometry.h"
#include "app/views/stage/sets/stage_text.h"

#include <QtGui/QImage>

#include <memory>
#include <string>
#include <vector>

class cAppCore;

// A sphere of radius 0.5 (16 slices, 10 stacks), drawn scaled with TechRenderMesh.
struct cStageSphereMesh {
  cStageSphereMesh();
  std::vector<CDXMeshVertex> vertices;
  std::vector<uint16_t> indices;
};

class CRGrid : public CRenderable {
 public:
  ~CRGrid() override;
  // Makes the ruler atlas texture; false when it cannot be made.
  bool Create(CDXEngine& engine);
  int GetKind() const override { return kRenderGrid; }
  void OnDestroyDevice() override;
  void Render(CDXView& view) override;

  int builtSize = 0;
  int builtTransparency = 1;
  uint32_t builtColour = 0;
  StageSets::cGridLines lines;
  StageSets::cRulerVertices rulers{};
  uint32_t rulerTexture = 0;
  int rulerLayout = StageSets::kRulerFloor;
  uint8_t rulerRightHanded = 1;
};

class CRMarkerSet : public CRenderable {
 public:
  int GetKind() const override { return kRenderMarkerSet; }
  void OnDestroyDevice() override;
  void Render(CDXView& view) override;
  void RenderOverlay(CDXView& view) override;
  bool PickRay(const Vec3& origin, const Vec3& direction, int& index) override;
  bool PickFrustum(const float planes[4][4], int startIndex, int& index) override;

 private:
  std::vector<StageSets::cSphere> mSpheres;
  StageSets::cOverlayText mText;
  StageSets::cLiveOverlayText mDistanceText;   // changes as the two selected markers move
};

class CRRay : public CRenderable {
 public:
  int GetKind() const override { return kRenderRay; }
  void Render(CDXView& view) override;

 private:
  std::vector<CDXColorVertex> mLines;
};

// One camera's geometry and label textures. The label images are drawn on the tick,
// when the number, name or link kind change, and uploaded as textures by Render, the
// only place the stage's context is current.
struct CRCamera {
  ~CRCamera();
  void ReleaseTextures();   // the engine's context current
  StageSets::cCameraGeometry geometry;
  uint32_t numberTexture = 0, nameTexture = 0, syncTexture = 0;
  CDXEngine* engine = nullptr;   // the engine the textures belong to
  QImage numberImage, nameImage, syncImage;
  bool imagesMade = false;
  bool imagesChanged = false;    // the textures are older than the images
  std::string labelName;         // what the images show, with geometry.number
  bool labelEthernet = false;
};

class CRCameraSet : public CRenderable {
 public:
  int GetKind() const override { return kRenderCameraSet; }
  void OnLostDevice() override;
  void OnDestroyDevice() override;
  void OnResetDevice(CDXEngine& engine, int width, int height) override;
  void Update(double time) override;
  void Render(CDXView& view) override;
  bool PickRay(const Vec3& origin, const Vec3& direction, int& index) override;
  bool PickFrustum(const float planes[4][4], int startIndex, int& index) override;

 private:
  // The label images on the tick; the textures from them in the context (Render).
  void MakeLabelImages(CRCamera& entry, int number, const std::string& name, bool ethernet);
  static void UploadLabels(CDXEngine& engine, CRCamera& entry);
  std::vector<std::unique_ptr<CRCamera>> mEntries;
  std::vector<Vec3> mFrustum;
};

class CRTrackableSet : public CRenderable {
 public:
  int GetKind() const override { return kRenderTrackableSet; }
  void OnDestroyDevice() override;
  void Render(CDXView& view) override;
  void RenderOverlay(CDXView& view) override;

 private:
  StageSets::cTrackableDrawing mDrawing;
  StageSets::cOverlayText mText;
};

class CaptureVolumeGrid;

class CRVolume : public CRenderable {
 public:
  CRVolume() { drawnLast = 1; }
  int GetKind() const override { return kRenderVolume; }
  void Update(double time) override;
  void Render(CDXView& view) override;

  const CaptureVolumeGrid* volume = nullptr;
  float colour[4] = {1, 1, 1, 1};
};

// The rubber-band selection: a click selects the marker under the pointer, a drag every
// marker inside the rectangle. Without Ctrl or Shift the selection is emptied first; with
// Ctrl each marker found is toggled, with Shift added. The one instance is static and is
// the views' mouse tool.
class CRSelectTool : public CRenderable, public CDXMouseTool {
 public:
  static constexpr int kClickSlop = 5;   // pixels a drag must exceed in x and in y

  CRSelectTool() { drawnLast = 1; }
  static CRSelectTool& Instance();

  bool IsStatic() const override { return true; }
  int GetKind() const override { return kRenderSelectTool; }
  void RenderOverlay(CDXView& view) override;

  void MouseMove(CDXView& view, uint32_t keyFlags, int x, int y) override;
  void MouseDown(CDXView& view, uint32_t keyFlags, int x, int y) override;
  int MouseUp(CDXView& view, uint32_t keyFlags, int x, int y) override;
  void ViewDestroyed(CDXView& view) override;   // a capture in that view ends unapplied
  bool HasRubberBand() const { return startX != currentX || startY != currentY; }

  int startX = 0, startY = 0, currentX = 0, currentY = 0;
  CDXView* captureView = nullptr;
  uint8_t selectMarkers = 1;
  uint8_t pickCameras = 1;

 private:
  void ApplySelection(CDXView& view, uint32_t keyFlags, int x, int y);
};

namespace StageSets {
// The engine's render-set factory: grid, markers, rays, cameras, trackables, the capture
// volume and the static selection tool, in that order; false when the grid cannot be made.
bool CreateStageRenderSets(CDXEngine& engine);
// Installs the factory on the engine and the selection tool as the views' mouse tool.
void InstallStageRenderSets(CDXEngine& engine);
}  // namespace StageSets
