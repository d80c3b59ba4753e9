/*
 * Turns the runs or sums that decoders deliver for one blob into centroid, area, bounds and
 * roundness. Runs are linked first, then one of the ComputeFrom methods walks them once, adding
 * weighted sums and bounds; the setters store sums directly instead. Position is a coordinate sum
 * divided by the area sum, so the weight scale matters only for area and radius. Bounds not taken
 * from runs are derived from the radius on first request. Roundness comes last, since it reads
 * centroid, bounds, runs or the frame's image and is then cached.
 */
#include "camera/frames/object.h"

#include "camera/core/camera.h"
#include "camera/frames/frame.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Visorium {

static_assert(offsetof(Segment, mWeightedX) == 8 && offsetof(Segment, mNext) == 16 &&
                  offsetof(Segment, mOwner) == 24,
              "segment field offsets are part of the recorded-take format");
static_assert(offsetof(Object, mMerged) == 32 && offsetof(Object, mRoundness) == 36 &&
                  offsetof(Object, mYSum) == 40 && offsetof(Object, mWeightScale) == 52 &&
                  offsetof(Object, mBottom) == 60 && offsetof(Object, mLabel) == 64,
              "object field offsets are part of the recorded-take format");

namespace {

// Truncation toward zero into the 16-bit bounds; a NaN centroid gives 0 instead of an
// undefined conversion.
int16_t TruncateToShort(float value) {
  if (!(value == value)) return 0;
  // Clamping comes before the cast because converting a float outside the 16-bit range is
  // undefined.
  if (value <= -32768.0f) return -32768;
  if (value >= 32767.0f) return 32767;
  return static_cast<int16_t>(value);
}

// Splits an amount by an offset from the centroid: (negative side, positive side).
inline void SoftSplit(float amount, float offset, float* negative, float* positive) {
  // Within half a pixel of the dividing line the amount is shared in proportion, and the two parts
  // still add up to it: offset 0.25 gives 0.25 of it to the negative side and 0.75 to the
  // positive.
  if (offset <= -0.5f) {
    *negative = amount;
    *positive = 0.0f;
  } else if (offset >= 0.5f) {
    *negative = 0.0f;
    *positive = amount;
  } else {
    *negative = (0.5f - offset) * amount;
    *positive = (offset + 0.5f) * amount;
  }
}

// Adds the whole weight twice: once over the four axis quadrants (0 to 3) and once over the four
// diagonal ones (4 to 7). The diagonal pass rotates the offset by 45 degrees, 0.707 being about
// 1/sqrt(2), so distances keep their length and the same half-pixel split applies.
inline void AddPixelMass(float masses[8], float weight, float dx, float dy) {
  float neg, pos, a, b;
  SoftSplit(weight, dy, &neg, &pos);
  SoftSplit(neg, dx, &a, &b);
  masses[0] += a;
  masses[1] += b;
  SoftSplit(pos, dx, &a, &b);
  masses[2] += a;
  masses[3] += b;
  const float u = (dx + dy) * 0.707f;
  const float v = (dx - dy) * 0.707f;
  SoftSplit(weight, u, &neg, &pos);
  SoftSplit(neg, v, &a, &b);
  masses[4] += a;
  masses[5] += b;
  SoftSplit(pos, v, &a, &b);
  masses[6] += a;
  masses[7] += b;
}

}  // namespace

void Object::Clear() {
  mFirst = mLast = nullptr;
  mMergeParent = nullptr;
  mMerged = 0;
  mBoundsValid = 1;
  mRoundnessCached = 0;
  mRoundness = 0.0f;
  mYSum = mXSum = mAreaSum = 0;
  mWeightScale = 1;
  mLeft = 0;
  mRight = 32767;
  mTop = 0;
  mBottom = 32767;
  mLabel = 0;
}

Segment* Object::AddSegment(Segment* segment) {
  Segment* previous = mLast;
  segment->mOwner = this;
  // The walks stop at a null link, so a link left from earlier use would chain foreign runs into
  // this object.
  segment->mNext = nullptr;
  if (mLast) {
    mLast->mNext = segment;
  } else {
    mFirst = segment;
  }
  mLast = segment;
  return previous;
}

