#pragma once

#include "tracking/core/pointer_array.h"

#include <cstdint>

// One 2D marker centroid of a camera frame, in pixels (x right, y down, origin at the
// top-left corner). The identity word packs two signed 16-bit halves: the point id (its
// 1-based position in the camera frame) low, the 3D label carried over from the
// previous frame high (0 = none).
class C2DPoint {
 public:
  C2DPoint() = default;
  C2DPoint(int32_t word, float x, float y, int32_t carried)
      : mWord(word), mX(x), mY(y), mCarried(carried) {}
  virtual ~C2DPoint() = default;
  C2DPoint(const C2DPoint&) = default;
  C2DPoint& operator=(const C2DPoint&) = default;

  // Same id; labels and positions are not compared.
  virtual bool IsSame(const C2DPoint& other) const { return GetId() == other.GetId(); }

  int GetId() const { return static_cast<int16_t>(static_cast<uint32_t>(mWord) & 0xFFFFu); }
  int GetLabel() const { return static_cast<int16_t>(static_cast<uint32_t>(mWord) >> 16); }
  void SetLabel(int label) {
    mWord = static_cast<int32_t>((static_cast<uint32_t>(mWord) & 0xFFFFu) |
                                 ((static_cast<uint32_t>(label) & 0xFFFFu) << 16));
  }

  int32_t Word() const { return mWord; }
  void SetWord(int32_t word) { mWord = word; }
  float X() const { return mX; }
  float Y() const { return mY; }
  void SetPosition(float x, float y) {
    mX = x;
    mY = y;
  }
  // Frames in a row that the label has been carried on to this point.
  int32_t Carried() const { return mCarried; }
  void SetCarried(int32_t carried) { mCarried = carried; }
  // Pixel count of the 2D marker; 0 when the producer does not supply it.
  int32_t Area() const { return mArea; }
  void SetArea(int32_t area) { mArea = area; }

 private:
  int32_t mWord = 0;
  float mX = 0.0f;
  float mY = 0.0f;
  int32_t mCarried = 0;
  int32_t mArea = 0;
};

// One camera's centroids of one frame. Axis 1 is x, axis 2 is y. Owning by default;
// the sorts and partitions work on non-owning views of the same points.
class C2DPointSet : public CPointerArray<C2DPoint> {
 public:
  C2DPointSet() : CPointerArray<C2DPoint>(true) {}
  explicit C2DPointSet(bool ownItems) : CPointerArray<C2DPoint>(ownItems) {}
  ~C2DPointSet() override = default;

  int GetCameraId() const { return mCameraId; }
  void SetCameraId(int cameraId) { mCameraId = cameraId; }
  // Frame timestamp in seconds.
  float GetTime() const { return mTime; }
  void SetTime(float time) { mTime = time; }
  // The camera's frame id; -1 until the producer writes one.
  int GetFrameId() const { return mFrameId; }
  void SetFrameId(int frameId) { mFrameId = frameId; }

  // Overwrites the point at index (its carried count is kept); false for an index
  // outside the set or an empty slot.
  bool SetPoint(int index, int32_t word, float x, float y, int32_t area);
  // Sizes the set to n, putting a new point into every added slot; returns the count.
  int EnsureSize(int n);
  float GetCoordinate(int index, int axis) const;
  // Nearest by squared pixel distance, searched within a bound of 1000000; the first of
  // equal candidates wins. Null for an empty set.
  C2DPoint* FindNearest(const C2DPoint& point) const;
  void QuickSortByAxis(int axis);
  // Labelled points first in ascending label order, then the unlabelled ones (label 0
  // or less).
  void SortByLabel();
  void ClearLabels();
  float Gap(int axis, int i) const;
  int LargestGap(int axis) const;
  // In a set sorted along the axis: the last index whose coordinate is <= value, -1
  // when none.
  int SplitIndex(int axis, float value) const;

  // Splits source, keeping its order, into the points whose id occurs in filter
  // (inside) and the others (rest); both become views.
  static void Partition(C2DPointSet& inside, const C2DPointSet& source, const C2DPointSet& filter,
                        C2DPointSet& rest);
  // out becomes a view of the points of source whose id occurs in filter, sized to the
  // filter's count (unfilled slots null); an empty filter leaves out unchanged.
  static void IntersectById(C2DPointSet& out, const C2DPointSet& source, const C2DPointSet& filter);

 private:
  void SortRange(int lo, int hi, int axis);

  int mCameraId = 0;
  float mTime = 0.0f;
  int mFrameId = -1;
};
