#include "tracking/reconstruction/reconstructor_camera.h"

#include "tracking/core/geometry.h"
#include "tracking/core/solve_path.h"
#include "tracking/reconstruction/ray_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr float kInversePi = 0.31830987f;
constexpr float kRadiansToDegrees = 57.3f;
// Largest relative difference of the two size estimates of a pair.
constexpr float kSizeTolerance = 0.3f;

constexpr double kPi = 3.14159265358979323846;
// The baseline index of the pair step: worth building above this many ray-pair tests
// per ray of the two cameras (a ray's angle costs about as much as 30 tests);
// partner rays nearly along the baseline are always tested; a line whose window would
// pass this sine is tested against every ray.
constexpr int64_t kIndexedPairTestsPerRay = 32;
constexpr double kLeastAcross = 0.05;
constexpr double kWidestSine = 0.5;

}  // namespace

cReconstructorCamera::cReconstructorCamera(int id, const cMarkerReconstructorSettings* settings)
    : mId(id),
      mSettings(settings),
      mRays(kMaxRays),
      mPairCandidates(kMaxPairCandidates),
      mLines(kMaxRays),
      mRadiusPitch(kMaxRays, 0.0f) {
  mLens.Init();
  for (int i = 0; i < kMaxRays; ++i) {
    mRays[i].index = static_cast<int16_t>(i);
    mRays[i].camera = this;
  }
  RefreshModel();
}

cReconstructorCamera::~cReconstructorCamera() = default;

void cReconstructorCamera::SetLens(const ReconstructionCameraBase& lens) {
  mLens = lens;
  mLens.focalX = std::fabs(mLens.focalX);
  mLens.focalY = std::fabs(mLens.focalY);
  RefreshModel();
}

void cReconstructorCamera::SetPose(const ReconstructorPose& pose) {
  mPose = pose;
  RefreshModel();
}

void cReconstructorCamera::RefreshModel() {
  if (mLens.fullModel) {
    // The full model always takes the projective road, whatever the record selects.
    CameraCalibrationRecord record = mLens.record;
    record.modelSelector = 1.0f;
    mFullModel = CCameraParam(mId, record);
    mPosition.Set(record.position[0], record.position[1], record.position[2]);
  } else {
    mPosition.Set(mPose.position[0], mPose.position[1], mPose.position[2]);
  }
}

void cReconstructorCamera::BeginFrame() {
  mRayCount = 0;
  mPairCandidateCount = 0;
  mAssignedCount = 0;
  mUnlabelledFrame = true;
}

void cReconstructorCamera::AddObservation(int label, float x, float y, float area) {
  if (mRayCount >= kMaxRays) return;
  const double rayLength = mSettings->rayLength;
  Vec3 offset;
  if (!mLens.fullModel) {
    const double fx = mLens.focalX, fy = mLens.focalY, px = mLens.principalX, py = mLens.principalY;
    const double a = (x - px) / fx;
    const double b = (y - py) / fy;
    const double r2 = a * a + b * b;
    const double d = 1.0 + mLens.k1 * r2 + mLens.k2 * r2 * r2 + mLens.k3 * r2 * r2 * r2;
    const double xd = (a * d + 2.0 * mLens.p1 * a * b + mLens.p2 * (r2 + 2.0 * a * a)) * fx + px;
    const double yd = (b * d + mLens.p1 * (r2 + 2.0 * b * b) + 2.0 * mLens.p2 * a * b) * fy + py;
    double cx = -(xd - px) / fx;
    double cy = -(yd - py) / fy;
    double cz = -1.0;
    const double scale = rayLength / std::pow(cx * cx + cy * cy + cz * cz, 0.5);
    cx *= scale;
    cy *= scale;
    cz *= scale;
    const float* m = mPose.orientation;
    offset.Set(static_cast<float>(m[0] * cx + m[1] * cy + m[2] * cz),
               static_cast<float>(m[3] * cx + m[4] * cy + m[5] * cz),
               static_cast<float>(m[6] * cx + m[7] * cy + m[8] * cz));
  } else {
    Vec3 direction;
    if (!mFullModel.ImageToDirection(x, y, direction)) return;
    offset.Scale(direction, static_cast<float>(rayLength));
  }
  if (!offset.IsFinite() || !mPosition.IsFinite()) return;

  ReconstructorRay& ray = mRays[mRayCount];
  ray.origin = mPosition;
  ray.farPoint.Add(mPosition, offset);
  ray.range = mSettings->rayLength;
  ray.assigned = false;
  ray.label = label;
  ray.paired = false;
  ray.pairMark = false;
  ray.ambiguous = false;
  ray.size = area;
  ray.linkCount = 0;
  if (label > 0) mUnlabelledFrame = false;
  ++mRayCount;
}

