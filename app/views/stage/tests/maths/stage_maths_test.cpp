// The stage view's maths: picking rays and the projection of points invert each other,
// the selection frustum's planes hold the corner rays (checked against an unprojection
// through a general inverse computed here in double), the matrix, plane, triangle and
// quaternion routines, the camera's orbit, pan and zoom limits, colour packing, and the
// engine's render-set lists.
#include "app/views/stage/c3d_view.h"
#include "app/views/stage/dx_engine.h"
#include "app/views/stage/dx_view.h"
#include "app/views/stage/renderable.h"
#include "app/views/stage/stage_math.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

using Dmat = std::array<double, 16>;

// General 4 x 4 inverse by Gauss-Jordan with partial pivoting, in double.
Dmat Inverse(const Mat4& m) {
  // Each row holds the matrix on the left and the identity on the right. Row operations that turn
  // the left half into the identity turn the right half into the inverse.
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? m.m[4 * r + c] : (c - 4 == r ? 1.0 : 0.0);
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    // The search starts at the current column, so rows already reduced are not moved again. Taking
    // the largest entry keeps the divisor away from zero; the matrix must be invertible, as a zero
    // pivot is not tested for.
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    for (int c = 0; c < 8; ++c) std::swap(a[col][c], a[pivot][c]);
    // Copied first, because the loop below overwrites a[col][col] with 1 at c == col and the later
    // columns would then be divided by 1.
    const double p = a[col][col];
    for (int c = 0; c < 8; ++c) a[col][c] /= p;
    for (int r = 0; r < 4; ++r) {
      // The pivot row now has 1 in this column, so subtracting it from itself would wipe it out.
      if (r == col) continue;
      // Copied for the same reason as the pivot: a[r][col] becomes 0 partway through the loop that
      // still needs it.
      const double f = a[r][col];
      for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
    }
  }
  Dmat out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[static_cast<size_t>(4 * r + c)] = a[r][c + 4];
  return out;
}

