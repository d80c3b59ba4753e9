#pragma once

#include "camera/frames/object.h"
#include "camera/frames/segment.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Visorium {

class Bitmap;
class Camera;

// Two objects that a decoder found to belong together (resolved by Object::Absorb).
struct ObjectPair {
  Object* first = nullptr;
  Object* second = nullptr;
};

// Timecode of a synchronisation device as GetTimecode reports it.
struct FrameTimecode {
  uint32_t timecode = 0;
  uint32_t subframe = 0;
  uint8_t timecodeFlag = 0;
  uint8_t valid = 0;
};

// One camera frame: the 2D objects, the runs that make them up, an 8-bit image or
// compressed data, and the frame's identity and sync-device values. Each camera holds 10
// in its pool and hands out references: the reference count changes by interlocked
// operations and the last Release returns the frame to its camera's pool; everything
// else belongs to the thread that fills the frame, then is read-only. Coordinates are
// absolute imager pixels of the camera window. Objects point at this frame, runs at
// their object, merge pairs and run lists into this frame's own arrays, so a frame is
// never copied bytewise (CopyFrom rebases the references).
class Frame {
 public:
  static constexpr int kMaxObjects = 500;
  static constexpr int kMaxSegments = 4000;
  static constexpr int kMaxMerges = 500;
  static constexpr int kCompressedBufferSize = 1311232;
  static constexpr int kSyncValueCount = 6;

  // Frame types (shared with the camera's video types).
  static constexpr int kTypeSegment = 0;
  static constexpr int kTypeGrayscale = 1;
  static constexpr int kTypeObject = 2;
  static constexpr int kTypePrecision = 4;
  static constexpr int kTypeMJPEG = 6;
  static constexpr int kTypeNone = 101;

  Frame();
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Deep copy of another frame's contents (objects, runs, merge pairs, image,
  // compressed data, identity, sync values); references are rebased into this frame.
  // The camera and the reference count stay this frame's.
  void CopyFrom(const Frame& source);

  // Empties the frame for reuse and stamps it on the camera manager's clock (returned).
  // Image and compressed data survive.
  double Reset();
  // Drops unusable objects (NaN centroid, blocked by the camera's mask) and releases an
  // image that the frame type does not use. Run by the packet parser before delivery.
  void Finalize();

  void AddRef();
  void Release();   // the last release returns the frame to its camera's pool
  int RefCount() const { return mRefCount.load(std::memory_order_acquire); }

  // Objects, runs and merge pairs; no accessor checks its index.
  int ObjectCount() const { return mObjectCount; }
  void SetObjectCount(int count) {
    if (count > 0) EnsureObjects();
    mObjectCount = count;
  }
  Visorium::Object* Object(int index) {
    EnsureObjects();
    return &mObjects[index];
  }
  void RemoveObject(int index);
  int SegmentCount() const { return mSegmentCount; }
  void SetSegmentCount(int count) {
    if (count > 0) EnsureSegments();
    mSegmentCount = count;
  }
  Visorium::Segment* Segment(int index) {
    EnsureSegments();
    return &mSegments[index];
  }
  ObjectPair& MergeEntry(int index) {
    EnsureObjects();
    return mMerges[index];
  }
  int MergeCount() const { return mMergeCount; }
  void SetMergeCount(int count) {
    if (count > 0) EnsureObjects();
    mMergeCount = count;
  }
  // Runs a precision decoder painted into the image, so the next decode clears only them.
  Visorium::Segment* PaintedSegment(int index) {
    EnsureSegments();
    return &mPaintedSegments[index];
  }
  int PaintedSegmentCount() const { return mPaintedSegmentCount; }
  void SetPaintedSegmentCount(int count) {
    if (count > 0) EnsureSegments();
    mPaintedSegmentCount = count;
  }

  // Identity.
  int FrameID() const { return mFrameID; }
  void SetFrameID(int id) { mFrameID = id; }
  int FrameType() const { return mFrameType; }
  void SetFrameType(int type) { mFrameType = type; }
  bool IsInvalid() const { return mInvalid; }
  void SetInvalid(bool invalid) { mInvalid = invalid; }
  bool HasNoObjects() const { return mObjectCount == 0; }
  bool IsImageType() const { return mFrameType == 1 || mFrameType == 3 || mFrameType == 6; }
  Visorium::Camera* Camera() const { return mCamera; }
  void SetCamera(Visorium::Camera* camera) { mCamera = camera; }
  double TimeStamp() const { return mTimeStamp; }
  void SetTimeStamp(double seconds) { mTimeStamp = seconds; }
  int MJPEGQuality() const { return mMJPEGQuality; }
  void SetMJPEGQuality(int quality) { mMJPEGQuality = quality; }
  double Focus() const { return mFocus; }

