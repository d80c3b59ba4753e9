/*
 * Produces the marker blobs that simulated cameras would see. MarkersAt turns a time into world
 * positions, and Project carries these into a view's axes, divides by depth and asks ObservedPixel
 * where the lens puts the result. ObservedPixel inverts Correct numerically, since the lens
 * polynomial runs from observed to ideal pixels. The other functions build ready-made scenes and
 * camera poses.
 */
#include "tools/ethernet_sim/synthetic_scene.h"

#include <cmath>

namespace EthernetSim {

namespace {

// The engine's correction of an observed pixel (the lens polynomial on its normalised
// offset), in double precision.
void Correct(const Visorium::LensDistortion& lens, double x, double y, double& cx, double& cy) {
  // Here a is the vertical offset and b the horizontal one, both in focal lengths. With the
  // default lens at 832 pixels, x = 804 on the centre row gives b = 0.5, r2 = 0.25 and radial of
  // about 1.0208, so cx is about 812.08.
  const double a = (y - lens.cy) / lens.fy;
  const double b = (x - lens.cx) / lens.fx;
  const double r2 = a * a + b * b;
  const double radial = 1.0 + lens.k1 * r2 + lens.k2 * r2 * r2 + lens.k3 * r2 * r2 * r2;
  cx = (b * radial + 2.0 * lens.p1 * a * b + lens.p2 * (r2 + 2.0 * b * b)) * lens.fx + lens.cx;
  cy = (a * radial + lens.p1 * (r2 + 2.0 * a * a) + 2.0 * lens.p2 * a * b) * lens.fy + lens.cy;
}

}  // namespace

bool ObservedPixel(const Visorium::LensDistortion& lens, double idealX, double idealY, double& x, double& y) {
  // The ideal pixel is the first guess, and the whole answer when the lens is off. x and y are
  // overwritten even when the result is false, so callers must check it before using them.
  x = idealX;
  y = idealY;
  if (!lens.enabled) return true;
  // Newton steps with a numerical Jacobian: the polynomial is smooth and near the identity
  // inside the image, so a handful of steps reach far below a thousandth of a pixel.
  constexpr double kStep = 1e-3;
  for (int i = 0; i < 30; ++i) {
    double fx, fy;
    Correct(lens, x, y, fx, fy);
    const double ex = fx - idealX, ey = fy - idealY;
    if (!std::isfinite(ex) || !std::isfinite(ey)) return false;
    double ax, ay, bx, by;
    Correct(lens, x + kStep, y, ax, ay);
    Correct(lens, x, y + kStep, bx, by);
    const double j00 = (ax - fx) / kStep, j10 = (ay - fy) / kStep;
    const double j01 = (bx - fx) / kStep, j11 = (by - fy) / kStep;
    // The determinant is 1 for a lens that changes nothing and falls to zero where the polynomial
    // folds. It is tested before the convergence check, so a root sitting on a fold is refused
    // too.
    const double det = j00 * j11 - j01 * j10;
    // A folded lens (the polynomial turning back) images nothing there.
    if (!(det > 1e-12)) return false;
    if (std::fabs(ex) + std::fabs(ey) < 1e-9) break;
    // Subtracts the inverse Jacobian times the error. Where the Jacobian is the identity, this
    // simply takes ex off x and ey off y.
    x -= (j11 * ex - j01 * ey) / det;
    y -= (-j10 * ex + j00 * ey) / det;
  }
  double fx, fy;
  // The loop may also end by running out of steps, so the final point is measured again, against a
  // looser limit than the one that stops the loop.
  Correct(lens, x, y, fx, fy);
  // The root on the far side of the principal point is the polynomial's, not the lens's.
  const bool sameSide = (x - lens.cx) * (idealX - lens.cx) + (y - lens.cy) * (idealY - lens.cy) >= 0.0;
  return sameSide && std::fabs(fx - idealX) < 1e-4 && std::fabs(fy - idealY) < 1e-4;
}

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
    // Each body gets its own height, radius and speeds: three bodies circle at 900, 1150 and 1400
    // mm with radii of 400, 600 and 800 mm. Spin shrinks by 0.3 per body, so it is about zero at b
    // = 4 and reverses beyond.
    body.centre = Vec3d(0.0, 900.0 + 250.0 * b, 0.0);
    body.pathRadius = 400.0 + 200.0 * b;
    body.pathSpeed = 0.6 + 0.25 * b;
    body.spin = 1.2 - 0.3 * b;
    body.phase = 2.0 * b;
    scene.bodies.push_back(body);
  }
  return scene;
}

cSyntheticScene cSyntheticScene::DistinctBodies() {
  cSyntheticScene scene = Default(6, 3);
  // Only the patterns change; the paths stay those of Default, which must be asked for three
  // bodies for these indices to exist.
  scene.bodies[0].markers = {{0, 0, 0}, {120, 0, 0}, {0, 0, 80}, {40, 60, 20}};
  scene.bodies[1].markers = {{0, 0, 0}, {90, 0, 0}, {0, 0, 150}, {-50, 80, 40}};
  scene.bodies[2].markers = {{0, 0, 0}, {160, 0, 0}, {0, 0, 60}, {70, 40, -30}};
  return scene;
}

void cSyntheticScene::MarkersAt(double t, std::vector<Vec3d>& out) const {
  if (script) {
    script(t, out);
    return;
  }
  // Assigning drops what the caller's vector held, so it can be reused between frames. Static
  // markers come first, then each body's in order, so an index means the same marker at any time.
  out = staticMarkers;
  for (const RigidBody& body : bodies) {
    const double a = body.phase + body.pathSpeed * t;
    const Vec3d origin(body.centre.x + body.pathRadius * std::cos(a), body.centre.y,
                       body.centre.z + body.pathRadius * std::sin(a));
    const double s = body.spin * t;
    const double c = std::cos(s), n = std::sin(s);
    for (const Vec3d& m : body.markers) {
      // Turns the pattern about the vertical axis, then moves it to the body's origin. After a
      // quarter turn (c = 0, n = 1) a marker at (80, 0, 0) lies 80 mm towards -z.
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
  // The view must not point straight up or down: forward would be parallel to up and their cross
  // product zero, leaving no right axis.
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
  // The focal length does not follow the image size, so a wider image means a wider field of view.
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
  // Distances cycle through 4000, 4300 and 4600 mm, and heights alternate between 2500 and 2650.
  // Camera 4 of 8 stands at about (-4300, 2500, 0).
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
    // Drops markers behind the camera or nearer than 100 mm, which also keeps the divisions by zc
    // away from zero. Skipped markers leave no gap in out, so its indices need not match those of
    // markers.
    if (zc < 100.0) continue;
    // The pixel whose correction by the calibration's lens gives the ideal pixel.
    double observedX, observedY;
    if (!ObservedPixel(lens, lens.fx * xc / zc + lens.cx, lens.fy * yc / zc + lens.cy, observedX, observedY)) {
      continue;
    }
    const float x = static_cast<float>(observedX);
    const float y = static_cast<float>(observedY);
    // Pinhole size at this depth, without the lens: a 16 mm marker 4000 mm away gets a radius of
    // 776 * 16 * 0.5 / 4000, about 1.55 pixels.
    const float radius = static_cast<float>(lens.fx * diameter * 0.5 / zc);
    if (x - radius < 1 || y - radius < 1 || x + radius > width - 2 || y + radius > height - 2) continue;
    out.push_back({x, y, radius});
  }
}

}  // namespace EthernetSim
