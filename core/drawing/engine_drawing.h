#pragma once

#include <cstdint>

class GLFont;
class cLoadedModel;

// The engine core's one door to the drawing code: the OpenGL scene drawing implements
// it and installs it (cAppCore::SetDrawing); without one the engine draws and picks
// nothing. World coordinates in metres; colours as 0..1 floats. Called on the thread
// that draws.
class cEngineDrawing {
 public:
  virtual ~cEngineDrawing() = default;

  virtual void SetBlending(bool on) { (void)on; }
  virtual void BeginLineStrip() {}
  virtual void Vertex(float x, float y, float z, float r, float g, float b, float a) {
    (void)x, (void)y, (void)z, (void)r, (void)g, (void)b, (void)a;
  }
  virtual void EndLineStrip() {}
  virtual void Line(const float from[3], const float fromColor[4], const float to[3], const float toColor[4]) {
    (void)from, (void)fromColor, (void)to, (void)toColor;
  }
  virtual void Sphere(float x, float y, float z, float radius, const float color[4]) {
    (void)x, (void)y, (void)z, (void)radius, (void)color;
  }

  // Selection: between the two calls the scene draws its markers with their indices as
  // names; the hits land in buffer (records of name count, two depths, names) and
  // EndSelection returns their number (negative when the buffer overflowed). projection
  // and modelView (column-major) are the matrices the view drew with; null keeps the
  // current ones.
  virtual void BeginSelection(int viewWidth, int viewHeight, int x0, int y0, int x1, int y1,
                              const double* projection, const double* modelView, uint32_t* buffer, int size) {
    (void)viewWidth, (void)viewHeight, (void)x0, (void)y0, (void)x1, (void)y1, (void)projection, (void)modelView,
        (void)buffer, (void)size;
  }
  virtual int EndSelection() { return 0; }
  virtual void StoreViewMatrices() {}
  // Window position (y down), depth and 1/w of a point through the stored matrices;
  // false while none are stored.
  virtual bool ProjectToWindow(const float point[3], float out[4]) {
    (void)point, (void)out;
    return false;
  }
  // Draws a loaded model under the current matrix, with its own scale, rotation and
  // offset, leaving the matrix as it found it; false when the drawing cannot draw it.
  virtual bool DrawModel(cLoadedModel* model, float scale, float yaw, float pitch, float roll, float x, float y,
                         float z) {
    (void)model, (void)scale, (void)yaw, (void)pitch, (void)roll, (void)x, (void)y, (void)z;
    return false;
  }
  // The engine's two fonts in the drawing's context; null when it has none.
  virtual GLFont* TextFont() { return nullptr; }
  virtual GLFont* FixedFont() { return nullptr; }

  // Shift and Ctrl as held at the moment of the call.
  virtual void ModifierKeys(bool& shift, bool& ctrl) { shift = ctrl = false; }
};
