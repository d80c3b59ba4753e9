/*
 * Holds one camera frame's objects, runs, image and compressed bytes, and draws them with text
 * overlays into a bitmap. A frame is filled, passed through Finalize to drop unusable objects, and
 * shared by reference count until Release hands it back to its camera. Objects and runs point at
 * each other inside the frame's own arrays, so copying or moving records has to repair those
 * pointers. ImageData may decompress on first use, and both drawing and focus measuring go through
 * it. Drawing works without a camera, but then leaves out labels, texts and module overlays.
 */
#include "camera/frames/frame.h"

#include "camera/core/camera.h"
#include "camera/frames/bitmap.h"
#include "camera/frames/time_stamp.h"
#include "camera/masks/block_control.h"
#include "camera/util/library_info.h"
#include "platform/zeroed_block.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

namespace Visorium {

namespace {

// Truncation toward zero that stays defined for NaN and huge values.
int TruncateToInt(float value) {
  // Only NaN differs from itself.
  if (!(value == value)) return 0;
  if (value <= -2147483520.0f) return -2147483520;
  // 2147483520 is the largest float below 2^31; converting anything larger to int would be
  // undefined.
  if (value >= 2147483520.0f) return 2147483520;
  return static_cast<int>(value);
}

// Frame types whose 8-bit image is kept and drawn.
bool UsesImage(int type) { return type == 1 || type == 3 || type == 4 || type == 6; }

// Maps a pointer into one array to the same index in another: sourceBase + 7 becomes base + 7.
// Null, or a pointer outside the source array, gives null, so a copy never points back into its
// source.
template <class T>
T* Rebase(T* pointer, const T* sourceBase, T* base, int count) {
  if (!pointer || !sourceBase) return nullptr;
  if (pointer >= sourceBase && pointer < sourceBase + count) return base + (pointer - sourceBase);
  return nullptr;
}

}  // namespace

// Runs come to life in calloc's zeroed block without a constructor of their own.
static_assert(std::is_trivially_copyable_v<Segment> && std::is_trivially_destructible_v<Segment>);

// One allocation for both arrays; mObjects and mMerges point into it and own nothing.
struct Frame::ObjectBlock {
  Visorium::Object objects[kMaxObjects];
  ObjectPair merges[kMaxMerges];
};

// Defined here because the owning pointer to ObjectBlock needs the complete type.
Frame::Frame() = default;

void Frame::AllocateObjects() {
  mObjectBlock = std::make_unique<ObjectBlock>();
  for (Visorium::Object& object : mObjectBlock->objects) object.SetOwnerFrame(this);
  mObjects = mObjectBlock->objects;
  mMerges = mObjectBlock->merges;
}

void Frame::AllocateSegments() {
  // One block serves both arrays, detected runs in the first half and painted ones in the second.
  // Only mSegments may be freed.
  mSegments = static_cast<Visorium::Segment*>(std::calloc(2 * kMaxSegments, sizeof(Visorium::Segment)));
  if (!mSegments) throw std::bad_alloc();
  mPaintedSegments = mSegments + kMaxSegments;
}

Frame::~Frame() {
  delete[] mCompressedData;
  // The block is freed by size, so mImageSize must still be the size it was allocated with.
  Platform::FreeZeroedBlock(mImage, static_cast<size_t>(mImageSize));
  std::free(mSegments);
}

// Makes a deep copy whose pointers stay within this frame. The camera and the reference count are
// not copied, so this frame remains with its own camera and holders.
void Frame::CopyFrom(const Frame& source) {
  if (&source == this) return;
  const int objects = std::clamp(source.mObjectCount, 0, kMaxObjects);
  const int segments = std::clamp(source.mSegmentCount, 0, kMaxSegments);
  const int painted = std::clamp(source.mPaintedSegmentCount, 0, kMaxSegments);
  const int merges = std::clamp(source.mMergeCount, 0, kMaxMerges);
  // The arrays must exist before the rebasing below, which needs their base addresses.
  if (source.mSegments) EnsureSegments();
  if (source.mObjects) EnsureObjects();

  auto rebaseSegment = [&](Visorium::Segment* s) -> Visorium::Segment* {
    // A run may lie in either array, so the painted one is tried when the first gives null.
    if (Visorium::Segment* r = Rebase(s, source.mSegments, mSegments, kMaxSegments)) return r;
    return Rebase(s, source.mPaintedSegments, mPaintedSegments, kMaxSegments);
  };
  auto rebaseObject = [&](Visorium::Object* o) {
    return Rebase(o, source.mObjects, mObjects, kMaxObjects);
  };

  for (int i = 0; i < objects; ++i) {
    mObjects[i] = source.mObjects[i];
    // The assignment above brought the source's owner along; it must be this frame.
    mObjects[i].mFrame = this;
    mObjects[i].mFirst = rebaseSegment(source.mObjects[i].mFirst);
    mObjects[i].mLast = rebaseSegment(source.mObjects[i].mLast);
    mObjects[i].mMergeParent = rebaseObject(source.mObjects[i].mMergeParent);
  }
  for (int i = 0; i < segments; ++i) {
    mSegments[i] = source.mSegments[i];
    mSegments[i].mNext = rebaseSegment(source.mSegments[i].mNext);
    mSegments[i].mOwner = rebaseObject(source.mSegments[i].mOwner);
  }
  for (int i = 0; i < painted; ++i) {
    mPaintedSegments[i] = source.mPaintedSegments[i];
    // Painted runs are copied as bare geometry, without chain or owner.
    mPaintedSegments[i].mNext = nullptr;
    mPaintedSegments[i].mOwner = nullptr;
  }
  for (int i = 0; i < merges; ++i) {
    mMerges[i].first = rebaseObject(source.mMerges[i].first);
    mMerges[i].second = rebaseObject(source.mMerges[i].second);
  }
  mObjectCount = objects;
  mSegmentCount = segments;
  mPaintedSegmentCount = painted;
  mMergeCount = merges;

  mFrameID = source.mFrameID;
  mInvalid = source.mInvalid;
  mFrameType = source.mFrameType;
  mTimeStamp = source.mTimeStamp;
  mFocus = source.mFocus;
  SetCompressedData(source.mCompressedDataSize > 0 ? source.mCompressedData : nullptr,
                    source.mCompressedData ? source.mCompressedDataSize : 0);
  // A buffer of the right size is kept and overwritten; otherwise it is replaced, or freed for
  // size 0.
  AllocateImage(source.mImage ? source.mImageSize : 0, false);
  if (mImageSize > 0) CopyImage(source.mImage);
  // Must follow CopyImage, which clears this flag.
  mImageZeroed = source.mImageZeroed;
  mImageDecompressed = source.mImageDecompressed;
  mMJPEGQuality = source.mMJPEGQuality;
  mSyncFlags = source.mSyncFlags;
  mTimecode = source.mTimecode;
  mSubframe = source.mSubframe;
  std::memcpy(mSyncValues, source.mSyncValues, sizeof(mSyncValues));
  mTimecodeFlag = source.mTimecodeFlag;
  mSyncWord = source.mSyncWord;
  mSyncPeriod = source.mSyncPeriod;
  mSyncFlag = source.mSyncFlag;
}

// Prepares the frame for reuse by zeroing counts and state while the buffers stay allocated. Image
// bytes, compressed bytes, the focus average and the sync values keep their old contents. The
// reference count is forced to 0, so nobody may hold the frame at this point.
double Frame::Reset() {
  mInvalid = false;
  mMergeCount = 0;
  mObjectCount = 0;
  mSegmentCount = 0;
  mPaintedSegmentCount = 0;
  mFrameID = 0;
  mSyncFlags = 0;
  mTimecode = 0;
  mSubframe = 0;
  mFrameType = 0;
  mImageDecompressed = false;
  mRefCount.store(0, std::memory_order_release);
  mMJPEGQuality = 0;
  mTimeStamp = CameraTimeStamp();
  return mTimeStamp;
}

void Frame::AddRef() { mRefCount.fetch_add(1, std::memory_order_acq_rel); }

// The call that takes the count from 1 to 0 returns the frame to the camera's pool; the second
// load skips this if the count has moved off 0 meanwhile. A frame without a camera is left to
// whoever owns it.
void Frame::Release() {
  const int32_t remaining = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (remaining == 0 && mRefCount.load(std::memory_order_acquire) == 0 && mCamera) {
    mCamera->ReturnFrameToPool(this);
  }
}

namespace {

// Moves an object record into another slot of the same frame and points its runs at
// the new slot, so run owners stay inside the live objects.
void MoveObject(Object* to, const Object* from) {
  *to = *from;
  // A run in the chain that belongs to another record keeps its owner.
  for (Segment* s = to->mFirst; s; s = s->mNext) {
    if (s->mOwner == from) s->mOwner = to;
  }
}

// The centroid's pixel (truncated) against the camera's blocking mask.
bool IsMasked(cBlockControlBase& mask, float x, float y) {
  return mask.IsBlocked(TruncateToInt(x), TruncateToInt(y));
}

}  // namespace

// Fills the gap with the last object, so removal does not shift the rest but changes the order:
// removing index 1 of 5 puts object 4 at index 1. Indices and pointers to the last object are
// stale afterwards.
void Frame::RemoveObject(int index) {
  if (index < 0 || index >= mObjectCount) return;
  const int last = mObjectCount - 1;
  if (index != last) MoveObject(&mObjects[index], &mObjects[last]);
  mObjectCount = last;
}

void Frame::Finalize() {
  // Frame types that do not show an image give its memory back here.
  if (mImageSize != 0 && !UsesImage(mFrameType)) AllocateImage(0, false);
  mObjectCount = std::clamp(mObjectCount, 0, kMaxObjects);
  cBlockControlBase* mask = mCamera ? mCamera->BlockControl() : nullptr;
  int i = 0;
  while (i < mObjectCount) {
    const Visorium::Object& object = mObjects[i];
    const float x = object.X();
    const float y = object.Y();
    // NaN is tested first, since truncation would turn it into 0 and the mask would be asked about
    // the wrong pixel.
    const bool drop = std::isnan(x) || std::isnan(y) || (mask && IsMasked(*mask, x, y));
    if (!drop) {
      ++i;
      continue;
    }
    // The last object takes the dropped one's place and is tested next.
    RemoveObject(i);
  }
}

// A new image reads as zeros without being cleared: the input threads fill the frame
// pools of every camera that starts sending at once, and clearing each pool frame's whole
// image there took the processor time the frame step needed.
void Frame::AllocateImage(int size, bool zero) {
  size = std::max(size, 0);
  // With an unchanged size nothing happens, even when zero is true: old pixels stay, and ZeroImage
  // is the call that clears them.
  if (size == mImageSize) return;
  Platform::FreeZeroedBlock(mImage, static_cast<size_t>(mImageSize));
  mImage = nullptr;
  // Pointer and size are reset before allocating, so an exception there leaves a frame without an
  // image, not a freed pointer.
  mImageSize = 0;
  mImage = static_cast<uint8_t*>(Platform::AllocateZeroedBlock(static_cast<size_t>(size)));
  mImageSize = size;
  // Records that the bytes are known to be zero, which lets ZeroImage skip its memset.
  mImageZeroed = zero && size > 0;
}

void Frame::ZeroImage() {
  if (!mImageZeroed && mImageSize > 0 && mImage) {
    std::memset(mImage, 0, static_cast<size_t>(mImageSize));
  }
  mImageZeroed = true;
}

void Frame::CopyImage(const uint8_t* source) {
  if (source && mImage && mImageSize > 0) std::memcpy(mImage, source, static_cast<size_t>(mImageSize));
  mImageZeroed = false;
}

// Deferred MJPEG frames are decompressed on the first call and then at most once until Reset.
// Other frames just return the buffer, which can be null.
uint8_t* Frame::ImageData() {
  if (mFrameType == kTypeMJPEG && mCamera && mCamera->DeferredDecompression() &&
      !mImageDecompressed) {
    // Set before decompressing, so a nested call to ImageData would get the buffer instead of
    // starting over.
    mImageDecompressed = true;
    mCamera->DecompressMJPEG(this);
  }
  return mImage;
}

// Size 0 frees the buffer. A positive size with null data only makes sure the buffer exists and
// leaves the stored size as it was. An out-of-range size changes nothing and returns false.
bool Frame::SetCompressedData(const uint8_t* data, int size) {
  if (size < 0 || size > kCompressedBufferSize) return false;
  if (size == 0) {
    delete[] mCompressedData;
    mCompressedData = nullptr;
    mCompressedDataSize = 0;
    return true;
  }
  // Allocated at full capacity once, so later packets of any accepted size fit without
  // reallocating.
  if (!mCompressedData) mCompressedData = new uint8_t[kCompressedBufferSize];
  if (data) {
    std::memcpy(mCompressedData, data, static_cast<size_t>(size));
    mCompressedDataSize = size;
  }
  return true;
}

void Frame::SetSyncValues(int count, const uint32_t* values) {
  // Extra values are ignored, and with fewer than the full number the remaining ones keep their
  // old contents.
  count = std::clamp(count, 0, kSyncValueCount);
  for (int i = 0; i < count && values; ++i) mSyncValues[i] = values[i];
}

void Frame::SetTimecode(uint32_t word, uint32_t second) {
  mTimecode = word;
  // The second word packs two fields: 0x80000005 gives subframe 5 and flag 1.
  mSubframe = second & 0xFF;
  mTimecodeFlag = second >> 31;
}

void Frame::GetTimecode(FrameTimecode* out) const {
  if (!out) return;
  // Both sync flag bits must be set; otherwise the caller gets a default FrameTimecode.
  if ((mSyncFlags & 3) == 3) {
    out->timecode = mTimecode;
    out->subframe = mSubframe;
    out->timecodeFlag = static_cast<uint8_t>(mTimecodeFlag);
    out->valid = 1;
  } else {
    *out = FrameTimecode{};
  }
}

void Frame::SetSyncRate(uint32_t word, uint32_t period, uint8_t flag) {
  mSyncWord = word;
  mSyncPeriod = period;
  mSyncFlag = flag;
}

float Frame::SyncFrequency() const {
  if (mSyncPeriod == 0) return 0.0f;
  // A period of 1,000,000 gives 100.
  return static_cast<float>(1e8 / static_cast<double>(mSyncPeriod));
}

// Sums the brightness steps between neighbouring pixels, so sharper images score higher, and
// smooths the result over calls. Each successful call advances the average, so measuring the same
// frame twice changes the result.
double Frame::FocusMeasure() {
  if (!IsImageType()) {
    // A frame without an image restarts the average; the failed checks below return 0 but keep it.
    mFocus = 0.0;
    return 0.0;
  }
  if (!mCamera) return 0.0;
  const Window& window = *mCamera;
  const int width = window.Width();
  const int height = window.Height();
  // The loops index by width and height, so the buffer must match them exactly.
  if (width <= 0 || height <= 0 || mImageSize != width * height) return 0.0;
  const uint8_t* image = ImageData();
  if (!image) return 0.0;

  // A 10-pixel border is left out; both pixels of every pair lie in 10 .. size - 11.
  int64_t sum = 0;
  for (int y = 10; y <= height - 11; ++y) {
    const uint8_t* row = image + static_cast<ptrdiff_t>(y) * width;
    // At width 640 the last pair is 628 and 629.
    for (int x = 10; x < width - 11; ++x) sum += std::abs(row[x + 1] - row[x]);
  }
  for (int x = 10; x <= width - 11; ++x) {
    for (int y = 10; y < height - 11; ++y) {
      sum += std::abs(image[static_cast<ptrdiff_t>(y + 1) * width + x] -
                      image[static_cast<ptrdiff_t>(y) * width + x]);
    }
  }
  // The new sum weighs 0.6 and the old average 0.4. A constant sum of 10,000,000 gives 60, then
  // 84, and approaches 100.
  mFocus = static_cast<double>(sum) / 100000.0 * 0.6 + mFocus * 0.4;
  return mFocus * mFocus * mFocus;
}

namespace {

// Returns either a literal or the caller's buffer, so the result is good only until that buffer is
// reused.
const char* ModeText(int type, char* buffer, size_t size) {
  switch (type) {
    case 0: return "Segment Mode";
    case 1: return "Grayscale Mode";
    case 2: return "Object Mode";
    case 4: return "Precision Mode";
    case 6: return "MJPEG Mode";
    case 101: return "Unknown Mode";
    default:
      std::snprintf(buffer, size, "Unknown Mode (%d)", type);
      return buffer;
  }
}

// Counter lines draw the blanks that pad their number field as '0'.
void PadWithZeros(char* text, int lastPosition) {
  const int length = static_cast<int>(std::strlen(text));
  // Labels take 8 characters, so the number starts at index 8: "FrameID   7" becomes "FrameID
  // 007".
  for (int i = 8; i <= lastPosition && i < length; ++i) {
    if (text[i] == ' ') text[i] = '0';
  }
}

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kCounterColour = 0xFFBEBE;
constexpr uint32_t kWarningColour = 0xFF8C8C;

}  // namespace

// Paints in layers, later ones on top: image or cleared background, runs, object circles, labels,
// texts, and last whatever the camera's modules add.
void Frame::Rasterize(Bitmap& bitmap) {
  Visorium::Camera* camera = mCamera;
  // Without a camera the frame is drawn in bitmap coordinates with the default colour.
  const int left = camera ? camera->Window::Left() : 0;
  const int top = camera ? camera->Window::Top() : 0;
  const int width = camera ? camera->Window::Width() : bitmap.Width();
  const int height = camera ? camera->Window::Height() : bitmap.Height();
  const uint32_t overlay = camera ? camera->OverlayColor() : kWarningColour;

  // Fetched before mImageSize is compared, since decompression may set up the image.
  const uint8_t* image = ImageData();
  if (UsesImage(mFrameType) && image && width > 0 && height > 0 &&
      static_cast<int64_t>(width) * height == mImageSize) {
    for (int i = 0; i < height; ++i) {
      bitmap.DrawGreyRow(0, i, width - 1, image + static_cast<ptrdiff_t>(i) * width);
    }
  } else {
    bitmap.Clear(0);
  }

  const int segments = std::clamp(mSegmentCount, 0, kMaxSegments);
  const int objects = std::clamp(mObjectCount, 0, kMaxObjects);
  if (mFrameType != kTypePrecision) {
    for (int i = 0; i < segments; ++i) {
      const Visorium::Segment& s = mSegments[i];
      // Runs and objects use sensor coordinates, so the window's origin is subtracted: x 110 with
      // left 100 draws at 10.
      bitmap.DrawHLine(s.Left() - left, s.Row() - top, s.Right() - left, overlay);
    }
  }
  if (mFrameType == kTypeObject) {
    for (int i = 0; i < objects; ++i) {
      Visorium::Object& o = mObjects[i];
      bitmap.DrawFilledCircle(TruncateToInt(o.X()) - left, TruncateToInt(o.Y()) - top,
                              TruncateToInt(o.Radius()), overlay);
    }
  }
  if (camera && camera->ObjectLabels()) {
    char label[16];
    for (int i = 0; i < objects; ++i) {
      const int length = std::snprintf(label, sizeof(label), "%d", i);
      // Small text advances 6 pixels a character, so 3 per character centres the label on the
      // object.
      bitmap.DrawSmallText(TruncateToInt(mObjects[i].X()) - left - 3 * length,
                           TruncateToInt(mObjects[i].Y()) - top - 3, label, kWhite);
    }
  }
  if (camera && camera->TextOverlay()) DrawOverlayTexts(bitmap);
  if (camera) camera->ModulesDrawOverlay(this, bitmap);
}

// Needs a camera; Rasterize checks for one before calling.
void Frame::DrawOverlayTexts(Bitmap& bitmap) {
  Visorium::Camera* camera = mCamera;
  camera->Status().Draw(bitmap);

  char text[128];
  // The mode text may sit in the text buffer, so it is drawn before the next line overwrites it.
  bitmap.DrawLargeText(5, 5, ModeText(mFrameType, text, sizeof(text)), kWhite);

  std::snprintf(text, sizeof(text), "Data    %3.1fKB/s", camera->DataRate() / 1000.0);
  PadWithZeros(text, 9);
  bitmap.DrawText(16, 23, text, kCounterColour);
  std::snprintf(text, sizeof(text), "Time    %.2fs", mTimeStamp);
  PadWithZeros(text, 9);
  bitmap.DrawText(16, 34, text, kCounterColour);
  std::snprintf(text, sizeof(text), "FrameID %3d", mFrameID);
  PadWithZeros(text, 9);
  bitmap.DrawText(16, 48, text, kCounterColour);
  if (mFrameType != kTypeGrayscale) {
    std::snprintf(text, sizeof(text), "Objects %3d", mObjectCount);
    PadWithZeros(text, 9);
    bitmap.DrawText(16, 59, text, kCounterColour);
  }

  // Grayscale frames have no object line, so the following lines move up by its 11 rows.
  int row = mFrameType == kTypeGrayscale ? 59 : 70;
  if (mFrameType == kTypeSegment || mFrameType == kTypePrecision) {
    std::snprintf(text, sizeof(text), "Segment %4d", mSegmentCount);
    PadWithZeros(text, 10);
    bitmap.DrawText(16, row, text, kCounterColour);
    row += 11;
  }
  if (mFrameType == kTypeSegment || mFrameType == kTypePrecision || mFrameType == kTypeObject) {
    std::snprintf(text, sizeof(text), "Merge   %4d", mMergeCount);
    PadWithZeros(text, 10);
    bitmap.DrawText(16, row, text, kCounterColour);
    row += 22;
  }
  if (HasNoObjects()) bitmap.DrawText(16, row, "Empty Frame", kWarningColour);
  // One line below the "Empty Frame" text, so both can show together.
  if (mInvalid) bitmap.DrawText(16, row + 11, "Corrupt Frame", kWarningColour);

  // Right-hand column, aligned to the camera window's width.
  const int w = camera->Window::Width();
  const std::string name = camera->Name();
  const int nameLength = static_cast<int>(name.size());
  int right;
  if (w > 639) {
    // Right-aligned with a 5-pixel margin at 10 pixels a character: a 4-letter name at width 640
    // starts at 595. Narrower windows use the 8-pixel font.
    bitmap.DrawLargeText(w - 10 * nameLength - 5, 5, name.c_str(), kWhite);
    right = 23;
  } else {
    bitmap.DrawText(w - 8 * nameLength - 5, 5, name.c_str(), kWhite);
    right = 19;
  }
  auto drawRight = [&](int y, const char* line) {
    bitmap.DrawText(w - 8 * static_cast<int>(std::strlen(line)) - 15, y, line, kCounterColour);
  };
  if (camera->CustomFPGAImage()) {
    std::snprintf(text, sizeof(text), "%.1f%% Custom Bitstream",
                  100.0 * camera->CustomImageMismatch());
    drawRight(right, text);
    // Each optional line pushes the later ones down by 11. On a wide window without any, the state
    // is at row 23 and the exposure at 37.
    right += 11;
  }
  drawRight(right, CameraStateName(camera->State()));
  if (camera->HasHardwareID()) {
    std::snprintf(text, sizeof(text), "Camera ID %3d", camera->HardwareID());
    drawRight(right + 11, text);
    right += 11;
  }
  std::snprintf(text, sizeof(text), "Exposure  %3d", camera->Exposure());
  drawRight(right + 14, text);
  std::snprintf(text, sizeof(text), "Threshold %3d", camera->Threshold());
  drawRight(right + 25, text);
  std::snprintf(text, sizeof(text), "Intensity %3d", camera->Intensity());
  drawRight(right + 36, text);
}

// Draws into pixel memory supplied by the caller. An unsupported depth or null pixels returns
// without drawing or reporting anything.
void Frame::RasterizeInto(int width, int height, int stride, int bitsPerPixel, uint8_t* pixels) {
  if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) return;
  if (!pixels) return;
  Bitmap bitmap(width, height, stride, bitsPerPixel, pixels);
  Rasterize(bitmap);
}

}  // namespace Visorium
