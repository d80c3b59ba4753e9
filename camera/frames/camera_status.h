#pragma once

#include "camera/util/lock.h"

#include <cstdint>

namespace Visorium {

class Bitmap;

// A camera's health texts: up to 12 timed messages (key, display time in seconds on the
// CameraManager clock, text) and up to 12 persistent flag texts, one per key 0..11, that
// show while no message of the same key lives. A heartbeat message (keys 0 and 1) hides
// its flag and is never drawn itself. Posted from the input, command and synchroniser
// threads while the drawing thread expires and draws: every operation takes the lock.
class cCameraStatus {
 public:
  static constexpr int kMaxMessages = 12;
  static constexpr int kMaxFlags = 12;
  static constexpr int kTextBytes = 40;   // 39 characters and the terminator

  cCameraStatus() { Clear(); }
  cCameraStatus(const cCameraStatus&) = delete;
  cCameraStatus& operator=(const cCameraStatus&) = delete;

  void Clear();
  // Refreshes the message of the key or adds one. seconds <= 0 never expires. Longer
  // texts are cut to 39 characters. With 12 messages live and none expired, a message of
  // a new key is dropped.
  void Post(int key, double seconds, const char* text);
  void SetFlag(int key, const char* text);   // keys outside 0..11 are ignored
  void Expire();
  // Expires, then draws from row height - 25 upwards in the text font, 11 rows a line.
  void Draw(Bitmap& bitmap);

  // The engine's own drawing reads the texts one by one. The returned text lives in the
  // status until the entry changes; an index outside the entries gives "".
  const char* FlagText(int index);
  const char* MessageText(int index);   // marks the message drawn
  int FlagCount();
  int MessageCount();

 private:
  struct Entry {
    int32_t key = 0;
    double postTime = 0.0;
    double duration = 0.0;
    char text[kTextBytes] = {};
    uint8_t drawn = 0;
  };

  void ExpireLocked(double now);
  bool MessageLiveLocked(int key) const;
  bool FlagSetLocked(int key) const { return key >= 0 && key < kMaxFlags && mFlags[key]; }

  Entry mEntries[kMaxMessages + kMaxFlags];   // 0..11 messages, 12..23 flag texts
  uint8_t mFlags[kMaxFlags] = {};
  int32_t mMessageCount = 0;
  int32_t mFlagCount = 0;
  cLock mLock;   // guards everything above
};

}  // namespace Visorium
