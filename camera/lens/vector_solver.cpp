/*
 * Finds how far along each of three image rays the markers lie, given the triangle's side lengths.
 * Solve turns the image points into unit rays, derives the cosine terms and squared sides that
 * Residuals and Step read, and then repeats Step on mS. StorePositions finally scales the rays by
 * the distances, so positions and distances belong to the same iterate even when a step fails. The
 * geometry and imager setters only store values, which take effect at the next Solve.
 */
#include "camera/lens/vector_solver.h"

#include "camera/math/finite.h"

#include <cmath>

namespace Visorium {

namespace {

constexpr int kStepsAfterFirst = 20;
constexpr double kToleranceScale = 1e-15;
constexpr double kSingularRatio = 1e-12;
// Negating all three distances leaves the equations unchanged, so each solution has a mirror
// image. The rays point to negative depth, and starting from negative distances aims the iteration
// at the solution with positive depth.
constexpr double kStartGrivet[3] = {-780.0, -830.0, -780.0};  // mode 1
constexpr double kStartVector[3] = {-700.0, -500.0, -500.0};  // any other mode

}  // namespace

cVectorSolver::cVectorSolver() = default;

void cVectorSolver::SetGeometry(int32_t mode, double d12, double d13, double d23) {
  mMode = mode;
  mD12 = d12;
  mD13 = d13;
  mD23 = d23;
}

void cVectorSolver::SetImager(double imagerWidth, double imagerHeight, double focalLength,
                              double imageWidth, double imageHeight, double cx, double cy) {
  mImagerWidth = imagerWidth;
  mImagerHeight = imagerHeight;
  mFocalLength = focalLength;
  mImageWidth = imageWidth;
  mImageHeight = imageHeight;
  mCx = cx;
  mCy = cy;
}

void cVectorSolver::Residuals(const double s[3], double f[3]) const {
  // Law of cosines for each marker pair, as the error in squared length. mG12 already holds twice
  // the cosine, so no factor 2 appears here.
  f[0] = s[0] * s[0] - mG12 * s[0] * s[1] + s[1] * s[1] - mD12Squared;
  f[1] = s[0] * s[0] - mG13 * s[0] * s[2] + s[2] * s[2] - mD13Squared;
  f[2] = s[1] * s[1] - mG23 * s[1] * s[2] + s[2] * s[2] - mD23Squared;
}

bool cVectorSolver::Step() {
  double f[3];
  Residuals(mS, f);
  const double s1 = mS[0];
  const double s2 = mS[1];
  const double s3 = mS[2];
  // Jacobian rows: [a11 a12 0], [a21 0 a23], [0 a32 a33].
  const double a11 = 2.0 * s1 - mG12 * s2;
  const double a12 = 2.0 * s2 - mG12 * s1;
  const double a21 = 2.0 * s1 - mG13 * s3;
  const double a23 = 2.0 * s3 - mG13 * s1;
  const double a32 = 2.0 * s2 - mG23 * s3;
  const double a33 = 2.0 * s3 - mG23 * s2;
  // The two zeros on the diagonal and in the corners leave just these two products of the 3 x 3
  // determinant.
  const double det = -a11 * a23 * a32 - a12 * a21 * a33;
  // Singular or nearly so: |det| against the cube of the Jacobian's size, so the test
  // does not depend on the scale of the clip.
  const double size = std::sqrt(a11 * a11 + a12 * a12 + a21 * a21 + a23 * a23 + a32 * a32 + a33 * a33);
  // The determinant grows with the cube of the distances, as size cubed does. The strict
  // comparison also rejects an all-zero Jacobian, where both sides are 0.
  if (!std::isfinite(det) || !(std::fabs(det) > kSingularRatio * size * size * size)) return false;
  // Inverse by cofactors: entry (i, j) is cofactor (j, i) over the determinant.
  const double i11 = -a23 * a32 / det;
  const double i12 = -a12 * a33 / det;
  const double i13 = a12 * a23 / det;
  const double i21 = -a21 * a33 / det;
  const double i22 = a11 * a33 / det;
  const double i23 = -a11 * a23 / det;
  const double i31 = a21 * a32 / det;
  const double i32 = -a11 * a32 / det;
  const double i33 = -a12 * a21 / det;
  const double next[3] = {
      s1 - (i11 * f[0] + i12 * f[1] + i13 * f[2]),
      s2 - (i21 * f[0] + i22 * f[1] + i23 * f[2]),
      s3 - (i31 * f[0] + i32 * f[1] + i33 * f[2]),
  };
  // The new iterate is checked as a whole before mS changes, so a failed step cannot leave a mix
  // of old and new distances.
  if (!AllFinite(next, 3)) return false;
  mS[0] = next[0];
  mS[1] = next[1];
  mS[2] = next[2];
  return true;
}

void cVectorSolver::StorePositions() {
  for (int marker = 0; marker < 3; ++marker) {
    for (int axis = 0; axis < 3; ++axis) {
      // A negative distance times a ray of negative depth gives positive depth. With s = -700 and
      // a ray (0.22, 0, -2.45) before scaling, the unit ray is about (0.0894, 0, -0.9960) and the
      // position about (-62.6, 0, 697.2).
      mPositions[marker * 3 + axis] = mS[marker] * mUnitRays.mData[mUnitRays.Index(axis, marker)];
    }
  }
}

bool cVectorSolver::Solve(double x1, double y1, double x2, double y2, double x3, double y3) {
  const double image[3][2] = {{x1, y1}, {x2, y2}, {x3, y3}};
  bool raysUsable = true;
  for (int i = 0; i < 3; ++i) {
    // Converts pixels to millimetres on the imager: x = 64 in an image 640 wide on a 2.2 mm imager
    // gives 0.22. An image size still at its default of 0 gives a non-finite ray, so SetImager has
    // to come first.
    const double ray[3] = {image[i][0] * mImagerWidth / mImageWidth,
                           image[i][1] * mImagerHeight / mImageHeight, -mFocalLength};
    Matrixd column(3, 1, ray);
    // The unscaled ray must be stored before Divide turns the column into a unit ray.
    mRays.SetColumn(i, column);
    const double length = column.Norm();
    if (!(length > 0.0) || !std::isfinite(length) || !AllFinite(ray, 3)) raysUsable = false;
    column.Divide(length);
    mUnitRays.SetColumn(i, column);
  }
  mD12Squared = mD12 * mD12;
  mD13Squared = mD13 * mD13;
  mD23Squared = mD23 * mD23;
  // Zero distances alone would not give zero positions, because 0 times a non-finite ray entry is
  // NaN. The unit rays are therefore replaced too.
  if (!raysUsable) {
    mUnitRays = Matrixd(3, 3);
    mG12 = mG13 = mG23 = 0.0;
    mS[0] = mS[1] = mS[2] = 0.0;
    StorePositions();
    return false;
  }
  mG12 = 2.0 * Matrixd::Dot(mUnitRays.ColumnView(0), mUnitRays.ColumnView(1));
  mG13 = 2.0 * Matrixd::Dot(mUnitRays.ColumnView(0), mUnitRays.ColumnView(2));
  mG23 = 2.0 * Matrixd::Dot(mUnitRays.ColumnView(1), mUnitRays.ColumnView(2));

  const double* start = mMode == 1 ? kStartGrivet : kStartVector;
  mS[0] = start[0];
  mS[1] = start[1];
  mS[2] = start[2];
  // The residuals are squared lengths, so the tolerance scales with the squared sides. For the
  // default triangle it is about 2e-11 square millimetres.
  const double tolerance =
      kToleranceScale * std::sqrt(mD12Squared * mD12Squared + mD13Squared * mD13Squared +
                                  mD23Squared * mD23Squared);

  // The first step is taken without a residual test; the loop then tests before each further step,
  // which makes 21 at most.
  bool ok = Step();
  for (int step = 0; ok && step < kStepsAfterFirst; ++step) {
    double f[3];
    Residuals(mS, f);
    if (std::fabs(f[0]) <= tolerance && std::fabs(f[1]) <= tolerance &&
        std::fabs(f[2]) <= tolerance) {
      break;
    }
    ok = Step();
  }
  StorePositions();
  return ok;
}

void cVectorSolver::GetPositions(double& x1, double& y1, double& z1, double& x2, double& y2,
                                 double& z2, double& x3, double& y3, double& z3) const {
  x1 = mPositions[0];
  y1 = mPositions[1];
  z1 = mPositions[2];
  x2 = mPositions[3];
  y2 = mPositions[4];
  z2 = mPositions[5];
  x3 = mPositions[6];
  y3 = mPositions[7];
  z3 = mPositions[8];
}

double cVectorSolver::GetDistance(int i) const {
  if (i < 0 || i > 2) return 0.0;
  return mS[i];
}

}  // namespace Visorium