ReconstructorRay* cReconstructorCamera::GetRay(int index) {
  if (index < 0 || index >= mRayCount) return nullptr;
  return &mRays[index];
}

const ReconstructorRay* cReconstructorCamera::GetRay(int index) const {
  if (index < 0 || index >= mRayCount) return nullptr;
  return &mRays[index];
}

void cReconstructorCamera::LabelRays() {
  mTrajectorizer.NextFrame(mFrameTag++);
  for (int i = 0; i < mRayCount; ++i) {
    mTrajectorizer.AddMarker(mRays[i].farPoint.x * 100.0f, mRays[i].farPoint.y * 100.0f, 20.0f, 10, 10, i);
  }
  mTrajectorizer.Update();
  const int count = mTrajectorizer.PointCount();
  for (int p = 0; p < count; ++p) {
    const Predictive::TrajectorizedMarker* marker = mTrajectorizer.Point(p);
    if (marker && marker->tag >= 0 && marker->tag < mRayCount) mRays[marker->tag].label = marker->id;
  }
}

namespace {

int LabelSlot(int32_t label) {
  // Fibonacci hashing spreads the consecutive labels of the labellers over the table.
  return static_cast<int>((static_cast<uint32_t>(label) * 2654435769u) >> 21);
}

}  // namespace

void cReconstructorCamera::BuildLabelIndex() {
  static_assert((kLabelSlots & (kLabelSlots - 1)) == 0 && kLabelSlots >= 2 * kMaxRays);
  static_assert((uint64_t{1} << (32 - 21)) == kLabelSlots);
  mLabelIndex.assign(kLabelSlots, {0, -1});
  // Rays in order: a label seen again keeps its first ray.
  for (int i = 0; i < mRayCount; ++i) {
    const int32_t label = mRays[i].label;
    for (int slot = LabelSlot(label);; slot = (slot + 1) & (kLabelSlots - 1)) {
      auto& entry = mLabelIndex[slot];
      if (entry.second < 0) {
        entry = {label, i};
        break;
      }
      if (entry.first == label) break;
    }
  }
}

void cReconstructorCamera::BuildUnpairedList() {
  mUnpaired.clear();
  for (int i = 0; i < mRayCount; ++i) {
    if (!mRays[i].paired) mUnpaired.push_back(i);
  }
}

void cReconstructorCamera::BuildLines() {
  mCommonOrigin = true;
  for (int i = 0; i < mRayCount; ++i) {
    const ReconstructorRay& ray = mRays[i];
    mCommonOrigin = mCommonOrigin && ray.origin.x == mPosition.x && ray.origin.y == mPosition.y &&
                    ray.origin.z == mPosition.z;
    LineData& line = mLines[i];
    const double dx = static_cast<double>(ray.farPoint.x) - ray.origin.x;
    const double dy = static_cast<double>(ray.farPoint.y) - ray.origin.y;
    const double dz = static_cast<double>(ray.farPoint.z) - ray.origin.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    line.valid = length > 0.0 && std::isfinite(length);
    if (!line.valid) continue;
    line.u[0] = dx / length;
    line.u[1] = dy / length;
    line.u[2] = dz / length;
    const double ox = ray.origin.x, oy = ray.origin.y, oz = ray.origin.z;
    line.m[0] = oy * line.u[2] - oz * line.u[1];
    line.m[1] = oz * line.u[0] - ox * line.u[2];
    line.m[2] = ox * line.u[1] - oy * line.u[0];
  }
}

ReconstructorRay* cReconstructorCamera::FindRayByLabel(int label) {
  if (mLabelIndex.empty()) return nullptr;
  // At most kMaxRays of the slots are used, so every probe ends at an empty one.
  for (int slot = LabelSlot(label);; slot = (slot + 1) & (kLabelSlots - 1)) {
    const auto& entry = mLabelIndex[slot];
    if (entry.second < 0) return nullptr;
    if (entry.first == label) return &mRays[entry.second];
  }
}

