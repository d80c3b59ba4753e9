#pragma once

// Marker spheres for the engine's views. The tracking core only describes the sphere;
// the OpenGL side (a display list per detail level, compiled once on the thread that
// owns the context) belongs to the render library, which installs its renderer with
// SetSphereRenderer. Until one is installed DrawSphere and DrawSphereCoarse draw
// nothing. The current matrix mode and colour are the caller's.

// Implemented by the render library.
class cSphereRenderer {
 public:
  virtual ~cSphereRenderer() = default;
  // Unit sphere of 18 x 18 (coarse: 5 x 5), translated to (x, y, z) and scaled.
  virtual void DrawSphere(float x, float y, float z, float radius) = 0;
  virtual void DrawSphereCoarse(float x, float y, float z, float radius) = 0;
};

// Not owned; null uninstalls. Install before drawing starts.
void SetSphereRenderer(cSphereRenderer* renderer);
cSphereRenderer* GetSphereRenderer();

void DrawSphere(float x, float y, float z, float radius);
void DrawSphereCoarse(float x, float y, float z, float radius);

// Receives the quad strips of the unit sphere (no normals), in emission order.
class cSphereStripSink {
 public:
  virtual ~cSphereStripSink() = default;
  virtual void BeginStrip() = 0;
  virtual void Vertex(float x, float y, float z) = 0;
  virtual void EndStrip() = 0;
};

// For i = 0..stacks one strip with lat0 = pi ((i - 1)/stacks - 0.5) and
// lat1 = pi (i/stacks - 0.5); in it, for j = 0..slices with lng = 2 pi (j - 1)/slices,
// the vertices at lat0 then lat1: (cos lng cos lat, sin lng cos lat, sin lat).
void DrawUnitSphere(int stacks, int slices, cSphereStripSink& sink);
