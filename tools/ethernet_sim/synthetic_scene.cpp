#include "tools/ethernet_sim/synthetic_scene.h"

#include <cmath>

namespace EthernetSim {



cSyntheticScene cSyntheticScene::Default(int staticCount, int bodyCount) {
  cSyntheticScene scene;
  for (int i = 0; i < staticCount; ++i) {
    const double a = 2.0 * M_PI * i / std::max(staticCount, 1);
    scene.staticMarkers.emplace_back(1500.0 * std::cos(a), 0.0, 1500.0 * std::sin(a));
  }
  for (int b = 0; b < bodyCount; ++b) {
    RigidBody body;
    // An asymmetric four-marker pattern, as trackables use.
    body.markers = {Vec3d(0, 0, 0), Vec3d(80, 0, 0), Vec3d(0, 40, 110), Vec3d(-60, 20, 50)};
    body.centre = Vec3d(0.0, 900.0 + 250.0 * b, 0.0);
    body.pathRadius = 400.0 + 200.0 * b;
    body.pathSpeed = 0.6 + 0.25 * b;
    body.spin = 1.2 - 0.3 * b;
    body.phase = 2.0 * b;
    scene.bodies.push_back(body);
  }
  return scene;
}

void cSyntheticScene::MarkersAt(double t, std::vector<Vec3d>& out) const {
  out = staticMarkers;
  for (const RigidBody& body : bodies) {
    const double a = body.phase + body.pathSpeed * t;
    const Vec3d origin(body.centre.x + body.pathRadius * std::cos(a), body.centre.y,
                       body.centre.z + body.pathRadius * std::sin(a));
    const double s = body.spin * t;
    const double c = std::cos(s), n = std::sin(s);
    for (const Vec3d& m : body.markers) {
      out.emplace_back(origin.x + c * m.x + n * m.z, origin.y + m.y, origin.z - n * m.x + c * m.z);
    }
  }
}

SimulatedView SimulatedView::LookingAt(const Vec3d& eye, const Vec3d& target, int width, int height) {
  SimulatedView view;
  view.eye = eye;
  view.width = width;
  view.height = height;
  // Camera axes: z forward, x right, y down (image rows grow downwards).
  Vec3d forward(target.x - eye.x, target.y - eye.y, target.z - eye.z);
  forward.Normalize();
  Vec3d up(0, 1, 0);
  Vec3d right;
  right.Cross(forward, up);
  right.Normalize();
  Vec3d down;
  down.Cross(forward, right);
  const Vec3d rows[3] = {right, down, forward};
  for (int r = 0; r < 3; ++r) {
    view.rotation[3 * r] = rows[r].x;
    view.rotation[3 * r + 1] = rows[r].y;
    view.rotation[3 * r + 2] = rows[r].z;
  }
  // The Ethernet camera's default lens.
  view.lens.cx = width / 2;
  view.lens.cy = height / 2;
  view.lens.fx = 776.0;
  view.lens.fy = 776.0;
  view.lens.k1 = 0.1206693;
  view.lens.k2 = -0.1505378;
  view.lens.k3 = 0.0049657;
  view.lens.enabled = true;
  return view;
}

SimulatedView SimulatedView::OnRing(int index, int count, int width, int height) {
  const double a = 2.0 * M_PI * index / std::max(count, 1);
  const double radius = 4000.0 + 300.0 * (index % 3);
  return LookingAt(Vec3d(radius * std::cos(a), 2500.0 + 150.0 * (index % 2), radius * std::sin(a)),
                   Vec3d(0.0, 800.0, 0.0), width, height);
}

void SimulatedView::Project(const std::vector<Vec3d>& markers, double diameter,
                            std::vector<ImageMarker>& out) const {
  out.clear();
  for (const Vec3d& m : markers) {
    const double dx = m.x - eye.x, dy = m.y - eye.y, dz = m.z - eye.z;
    const double xc = rotation[0] * dx + rotation[1] * dy + rotation[2] * dz;
    const double yc = rotation[3] * dx + rotation[4] * dy + rotation[5] * dz;
    const double zc = rotation[6] * dx + rotation[7] * dy + rotation[8] * dz;
    if (zc < 100.0) continue;
    float x = static_cast<float>(lens.fx * xc / zc + lens.cx);
    float y = static_cast<float>(lens.fy * yc / zc + lens.cy);
    lens.Distort(x, y);
    const float radius = static_cast<float>(lens.fx * diameter * 0.5 / zc);
    if (x - radius < 1 || y - radius < 1 || x + radius > width - 2 || y + radius > height - 2) continue;
    out.push_back({x, y, radius});
  }
}

}  // namespace EthernetSim
