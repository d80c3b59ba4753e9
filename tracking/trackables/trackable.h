#pragma once

#include "common/src/types/marker.h"
#include "tracking/trackables/smoothing.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Core {
class cSerializer;
}

class cTrackable;

// Hook of the library caller: a candidate assignment of a trackable is offered to it
// before acceptance; false rejects it. Attached by the engine core, not owned.
class cTrackableCustomSolutionTest {
 public:
  virtual ~cTrackableCustomSolutionTest() = default;
  virtual bool Test(cTrackable* trackable, int markerCount, Marker* markers, bool* markerUsed) = 0;
};

// Solver and display configuration of one trackable: the 472-byte record exchanged whole
// with the engine library's callers and the properties pane, and stored in the stream
// image. Lengths in metres, angles in degrees. The in-memory layout is the record's
// layout (checked below), so callers may pass it as bytes; files use Write/Read.
struct cTrackableSettings {
  static constexpr int kSize = 472;
  static constexpr int kMaxHistory = 1000;

  char name[32];
  char modelFile[256];
  int32_t id;
  float color[3];
  float maxMarkerDeflection;
  int32_t minMarkerCount;
  int32_t minHitCount;
  int32_t dynamicOverride;
  int32_t staticOverride;
  float maxRotation;
  float maxTranslation;
  bool shareMarkers;
  uint8_t padding333[3];
  float flexibility;
  bool dynamicRotation;
  bool dynamicTranslation;
  bool staticYaw;
  bool staticPitch;
  bool staticRoll;
  uint8_t padding345[3];
  float yawGreaterThan, yawLessThan;
  float pitchGreaterThan, pitchLessThan;
  float rollGreaterThan, rollLessThan;
  uint8_t padding372[4];
  double translationSmoothing;
  double rotationSmoothing;
  bool displayLastKnown;
  bool displayPivot;
  bool displayUntrackedMarkers;
  bool displayQualityTint;
  bool displayQualityInterconnects;
  bool enabled;
  bool displayTracked;
  bool displayLabel;
  bool displayLocalAxes;
  bool displayModelReplaces;
  uint8_t padding402[2];
  float modelYaw, modelPitch, modelRoll, modelX, modelY, modelZ;
  float modelScale;
  bool positionHistory;
  bool orientationHistory;
  uint8_t padding434[2];
  int32_t historyLength;
  int32_t orientationHistorySpread;
  int32_t orientationHistorySize;
  int32_t acquisitionDelay;
  uint8_t padding452[4];
  double calculationTime;  // milliseconds
  bool forceExhaustive;
  bool preciseOrientation;
  uint8_t padding466[6];

  // The defaults of a new trackable.
  static cTrackableSettings Defaults();
  void Write(uint8_t* out) const;  // kSize bytes, field by field
  void Read(const uint8_t* in);    // kSize bytes, unchecked (see ValidateImage)
  // Error text for a record that cannot be used, null when it can.
  static const char* Validate(const uint8_t* in);
};

static_assert(sizeof(cTrackableSettings) == cTrackableSettings::kSize);
static_assert(offsetof(cTrackableSettings, translationSmoothing) == 376);
static_assert(offsetof(cTrackableSettings, historyLength) == 436);
static_assert(offsetof(cTrackableSettings, calculationTime) == 456);
static_assert(offsetof(cTrackableSettings, preciseOrientation) == 465);

// The per-frame solve state of a trackable (472 bytes in the image). Positions in
// metres, angles in degrees.
struct CSolveState {
  static constexpr int kSize = 472;

  Marker positions[7];
  bool found[7];
  bool tracked;
  int32_t framesUntracked;
  float rawYaw, rawPitch, rawRoll;
  float rawX, rawY, rawZ;
  float quality[7];
  float yaw, pitch, roll;  // reported, after smoothing
  float x, y, z;
  double unwrap[3];  // yaw, pitch, roll offsets, multiples of 360
  float meanError;
  Marker matched[7];

  CSolveState();

  // World point to the trackable's local frame at the reported pose, and back.
  void WorldToLocal(float* px, float* py, float* pz) const;
  void LocalToWorld(float* px, float* py, float* pz) const;

  void Write(uint8_t* out) const;
  void Read(const uint8_t* in);
};

// One reported pose of the history ring.
struct TrackableHistoryEntry {
  bool tracked = false;
  float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

// A rigid arrangement of up to seven markers recognised in each frame's marker cloud,
// with its solver tables, settings, the solve state of this and the previous frame, six
// smoothing banks (x, y, z, yaw, pitch, roll) and a history ring of reported poses.
// Lives on the engine core's frame-step thread.
//
// Stream image: kImageSize bytes, little-endian, written and read field by field. The
// fields that held in-memory references are written as zeros and ignored when read; the
// pair tables are written for the trackable's pairs only (zeros beyond) and recomputed
// from the model when read.
class cTrackable {
 public:
  static constexpr int kMaxMarkers = 7;
  static constexpr int kMaxPairs = kMaxMarkers * (kMaxMarkers - 1) / 2;
  static constexpr int kPairTableEntries = 262144;
  static constexpr size_t kImageSize = 4224216;

  cTrackable();
  cTrackable(int count, const Marker* markers, bool centre);
  // From an image: throws the refusal text of a short or malformed one.
  explicit cTrackable(Core::cSerializer& stream);
  cTrackable(const void* image, size_t size);
  virtual ~cTrackable();
  cTrackable(const cTrackable&) = delete;
  cTrackable& operator=(const cTrackable&) = delete;

