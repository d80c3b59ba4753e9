#pragma once

#include "camera/util/timer.h"
#include "common/src/types/marker.h"

#include <cstddef>
#include <cstdint>

namespace Core {
class cSerializer;
}

// Two-marker links whose separation may change. The engine core holds an empty list of
// them; they are kept, copied and stored but never solved (two-marker trackables are
// solved as trackables). Stream image: kImageSize bytes, little-endian, field by field;
// the reserved fields are written as zeros.

struct cFlexSettings {
  static constexpr int kSize = 44;
  bool enabled = true;
  char name[32] = "Flex";
  int32_t value = 0;
  int32_t historyLength = 0;
};

struct CFlexState {
  static constexpr int kSize = 116;
  Marker positions[2] = {};
  bool found[2] = {};
  bool tracked = false;
  int32_t framesUntracked = 1;
  int32_t values[2] = {};
  float value = 0.0f;
  Marker matched[2] = {};

  void Write(uint8_t* out) const;
  void Read(const uint8_t* in);
};

class cFlex {
 public:
  static constexpr size_t kImageSize = 712;

  cFlex();
  cFlex(int count, const Marker* markers);  // keeps the first two
  explicit cFlex(Core::cSerializer& stream);  // throws the refusal text of a bad image
  cFlex(const void* image, size_t size);
  virtual ~cFlex() = default;

  // Validated before anything changes; null on success, else the reason.
  const char* ReadImage(const uint8_t* image, size_t size);
  void WriteImage(uint8_t* out) const;
  void Serialize(Core::cSerializer& stream) const;

  virtual void SetSettings(const cFlexSettings& settings);
  const cFlexSettings& Settings() const { return mSettings; }
  const CFlexState& State() const { return mState; }
  void BeginSolve() {
    mBestError = 1000000.0f;
    mSolved = false;
  }
  const Marker* GetMarker(int index) const;
  int MarkerCount() const { return mMarkerCount; }
  int HistoryTotal() const { return mHistoryTotal; }
  int HistoryCount() const { return mHistoryCount; }
  void ClearHistory() { mHistoryCount = 0; }
  void SaveState() { mPrevious = mState; }
  // The solver's queries: links are not solved.
  int SolverQuery() const { return 0; }
  int SolverQuery(int index) const { return (void)index, 0; }

 private:
  Marker mMatched[2] = {};
  bool mSolved = false;
  Marker mModel[2] = {};
  int32_t mMarkerCount = 0;
  float mBestError = 1000000.0f;
  cFlexSettings mSettings;
  CFlexState mState;
  CFlexState mPrevious;
  int32_t mHistoryCount = 0;
  int32_t mHistoryWrite = 0;
  int32_t mHistoryTotal = 0;
};

class cFlexList {
 public:
  static constexpr int kMaxFlex = 64;
  static constexpr int kMaxMarkers = 256;

  cFlexList() = default;
  ~cFlexList() { RemoveAll(); }
  cFlexList(const cFlexList&) = delete;
  cFlexList& operator=(const cFlexList&) = delete;

  bool AddFlex(cFlex* flex);  // takes ownership; false when 64 are held
  cFlex* GetFlex(int index) const;
  int Count() const { return mCount; }
  void RemoveFlex(int index);
  void RemoveAll();
  void ClearHistories();

  void ClearMarkers() {
    mMarkerCount = 0;
    mCursor = 0;
  }
  void AddMarker(const Marker& marker);
  bool NextUnassignedMarker(Marker& out);
  void Solve();  // clears the used flags and times itself; solves nothing
  float SolveTime() const { return mSolveTime; }

 private:
  cFlex* mFlex[kMaxFlex] = {};
  int mCount = 0;
  Marker mMarkers[kMaxMarkers];
  int mMarkerCount = 0;
  bool mUsed[kMaxMarkers] = {};
  bool mFlags[kMaxMarkers] = {};
  int mCursor = 0;
  float mSolveTime = 0.0f;
  int mCounter = 0;
};
