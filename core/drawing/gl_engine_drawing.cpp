// The engine's drawing door in OpenGL 1.x: module lines and spheres, selection-mode
// picking and the stored view matrices.
#include "core/drawing/gl_engine_drawing.h"

#include "core/devices/model_loader.h"
#include "core/devices/model_manager.h"
#include "render/context/gl.h"
#include "render/models/model_3ds_drawing.h"
#include "render/fonts/context_fonts.h"
#include "render/fonts/gl_font.h"
#include "render/scene/gl_sphere_renderer.h"
#include "tracking/core/sphere_drawing.h"

#include <algorithm>
#include <cmath>

#include <GL/glx.h>  // last: Xlib's macros clash with other names

namespace {

cGLSphereRenderer& Spheres() {
  static cGLSphereRenderer renderer;
  return renderer;
}

}  // namespace

cGLEngineDrawing::cGLEngineDrawing()
    : mContext(glXGetCurrentContext()), mFonts(cContextFonts::OfCurrentContext()) {
  if (!GetSphereRenderer()) SetSphereRenderer(&Spheres());
  ModelManager* models = ModelManager::Instance();
  // The engine core installs the reader; drawing without an engine core still loads models.
  if (!models->HasLoader()) InstallModelLoader();
}

cGLEngineDrawing::~cGLEngineDrawing() {
  // A selection left open would keep the context in selection mode with our buffer.
  if (mSelecting) EndSelection();
  // The context goes with its drawing: its sphere lists must not be taken for those of
  // a later context made at the same address.
  Spheres().ForgetContext(mContext);
}

bool cGLEngineDrawing::DrawModel(cLoadedModel* model, float scale, float yaw, float pitch, float roll, float x,
                                 float y, float z) {
  auto* loaded = dynamic_cast<cModel3DS*>(model);
  if (!loaded) return false;
  auto& drawing = mModels[model];
  if (!drawing) drawing = std::make_unique<cModel3DSDrawing>(loaded->Mesh());
  loaded->Mesh().scale = scale;
  loaded->Mesh().rotX = pitch;
  loaded->Mesh().rotY = yaw;
  loaded->Mesh().rotZ = roll;
  loaded->Mesh().posX = x;
  loaded->Mesh().posY = y;
  loaded->Mesh().posZ = z;
  glPushMatrix();
  drawing->Draw();  // pops the matrix
  return true;
}

void cGLEngineDrawing::SetBlending(bool on) {
  if (on) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
}

void cGLEngineDrawing::BeginLineStrip() { glBegin(GL_LINE_STRIP); }

void cGLEngineDrawing::Vertex(float x, float y, float z, float r, float g, float b, float a) {
  glColor4f(r, g, b, a);
  glVertex3f(x, y, z);
}

void cGLEngineDrawing::EndLineStrip() { glEnd(); }

void cGLEngineDrawing::Line(const float from[3], const float fromColor[4], const float to[3],
                            const float toColor[4]) {
  glBegin(GL_LINES);
  glColor4fv(fromColor);
  glVertex3fv(from);
  glColor4fv(toColor);
  glVertex3fv(to);
  glEnd();
}

void cGLEngineDrawing::Sphere(float x, float y, float z, float radius, const float color[4]) {
  glColor4fv(color);
  DrawSphere(x, y, z, radius);
}

void cGLEngineDrawing::BeginSelection(int viewWidth, int viewHeight, int x0, int y0, int x1, int y1,
                                      const double* projection, const double* modelView, uint32_t* buffer,
                                      int size) {
  if (mSelecting) EndSelection();
  if (!buffer || size <= 0) return;
  // The view's own projection under the pick matrix: a fixed one would pick beside what
  // a view with another field of view, or an orthographic one, drew.
  GLdouble viewProjection[16];
  if (projection) std::copy(projection, projection + 16, viewProjection);
  else glGetDoublev(GL_PROJECTION_MATRIX, viewProjection);
  glSelectBuffer(size, buffer);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glRenderMode(GL_SELECT);
  mSelecting = true;
  glInitNames();
  glPushName(0);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluPickMatrix((x0 + x1) / 2, viewHeight - (y0 + y1) / 2, x1 - x0 + 1, y1 - y0 + 1, viewport);
  glMultMatrixd(viewProjection);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  if (modelView) glLoadMatrixd(modelView);
}

int cGLEngineDrawing::EndSelection() {
  if (!mSelecting) return 0;
  mSelecting = false;
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  const int hits = glRenderMode(GL_RENDER);
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  return hits;
}

void cGLEngineDrawing::StoreViewMatrices() {
  glGetDoublev(GL_MODELVIEW_MATRIX, mModelView);
  glGetDoublev(GL_PROJECTION_MATRIX, mProjection);
  glGetIntegerv(GL_VIEWPORT, mViewport);
  glGetDoublev(GL_DEPTH_RANGE, mDepthRange);
  mStored = true;
}

bool cGLEngineDrawing::ProjectToWindow(const float point[3], float out[4]) {
  if (!mStored) return false;
  const double p[4] = {point[0], point[1], point[2], 1.0};
  double m[4], c[4];
  for (int r = 0; r < 4; ++r) m[r] = mModelView[r] * p[0] + mModelView[4 + r] * p[1] + mModelView[8 + r] * p[2] +
                                     mModelView[12 + r] * p[3];
  for (int r = 0; r < 4; ++r) c[r] = mProjection[r] * m[0] + mProjection[4 + r] * m[1] + mProjection[8 + r] * m[2] +
                                     mProjection[12 + r] * m[3];
  const double w = c[3] != 0.0 ? 1.0 / c[3] : 0.0;
  out[0] = static_cast<float>(mViewport[0] + mViewport[2] * (1.0 + c[0] * w) / 2.0);
  out[1] = static_cast<float>(mViewport[1] + mViewport[3] * (1.0 - c[1] * w) / 2.0);
  out[2] = static_cast<float>(mDepthRange[0] + (mDepthRange[1] - mDepthRange[0]) * c[2] * w);
  out[3] = static_cast<float>(w);
  return true;
}

GLFont* cGLEngineDrawing::TextFont() { return &mFonts->Text(); }

GLFont* cGLEngineDrawing::FixedFont() { return &mFonts->Fixed(); }
