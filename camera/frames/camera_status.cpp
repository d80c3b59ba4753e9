/*
 * Keeps short texts in one table behind one lock and draws them as lines on a bitmap. Post and
 * SetFlag fill the two halves of the table, and ExpireLocked closes the gaps that timed-out
 * messages leave. Draw, FlagText and MessageText decide at read time which text of a key shows: a
 * live message silences the flag text, and a set flag silences the message. Methods ending in
 * Locked expect the caller to hold mLock.
 */
#include "camera/frames/camera_status.h"

#include "camera/frames/bitmap.h"
#include "camera/frames/time_stamp.h"

#include <cstring>

namespace Visorium {

namespace {

void CopyText(char* destination, const char* text) {
  if (!text) text = "";
  std::strncpy(destination, text, cCameraStatus::kTextBytes - 1);
  // strncpy writes no terminator when the text fills all 39 bytes, so the last byte is set here.
  destination[cCameraStatus::kTextBytes - 1] = 0;
}

}  // namespace

void cCameraStatus::Clear() {
  cLockGuard guard(mLock);
  // Old entries stay in the table but lie beyond the counts, so no lookup reaches them.
  mMessageCount = 0;
  mFlagCount = 0;
  std::memset(mFlags, 0, sizeof(mFlags));
}

bool cCameraStatus::MessageLiveLocked(int key) const {
  for (int i = 0; i < mMessageCount; ++i) {
    if (mEntries[i].key == key) return true;
  }
  return false;
}

void cCameraStatus::Post(int key, double seconds, const char* text) {
  const double now = CameraTimeStamp();
  cLockGuard guard(mLock);
  int slot = 0;
  while (slot < mMessageCount && mEntries[slot].key != key) ++slot;
  if (slot == mMessageCount) {
    // Nobody may be drawing (and so expiring); make room from expired messages first.
    if (mMessageCount == kMaxMessages) ExpireLocked(now);
    if (mMessageCount == kMaxMessages) return;
    // ExpireLocked may have shifted entries and lowered the count, so the slot comes from the
    // count as it is now.
    slot = mMessageCount++;
  }
  Entry& entry = mEntries[slot];
  entry.key = key;
  entry.duration = seconds;
  entry.postTime = now;
  entry.drawn = 0;
  CopyText(entry.text, text);
}

void cCameraStatus::SetFlag(int key, const char* text) {
  if (key < 0 || key >= kMaxFlags) return;
  cLockGuard guard(mLock);
  mFlags[key] = 1;
  int slot = 0;
  while (slot < mFlagCount && mEntries[kMaxMessages + slot].key != key) ++slot;
  if (slot == mFlagCount) slot = mFlagCount++;   // at most one entry per key 0..11
  Entry& entry = mEntries[kMaxMessages + slot];
  entry.key = key;
  entry.postTime = 0.0;
  entry.duration = 0.0;
  entry.drawn = 0;
  CopyText(entry.text, text);
}

void cCameraStatus::ExpireLocked(double now) {
  int kept = 0;
  for (int i = 0; i < mMessageCount; ++i) {
    const Entry& entry = mEntries[i];
    // The comparison is strict: a message posted at 10.0 for 5 seconds still lives at 15.0 and
    // goes at the first later time.
    if (entry.duration > 0.0 && entry.postTime + entry.duration < now) continue;
    if (kept != i) mEntries[kept] = entry;
    ++kept;
  }
  mMessageCount = kept;
}

void cCameraStatus::Expire() {
  const double now = CameraTimeStamp();
  cLockGuard guard(mLock);
  ExpireLocked(now);
}

void cCameraStatus::Draw(Bitmap& bitmap) {
  const double now = CameraTimeStamp();
  cLockGuard guard(mLock);
  ExpireLocked(now);
  // At height 480 the lines land on rows 455, 444, 433 and so on, flags first and messages above
  // them.
  int row = bitmap.Height() - 25;
  for (int i = 0; i < mFlagCount; ++i) {
    const Entry& flag = mEntries[kMaxMessages + i];
    if (MessageLiveLocked(flag.key)) continue;
    bitmap.DrawText(15, row, flag.text, 0xFFFFFF);
    row -= 11;
  }
  for (int i = 0; i < mMessageCount; ++i) {
    Entry& message = mEntries[i];
    if (FlagSetLocked(message.key)) continue;
    message.drawn = 1;
    bitmap.DrawText(15, row, message.text, 0xFFFFFF);
    row -= 11;
  }
}

const char* cCameraStatus::FlagText(int index) {
  cLockGuard guard(mLock);
  if (index < 0 || index >= mFlagCount) return "";
  const Entry& flag = mEntries[kMaxMessages + index];
  return MessageLiveLocked(flag.key) ? "" : flag.text;
}

const char* cCameraStatus::MessageText(int index) {
  cLockGuard guard(mLock);
  if (index < 0 || index >= mMessageCount) return "";
  Entry& message = mEntries[index];
  if (FlagSetLocked(message.key)) return "";
  message.drawn = 1;
  return message.text;
}

int cCameraStatus::FlagCount() {
  cLockGuard guard(mLock);
  return mFlagCount;
}

int cCameraStatus::MessageCount() {
  cLockGuard guard(mLock);
  return mMessageCount;
}

}  // namespace Visorium
