#pragma once

// The engine core's current take. Only its mode is kept so far: recording, playback and
// the tracks join with the timeline itself.
class cTimeline {
 public:
  static constexpr int kModeLive = 0;
  static constexpr int kModeRecording = 1;
  static constexpr int kModePaused = 2;
  static constexpr int kModeForward = 3;
  static constexpr int kModeBackward = 4;

  int Mode() const { return mMode; }
  void SetMode(int mode) { mMode = mode; }

 private:
  int mMode = kModeLive;
};
