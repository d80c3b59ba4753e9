/*
 * Converts between quaternions and row-major rotation matrices, and normalizes and interpolates
 * quaternions. Both matrix readers share one template, so float input is worked in float and
 * widened only when stored. ToMatrixf goes the other way: it computes in double through ToMatrix
 * and narrows at the end.
 */
#include "camera/math/quatd.h"

#include <cmath>

namespace {

// One set of branches for both precisions; T is the arithmetic type.
template <typename T>
void QuaternionOfRotation(const T m[9], double& x, double& y, double& z, double& w) {
  T qx = 0, qy = 0, qz = 0, qw = 0;
  // For a rotation the trace is 4w² - 1, so t > 0 means |w| > 0.5 and w is a sound divisor.
  // Otherwise the largest diagonal entry picks the largest of x, y and z to divide by.
  const T t = m[0] + m[4] + m[8];
  if (t > 0) {
    // s is 1 / (4w). The identity has t = 3, so s = 0.25 and qw = 1.
    const T s = T(0.5) / std::sqrt(t + T(1));
    qw = T(0.25) / s;
    qx = (m[7] - m[5]) * s;
    qy = (m[2] - m[6]) * s;
    qz = (m[3] - m[1]) * s;
  } else if (m[0] > m[4] && m[0] > m[8]) {
    // s is 4|x|. A half turn about x, diagonal (1, -1, -1), gives s = 4, qx = 1 and qw = 0.
    const T s = T(2) * std::sqrt(T(1) + m[0] - m[4] - m[8]);
    qw = (m[7] - m[5]) / s;
    qx = s / T(4);
    qy = (m[1] + m[3]) / s;
    qz = (m[2] + m[6]) / s;
  } else if (m[4] > m[8]) {
    const T s = T(2) * std::sqrt(T(1) + m[4] - m[0] - m[8]);
    qw = (m[2] - m[6]) / s;
    qx = (m[1] + m[3]) / s;
    qy = s / T(4);
    qz = (m[5] + m[7]) / s;
  } else {
    const T s = T(2) * std::sqrt(T(1) + m[8] - m[0] - m[4]);
    qw = (m[3] - m[1]) / s;
    qx = (m[2] + m[6]) / s;
    qy = (m[5] + m[7]) / s;
    qz = s / T(4);
  }
  x = qx;
  y = qy;
  z = qz;
  w = qw;
}

}  // namespace

void Quatd::FromMatrix(const double m[9]) { QuaternionOfRotation(m, x, y, z, w); }

void Quatd::FromMatrixf(const float m[9]) { QuaternionOfRotation(m, x, y, z, w); }

void Quatd::ToMatrix(double m[9]) const {
  const double xx = x * x, yy = y * y, zz = z * z, ww = w * w;
  const double k = 1.0 / (xx + yy + zz + ww);
  m[0] = (xx - yy - zz + ww) * k;
  m[4] = (yy - xx - zz + ww) * k;
  m[8] = (zz - xx - yy + ww) * k;
  m[1] = 2.0 * (x * y - w * z) * k;
  m[3] = 2.0 * (x * y + w * z) * k;
  m[2] = 2.0 * (x * z + w * y) * k;
  m[6] = 2.0 * (x * z - w * y) * k;
  m[5] = 2.0 * (y * z - w * x) * k;
  m[7] = 2.0 * (y * z + w * x) * k;
}

void Quatd::ToMatrixf(float m[9]) const {
  double d[9];
  ToMatrix(d);
  for (int i = 0; i < 9; ++i) m[i] = static_cast<float>(d[i]);
}

double Quatd::Normalize() {
  const double length = std::sqrt(x * x + y * y + z * z + w * w);
  // A zero quaternion has no rotation to keep; leave it rather than fill it with NaN.
  if (length != 0.0) {
    x /= length;
    y /= length;
    z /= length;
    w /= length;
  }
  return length;
}

void Quatd::Negate() {
  x = -x;
  y = -y;
  z = -z;
  w = -w;
}

void Quatd::Slerp(const Quatd& a, const Quatd& b, double t) {
  const double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // Rounding can push d past 1, where acos gives NaN. For unit operands |d| = 1 means both are the
  // same rotation, so a serves for every t.
  if (std::fabs(d) >= 1.0) {
    *this = a;
    return;
  }
  const double theta = std::acos(d);
  const double s = std::sqrt(1.0 - d * d);
  double ka, kb;
  // Dividing by so small a sine would magnify rounding, so both weights are 0.5 here, whatever t
  // is.
  if (std::fabs(s) < 0.001) {
    ka = 0.5;
    kb = 0.5;
  } else {
    ka = std::sin((1.0 - t) * theta) / s;
    kb = std::sin(t * theta) / s;
  }
  // Built in full before the assignment because a or b may be this object.
  const Quatd r(a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb,
                a.w * ka + b.w * kb);
  *this = r;
}