void cReconstructorCamera::BuildSizeFactors() {
  // The pixel pitch cancels out; a lens block without imager or image size leaves it 1.
  float pitch = mLens.imagerWidth / mLens.imageWidth;
  if (!(pitch > 0.0f) || !std::isfinite(pitch)) pitch = 1.0f;
  mFocalPitch = mLens.focalX * pitch;
  for (int i = 0; i < mRayCount; ++i) {
    const float size = mRays[i].size;
    const float pixelRadius = size > 0.0f ? std::sqrt(size * kInversePi) : 0.0f;
    mRadiusPitch[i] = pixelRadius * pitch;
  }
}

bool cReconstructorCamera::TryPairCandidate(ReconstructorRay& a, ReconstructorRay& b, float limit,
                                            RayPairPoint* seed, bool storeRangeB) {
  Vec3 pa, pb;
  if (!ReconstructionGeometry::ClosestPoints(a, b, pa, pb)) return false;
  const float gap = ReconstructionGeometry::SquaredDistance(pa, pb);
  if (!(limit > gap)) return false;
  const Vec3 middle = ReconstructionGeometry::Midpoint(pa, pb);

  if (!seed) {
    const Vec3 toA(a.origin.x - middle.x, a.origin.y - middle.y, a.origin.z - middle.z);
    const Vec3 toB(b.origin.x - middle.x, b.origin.y - middle.y, b.origin.z - middle.z);
    const float lengths = std::max(std::sqrt(toA.LengthSquared()) * std::sqrt(toB.LengthSquared()), 1e-6f);
    const float cosine = std::clamp(toA.Dot(toB) / lengths, -1.0f, 1.0f);
    const float angle = std::acos(cosine) * kRadiansToDegrees;
    const float minimumAngle = mSettings->minimumAngle;
    if (!(angle > minimumAngle && angle < 180.0f - minimumAngle)) return false;
    if (mPairCandidateCount >= kMaxPairCandidates) return false;
  }

  if (mSettings->sizeTest && mSettings->minimumRays > 2) {
    const float sizeA = EstimateSize(a, middle, true);
    const float sizeB = b.camera->EstimateSize(b, middle, storeRangeB);
    // An observation without an area carries no size to compare.
    if (sizeA > 0.0f && sizeB > 0.0f) {
      const float difference = (sizeA - sizeB) / sizeA;
      if (difference < -kSizeTolerance || difference > kSizeTolerance) return false;
    }
  }

  const float ta = ReconstructionGeometry::SegmentParameter(a, middle);
  const float tb = ReconstructionGeometry::SegmentParameter(b, middle);
  if (!(ta >= 0.0f && ta <= 1.0f && tb >= 0.0f && tb <= 1.0f)) return false;

  const float distance = ReconstructionGeometry::SquaredDistance(middle, mPosition);
  if (seed) {
    *seed = {middle, distance, gap, &a, &b};
    return true;
  }
  MarkerCandidate& candidate = mPairCandidates[mPairCandidateCount++];
  candidate.rayA = &a;
  candidate.rayB = &b;
  candidate.gap = gap;
  candidate.distance = distance;
  candidate.position = middle;
  candidate.sum = middle;
  candidate.weight = 1.0f;
  candidate.size = 0.0f;
  candidate.label = 0;
  candidate.residual = 0.0f;
  candidate.rayCount = 0;
  return true;
}