  // 8-bit image, one byte per pixel, rows of window width.
  uint8_t* ImageBuffer() const { return mImage; }
  int ImageSize() const { return mImageSize; }
  // A new buffer of another size reads as zeros; zero marks it so, and ZeroImage then
  // clears nothing until the image is written. The same size keeps buffer and contents.
  void AllocateImage(int size, bool zero);
  void ZeroImage();
  bool IsImageZeroed() const { return mImageZeroed; }
  void CopyImage(const uint8_t* source);   // ImageSize bytes
  // The image, decompressing a deferred MJPEG frame through its camera first.
  uint8_t* ImageData();
  bool IsImageDecompressed() const { return mImageDecompressed; }
  void SetImageDecompressed(bool done) { mImageDecompressed = done; }

  // Compressed image or recorded packet bytes (buffer of kCompressedBufferSize,
  // allocated on first use). Size 0 frees the buffer; data is copied when given.
  // Returns false, storing nothing, for a size outside 0..kCompressedBufferSize.
  bool SetCompressedData(const uint8_t* data, int size);
  uint8_t* CompressedData() const { return mCompressedData; }
  int CompressedDataSize() const { return mCompressedDataSize; }

  // Values attached by a synchronisation device.
  void SetSyncFlags(uint8_t flags) { mSyncFlags = flags; }
  uint8_t SyncFlags() const { return mSyncFlags; }
  void SetSyncValues(int count, const uint32_t* values);   // copies at most 6
  uint32_t SyncValue(int index) const { return mSyncValues[index]; }
  bool HasSyncValues() const { return (mSyncFlags & 1) != 0; }
  bool HasTimecode() const { return (mSyncFlags & 1) && (mSyncFlags & 2); }
  bool SyncState2() const { return (mSyncFlags & 1) && (mSyncFlags & 4); }
  bool SyncState3() const { return (mSyncFlags & 1) && (mSyncFlags & 8); }
  void SetTimecode(uint32_t word, uint32_t second);
  void GetTimecode(FrameTimecode* out) const;
  uint32_t TimecodeWord() const { return mTimecode; }
  uint32_t Subframe() const { return mSubframe; }
  uint32_t TimecodeFlag() const { return mTimecodeFlag; }
  void SetSyncRate(uint32_t word, uint32_t period, uint8_t flag);
  uint32_t SyncWord() const { return mSyncWord; }
  uint32_t SyncPeriod() const { return mSyncPeriod; }
  uint8_t SyncFlag() const { return mSyncFlag; }
  float SyncFrequency() const;   // 1e8 / period; 0 when the period is 0

  // Smoothed sharpness of an image frame; returns the new focus value cubed.
  double FocusMeasure();

  // Draws the frame and its overlay (status texts, counters, module overlays).
  void Rasterize(Bitmap& bitmap);
  // Wraps a caller's buffer of 8, 16, 24 or 32 bits per pixel; other depths draw nothing.
  void RasterizeInto(int width, int height, int stride, int bitsPerPixel, uint8_t* pixels);

 private:
  void DrawOverlayTexts(Bitmap& bitmap);
  void EnsureSegments() {
    if (!mSegments) AllocateSegments();
  }
  void AllocateSegments();
  void EnsureObjects() {
    if (!mObjects) AllocateObjects();
  }
  void AllocateObjects();

  // The object records and the merge records share one block of their own, made cleared
  // when the first object or merge is reached: a camera makes its ten pool frames at
  // once, and one that never receives a frame (a virtual camera of a project) would
  // otherwise write 40 KB per frame it never uses. A count above 0 means the block exists.
  struct ObjectBlock;
  std::unique_ptr<ObjectBlock> mObjectBlock;
  Visorium::Object* mObjects = nullptr;
  int32_t mObjectCount = 0;
  // Both run arrays (kMaxSegments each) share one zero-filled block of their own, made
  // when the first run is written: a camera makes ten frames at once and one that never
  // streams runs needs none, and a large zeroed allocation arrives as untouched pages,
  // paid for only where runs are written. A count above 0 means the block exists.
  Visorium::Segment* mSegments = nullptr;
  int32_t mSegmentCount = 0;
  ObjectPair* mMerges = nullptr;
  int32_t mMergeCount = 0;
  Visorium::Segment* mPaintedSegments = nullptr;
  int32_t mPaintedSegmentCount = 0;
  std::atomic<int32_t> mRefCount{0};
  int32_t mFrameID = 0;
  bool mInvalid = true;
  int32_t mFrameType = kTypeNone;
  Visorium::Camera* mCamera = nullptr;
  double mTimeStamp = 0.0;
  double mFocus = 0.0;
  uint8_t* mCompressedData = nullptr;
  int32_t mCompressedDataSize = 0;
  uint8_t* mImage = nullptr;
  int32_t mImageSize = 0;
  bool mImageZeroed = false;
  bool mImageDecompressed = false;
  int32_t mMJPEGQuality = 0;
  uint8_t mSyncFlags = 0;
  uint32_t mTimecode = 0;
  uint32_t mSubframe = 0;
  uint32_t mSyncValues[kSyncValueCount] = {};
  uint32_t mTimecodeFlag = 0;
  uint32_t mSyncWord = 0;
  uint32_t mSyncPeriod = 0;
  uint8_t mSyncFlag = 0;
};

}  // namespace Visorium