namespace {

// Bounds over the run list, starting from the first run.
template <class Accumulate>
void WalkSegments(Object* object, Accumulate accumulate) {
  // Needs at least one run, which the callers check. The validity flag is not set here; it is
  // still 1 from Clear, and if it were 0 the getters would replace these bounds with the
  // radius-based ones.
  Segment* s = object->mFirst;
  int left = s->Left(), right = s->Left(), top = s->Row(), bottom = s->Row();
  for (; s; s = s->mNext) {
    top = std::min(top, s->Row());
    bottom = std::max(bottom, s->Row());
    left = std::min(left, s->Left());
    right = std::max(right, s->Right());
    accumulate(*s);
  }
  object->mLeft = static_cast<int16_t>(left);
  object->mRight = static_cast<int16_t>(right);
  object->mTop = static_cast<int16_t>(top);
  object->mBottom = static_cast<int16_t>(bottom);
}

}  // namespace

void Object::ComputeFromSegments() {
  if (!mFirst) return;
  WalkSegments(this, [this](const Segment& s) {
    mYSum += s.Length() * s.Row();
    mXSum += (s.Left() + s.Right()) * s.Length();
    mAreaSum += s.Length();
  });
  // Each run added twice its sum of x: pixels 4 to 6 with length 3 give (4 + 6) * 3 = 30, halved
  // to 15 = 4 + 5 + 6.
  mXSum /= 2;
}

void Object::ComputeFromGrayscaleSegments() {
  if (!mFirst) return;
  WalkSegments(this, [this](const Segment& s) {
    mYSum += s.mWeight * s.Row();
    // The weighted x of a run counts from its left end, so weight times left makes it absolute.
    mXSum += s.mWeightedX + s.mWeight * s.Left();
    mAreaSum += s.mWeight;
  });
  mWeightScale = 256;
}

void Object::ComputeFromPrecisionSegments() {
  if (!mFirst) return;
  WalkSegments(this, [this](const Segment& s) {
    mYSum += s.mWeight * s.Row();
    mXSum += s.mWeightedX;
    mAreaSum += s.mWeight;
  });
  mWeightScale = 4;
  // The weighted x carries four times the weight's scale, which halving one sum and doubling the
  // others evens out. Weight 10, row 7 and weighted x 400 give sums 140, 200 and 20, hence y 7, x
  // 10 and area 20 / 4 = 5.
  mYSum *= 2;
  mXSum /= 2;
  mAreaSum *= 2;
}

void Object::SetCentroid(float x, float y, float area, int16_t scale) {
  mBoundsValid = 0;
  mWeightScale = scale;
  // The area sum is truncated first and the coordinate sums are built from the truncated value, so
  // the later division gives back x and y closely. An area sum of 0 leaves a NaN centroid.
  mAreaSum = static_cast<int32_t>(static_cast<float>(scale) * area);
  mXSum = static_cast<int32_t>(static_cast<float>(mAreaSum) * x);
  mYSum = static_cast<int32_t>(static_cast<float>(mAreaSum) * y);
}

// Expects x in doubled units: sums 200 and 70 with count 10 give x 200 / 20 = 10, y 140 / 20 = 7
// and area 5. The runs are dropped, so bounds come from the radius.
int Object::SetFromSums(int xSum, int ySum, int pixelCount) {
  mXSum = xSum;
  mYSum = 2 * ySum;
  mAreaSum = 2 * pixelCount;
  mWeightScale = 4;
  mFirst = mLast = nullptr;
  mBoundsValid = 0;
  return mAreaSum;
}

void Object::SetWeightedSums(int xSum, int ySum, int weight) {
  mXSum = xSum;
  mYSum = ySum;
  mAreaSum = weight;
  mWeightScale = 255;
}

float Object::Area() const {
  return static_cast<float>(mAreaSum) / static_cast<float>(mWeightScale);
}
float Object::X() const { return static_cast<float>(mXSum) / static_cast<float>(mAreaSum); }
float Object::Y() const { return static_cast<float>(mYSum) / static_cast<float>(mAreaSum); }
float Object::Radius() const {
  return std::sqrt(static_cast<float>(mAreaSum) / static_cast<float>(mWeightScale) /
                   3.1415927f);
}

void Object::ComputeBoundsFromRadius() {
  const float r = Radius();
  const float x = X(), y = Y();
  // Truncation drops fractions: x 100.6 with radius 5 gives 95 to 105, a width of 11 as both ends
  // count.
  mLeft = TruncateToShort(x - r);
  mRight = TruncateToShort(x + r);
  mTop = TruncateToShort(y - r);
  mBottom = TruncateToShort(y + r);
  mBoundsValid = 1;
}

