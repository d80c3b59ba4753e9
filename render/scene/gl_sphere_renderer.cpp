/*
 * Draws spheres from two display lists, a finer and a coarser unit sphere, compiled on first use
 * in each OpenGL context. The map from context to list base ties the methods together: Draw fills
 * and reads it, and ForgetContext drops an entry.
 */
#include "render/scene/gl_sphere_renderer.h"

#include "render/context/gl.h"

#include <GL/glx.h>

namespace {

class ListSink : public cSphereStripSink {
 public:
  void BeginStrip() override { glBegin(GL_QUAD_STRIP); }
  void Vertex(float x, float y, float z) override {
    glNormal3f(x, y, z);  // a unit sphere's normal is its vertex
    glVertex3f(x, y, z);
  }
  void EndStrip() override { glEnd(); }
};

}  // namespace

cGLSphereRenderer::~cGLSphereRenderer() {
  if (GetSphereRenderer() == this) SetSphereRenderer(nullptr);
}

uint32_t cGLSphereRenderer::ListsOfCurrentContext() {
  const void* context = glXGetCurrentContext();
  if (!context) return 0;
  const auto found = mLists.find(context);
  if (found != mLists.end()) return found->second;
  const GLuint base = glGenLists(2);
  // 0 means no lists could be made; nothing is stored, so the next draw tries again.
  if (base == 0) return 0;
  ListSink sink;
  glNewList(base, GL_COMPILE);
  DrawUnitSphere(18, 18, sink);
  glEndList();
  glNewList(base + 1, GL_COMPILE);
  DrawUnitSphere(5, 5, sink);
  glEndList();
  mLists[context] = base;
  return base;
}

void cGLSphereRenderer::ForgetContext(const void* context) {
  const auto found = mLists.find(context);
  if (found == mLists.end()) return;
  // List names act on the current context, so deleting under another one could hit that context's
  // lists.
  if (glXGetCurrentContext() == context) glDeleteLists(found->second, 2);
  mLists.erase(found);
}

void cGLSphereRenderer::Draw(float x, float y, float z, float radius, int level) {
  const uint32_t base = ListsOfCurrentContext();
  if (base == 0) return;
  glPushMatrix();
  glTranslatef(x, y, z);
  glScalef(radius, radius, radius);
  // Level 0 is the 18 x 18 sphere, level 1 the 5 x 5 one at base + 1.
  glCallList(base + level);
  glPopMatrix();
}

void cGLSphereRenderer::DrawSphere(float x, float y, float z, float radius) { Draw(x, y, z, radius, 0); }

void cGLSphereRenderer::DrawSphereCoarse(float x, float y, float z, float radius) { Draw(x, y, z, radius, 1); }
