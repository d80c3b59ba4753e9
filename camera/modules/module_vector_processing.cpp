/*
 * Builds an orientation frame and a pivot from three marker positions, then expresses them
 * relative to a stored reference as scaled translation and angles. Update fetches the markers and
 * hands them to Process, which runs the whole chain: frame, reference, smoothing, scaling, debug
 * points. CaptureReference uses the raw pivot and orientation left by the last Process, so a pose
 * must have been processed before it.
 */
#include "camera/modules/module_vector_processing.h"

#include "camera/modules/module_vector.h"

#include <initializer_list>
#include <cmath>

namespace Visorium {

namespace {

Vec3d operator+(const Vec3d& a, const Vec3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3d operator-(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3d operator*(double s, const Vec3d& v) { return {s * v.x, s * v.y, s * v.z}; }

Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  Vec3d c;
  c.Cross(a, b);
  return c;
}

// No zero test: degenerate marker layouts give non-finite values, as the solver's would.
Vec3d Unit(const Vec3d& v) { return (1.0 / v.Length()) * v; }

Vec3d Rotated(const Matrixd& m, const Vec3d& v) {
  // Rotate works in place, so the argument is copied first.
  Vec3d r = v;
  r.Rotate(m);
  return r;
}

Matrixd Transposed(Matrixd m) {
  m.Transpose();
  return m;
}

}  // namespace

void cModuleVectorProcessing::CaptureReference() {
  mSettings.mReferencePosition = mRawPivot;
  // The transpose of a rotation is its inverse. Processing the same pose again therefore gives q
  // as identity and a pivot equal to mReferencePosition, hence zero translation and angles before
  // any smoothing.
  mSettings.mReferenceOrientation = Transposed(mRawOrientation);
}

void cModuleVectorProcessing::Update(const cModuleVector& vector) {
  if (vector.PointCount() != 3) {
    mDebugPoints.Clear();
    return;
  }
  Vec3d p[3];
  for (int i = 0; i < 3; ++i) vector.GetPoint(i, p[i].x, p[i].y, p[i].z);
  Process(vector.Settings().mArrangement, p[0], p[1], p[2]);
}

void cModuleVectorProcessing::Process(int arrangement, const Vec3d& p1, const Vec3d& p2,
                                      const Vec3d& p3) {
  const cModuleVectorProcessingSettings& s = mSettings;
  mDebugPoints.Clear();

  const Vec3d pivotOffset(s.mPivotX, s.mPivotY, s.mPivotZ);
  Matrixd q = Matrixd::Identity3();
  Vec3d pivot(0.0, 0.0, 0.0);
  // Any other arrangement keeps q as identity and the pivot at zero, and leaves the raw pose for
  // CaptureReference untouched.
  if (arrangement == cModuleVectorSettings::kArrangementVectorLike ||
      arrangement == cModuleVectorSettings::kArrangementGrivetLike) {
    Vec3d origin;
    Matrixd r;
    if (arrangement == cModuleVectorSettings::kArrangementVectorLike) {
      // The origin is the midpoint of markers 2 and 3. Shifting p1 by 50 mm against the triangle's
      // normal tilts the frame about the line p2-p3: with the default distances p1 is about 110.7
      // mm from the origin, so the tilt is atan(50 / 110.7), about 24 degrees.
      origin = p2 + 0.5 * (p3 - p2);
      const Vec3d n = Unit(Cross(p1 - origin, p2 - origin));
      const Vec3d w = p1 - 50.0 * n - origin;
      const Vec3d d = 200.0 * Unit(Cross(w, p2 - origin)) + origin;
      r.FrameFromThreePoints(origin, p2, d);
    } else {
      origin = p2;
      const Vec3d a = p3 - p2;
      // e lies 63% of the way from p3 to p1, and f points from e towards p2 with length 100.
      // Adding the perpendicular w of length 30 tilts f by atan(0.3), about 17 degrees; adding g
      // to w then turns the frame about f by about 6 degrees.
      const Vec3d e = p3 + 0.63 * (p1 - p3);
      Vec3d f = -100.0 * Unit(e - p2);
      Vec3d w = 30.0 * Unit(Cross(f, a));
      f = f + w;
      w = 100.0 * Unit(w);
      const Vec3d g = 10.0 * Unit(Cross(f, w));
      w = w + g;
      const Vec3d h = 200.0 * Unit(Cross(f, w));
      const Vec3d k = 200.0 * Unit(Cross(h, f));
      // h and k are directions, so the origin is added to make them points.
      r.FrameFromThreePoints(origin, k + origin, h + origin);
    }
    mRawOrientation = r;
    // Uses the unrotated offset, which is what line-up with the reference needs: right after a
    // capture q is identity and the pivot below comes out the same.
    mRawPivot = pivotOffset + origin;
    Matrixd::Multiply(q, r, s.mReferenceOrientation);
    pivot = Rotated(q, pivotOffset) + origin;
  }

  AddDebugPoint(p1);
  AddDebugPoint(p2);
  AddDebugPoint(p3);
  if (s.mShowPivot) AddDebugPoint(pivot);

  mRawX = pivot.x;
  mRawY = pivot.y;
  mRawZ = pivot.z;
  q.ToEulerYXZ(mRawYaw, mRawPitch, mRawRoll);
  mRawYaw = RadiansToDegrees(mRawYaw);
  mRawPitch = RadiansToDegrees(mRawPitch);
  mRawRoll = RadiansToDegrees(mRawRoll);
  // Filters the raw members in place; q and pivot stay unsmoothed and are what the debug points
  // below use.
  SmoothPose(static_cast<float>(s.mSmoothX), static_cast<float>(s.mSmoothY),
             static_cast<float>(s.mSmoothZ), static_cast<float>(s.mSmoothRotation), &mRawX,
             &mRawY, &mRawZ, &mRawYaw, &mRawPitch, &mRawRoll);

  mYaw.Set(mRawYaw).MultiplyWrapped(s.mScaleYaw);
  mPitch.Set(mRawPitch).MultiplyWrapped(s.mScalePitch);
  mRoll.Set(mRawRoll).MultiplyWrapped(s.mScaleRoll);

  Vec3d t = Vec3d(mRawX, mRawY, mRawZ) - s.mReferencePosition;
  Matrixd rp;
  rp.FromYawPitchRollDegrees(mYaw.Degrees(), mPitch.Degrees(), mRoll.Degrees());
  // Rotation comes before the per-axis scaling, so the scales act on the rotated axes; swapping
  // the two changes the result when the scales differ.
  if (s.mRotateTranslation) t = Rotated(rp, t);
  mTranslation.Set(t.x * s.mScaleX, t.y * s.mScaleY, t.z * s.mScaleZ);

  if (s.mShowProcessed) {
    if (s.mReplaceRaw) mDebugPoints.Clear();
    const Matrixd qt = Transposed(q);
    for (const Vec3d* p : {&p1, &p2, &p3}) {
      // Takes the marker relative to the pivot, undoes its measured rotation, applies the scaled
      // one and moves it by the translation. At scale 2 a marker 50 mm from the pivot is drawn 100
      // mm from the moved pivot.
      AddDebugPoint(Rotated(rp, Rotated(qt, s.mProcessedScale * (*p - pivot))) + pivot +
                    mTranslation);
    }
    if (s.mShowPivot) AddDebugPoint(pivot + mTranslation);
  }
}

void cModuleVectorProcessing::GetTranslation(double& x, double& y, double& z) const {
  x = mTranslation.x;
  y = mTranslation.y;
  z = mTranslation.z;
}

void cModuleVectorProcessing::GetAngles(double& yaw, double& pitch, double& roll) const {
  yaw = mYaw.Degrees();
  pitch = mPitch.Degrees();
  roll = mRoll.Degrees();
}

}  // namespace Visorium
