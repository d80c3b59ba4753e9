/*
 * Keeps two-marker links, moves them to and from a 712-byte image, and holds them in an owning
 * list. Reading by stream or by buffer goes through ReadImage, which checks the size, marker count
 * and name before it stores a field; the constructors turn its refusal text into a throw. Writing
 * goes through WriteImage, which uses the same offsets, so both sides must change together. The
 * list also holds a frame's markers and walks those not marked used, but its Solve moves no link.
 */
#include "tracking/trackables/flex.h"

#include "camera/util/serializer.h"
#include "tracking/trackables/image_fields.h"
#include "tracking/trackables/owned_slots.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace TrackableImage;

namespace {

// Byte offsets in the link image. Blocks follow from their sizes: settings at 132 plus 44 bytes
// reach 176, and one state of 116 bytes reaches 292. Bytes 408 to 687 are written as zeros and not
// read.
constexpr size_t kMatched = 8;
constexpr size_t kSolved = 64;
constexpr size_t kModel = 68;
constexpr size_t kCount = 116;
constexpr size_t kBestError = 128;
constexpr size_t kSettings = 132;
constexpr size_t kCurrent = 176;
constexpr size_t kPrevious = 292;
constexpr size_t kHistoryCount = 688;
constexpr size_t kHistoryWrite = 692;
constexpr size_t kHistoryTotal = 696;

}  // namespace

// Clears the block first so that gaps, such as byte 51 after the three flags, have a fixed value.
// The last two markers run from 68 to 116, exactly kSize.
void CFlexState::Write(uint8_t* out) const {
  std::memset(out, 0, kSize);
  for (int j = 0; j < 2; ++j) PutMarker(out + kMarkerSize * j, positions[j]);
  PutBool(out + 48, found[0]);
  PutBool(out + 49, found[1]);
  PutBool(out + 50, tracked);
  PutI32(out + 52, framesUntracked);
  PutI32(out + 56, values[0]);
  PutI32(out + 60, values[1]);
  PutF32(out + 64, value);
  for (int j = 0; j < 2; ++j) PutMarker(out + 68 + kMarkerSize * j, matched[j]);
}

void CFlexState::Read(const uint8_t* in) {
  for (int j = 0; j < 2; ++j) positions[j] = TrackableImage::GetMarker(in + kMarkerSize * j);
  found[0] = Bool(in + 48);
  found[1] = Bool(in + 49);
  tracked = Bool(in + 50);
  framesUntracked = I32(in + 52);
  values[0] = I32(in + 56);
  values[1] = I32(in + 60);
  value = F32(in + 64);
  for (int j = 0; j < 2; ++j) matched[j] = TrackableImage::GetMarker(in + 68 + kMarkerSize * j);
}

cFlex::cFlex() = default;

// Entries are read only up to the clamped count, so markers needs at most two of them and is not
// touched when count is zero or less.
cFlex::cFlex(int count, const Marker* markers) {
  mMarkerCount = std::clamp(count, 0, 2);
  for (int j = 0; j < mMarkerCount; ++j) mModel[j] = markers[j];
}

cFlex::cFlex(Core::cSerializer& stream) {
  uint8_t image[kImageSize];
  const int got = stream.ReadData(image, static_cast<int>(kImageSize));
  // A short or failed read leaves part of the buffer unset. The byte count, raised to 0 if
  // negative, makes ReadImage refuse before it looks at any field.
  if (const char* error = ReadImage(image, static_cast<size_t>(std::max(got, 0)))) throw error;
}

cFlex::cFlex(const void* image, size_t size) {
  if (const char* error = ReadImage(static_cast<const uint8_t*>(image), size)) throw error;
}

