/*
 * Forwards marker spheres to the renderer held in one atomic pointer, and separately generates the
 * unit sphere's quad strips for the sink it is given.
 */
#include "tracking/core/sphere_drawing.h"

#include <atomic>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;

std::atomic<cSphereRenderer*> gSphereRenderer{nullptr};

}  // namespace

void SetSphereRenderer(cSphereRenderer* renderer) { gSphereRenderer.store(renderer, std::memory_order_release); }

cSphereRenderer* GetSphereRenderer() { return gSphereRenderer.load(std::memory_order_acquire); }

void DrawSphere(float x, float y, float z, float radius) {
  // One load serves both the test and the call, so an uninstall in between cannot turn the pointer
  // null.
  if (cSphereRenderer* renderer = GetSphereRenderer()) renderer->DrawSphere(x, y, z, radius);
}

void DrawSphereCoarse(float x, float y, float z, float radius) {
  if (cSphereRenderer* renderer = GetSphereRenderer()) renderer->DrawSphereCoarse(x, y, z, radius);
}

void DrawUnitSphere(int stacks, int slices, cSphereStripSink& sink) {
  if (stacks < 1 || slices < 1) return;
  // With 18 stacks this emits 19 strips: i = 0 spans latitudes -100 to -90 degrees, i = 18 ends at
  // +90.
  for (int i = 0; i <= stacks; ++i) {
    const float lat0 = kPi * (static_cast<float>(i - 1) / stacks - 0.5f);
    const float z0 = std::sin(lat0);
    const float zr0 = std::cos(lat0);
    const float lat1 = kPi * (static_cast<float>(i) / stacks - 0.5f);
    const float z1 = std::sin(lat1);
    const float zr1 = std::cos(lat1);
    sink.BeginStrip();
    // With 18 slices lng runs from -20 to 340 degrees, the same direction, so 19 vertex pairs
    // close the ring.
    for (int j = 0; j <= slices; ++j) {
      const float lng = kTwoPi * static_cast<float>(j - 1) / slices;
      const float x = std::cos(lng);
      const float y = std::sin(lng);
      sink.Vertex(x * zr0, y * zr0, z0);
      sink.Vertex(x * zr1, y * zr1, z1);
    }
    sink.EndStrip();
  }
}