int Object::Left() {
  if (!mBoundsValid) ComputeBoundsFromRadius();
  return mLeft;
}
int Object::Right() {
  if (!mBoundsValid) ComputeBoundsFromRadius();
  return mRight;
}
int Object::Top() {
  if (!mBoundsValid) ComputeBoundsFromRadius();
  return mTop;
}
int Object::Bottom() {
  if (!mBoundsValid) ComputeBoundsFromRadius();
  return mBottom;
}
int Object::Width() { return Right() - Left() + 1; }
int Object::Height() { return Bottom() - Top() + 1; }

float Object::AspectRatio() {
  // Without runs the bounds can only describe a circle or defaults.
  if (!mFirst) return 1.0f;
  const int height = Height();
  if (height == 0) return 1.0f;
  return static_cast<float>(Width()) / static_cast<float>(height);
}

void Object::QuadrantMasses(float masses[8]) {
  for (int i = 0; i < 8; ++i) masses[i] = 0.0f;
  const int type = mFrame ? mFrame->FrameType() : -1;
  if (type == 0) {
    const float cx = X(), cy = Y();
    for (const Segment* s = mFirst; s; s = s->mNext) {
      const float dy = static_cast<float>(s->Row()) - cy;
      for (int x = s->Left(); x <= s->Right(); ++x) {
        AddPixelMass(masses, 255.0f, static_cast<float>(x) - cx, dy);
      }
    }
  } else if (type == 4) {
    // Large objects skip the pixel scan; roundness then becomes the shorter side over the longer,
    // 40 by 50 giving 0.8.
    if (Area() >= 1024.0f) {
      const float width = static_cast<float>(Width());
      const float height = static_cast<float>(Height());
      for (int i = 0; i < 4; ++i) masses[i] = width;
      for (int i = 4; i < 8; ++i) masses[i] = height;
    } else if (const Camera* camera = mFrame->Camera()) {
      // The image holds one byte per pixel of the camera window; object coordinates are
      // absolute, so they are shifted into the image before the scan. Every lit pixel
      // counts with its stored value (pixels at or below the threshold included).
      const Window& window = *camera;
      const int width = window.Width();
      const int height = window.Height();
      if (width > 4 && height > 4 && mFrame->ImageSize() == width * height) {
        const uint8_t* image = mFrame->ImageData();
        // Scans two pixels beyond the bounds but stays two pixels inside the image edge: at width
        // 640, columns 2 to 637.
        const int x0 = std::max(Left() - 2 - window.Left(), 2);
        const int x1 = std::min(Right() + 2 - window.Left(), width - 3);
        const int y0 = std::max(Top() - 2 - window.Top(), 2);
        const int y1 = std::min(Bottom() + 2 - window.Top(), height - 3);
        const float cx = X(), cy = Y();
        for (int y = y0; image && y <= y1; ++y) {
          const uint8_t* row = image + static_cast<ptrdiff_t>(y) * width;
          const float dy = static_cast<float>(y + window.Top()) - cy;
          for (int x = x0; x <= x1; ++x) {
            if (row[x] == 0) continue;
            AddPixelMass(masses, static_cast<float>(row[x]),
                         static_cast<float>(x + window.Left()) - cx, dy);
          }
        }
      }
    }
  } else {
    // Equal masses make the roundness 1 for other frame types.
    for (int i = 0; i < 8; ++i) masses[i] = 1.0f;
  }
  for (int i = 0; i < 8; ++i) masses[i] /= 255.0f;
}

float Object::Roundness() {
  // Later changes to sums or runs do not reset the cached value; Clear does.
  if (mRoundnessCached) return mRoundness;
  float masses[8];
  QuadrantMasses(masses);
  float smallest = masses[0], largest = masses[0];
  for (int i = 1; i < 8; ++i) {
    smallest = std::min(smallest, masses[i]);
    largest = std::max(largest, masses[i]);
  }
  // An object without pixels has no shape to speak of: 0 rather than 0 / 0.
  SetRoundness(largest > 0.0f ? smallest / largest : 0.0f);
  return mRoundness;
}

// Only links and flags change, so merging belongs before the sums are computed: computing again
// afterwards would count this object's own runs twice. The appended runs keep their owner, and the
// other object keeps its own list ends.
void Object::Absorb(Object* other) {
  if (other == this) {
    mMerged = 0;
    mMergeParent = nullptr;
    return;
  }
  other->mMerged = 1;
  other->mMergeParent = this;
  if (!other->mFirst) return;
  if (mLast) {
    mLast->mNext = other->mFirst;
  } else {
    mFirst = other->mFirst;
  }
  mLast = other->mLast;
}

}  // namespace Visorium