// The world point of pixel (x, y) at projected depth z (0 near, 1 far), by the full
// inverse of view x projection and the perspective divide.
std::array<double, 3> Unproject(const C3DView& v, double x, double y, double z) {
  Mat4 vp;
  Mat4::Multiply(vp, v.view, v.projection);
  const Dmat inv = Inverse(vp);
  // Pixels run down from the top left while normalised y runs up, hence the flip. In a 640 x 480
  // view pixel (320, 240) gives (0, 0) and pixel (0, 0) gives (-1, 1).
  const double ndc[4] = {2.0 * x / v.viewportWidth - 1.0, 1.0 - 2.0 * y / v.viewportHeight, z, 1.0};
  double out[4] = {0, 0, 0, 0};
  // A row vector times the matrix: each output component sums down one column.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c] += ndc[r] * inv[static_cast<size_t>(4 * r + c)];
  return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

// Signed distance of p from the plane when the normal has unit length. The sign tells the side,
// which the frustum test relies on.
double PlaneAt(const float plane[4], const std::array<double, 3>& p) {
  return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
}

// One row of the camera table. Make copies it into a view, and the name labels failures through
// SCOPED_TRACE.
struct Camera {
  const char* name;
  int width, height;
  Vec3 eye, target, up;
  bool perspective;
};

// The sizes are mostly not square, so swapping width and height would show. The top camera looks
// along -y and therefore needs +z as its up vector; +y would be parallel to its line of sight.
const Camera kCameras[] = {
    {"initial perspective", 640, 480, {-0.5f, 1.0f, -2.0f}, {0, 0, 0}, {0, 1, 0}, true},
    {"tall perspective off the origin", 300, 700, {3.0f, 2.5f, 4.0f}, {0.5f, 0.2f, -1.0f}, {0, 1, 0}, true},
    {"front orthographic", 640, 480, {0, 0, -2}, {0, 0, 0}, {0, 1, 0}, false},
    {"top orthographic", 500, 500, {0, 2, 0}, {0, 0, 0}, {0, 0, 1}, false},
    {"right orthographic, wide", 900, 300, {2, 0, 0}, {0, 0, 0}, {0, 1, 0}, false},
};

// Writes the camera fields directly after Init, so RebuildMatrices has to come last for the view
// and projection matrices to match them.
C3DView Make(const Camera& c) {
  C3DView v;
  v.Init(c.width, c.height);
  v.eye = c.eye;
  v.target = c.target;
  v.up = c.up;
  v.perspective = c.perspective;
  v.RebuildMatrices();
  return v;
}

TEST(StageCamera, ProjectInvertsScreenRay) {
  // The same pixels serve each camera, so some fall outside the smaller viewports, such as x = 639
  // in the 300 wide one. The two mappings must still invert each other there.
  const float pixels[][2] = {{0, 0}, {320, 240}, {17.5f, 401.25f}, {639, 1}, {123, 456}};
  for (const Camera& c : kCameras) {
    const C3DView v = Make(c);
    for (const auto& p : pixels) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(p[0]) + ", " + std::to_string(p[1]));
      Vec3 origin, direction;
      v.ScreenRay(p[0], p[1], origin, direction);
      EXPECT_NEAR(direction.Length(), 1.0f, 1e-5f);
      // Every point along one ray must land on the same pixel, whatever its distance.
      for (float t : {0.5f, 2.0f, 7.0f}) {
        const Vec3 point(origin.x + direction.x * t, origin.y + direction.y * t, origin.z + direction.z * t);
        // Starting from -1 makes an output that Project leaves unwritten fail, as no expected
        // pixel is negative.
        float x = -1, y = -1;
        EXPECT_TRUE(v.Project(x, y, point));
        // The tolerance grows with the coordinate: 0.002 pixels at 0, about 1.3 pixels at 639.
        EXPECT_NEAR(x, p[0], 2e-3f * std::max(1.0f, std::fabs(p[0])));
        EXPECT_NEAR(y, p[1], 2e-3f * std::max(1.0f, std::fabs(p[1])));
      }
    }
  }
}

TEST(StageCamera, ScreenRayAgreesWithAnIndependentUnprojection) {
  const float pixels[][2] = {{0, 0}, {250, 100}, {299, 299}, {10, 290}};
  for (const Camera& c : kCameras) {
    const C3DView v = Make(c);
    for (const auto& p : pixels) {
      SCOPED_TRACE(c.name);
      Vec3 origin, direction;
      v.ScreenRay(p[0], p[1], origin, direction);
      const auto nearPoint = Unproject(v, p[0], p[1], 0.0);
      const auto farPoint = Unproject(v, p[0], p[1], 1.0);
      // Depth grows away from the eye, so far minus near points forward and the comparison also
      // catches a reversed ray.
      double d[3] = {farPoint[0] - nearPoint[0], farPoint[1] - nearPoint[1], farPoint[2] - nearPoint[2]};
      const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      EXPECT_NEAR(direction.x, d[0] / length, 1e-4);
      EXPECT_NEAR(direction.y, d[1] / length, 1e-4);
      EXPECT_NEAR(direction.z, d[2] / length, 1e-4);
      // The near point lies on the ray.
      const double rel[3] = {nearPoint[0] - origin.x, nearPoint[1] - origin.y, nearPoint[2] - origin.z};
      // The ray's origin need not be the near point, so the test takes the component of the offset
      // along the unit direction and requires that nothing is left over sideways.
      const double along = rel[0] * direction.x + rel[1] * direction.y + rel[2] * direction.z;
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(rel[i], along * (&direction.x)[i], 1e-3);
    }
  }
}