void cReconstructorCamera::PairWith(cReconstructorCamera& partner, float limit) {
  const int partnerIndex = partner.mIndex;
  // Partner rays are read only: their paired flags as they stood before the pair step.
  if (partnerIndex >= 0 && partnerIndex < static_cast<int>(mPairMemory.size())) {
    const int count = GetRememberedPairCount(partnerIndex);
    for (int i = 0; i < count; ++i) {
      const LabelPair pair = GetRememberedPair(partnerIndex, i);
      ReconstructorRay* a = FindRayByLabel(pair.low);
      if (!a || a->linkCount > 0) continue;
      ReconstructorRay* b = partner.FindRayByLabel(pair.high);
      if (!b || b->linkCount > 0) continue;
      if ((a->paired || a->pairMark) && b->paired) continue;
      if (TryPairCandidate(*a, *b, limit, nullptr, false)) a->pairMark = true;
    }
  }

  const double reach = std::sqrt(std::max(0.0, static_cast<double>(limit))) * 1.01 + 1e-5;
  // Many ray pairs to test (a cold start, or rays without carried labels): the partner's
  // rays by their angle about the two cameras' baseline first.
  int64_t tests = 0;
  for (int i = 0; i < mRayCount; ++i) {
    tests += mRays[i].paired || mRays[i].pairMark ? static_cast<int64_t>(partner.mUnpaired.size()) : partner.mRayCount;
  }
  const bool indexed = !SolvePath::PlainForms() && tests > kIndexedPairTestsPerRay * (mRayCount + partner.mRayCount) &&
                       BuildBaselineIndex(partner, reach);
  for (int i = 0; i < mRayCount; ++i) {
    // A full camera refuses every further pair before any side effect.
    if (mPairCandidateCount >= kMaxPairCandidates) return;
    ReconstructorRay& a = mRays[i];
    const LineData& line = mLines[i];
    const bool paired = a.paired || a.pairMark;
    auto tryPartnerRay = [&](int j) {
      if (LinesSurelyApart(line, partner.mLines[j], reach)) return;
      TryPairCandidate(a, partner.mRays[j], limit, nullptr, false);
    };
    // The rays the index cannot rule out, in index order as the loops below take them.
    if (indexed && NearBaselineAngle(line, paired)) {
      for (const int j : mNearRays) tryPartnerRay(j);
      continue;
    }
    if (paired) {
      for (int j : partner.mUnpaired) tryPartnerRay(j);
    } else {
      for (int j = 0; j < partner.mRayCount; ++j) tryPartnerRay(j);
    }
  }
}

// For rays through two camera centres, the reciprocal product of their lines is the
// baseline's length times the parts of both unit directions across the baseline times
// the sine of the angle between those parts about it. Lines within reach of each other
// thus lie within a small angle of each other about the baseline.
bool cReconstructorCamera::BuildBaselineIndex(const cReconstructorCamera& partner, double reach) {
  if (!mCommonOrigin || !partner.mCommonOrigin) return false;
  const double e[3] = {static_cast<double>(mPosition.x) - partner.mPosition.x,
                       static_cast<double>(mPosition.y) - partner.mPosition.y,
                       static_cast<double>(mPosition.z) - partner.mPosition.z};
  const double baseline = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  if (!(baseline > 0.0) || !std::isfinite(baseline)) return false;
  const double axis[3] = {e[0] / baseline, e[1] / baseline, e[2] / baseline};
  AcrossAxis(axis, mAcross[0], mAcross[1]);

  mBaselineAngles.clear();
  mBaselineAlways.clear();
  double across = 1.0;  // the least part across the baseline among the sorted rays
  for (int j = 0; j < partner.mRayCount; ++j) {
    const LineData& line = partner.mLines[j];
    double angle = 0.0, part = 0.0;
    if (!line.valid || !AngleAbout(line, angle, part) || part < kLeastAcross) {
      mBaselineAlways.push_back(j);
      continue;
    }
    across = std::min(across, part);
    mBaselineAngles.push_back({angle, j});
  }
  std::sort(mBaselineAngles.begin(), mBaselineAngles.end(),
            [](const AngleEntry& a, const AngleEntry& b) { return a.angle < b.angle; });
  mBaselineReach = reach / (baseline * across);
  mPartnerUnpaired.assign(static_cast<size_t>(partner.mRayCount), 0);
  for (const int j : partner.mUnpaired) mPartnerUnpaired[static_cast<size_t>(j)] = 1;
  return true;
}

// Angle in [0, pi) of the line's direction about the baseline, and its part across it.
bool cReconstructorCamera::AngleAbout(const LineData& line, double& angle, double& part) const {
  const double x = line.u[0] * mAcross[0][0] + line.u[1] * mAcross[0][1] + line.u[2] * mAcross[0][2];
  const double y = line.u[0] * mAcross[1][0] + line.u[1] * mAcross[1][1] + line.u[2] * mAcross[1][2];
  part = std::sqrt(x * x + y * y);
  angle = std::atan2(y, x);
  if (angle < 0.0) angle += kPi;
  if (angle >= kPi) angle -= kPi;
  return std::isfinite(angle) && std::isfinite(part);
}

