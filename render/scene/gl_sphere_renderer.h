#pragma once

#include "tracking/core/sphere_drawing.h"

#include <cstdint>
#include <map>

// The OpenGL side of the tracking core's marker spheres: the unit sphere of each detail
// level is compiled into a display list once per OpenGL context, on first use in that
// context, and every sphere is one list call under a translate and scale. Installed
// with SetSphereRenderer; draws only on the thread of the current context (the user
// interface's), with normals so that lit scenes shade the markers.
class cGLSphereRenderer : public cSphereRenderer {
 public:
  ~cGLSphereRenderer() override;
  void DrawSphere(float x, float y, float z, float radius) override;
  void DrawSphereCoarse(float x, float y, float z, float radius) override;

  // A context about to be destroyed: its lists go with it (deletes them when current).
  void ForgetContext(const void* context);
  // The list base of the current context (fine at base, coarse at base + 1); 0 without
  // a current context.
  uint32_t ListsOfCurrentContext();
  int CompiledContexts() const { return static_cast<int>(mLists.size()); }

 private:
  void Draw(float x, float y, float z, float radius, int level);

  std::map<const void*, uint32_t> mLists;  // context -> list base
};