TEST(StageCamera, FrustumPlanesHoldTheCornerRaysAndEncloseTheRectangle) {
  struct Rect { float x0, y0, x1, y1; };
  const Rect rects[] = {{100, 80, 300, 200}, {300, 200, 100, 80} /* reversed corners */, {5, 5, 6, 6}};
  for (const Camera& c : kCameras) {
    const C3DView v = Make(c);
    for (const Rect& r : rects) {
      SCOPED_TRACE(c.name);
      float planes[4][4];
      v.FrustumPlanes(r.x0, r.y0, r.x1, r.y1, planes);
      // Corners are sorted to run top left, top right, bottom right, bottom left whichever way the
      // rectangle was dragged. For (300, 200) to (100, 80), xs is 100, 300, 300, 100 and ys is 80,
      // 80, 200, 200.
      const float xs[4] = {std::min(r.x0, r.x1), std::max(r.x0, r.x1), std::max(r.x0, r.x1), std::min(r.x0, r.x1)};
      const float ys[4] = {std::min(r.y0, r.y1), std::min(r.y0, r.y1), std::max(r.y0, r.y1), std::max(r.y0, r.y1)};
      for (int i = 0; i < 4; ++i) {
        const float* n = planes[i];
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-4);
        // Plane i passes through corners i and i + 1, giving top, right, bottom and left in turn;
        // the modulo joins plane 3 back to corner 0. Several depths are tried so that the whole
        // ray lies in the plane, not just one point of it.
        for (int corner : {i, (i + 1) % 4})
          for (double z : {0.0, 0.3, 0.9}) {
            const auto p = Unproject(v, xs[corner], ys[corner], z);
            EXPECT_NEAR(PlaneAt(n, p), 0.0, 2e-3) << "plane " << i << " corner " << corner;
          }
      }
      // The rectangle's centre ray is on the same side of all four planes, the pixels
      // outside each edge on the other side of that edge's plane.
      const float cx = (xs[0] + xs[1]) / 2, cy = (ys[0] + ys[2]) / 2;
      // In perspective the corner rays spread with depth, so a point near the far plane is well
      // clear of the side planes even for the one-pixel rectangle.
      const auto inside = Unproject(v, cx, cy, 0.99);
      // The test does not fix whether normals point inwards or outwards, only that all four agree,
      // so plane 0 sets the expected sign.
      const double sign = PlaneAt(planes[0], inside) > 0 ? 1.0 : -1.0;
      for (int i = 0; i < 4; ++i) EXPECT_GT(sign * PlaneAt(planes[i], inside), 0.0) << "plane " << i;
      const auto above = Unproject(v, cx, ys[0] - 20, 0.99);
      const auto right = Unproject(v, xs[1] + 20, cy, 0.99);
      EXPECT_LT(sign * PlaneAt(planes[0], above), 0.0);
      EXPECT_LT(sign * PlaneAt(planes[1], right), 0.0);
    }
  }
}

