/*
 * Turns one camera's 2D markers into the 3D positions of the three clip markers. SetSettings hands
 * the arrangement to the selector and the imager and triangle to the solver, so it must run before
 * the first solve. Each frame then goes NextFrame, AddMarker for each marker, Process, which reads
 * the selector after the tracker's update and appends the solved points to the list.
 */
#include "camera/modules/module_vector.h"

#include "camera/markers/vector_selector.h"
#include "camera/modules/settings_record.h"

#include <initializer_list>
#include <cstring>

namespace Visorium {

void cModuleVectorSettings::Reset() {
  mEnabled = false;
  mDistance12 = 116.052;
  mDistance13 = 116.052;
  mDistance23 = 69.621;
  mImager = cStoredImager();
  std::memset(mReserved, 0, sizeof(mReserved));
  mArrangement = kArrangementVectorLike;
  mHighlightSelected = 0;
}

void cModuleVectorSettings::Write(Core::cSerializer& out) const {
  out.WriteBool(mEnabled);
  // Seven bytes after the one-byte flag put the first double at offset 8. The whole record adds up
  // as 8 + 24 + 48 + 52 + 4 + 4 + 4 = 144, and Read must take the fields in the same order.
  WritePadding(out, 7);
  for (double value : {mDistance12, mDistance13, mDistance23}) out.WriteDouble(value);
  mImager.Write(out);
  out.WriteData(mReserved, kReservedSize);
  out.WriteInt(mArrangement);
  out.WriteInt(mHighlightSelected);
  WritePadding(out, 4);
}

bool cModuleVectorSettings::Read(Core::cSerializer& in) {
  // The one length check for the whole record: the imager block's own Read makes none.
  if (in.Remaining() < kRecordSize) return false;
  mEnabled = in.ReadBool();
  SkipPadding(in, 7);
  for (double* value : {&mDistance12, &mDistance13, &mDistance23}) *value = in.ReadDouble();
  mImager.Read(in);
  in.ReadData(mReserved, kReservedSize);
  mArrangement = in.ReadInt();
  mHighlightSelected = in.ReadInt();
  SkipPadding(in, 4);
  return true;
}

cModuleVector::cModuleVector() : mSelector(new Core::cVectorSelector()) {
  mTracker.SetSelector(mSelector);
}

cModuleVector::~cModuleVector() = default;

void cModuleVector::SetSettings(const cModuleVectorSettings& settings) {
  mSettings = settings;
  mSelector->SetMode(mSettings.mArrangement);
  const cStoredImager& imager = mSettings.mImager;
  mSolver.SetImager(imager.mImagerWidth, imager.mImagerHeight, imager.mFocalLength,
                    imager.mImageWidth, imager.mImageHeight, imager.mPrincipalX,
                    imager.mPrincipalY);
  mSolver.SetGeometry(mSettings.mArrangement, mSettings.mDistance12, mSettings.mDistance13,
                      mSettings.mDistance23);
}

void cModuleVector::NextFrame() {
  mTracker.NextFrame();
  mPoints.Clear();
}

void cModuleVector::AddMarker(float x, float y, float area, int width, int height) {
  mTracker.AddMarker(x, y, area, width, height);
}

void cModuleVector::Process() {
  mSelector->SetMode(mSettings.mArrangement);
  mTracker.Update();
  // Without exactly three markers the list stays as NextFrame left it, empty, while mImagePoints
  // keeps the pixels of the last solve.
  if (mSelector->Count() != 3) return;
  float pixels[6] = {};
  if (mSettings.mArrangement == cModuleVectorSettings::kArrangementVectorLike ||
      mSettings.mArrangement == cModuleVectorSettings::kArrangementGrivetLike) {
    for (int i = 0; i < 3; ++i) {
      const Core::TrackedMarker* marker = mSelector->Marker(i);
      pixels[2 * i] = marker->x;
      pixels[2 * i + 1] = marker->y;
    }
  }
  // The solver gets offsets from the principal point: pixel x 400 with cx 320 goes in as 80.
  // mImagePoints keeps the plain pixels.
  const double cx = mSettings.mImager.mPrincipalX;
  const double cy = mSettings.mImager.mPrincipalY;
  mSolver.Solve(pixels[0] - cx, pixels[1] - cy, pixels[2] - cx, pixels[3] - cy, pixels[4] - cx,
                pixels[5] - cy);
  std::memcpy(mImagePoints, pixels, sizeof(mImagePoints));
  double p[9];
  mSolver.GetPositions(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
  // Appends, so NextFrame must have cleared the list; a second Process in one frame would leave
  // six points.
  for (int i = 0; i < 3; ++i) mPoints.Add(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
}

void cModuleVector::GetImagePoint(int i, float& x, float& y) const {
  if (i < 0 || i > 2) {
    x = y = 0.0f;
    return;
  }
  x = mImagePoints[2 * i];
  y = mImagePoints[2 * i + 1];
}

void cModuleVector::AddPointAtDistance(float x, float y, double distance) {
  // Each point added here raises PointCount, and cModuleVectorProcessing::Update accepts a count
  // of exactly three, so it has to run before such points are added.
  if (mPoints.IsFull()) return;
  double px, py, pz;
  PointAlongRay(mSettings.mImager.Geometry(), x, y, distance, px, py, pz);
  mPoints.Add(px, py, pz);
}

}  // namespace Visorium
