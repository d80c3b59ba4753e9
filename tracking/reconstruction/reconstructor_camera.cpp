#include "tracking/reconstruction/reconstructor_camera.h"

#include "tracking/reconstruction/ray_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr float kInversePi = 0.31830987f;
constexpr float kRadiansToDegrees = 57.3f;
// Largest relative difference of the two size estimates of a pair.
constexpr float kSizeTolerance = 0.3f;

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
  for (int i = 0; i < mRayCount; ++i) {
    const ReconstructorRay& ray = mRays[i];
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
                                            MarkerCandidate* slot, bool storeRangeB) {
  Vec3 pa, pb;
  if (!ReconstructionGeometry::ClosestPoints(a, b, pa, pb)) return false;
  const float gap = ReconstructionGeometry::SquaredDistance(pa, pb);
  if (!(limit > gap)) return false;
  const Vec3 middle = ReconstructionGeometry::Midpoint(pa, pb);

  if (!slot) {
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

  MarkerCandidate& candidate = slot ? *slot : mPairCandidates[mPairCandidateCount++];
  candidate.rayA = &a;
  candidate.rayB = &b;
  candidate.gap = gap;
  candidate.distance = ReconstructionGeometry::SquaredDistance(middle, mPosition);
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
  for (int i = 0; i < mRayCount; ++i) {
    // A full camera refuses every further pair before any side effect.
    if (mPairCandidateCount >= kMaxPairCandidates) return;
    ReconstructorRay& a = mRays[i];
    const LineData& line = mLines[i];
    auto tryPartnerRay = [&](int j) {
      if (LinesSurelyApart(line, partner.mLines[j], reach)) return;
      TryPairCandidate(a, partner.mRays[j], limit, nullptr, false);
    };
    if (a.paired || a.pairMark) {
      for (int j : partner.mUnpaired) tryPartnerRay(j);
    } else {
      for (int j = 0; j < partner.mRayCount; ++j) tryPartnerRay(j);
    }
  }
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