const char* cFlex::ReadImage(const uint8_t* image, size_t size) {
  // The size test has to come first because the later checks read fields at fixed offsets. Bytes
  // past kImageSize are ignored.
  if (!image || size < kImageSize) return "Flex image is short";
  const int32_t count = I32(image + kCount);
  if (count < 0 || count > 2) return "Flex marker count is outside 0..2";
  // The name starts one byte into the settings, after the enabled flag, and ends at +33; the next
  // integer is at +36.
  if (!Terminated(image + kSettings + 1, 32)) return "Flex name is not terminated";
  for (int j = 0; j < 2; ++j) {
    // The namespace is spelled out because cFlex has a GetMarker of its own that would hide the
    // image function.
    mMatched[j] = TrackableImage::GetMarker(image + kMatched + kMarkerSize * j);
    mModel[j] = TrackableImage::GetMarker(image + kModel + kMarkerSize * j);
  }
  mSolved = Bool(image + kSolved);
  mMarkerCount = count;
  mBestError = F32(image + kBestError);
  mSettings.enabled = Bool(image + kSettings);
  std::memcpy(mSettings.name, image + kSettings + 1, 32);
  mSettings.value = I32(image + kSettings + 36);
  mSettings.historyLength = I32(image + kSettings + 40);
  mState.Read(image + kCurrent);
  mPrevious.Read(image + kPrevious);
  mHistoryCount = I32(image + kHistoryCount);
  mHistoryWrite = I32(image + kHistoryWrite);
  mHistoryTotal = I32(image + kHistoryTotal);
  return nullptr;
}

void cFlex::WriteImage(uint8_t* out) const {
  std::memset(out, 0, kImageSize);
  for (int j = 0; j < 2; ++j) {
    PutMarker(out + kMatched + kMarkerSize * j, mMatched[j]);
    PutMarker(out + kModel + kMarkerSize * j, mModel[j]);
  }
  PutBool(out + kSolved, mSolved);
  PutI32(out + kCount, mMarkerCount);
  PutF32(out + kBestError, mBestError);
  PutBool(out + kSettings, mSettings.enabled);
  std::memcpy(out + kSettings + 1, mSettings.name, 32);
  PutI32(out + kSettings + 36, mSettings.value);
  PutI32(out + kSettings + 40, mSettings.historyLength);
  mState.Write(out + kCurrent);
  mPrevious.Write(out + kPrevious);
  PutI32(out + kHistoryCount, mHistoryCount);
  PutI32(out + kHistoryWrite, mHistoryWrite);
  PutI32(out + kHistoryTotal, mHistoryTotal);
}

void cFlex::Serialize(Core::cSerializer& stream) const {
  uint8_t image[kImageSize];
  WriteImage(image);
  stream.WriteData(image, static_cast<int>(kImageSize));
}

void cFlex::SetSettings(const cFlexSettings& settings) {
  // Compared before the assignment below, which would make both lengths equal. Only the count is
  // cleared; write position and total carry on.
  if (settings.historyLength != mSettings.historyLength) mHistoryCount = 0;
  mSettings = settings;
  // Guarantees a terminator, without which an image written from this link would be refused on
  // reading.
  mSettings.name[sizeof(mSettings.name) - 1] = '\0';
}

const Marker* cFlex::GetMarker(int index) const {
  // The limit is the marker count, not the array size: with one marker, index 1 gives null.
  return index >= 0 && index < mMarkerCount ? &mModel[index] : nullptr;
}

// On false the caller still owns the link. Add a given pointer only once, since every slot is
// deleted separately.
bool cFlexList::AddFlex(cFlex* flex) {
  if (!flex || mCount >= kMaxFlex) return false;
  mFlex[mCount++] = flex;
  return true;
}

cFlex* cFlexList::GetFlex(int index) const { return index >= 0 && index < mCount ? mFlex[index] : nullptr; }

// Links after the removed one move down, so their indexes drop by one.
void cFlexList::RemoveFlex(int index) { TrackableSlots::Remove(mFlex, mCount, index); }

void cFlexList::RemoveAll() { TrackableSlots::RemoveAll(mFlex, mCount); }

void cFlexList::ClearHistories() {
  for (int i = 0; i < mCount; ++i) mFlex[i]->ClearHistory();
}

void cFlexList::AddMarker(const Marker& marker) {
  // Markers beyond 256 are dropped without notice.
  if (mMarkerCount < kMaxMarkers) mMarkers[mMarkerCount++] = marker;
}

bool cFlexList::NextUnassignedMarker(Marker& out) {
  // The cursor moves past each marker handed out. ClearMarkers rewinds it; Solve does not.
  return TrackableSlots::NextUnused(mMarkers, mUsed, mMarkerCount, mCursor, out);
}

void cFlexList::Solve() {
  Visorium::cTimer stopwatch;
  std::fill(mUsed, mUsed + mMarkerCount, false);
  mCounter = 0;
  // Running average with 4 percent of the new reading: from 0, two readings of 10 give 0.4 and
  // then 0.784.
  mSolveTime = mSolveTime * 0.96f + static_cast<float>(stopwatch.Elapsed()) * 0.04f;
}