  // Image reading: validated before anything changes. On refusal returns the reason
  // and the trackable keeps its state; null on success.
  const char* ReadImage(const uint8_t* image, size_t size, bool markLoaded);
  const char* Read(Core::cSerializer& stream);
  static const char* ValidateImage(const uint8_t* image, size_t size);
  void WriteImage(uint8_t* out) const;  // kImageSize bytes
  void Serialize(Core::cSerializer& stream) const;

  // Settings and state.
  virtual void SetSettings(const cTrackableSettings& settings);
  const cTrackableSettings& Settings() const { return mSettings; }
  const CSolveState& State() const { return mState; }
  const CSolveState& PreviousState() const { return mPrevious; }
  int MarkerCount() const { return mMarkerCount; }
  const Marker* GetMarker(int index) const;
  float Yaw() const { return mState.yaw; }
  float Pitch() const { return mState.pitch; }
  float Roll() const { return mState.roll; }
  float X() const { return mState.x; }
  float Y() const { return mState.y; }
  float Z() const { return mState.z; }
  bool IsLoaded() const { return mLoaded; }
  void ClearLoaded() { mLoaded = false; }

  void SetSolutionTest(cTrackableCustomSolutionTest* test) { mSolutionTest = test; }

  // History.
  void RecordHistory();
  const TrackableHistoryEntry* GetHistoryPose(int age) const;
  int HistoryCount() const { return mHistoryCount; }
  int HistoryTotal() const { return mHistoryTotal; }
  void ClearHistory() { mHistoryCount = 0; }
  // Back to the solve state of a trackable that has seen no frame: no pose, no history,
  // smoothing started afresh; the definition and settings stay.
  void ForgetSolveState();

  // Model editing.
  void TranslateMarkers(float dx, float dy, float dz);
  void RotateMarkers(float yaw, float pitch, float roll);
  void ResetOrientation();

  float MarkerDistanceError(int a, int b) const;

  // Solving (the trackable list's frame protocol).
  void BeginSolve();
  // Scores a candidate (frame marker index per model marker, -1 for none); true when
  // accepted as the frame's best so far. strikeTest is set when constraints were checked.
  bool Fit(const int* assignment, const Marker* frameMarkers, bool* strikeTest = nullptr);
  void SaveState() { mPrevious = mState; }
  void ClearTracked() { mState.tracked = false; }  // a disabled trackable's frame
  void UpdatePose();
  // Fill-in by a caller that knows where a marker is from elsewhere (another trackable
  // of the same object): this frame's slot of model marker j and its hit count. With
  // MarkSolved, the next UpdatePose uses them as if the solve had matched them.
  void SetFrameMarker(int j, float x, float y, float z, int hitCount);
  void MarkSolved() { mSolved = true; }

  bool Solved() const { return mSolved; }
  float BestError() const { return mBestError; }
  int MatchedIndex(int j) const { return mMatchedIndex[j]; }
  const Marker& MatchedPoint(int j) const { return mMatched[j]; }
  int HitCount(int j) const { return mHitCount[j]; }
  float LargestPairDistanceSquared() const { return mLargestDistanceSquared; }
  float SearchRadiusSquared() const { return mSearchRadiusSquared; }
  float ReachSquared() const { return mReachSquared; }
  int PairCount() const { return mMarkerCount * (mMarkerCount - 1) / 2; }
  float PairDistance(int p) const { return mPairDistance[p]; }
  CSmoothingBank& Bank(int i) { return *mBanks[i]; }

  // Frames untracked and acquisition delay: whether a search may run this frame.
  bool SearchAllowed() const;

  // The pair order (0,1), (0,2) .. (n-2,n-1) as marker indices.
  struct Pair {
    int8_t a;
    int8_t b;
  };
  static const Pair* Pairs(int markerCount);  // kMaxPairs entries in pair order for n

 private:
  void Construct();
  void CreateSmoothing();
  void Prepare();
  void RotateModel(const double rotation[9]);  // every model marker = rotation x marker
  int ClampedHistoryLength() const;
  void ComputeRawPose(int m0, int m1, int m2);  // non-precise orientation path
  void SetRawAngles(double yaw, double pitch, double roll);

  // Solve results of the last accepted candidate.
  Marker mMatched[kMaxMarkers];
  int32_t mHitCount[kMaxMarkers];
  bool mSolved = false;
  Marker mModel[kMaxMarkers];
  int32_t mMarkerCount = 0;
  int32_t mMatchedIndex[kMaxMarkers];
  float mBestError = 1000000.0f;

  // Pair tables (kMaxPairs meaningful entries of the image's larger tables).
  float mPairDistanceSquared[kMaxPairs];
  float mPairLowerSquared[kMaxPairs];
  float mPairUpperSquared[kMaxPairs];
  float mPairDistance[kMaxPairs];
  float mLargestDistanceSquared = 0.0f;

  cTrackableSettings mSettings;
  CSolveState mState;
  CSolveState mPrevious;
  float mSearchRadiusSquared = 0.0f;
  float mReachSquared = 0.0f;

  TrackableHistoryEntry mHistory[cTrackableSettings::kMaxHistory];
  int32_t mHistoryCount = 0;
  int32_t mHistoryWrite = 0;
  int32_t mHistoryTotal = 0;
  bool mLoaded = false;

  // Working values of the pose update: markers' local coordinates this frame.
  float mLocal[kMaxMarkers][3];
  bool mLocalValid[kMaxMarkers];

  std::unique_ptr<CSmoothingBank> mBanks[6];
  cTrackableCustomSolutionTest* mSolutionTest = nullptr;
};
