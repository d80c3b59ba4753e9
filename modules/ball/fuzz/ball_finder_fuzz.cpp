// Fuzz target for the ball finder: arbitrary images and settings. The input's head holds
// the image size, the ROI, the switches and the numeric settings (each either a small
// value or eight raw bytes, so NaN, infinities and extremes come up); the rest is the
// pixel buffer, handed over in a block of exactly its length so any read past it is
// caught. Counts that only cost time (smoothing passes, RANSAC rounds, the adaptive
// threshold's block) are kept small; everything else is taken as it comes. Every search
// runs twice on one finder (the second call meets the kept working state) and its
// tables must stay inside their capacities with finite results.
#include "modules/ball/ball_finder.h"
#include "modules/ball/ball_messages.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

  uint8_t Byte() { return mOffset < mSize ? mData[mOffset++] : 0; }

  int Int16() { return static_cast<int16_t>(Byte() | (Byte() << 8)); }

  // A small value in steps of 1/4 most of the time, else any double.
  double Number() {
    const uint8_t kind = Byte();
    if ((kind & 3) != 0) return static_cast<int8_t>(Byte()) * (kind & 0x80 ? 4.0 : 0.25);
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(Byte()) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  const uint8_t* Rest(size_t& size) {
    size = mSize - mOffset;
    return mData + mOffset;
  }

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mOffset = 0;
};

void Check(const BallFinder& finder, int found) {
  if (found < 0 || found > BallFinder::kMaxResults || found != finder.mResultCount ||
      finder.mCandidateCount < 0 || finder.mCandidateCount > BallFinder::kMaxCandidates ||
      finder.mRejectionCount < 0 || finder.mRejectionCount > BallFinder::kMaxRejections) {
    std::abort();
  }
  for (int i = 0; i < found; ++i) {
    const CircleResult& r = finder.mResults[i];
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.radius)) std::abort();
    const int candidate = finder.mResultCandidate[i];
    if (candidate < 0 || candidate >= finder.mCandidateCount) std::abort();
  }
  for (int i = 0; i < finder.mCandidateCount; ++i) {
    const CircleCandidate& c = finder.mCandidates[i];
    if (c.pointCount < 0 || c.pointCount > CircleCandidate::kMaxPoints || c.inlierCount < 0 ||
        c.inlierCount > CircleCandidate::kMaxPoints) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    SetBallMessageHandler([](const std::string&, const std::string&, BallMessageButtons) { return true; });
    return true;
  }();
  (void)quiet;
  if (size > (1 << 18)) return 0;
  Reader in(data, size);
  const int width = 1 + in.Byte() % 160;
  const int height = 1 + in.Byte() % 120;
  const uint8_t layout = in.Byte();

  BallFinder finder;
  finder.mROILeft = in.Int16();
  finder.mROITop = in.Int16();
  finder.mROIWidth = in.Int16();
  finder.mROIHeight = in.Int16();
  const uint8_t switches = in.Byte();
  finder.mEnableCircleFinder = switches & 1;
  finder.mCustomFilter = (switches >> 1) & 1;
  finder.mNoiseReducer = (switches >> 2) & 1;
  finder.mAutoGain = (switches >> 3) & 1;
  finder.mTopHalfPointsOnly = (switches >> 4) & 1;
  finder.mGradientFilter = (switches >> 5) & 1;
  finder.mUseRANSAC = (switches >> 6) & 1;
  finder.mEnableSubpixel = (switches >> 7) & 1;
  const uint8_t drawing = in.Byte();
  finder.mDrawContours = drawing & 1;
  finder.mDrawEllipses = (drawing >> 1) & 1;
  finder.mNoiseReducerWeight = static_cast<int8_t>(in.Byte());
  finder.mCustomOperation = in.Byte() % 9;
  finder.mCustomSetting = static_cast<int8_t>(in.Byte()) % 6;
  finder.mDetectorMode = in.Byte() % 4;
  finder.mParam1 = in.Number();
  finder.mParam2 = in.Number();
  finder.mParam3 = in.Number();
  if (finder.mDetectorMode == 2 && !(std::fabs(finder.mParam1) <= 255.0)) finder.mParam1 = 15.0;
  finder.mMaxContourArea = in.Number();
  finder.mMinContourArea = in.Number();
  finder.mContourCenterDistanceMinimum = in.Number();
  finder.mMinCircleRadius = in.Number();
  finder.mMaxCircleRadius = in.Number();
  finder.mCircleRMSThreshold = in.Number();
  finder.mRansacIterations = in.Byte() % 40;
  finder.mRansacInlierThreshold = in.Number();
  finder.mRansacConsensusThreshold = in.Number();

  size_t restSize = 0;
  const uint8_t* rest = in.Rest(restSize);
  // Either the bytes as they came (often shorter than the image: the finder must refuse
  // without reading past them) or repeated to fill aligned rows.
  std::vector<uint8_t> pixels;
  if ((layout & 1) || restSize == 0) {
    pixels.assign(rest, rest + restSize);
  } else {
    const size_t needed = static_cast<size_t>((width + 3) & ~3) * height;
    pixels.resize(needed);
    for (size_t i = 0; i < needed; ++i) pixels[i] = rest[i % restSize];
  }
  // An exact heap block: the address sanitizer sees every byte past it.
  auto* block = static_cast<uint8_t*>(std::malloc(pixels.empty() ? 1 : pixels.size()));
  if (!pixels.empty()) std::memcpy(block, pixels.data(), pixels.size());
  for (int call = 0; call < 2; ++call) {
    CircleResult* results = nullptr;
    const int found = finder.FindCircles(pixels.empty() ? nullptr : block, width, height,
                                         (layout & 2) ? 16 : 8, static_cast<int>(pixels.size()),
                                         &results);
    if (results != finder.mResults.data()) std::abort();
    Check(finder, found);
  }
  std::free(block);
  return 0;
}
