#pragma once

#include "core/drawing/engine_drawing.h"

#include <map>
#include <memory>

class GLFont;
class cContextFonts;
class cModel3DSDrawing;

// The engine's drawing in OpenGL 1.x immediate mode: lines and spheres of the modules,
// picking in selection mode (GL_SELECT) and the view matrices the overlays project
// through. Made with one OpenGL context current and used only while it is: its fonts are
// the context's (cContextFonts), shared with the context's other drawers. Destroy it before its
// context (with the context current): the sphere lists of the context go with it. Installs the
// process's sphere renderer when none is installed, and the 3DS model reader into the engine's
// model registry when it has none.
class cGLEngineDrawing : public cEngineDrawing {
 public:
  cGLEngineDrawing();
  ~cGLEngineDrawing() override;
  cGLEngineDrawing(const cGLEngineDrawing&) = delete;
  cGLEngineDrawing& operator=(const cGLEngineDrawing&) = delete;

  void SetBlending(bool on) override;
  void BeginLineStrip() override;
  void Vertex(float x, float y, float z, float r, float g, float b, float a) override;
  void EndLineStrip() override;
  void Line(const float from[3], const float fromColor[4], const float to[3], const float toColor[4]) override;
  void Sphere(float x, float y, float z, float radius, const float color[4]) override;

  void BeginSelection(int viewWidth, int viewHeight, int x0, int y0, int x1, int y1, const double* projection,
                      const double* modelView, uint32_t* buffer, int size) override;
  int EndSelection() override;
  void StoreViewMatrices() override;
  bool ProjectToWindow(const float point[3], float out[4]) override;

  bool DrawModel(cLoadedModel* model, float scale, float yaw, float pitch, float roll, float x, float y,
                 float z) override;
  GLFont* TextFont() override;
  GLFont* FixedFont() override;

 private:
  const void* mContext;
  bool mSelecting = false;
  bool mStored = false;
  double mModelView[16] = {};
  double mProjection[16] = {};
  int mViewport[4] = {};
  double mDepthRange[2] = {0, 1};
  std::shared_ptr<cContextFonts> mFonts;
  // Each model's textures in this drawing's context, made on first draw.
  std::map<const cLoadedModel*, std::unique_ptr<cModel3DSDrawing>> mModels;
};