bool cReconstructorCamera::NearBaselineAngle(const LineData& line, bool unpairedOnly) {
  if (!line.valid) return false;
  double angle = 0.0, part = 0.0;
  if (!AngleAbout(line, angle, part) || !(part > 0.0)) return false;
  // |sin| of the angle between two lines within reach; the slack is far above rounding.
  const double sine = mBaselineReach / part * (1.0 + 1e-6) + 1e-12;
  if (!(sine < kWidestSine)) return false;
  const double window = std::asin(sine) * (1.0 + 1e-9) + 1e-9;
  mNearRays.clear();
  auto take = [&](double from, double to) {
    auto first = std::lower_bound(mBaselineAngles.begin(), mBaselineAngles.end(), from,
                                  [](const AngleEntry& e, double v) { return e.angle < v; });
    for (; first != mBaselineAngles.end() && first->angle <= to; ++first) mNearRays.push_back(first->ray);
  };
  // Lines have no sense: the window wraps at pi.
  take(angle - window, angle + window);
  if (angle - window < 0.0) take(angle - window + kPi, kPi);
  if (angle + window >= kPi) take(0.0, angle + window - kPi);
  mNearRays.insert(mNearRays.end(), mBaselineAlways.begin(), mBaselineAlways.end());
  if (unpairedOnly) {
    mNearRays.erase(std::remove_if(mNearRays.begin(), mNearRays.end(),
                                   [&](int j) { return !mPartnerUnpaired[static_cast<size_t>(j)]; }),
                    mNearRays.end());
  }
  std::sort(mNearRays.begin(), mNearRays.end());
  mNearRays.erase(std::unique(mNearRays.begin(), mNearRays.end()), mNearRays.end());
  return true;
}

void cReconstructorCamera::FoldPairMarks() {
  for (int i = 0; i < mRayCount; ++i) {
    if (mRays[i].pairMark) mRays[i].paired = true;
    mRays[i].pairMark = false;
  }
}

void cReconstructorCamera::MarkAssigned(ReconstructorRay& ray) {
  if (ray.assigned) return;
  ray.assigned = true;
  ++mAssignedCount;
}

void cReconstructorCamera::ResetPairMemory(int lists) {
  if (static_cast<int>(mPairMemory.size()) < lists) mPairMemory.resize(lists);
  ClearPairMemory();
}

void cReconstructorCamera::KeepRays() { mKeptRays.assign(mRays.begin(), mRays.begin() + mRayCount); }

void cReconstructorCamera::RestoreRays() {
  std::copy(mKeptRays.begin(), mKeptRays.end(), mRays.begin());
  mPairCandidateCount = 0;
  mAssignedCount = 0;
}

void cReconstructorCamera::ClearPairMemory() {
  for (PairList& list : mPairMemory) {
    list.entries.clear();
    list.next = 0;
  }
}

void cReconstructorCamera::RememberPair(int partnerIndex, int labelHere, int labelThere) {
  if (partnerIndex < 0 || partnerIndex >= static_cast<int>(mPairMemory.size())) return;
  PairList& list = mPairMemory[partnerIndex];
  const LabelPair pair{labelHere, labelThere};
  if (static_cast<int>(list.entries.size()) < kMaxRememberedPairs) {
    list.entries.push_back(pair);
    return;
  }
  list.entries[list.next] = pair;
  list.next = (list.next + 1) % kMaxRememberedPairs;
}

int cReconstructorCamera::GetRememberedPairCount(int partnerIndex) const {
  if (partnerIndex < 0 || partnerIndex >= static_cast<int>(mPairMemory.size())) return 0;
  return static_cast<int>(mPairMemory[partnerIndex].entries.size());
}

LabelPair cReconstructorCamera::GetRememberedPair(int partnerIndex, int i) const {
  if (partnerIndex < 0 || partnerIndex >= static_cast<int>(mPairMemory.size())) return {};
  const PairList& list = mPairMemory[partnerIndex];
  const int count = static_cast<int>(list.entries.size());
  if (i < 0 || i >= count) return {};
  // Until the list is full, next stays 0 and the order is the insertion order.
  return list.entries[(list.next + i) % count];
}