TEST(StageMaths, MatricesFollowTheLeftHandedConventions) {
  Mat4 look;
  const Vec3 eye(1, 2, -3), target(0.5f, 0, 1);
  MatrixLookAtLH(look, eye, target, Vec3(0, 1, 0));
  Vec3 e, t;
  Vec3Transform(e, eye, look);
  Vec3Transform(t, target, look);
  EXPECT_NEAR(e.Length(), 0.0f, 1e-5f);   // the eye at the origin
  EXPECT_NEAR(t.x, 0.0f, 1e-5f);          // the target on +z
  EXPECT_NEAR(t.y, 0.0f, 1e-5f);
  EXPECT_NEAR(t.z, target.Distance(eye), 1e-5f);

  Mat4 p;
  MatrixPerspectiveFovLH(p, 0.7f, 1.5f, 0.01f, 100.0f);
  // On the view axis x and y are 0, so two products give clip z and w. After the divide the near
  // distance must map to 0 and the far one to 1.
  for (float z : {0.01f, 100.0f}) {
    const float clipZ = z * p.m[10] + p.m[14], clipW = z * p.m[11];
    EXPECT_NEAR(clipZ / clipW, z < 1 ? 0.0f : 1.0f, 1e-5f);
  }
  // The angle is the full vertical field of view, so the y scale uses its half, 0.35. The x scale
  // is that divided by the aspect ratio.
  EXPECT_NEAR(p.m[5], 1.0f / std::tan(0.35f), 1e-5f);
  EXPECT_NEAR(p.m[0], p.m[5] / 1.5f, 1e-5f);

  // Rotations: x turns y towards z, y turns z towards x, z turns x towards y.
  struct Rot { void (*fn)(Mat4&, float); Vec3 in, out; };
  const Rot rots[] = {{MatrixRotationX, {0, 1, 0}, {0, 0, 1}},
                      {MatrixRotationY, {0, 0, 1}, {1, 0, 0}},
                      {MatrixRotationZ, {1, 0, 0}, {0, 1, 0}}};
  for (const Rot& r : rots) {
    Mat4 m;
    r.fn(m, kPi / 2);
    Vec3 v;
    Vec3Transform(v, r.in, m);
    EXPECT_NEAR(v.Distance(r.out), 0.0f, 1e-5f);
  }
}

TEST(StageMaths, AffineInverseUndoesTheMatrix) {
  const Vec3 axes[] = {{0, 1, 0}, {1, 1, 0}, {0.3f, -2, 5}};
  for (const Vec3& axis : axes) {
    Quat q;
    QuaternionRotationAxis(q, axis, 0.9f);
    Mat4 m, scale, inverse, product;
    m.FromQuat(q);
    scale.Identity();
    // Unequal scales make the 3 x 3 part no longer a pure rotation, so an inverse that merely
    // transposed it would fail.
    scale.m[0] = 2.0f;
    scale.m[5] = 0.5f;
    // The output is also the right-hand input, so this relies on Multiply coping with that
    // overlap.
    Mat4::Multiply(m, scale, m);
    m.m[12] = 3;
    m.m[13] = -1;
    m.m[14] = 0.25f;
    MatrixInverseAffine(inverse, m);
    Mat4::Multiply(product, m, inverse);
    // Indices 0, 5, 10 and 15 are the diagonal, the multiples of 5.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f) << i;
  }
}

TEST(StageMaths, RayTriangleCountsEdgesAndVerticesAsHits) {
  const Vec3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
  struct Case { const char* name; Vec3 origin, direction; bool hit; Vec3 point; };
  // Directions are not unit length. The slanted ray reaches z = 0 at t = 2, giving (0.2, 0.2, 0),
  // and the one from behind at t = 1/3, so hits count from both sides. In the outside case 0.8 +
  // 0.8 exceeds 1, past the slanted edge.
  const Case cases[] = {
      {"inside", {0.25f, 0.25f, -1}, {0, 0, 1}, true, {0.25f, 0.25f, 0}},
      {"outside", {0.8f, 0.8f, -1}, {0, 0, 1}, false, {}},
      {"through a vertex", {1, 0, -1}, {0, 0, 1}, true, {1, 0, 0}},
      {"through an edge", {0.5f, 0, -1}, {0, 0, 1}, true, {0.5f, 0, 0}},
      {"slanted, inside", {0, 0, -2}, {0.1f, 0.1f, 1}, true, {0.2f, 0.2f, 0}},
      {"from behind", {0.2f, 0.2f, 1}, {0, 0, -3}, true, {0.2f, 0.2f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3 out;
    // An ASSERT, because the hit point is worth comparing only when the outcome matches.
    ASSERT_EQ(IntersectRayTriangle(out, p0, p1, p2, c.origin, c.direction), c.hit);
    if (c.hit) {
      EXPECT_NEAR(out.Distance(c.point), 0.0f, 1e-5f);
    }
  }
}

TEST(StageMaths, PlanesLinesAndQuaternions) {
  float plane[4];
  // The three points lie on y = 2. The normal may face either way, so the test takes its absolute
  // value, and the ratio of the offset to it is -2 in both cases.
  PlaneFromThreePoints(plane, Vec3(0, 2, 0), Vec3(1, 2, 0), Vec3(0, 2, 1));
  EXPECT_NEAR(std::fabs(plane[1]), 1.0f, 1e-6f);
  EXPECT_NEAR(plane[3] / plane[1], -2.0f, 1e-6f);
  Vec3 hit;
  // The last argument is a second point on the line, not a direction, and the hit may lie beyond
  // it: here at y = 2, past both points. Read as a direction it would give (3, 2, 3).
  IntersectLinePlane(hit, plane, Vec3(1, 0, 1), Vec3(1, 1, 1));
  EXPECT_NEAR(hit.Distance(Vec3(1, 2, 1)), 0.0f, 1e-6f);
  // The line is the x axis, so the squared distance is 3 * 3 + 4 * 4 = 25.
  EXPECT_NEAR(DistanceToLineSquared(Vec3(0, 3, 4), Vec3(5, 0, 0), Vec3(1, 0, 0)), 25.0f, 1e-4f);

  // a then b: the product's matrix is a's matrix times b's (row vectors).
  Quat a, b, ab;
  QuaternionRotationAxis(a, Vec3(1, 0, 0), 0.7f);
  QuaternionRotationAxis(b, Vec3(0, 1, 1), -1.2f);
  QuaternionMultiply(ab, a, b);
  Mat4 ma, mb, mab, expected;
  ma.FromQuat(a);
  mb.FromQuat(b);
  mab.FromQuat(ab);
  Mat4::Multiply(expected, ma, mb);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(mab.m[i], expected.m[i], 1e-5f);
  Quat q = a;
  QuaternionMultiplyInPlace(q, b);
  EXPECT_NEAR(q.x, ab.x, 1e-6f);
  EXPECT_NEAR(q.w, ab.w, 1e-6f);
  // A rotation quaternion holds the half angle: 0.7 gives sin 0.35 as the length of the vector
  // part and cos 0.35 as w.
  EXPECT_NEAR(std::hypot(a.x, a.y, a.z), std::sin(0.35f), 1e-6f);
  EXPECT_NEAR(a.w, std::cos(0.35f), 1e-6f);
}

TEST(StageMaths, ColoursPackAsTheDesignRounds) {
  struct Case { float rgba[4]; uint32_t packed; };
  // Packed as alpha, red, green, blue from the high byte down, with components clamped to 0..1
  // first: 2.0 becomes FF and -1.0 becomes 00. In the last case 0.002 * 255 + 0.5 is 1.01, so 1,
  // while 0.001 gives 0.755, so 0.
  const Case cases[] = {
      {{1, 0, 0, 1}, 0xFFFF0000u},
      {{0.5f, 0.25f, 2.0f, -1.0f}, 0x008040FFu},   // 127.5 + 0.5 -> 128, 63.75 + 0.5 -> 64
      {{0.002f, 0.001f, 0, 1}, 0xFF010000u},
  };
  for (const Case& c : cases) EXPECT_EQ(PackColor(c.rgba), c.packed);
  // UnpackColor reads red from the low byte whereas PackColor puts it in bits 16 to 23, so the two
  // do not undo each other.
  float rgba[4];
  UnpackColor(0x00FF8040u, rgba);   // red in the low byte
  EXPECT_FLOAT_EQ(rgba[0], 64.0f / 255);
  EXPECT_FLOAT_EQ(rgba[2], 1.0f);
}

TEST(StageCamera, OrbitStopsShortOfTheVerticalAndWaitsWhenLookingStraightDown) {
  C3DView v;
  v.Init(400, 300);
  v.BeginDrag(200, 150);
  v.Orbit(200, 150 + 100000, 100, false, false);   // far beyond the pole
  Vec3 d;
  d.Sub(v.eye, v.target);
  // The arcsine of the unit offset's y is the elevation above the horizontal, which must stop
  // exactly at the limit.
  EXPECT_NEAR(std::asin(d.y / d.Length()), C3DView::kMaxElevation, 1e-4f);
  v.EndDrag();

  // The eye is now straight above, with no horizontal heading to orbit from. The drag must leave
  // it untouched, hence the exact comparisons.
  v.eye.Set(0, 3, 0);
  v.up.Set(0, 0, 1);
  v.RebuildMatrices();
  v.BeginDrag(10, 10);
  v.Orbit(80, 90, 100, false, false);
  EXPECT_EQ(v.eye.x, 0.0f);
  EXPECT_EQ(v.eye.y, 3.0f);
  EXPECT_EQ(v.eye.z, 0.0f);
}

TEST(StageCamera, PanKeepsTheGrabbedPointUnderTheCursor) {
  C3DView v;
  v.Init(640, 480);
  Vec3 origin, direction, grabbed;
  v.ScreenRay(200, 300, origin, direction);
  Vec3 centreOrigin, centre;
  v.ScreenRay(320, 240, centreOrigin, centre);
  // The plane through the target facing the viewer, its normal being the ray through the centre
  // pixel. In perspective a pan shifts points at other depths by a different number of pixels, so
  // the grabbed point has to be taken on this plane.
  const float plane[4] = {centre.x, centre.y, centre.z, -centre.Dot(v.target)};
  IntersectLinePlane(grabbed, plane, origin, Vec3(origin.x + direction.x, origin.y + direction.y, origin.z + direction.z));
  v.BeginDrag(200, 300);
  v.Pan(260, 250, 100, false);
  float x, y;
  ASSERT_TRUE(v.Project(x, y, grabbed));
  EXPECT_NEAR(x, 260.0f, 0.01f);
  EXPECT_NEAR(y, 250.0f, 0.01f);
}

TEST(StageCamera, WheelLimitsAndFieldOfView) {
  // Zooming out stops 190 from the origin.
  C3DView v;
  v.Init(400, 400);
  v.zoomToMouse = false;
  // The wheel movement is a signed 16-bit value in the high word, 120 per notch, with the key
  // flags in the low word. Going through uint16_t keeps the sign pattern: -1200, ten notches out,
  // becomes 0xFB50.
  for (int i = 0; i < 200; ++i) v.HandleMouse(kMouseWheel, static_cast<uint32_t>(static_cast<uint16_t>(-1200)) << 16, 200, 200);
  const float out = v.eye.Length();
  // The last step may end past the limit, so only a lower bound holds. From there a further notch
  // must change nothing at all, and the far plane must still reach about 30 beyond the origin.
  EXPECT_GE(out, C3DView::kMaxZoomOutDistance);
  v.HandleMouse(kMouseWheel, static_cast<uint32_t>(static_cast<uint16_t>(-120)) << 16, 200, 200);
  EXPECT_EQ(v.eye.Length(), out);
  EXPECT_GE(v.farPlane, out + 30.0f - 1e-3f);

  // Orthographic: never closer than 0.5 to the target.
  C3DView o;
  o.Init(400, 400);
  o.eye.Set(0, 0, -2);
  o.perspective = false;
  o.RebuildMatrices();
  for (int i = 0; i < 100; ++i) o.HandleMouse(kMouseWheel, 120u << 16, 200, 200);
  Vec3 gap;
  gap.Sub(o.target, o.eye);
  // The final step may finish a little below 0.5, so the gap is held between 0.4 and 0.5.
  EXPECT_GT(gap.Length(), 0.4f);
  EXPECT_LE(gap.Length(), 0.5f + 1e-4f);

  // Ten notches in one message are ten steps, never a jump onto the target.
  C3DView fast;
  fast.Init(400, 400);
  fast.HandleMouse(kMouseWheel, 1200u << 16, 200, 200);
  gap.Sub(fast.target, fast.eye);
  EXPECT_TRUE(fast.eye.IsFinite());
  EXPECT_GT(gap.Length(), 0.3f);

  // Perspective: the target is pushed ahead instead.
  C3DView p;
  p.Init(400, 400);
  // Sixty messages of ten notches are far more than the starting distance allows, so the eye can
  // keep going only if the target moves too.
  for (int i = 0; i < 60; ++i) p.HandleMouse(kMouseWheel, 1200u << 16, 200, 200);
  gap.Sub(p.target, p.eye);
  EXPECT_GT(gap.Length(), 0.0f);
  EXPECT_GT(p.target.Length(), 0.5f);

  // Shift: pi / 360 of field of view per notch in perspective, nothing orthographic.
  C3DView f;
  f.Init(400, 400);
  // Kept before the wheel changes it. It also serves as the expected value for the orthographic
  // view, which was initialised with the same size.
  const float fov = f.fov;
  f.HandleMouse(kMouseWheel, (120u << 16) | kKeyShift, 200, 200);
  EXPECT_NEAR(fov - f.fov, kPi / 360.0f, 1e-6f);
  o.HandleMouse(kMouseWheel, (120u << 16) | kKeyShift, 200, 200);
  EXPECT_FLOAT_EQ(o.fov, fov);
}

TEST(StageCamera, ButtonsFollowTheirModes) {
  C3DView v;
  v.Init(400, 300);
  // The result tells whether the camera consumed the message; false leaves it to someone else.
  EXPECT_FALSE(v.HandleMouse(kLButtonDown, kKeyLButton, 10, 10));   // select: the tool's
  EXPECT_TRUE(v.HandleMouse(kRButtonDown, kKeyRButton, 10, 10));    // orbit
  // dragState is -1 during this right-button drag and must be back at 0 after the release, or
  // later moves would go on orbiting.
  EXPECT_EQ(v.dragState, -1);
  const Vec3 before = v.eye;
  EXPECT_TRUE(v.HandleMouse(kMouseMove, kKeyRButton, 60, 10));
  EXPECT_GT(before.Distance(v.eye), 0.1f);
  EXPECT_NEAR(v.eye.Distance(v.target), before.Distance(v.target), 1e-4f);   // an orbit keeps the distance
  EXPECT_TRUE(v.HandleMouse(kRButtonUp, 0, 60, 10));
  EXPECT_EQ(v.dragState, 0);
  EXPECT_FALSE(v.HandleMouse(kMouseMove, kKeyLButton, 70, 10));
}

TEST(StageLights, FollowTheHeadingAndStayFiniteLookingDown) {
  C3DLight light;
  // The base direction applies to a view heading along +z. Turning +z to +x takes -z to -x, so (0,
  // 2, -1) becomes (-1, 2, 0) before normalising; the height is unchanged.
  light.baseA.Set(0, 2, -1);
  light.FollowView(Vec3(1, 0, 0));   // heading +x: a quarter turn
  Vec3 expected;
  Vec3Normalize(expected, Vec3(-1, 2, 0));
  EXPECT_NEAR(light.direction.Distance(expected), 0.0f, 1e-5f);
  // With no horizontal part, normalising the heading would divide by zero, so this case must be
  // handled separately.
  light.FollowView(Vec3(0, -1, 0));   // straight down: no heading
  EXPECT_TRUE(light.direction.IsFinite());
  C3DLight::EffectLight effect;
  // Switching specular off must override the colour set on the next line, while diffuse still
  // passes through.
  light.specularEnabled = false;
  light.specular[0] = 1;
  light.ToEffectLight(effect);
  EXPECT_EQ(effect.specular[0], 0.0f);
  EXPECT_EQ(effect.diffuse[0], 1.0f);
}

// A renderable that counts its live instances in the caller's integer, which must outlive it. The
// count shows whether the engine deleted what it was given.
class Counted : public CRenderable {
 public:
  Counted(int kind, bool last, int* alive) : mKind(kind), mAlive(alive) {
    drawnLast = last ? 1 : 0;
    ++*mAlive;
  }
  ~Counted() override { --*mAlive; }
  int GetKind() const override { return mKind; }

 private:
  int mKind;
  int* mAlive;
};

// Stands for a renderable the engine does not own. The test keeps it on the stack, so deleting it
// would be an error; IsStatic is what tells the engine to leave it alone.
class StaticTool : public CRenderable {
 public:
  StaticTool() { drawnLast = 1; }
  bool IsStatic() const override { return true; }
  int GetKind() const override { return kRenderSelectTool; }
};

TEST(StageEngine, DrawListKeepsTheDesignOrderAndCleanupSparesTheStaticTool) {
  int alive = 0;
  // Declared outside the engine's block so that it outlives the engine and can be used after it.
  StaticTool tool;
  {
    CDXEngine engine;
    const int kinds[] = {kRenderGrid, kRenderMarkerSet, kRenderRay, kRenderCameraSet, kRenderTrackableSet};
    // The engine takes over these heap objects; Cleanup deletes them, so the test never does.
    for (int kind : kinds) engine.AddRenderable(new Counted(kind, false, &alive), true);
    CRenderable* volume = new Counted(kRenderVolume, true, &alive);
    // AddRenderable returns the index of the new entry, 5 after the five sets, or -1 when it
    // refuses one.
    EXPECT_EQ(engine.AddRenderable(volume, true), 5);
    EXPECT_EQ(engine.AddRenderable(&tool, true), 6);
    EXPECT_EQ(engine.AddRenderable(volume, true), -1);   // never twice
    EXPECT_EQ(engine.RenderableCount(), 7);
    // Both the volume and the tool are marked drawnLast, yet the tool comes out ahead although it
    // was added later, so the order does not simply follow insertion.
    std::vector<int> order;
    for (int i = 0; i < engine.DrawListCount(); ++i) order.push_back(engine.DrawListItem(i)->GetKind());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 7, 6}));   // selection tool, then the volume
    EXPECT_EQ(engine.DrawListItem(7), nullptr);
    EXPECT_EQ(engine.FindRenderable(kRenderVolume, 0), volume);
    // The second argument picks among renderables of the same kind, counting from 0. There is one
    // volume, so 1 finds nothing.
    EXPECT_EQ(engine.FindRenderable(kRenderVolume, 1), nullptr);
    EXPECT_EQ(tool.registered, 1);
    // Five sets and the volume; the refused second add must neither delete the volume nor count
    // again.
    EXPECT_EQ(alive, 6);
    engine.Cleanup();
    EXPECT_EQ(alive, 0);   // every set but the static tool deleted
    EXPECT_EQ(engine.DrawListCount(), 0);
  }
  EXPECT_EQ(tool.GetKind(), kRenderSelectTool);
}

TEST(StageEngine, ViewsForgetAnEngineThatGoesFirst) {
  // Held on the heap so that it can be destroyed at a chosen moment, after the engine has gone.
  auto view = std::make_unique<CDXView>();
  {
    CDXEngine engine;
    EXPECT_FALSE(view->Create(engine, 320, 240));   // no device: no targets, but joined
    EXPECT_EQ(view->Engine(), &engine);
    EXPECT_EQ(engine.ViewCount(), 1);
    EXPECT_FALSE(view->IsReady());
    engine.Cleanup();   // empties the view set; the view still points here
    EXPECT_EQ(engine.ViewCount(), 0);
  }
  // Cleanup had already emptied the view set, yet the view's pointer must be cleared by the time
  // the engine is destroyed; otherwise the view's own destruction would reach into a dead engine.
  EXPECT_EQ(view->Engine(), nullptr);
  view.reset();   // nothing left to reach
}

}  // namespace
