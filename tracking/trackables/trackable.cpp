/*
 * Keeps one marker model with its settings, solve state and pose history, and converts all of it
 * to and from a fixed-layout byte image. Constructors build the filters first, then call
 * CreateSmoothing and Prepare, in that order. Prepare derives the filter strengths, the pair
 * distance tables and the search radii from settings and model, so the methods that change either
 * one finish by calling it. Loading checks the whole image before it touches the object, then
 * rebuilds the derived data instead of reading it. A solve starts with BeginSolve, and
 * RecordHistory stores the resulting state in a ring that GetHistoryPose reads by age.
 */
#include "tracking/trackables/trackable.h"

#include "camera/math/matrixd.h"
#include "camera/util/serializer.h"
#include "tracking/trackables/image_fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace TrackableImage;

namespace {

// Image offsets.
constexpr size_t kMatchedPoints = 8;
constexpr size_t kHitCounts = 176;
constexpr size_t kSolvedFlag = 204;
constexpr size_t kModelMarkers = 208;
constexpr size_t kMarkerCount = 376;
constexpr size_t kMatchedIndices = 380;
constexpr size_t kBestError = 408;
constexpr size_t kPairTables = 412;  // four tables of 262144 floats
constexpr size_t kPairTableBytes = cTrackable::kPairTableEntries * 4;
constexpr size_t kLargestDistance = 4194716;
constexpr size_t kSettings = 4194720;
constexpr size_t kCurrentState = 4195192;
constexpr size_t kPreviousState = 4195664;
constexpr size_t kSearchRadius = 4196184;
constexpr size_t kReach = 4196188;
constexpr size_t kHistory = 4196192;
constexpr size_t kHistoryEntrySize = 28;
constexpr size_t kHistoryCount = 4224192;
constexpr size_t kHistoryWrite = 4224196;
constexpr size_t kHistoryTotal = 4224200;
constexpr size_t kLoadedFlag = 4224204;
// Ties the offsets to the sizes: 4196192 + 1000 * 28 = 4224192, so a change to the ring size or
// the entry size stops the build instead of shifting the fields behind it.
static_assert(kHistory + cTrackableSettings::kMaxHistory * kHistoryEntrySize == kHistoryCount);
static_assert(kLoadedFlag + 4 + 8 == cTrackable::kImageSize);

constexpr int kMaxFrameMarkers = 512;

void CopyText(char* out, size_t size, const char* text) {
  // Clearing first and copying at most size - 1 characters leaves a terminator even when the text
  // is too long, and no stale bytes after a short one.
  std::memset(out, 0, size);
  std::strncpy(out, text, size - 1);
}

// Gives the nine matrix elements row by row. WorldToLocal multiplies by the rows and LocalToWorld
// by the columns, so both directions share this one matrix.
void Rotation(double out[9], float yaw, float pitch, float roll) {
  Matrixd m;
  m.FromEulerDegrees(yaw, pitch, roll);
  std::copy(m.mData, m.mData + 9, out);
}

}  // namespace

// ---- settings ----

cTrackableSettings cTrackableSettings::Defaults() {
  cTrackableSettings s;
  // Zeroing the whole record means that switches and values not set below start off or at 0, for
  // example shareMarkers and both smoothing values.
  std::memset(&s, 0, sizeof(s));
  CopyText(s.name, sizeof(s.name), "Trackable");
  s.id = 1;
  s.color[0] = 0.0f;
  s.color[1] = 1.0f;
  s.color[2] = 0.0f;
  s.maxMarkerDeflection = 0.009f;
  s.minMarkerCount = 3;
  s.minHitCount = 2;
  s.dynamicOverride = 100;
  s.staticOverride = 0;
  s.maxRotation = 30.0f;
  s.maxTranslation = 0.1f;
  s.flexibility = 0.5f;
  s.yawGreaterThan = s.pitchGreaterThan = s.rollGreaterThan = -90.0f;
  s.yawLessThan = s.pitchLessThan = s.rollLessThan = 90.0f;
  s.displayLastKnown = s.displayPivot = s.displayUntrackedMarkers = true;
  s.displayQualityInterconnects = s.enabled = s.displayTracked = s.displayLabel = true;
  s.displayModelReplaces = true;
  s.modelScale = 1.0f;
  s.historyLength = 500;
  s.orientationHistorySpread = 10;
  s.orientationHistorySize = 10;
  s.acquisitionDelay = 5;
  s.calculationTime = 5.0;
  s.preciseOrientation = true;
  return s;
}

void cTrackableSettings::Write(uint8_t* out) const {
  // Each field goes to an explicit offset, so the record doesn't depend on how the compiler lays
  // out the struct. Bytes between fields stay 0. Read must use the same offsets and the same order
  // in its arrays.
  std::memset(out, 0, kSize);
  std::memcpy(out, name, 32);
  std::memcpy(out + 32, modelFile, 256);
  PutI32(out + 288, id);
  for (int i = 0; i < 3; ++i) PutF32(out + 292 + 4 * i, color[i]);
  PutF32(out + 304, maxMarkerDeflection);
  PutI32(out + 308, minMarkerCount);
  PutI32(out + 312, minHitCount);
  PutI32(out + 316, dynamicOverride);
  PutI32(out + 320, staticOverride);
  PutF32(out + 324, maxRotation);
  PutF32(out + 328, maxTranslation);
  PutBool(out + 332, shareMarkers);
  PutF32(out + 336, flexibility);
  const bool switches[5] = {dynamicRotation, dynamicTranslation, staticYaw, staticPitch, staticRoll};
  for (int i = 0; i < 5; ++i) PutBool(out + 340 + i, switches[i]);
  const float bounds[6] = {yawGreaterThan,   yawLessThan,      pitchGreaterThan,
                           pitchLessThan,    rollGreaterThan,  rollLessThan};
  for (int i = 0; i < 6; ++i) PutF32(out + 348 + 4 * i, bounds[i]);
  PutF64(out + 376, translationSmoothing);
  PutF64(out + 384, rotationSmoothing);
  const bool display[10] = {displayLastKnown,  displayPivot,     displayUntrackedMarkers,
                            displayQualityTint, displayQualityInterconnects, enabled,
                            displayTracked,    displayLabel,     displayLocalAxes,
                            displayModelReplaces};
  for (int i = 0; i < 10; ++i) PutBool(out + 392 + i, display[i]);
  const float model[7] = {modelYaw, modelPitch, modelRoll, modelX, modelY, modelZ, modelScale};
  for (int i = 0; i < 7; ++i) PutF32(out + 404 + 4 * i, model[i]);
  PutBool(out + 432, positionHistory);
  PutBool(out + 433, orientationHistory);
  PutI32(out + 436, historyLength);
  PutI32(out + 440, orientationHistorySpread);
  PutI32(out + 444, orientationHistorySize);
  PutI32(out + 448, acquisitionDelay);
  PutF64(out + 456, calculationTime);
  PutBool(out + 464, forceExhaustive);
  PutBool(out + 465, preciseOrientation);
}

void cTrackableSettings::Read(const uint8_t* in) {
  // Takes the texts and the history length as they are. Validate has to accept the record first,
  // as it does on the way through ReadImage.
  std::memset(this, 0, sizeof(*this));
  std::memcpy(name, in, 32);
  std::memcpy(modelFile, in + 32, 256);
  id = I32(in + 288);
  for (int i = 0; i < 3; ++i) color[i] = F32(in + 292 + 4 * i);
  maxMarkerDeflection = F32(in + 304);
  minMarkerCount = I32(in + 308);
  minHitCount = I32(in + 312);
  dynamicOverride = I32(in + 316);
  staticOverride = I32(in + 320);
  maxRotation = F32(in + 324);
  maxTranslation = F32(in + 328);
  shareMarkers = Bool(in + 332);
  flexibility = F32(in + 336);
  bool* switches[5] = {&dynamicRotation, &dynamicTranslation, &staticYaw, &staticPitch, &staticRoll};
  for (int i = 0; i < 5; ++i) *switches[i] = Bool(in + 340 + i);
  float* bounds[6] = {&yawGreaterThan,   &yawLessThan,     &pitchGreaterThan,
                      &pitchLessThan,    &rollGreaterThan, &rollLessThan};
  for (int i = 0; i < 6; ++i) *bounds[i] = F32(in + 348 + 4 * i);
  translationSmoothing = F64(in + 376);
  rotationSmoothing = F64(in + 384);
  bool* display[10] = {&displayLastKnown,   &displayPivot,     &displayUntrackedMarkers,
                       &displayQualityTint, &displayQualityInterconnects, &enabled,
                       &displayTracked,     &displayLabel,     &displayLocalAxes,
                       &displayModelReplaces};
  for (int i = 0; i < 10; ++i) *display[i] = Bool(in + 392 + i);
  float* model[7] = {&modelYaw, &modelPitch, &modelRoll, &modelX, &modelY, &modelZ, &modelScale};
  for (int i = 0; i < 7; ++i) *model[i] = F32(in + 404 + 4 * i);
  positionHistory = Bool(in + 432);
  orientationHistory = Bool(in + 433);
  historyLength = I32(in + 436);
  orientationHistorySpread = I32(in + 440);
  orientationHistorySize = I32(in + 444);
  acquisitionDelay = I32(in + 448);
  calculationTime = F64(in + 456);
  forceExhaustive = Bool(in + 464);
  preciseOrientation = Bool(in + 465);
}

const char* cTrackableSettings::Validate(const uint8_t* in) {
  // Returns nullptr for a usable record, otherwise a fixed message for the first problem found.
  // The texts must end inside their fields, and the length must fit the ring.
  if (!Terminated(in, 32)) return "Trackable name is not terminated";
  if (!Terminated(in + 32, 256)) return "Trackable model file name is not terminated";
  const int32_t length = I32(in + 436);
  if (length < 1 || length > kMaxHistory) return "Trackable history length is outside 1..1000";
  return nullptr;
}

// ---- solve state ----

CSolveState::CSolveState() {
  std::memset(this, 0, sizeof(*this));
  // Starting at 1 rather than 0 matters to SearchAllowed: with a delay of 5, a fresh state gives 1
  // % 5 = 1 and has to wait, whereas 0 would pass at once.
  framesUntracked = 1;
}

void CSolveState::WorldToLocal(float* px, float* py, float* pz) const {
  double r[9];
  Rotation(r, yaw, pitch, roll);
  // The position is subtracted before rotating; LocalToWorld undoes the steps in reverse order.
  // The inputs are copied to v because the results overwrite the same variables.
  const double v[3] = {*px - x, *py - y, *pz - z};
  *px = static_cast<float>(r[0] * v[0] + r[1] * v[1] + r[2] * v[2]);
  *py = static_cast<float>(r[3] * v[0] + r[4] * v[1] + r[5] * v[2]);
  *pz = static_cast<float>(r[6] * v[0] + r[7] * v[1] + r[8] * v[2]);
}

void CSolveState::LocalToWorld(float* px, float* py, float* pz) const {
  double r[9];
  Rotation(r, yaw, pitch, roll);
  // Multiplying by the columns applies the transpose, which is the inverse of a rotation, and the
  // position is added last. A point passed through WorldToLocal and then through here returns to
  // its place, apart from rounding.
  const double v[3] = {*px, *py, *pz};
  *px = static_cast<float>(r[0] * v[0] + r[3] * v[1] + r[6] * v[2] + x);
  *py = static_cast<float>(r[1] * v[0] + r[4] * v[1] + r[7] * v[2] + y);
  *pz = static_cast<float>(r[2] * v[0] + r[5] * v[1] + r[8] * v[2] + z);
}

void CSolveState::Write(uint8_t* out) const {
  // Bytes without a field, such as 256 to 271 between the reported pose and the unwrap values,
  // stay 0, so equal states give equal records.
  std::memset(out, 0, kSize);
  for (int j = 0; j < 7; ++j) PutMarker(out + kMarkerSize * j, positions[j]);
  for (int j = 0; j < 7; ++j) PutBool(out + 168 + j, found[j]);
  PutBool(out + 175, tracked);
  PutI32(out + 176, framesUntracked);
  const float raw[6] = {rawYaw, rawPitch, rawRoll, rawX, rawY, rawZ};
  for (int i = 0; i < 6; ++i) PutF32(out + 180 + 4 * i, raw[i]);
  for (int j = 0; j < 7; ++j) PutF32(out + 204 + 4 * j, quality[j]);
  const float reported[6] = {yaw, pitch, roll, x, y, z};
  for (int i = 0; i < 6; ++i) PutF32(out + 232 + 4 * i, reported[i]);
  for (int i = 0; i < 3; ++i) PutF64(out + 272 + 8 * i, unwrap[i]);
  PutF32(out + 296, meanError);
  for (int j = 0; j < 7; ++j) PutMarker(out + 300 + kMarkerSize * j, matched[j]);
}

void CSolveState::Read(const uint8_t* in) {
  for (int j = 0; j < 7; ++j) positions[j] = GetMarker(in + kMarkerSize * j);
  for (int j = 0; j < 7; ++j) found[j] = Bool(in + 168 + j);
  tracked = Bool(in + 175);
  framesUntracked = I32(in + 176);
  float* raw[6] = {&rawYaw, &rawPitch, &rawRoll, &rawX, &rawY, &rawZ};
  for (int i = 0; i < 6; ++i) *raw[i] = F32(in + 180 + 4 * i);
  for (int j = 0; j < 7; ++j) quality[j] = F32(in + 204 + 4 * j);
  float* reported[6] = {&yaw, &pitch, &roll, &x, &y, &z};
  for (int i = 0; i < 6; ++i) *reported[i] = F32(in + 232 + 4 * i);
  for (int i = 0; i < 3; ++i) unwrap[i] = F64(in + 272 + 8 * i);
  meanError = F32(in + 296);
  for (int j = 0; j < 7; ++j) matched[j] = GetMarker(in + 300 + kMarkerSize * j);
}

// ---- construction ----

const cTrackable::Pair* cTrackable::Pairs(int markerCount) {
  // The tables are built once, on the first call, and live until the process ends, so callers may
  // keep the pointer. Pairs run in rising order: three markers give (0,1), (0,2), (1,2). The
  // per-pair distance arrays use the same order, so an index p means the same pair in all of them.
  static const auto tables = [] {
    std::vector<std::vector<Pair>> all(kMaxMarkers + 1);
    for (int n = 0; n <= kMaxMarkers; ++n) {
      all[n].resize(kMaxPairs);
      int p = 0;
      for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) all[n][p++] = {static_cast<int8_t>(a), static_cast<int8_t>(b)};
    }
    return all;
  }();
  return tables[std::clamp(markerCount, 0, kMaxMarkers)].data();
}

void cTrackable::Construct() {
  // Brings the members to a common start for every constructor. The banks must exist before
  // CreateSmoothing and Prepare, which dereference them. A matched index of -1 is the one value
  // below 0 that ValidateImage accepts.
  std::memset(mMatched, 0, sizeof(mMatched));
  std::memset(mModel, 0, sizeof(mModel));
  std::fill(mHitCount, mHitCount + kMaxMarkers, 0);
  std::fill(mMatchedIndex, mMatchedIndex + kMaxMarkers, -1);
  std::memset(mLocal, 0, sizeof(mLocal));
  std::fill(mLocalValid, mLocalValid + kMaxMarkers, false);
  mSettings = cTrackableSettings::Defaults();
  for (auto& bank : mBanks) bank = std::make_unique<CSmoothingBank>();
}

cTrackable::cTrackable() {
  Construct();
  CreateSmoothing();
  Prepare();
}

cTrackable::cTrackable(int count, const Marker* markers, bool centre) {
  Construct();
  // Markers beyond the maximum are dropped; the array must hold at least as many entries as remain
  // after clamping.
  mMarkerCount = std::clamp(count, 0, kMaxMarkers);
  for (int j = 0; j < mMarkerCount; ++j) mModel[j] = markers[j];
  // Moves the centroid to the origin, summing in double to limit rounding. Markers at x = 0, 1 and
  // 2 have the centroid 1 and become -1, 0 and 1. The distances between markers don't change, but
  // the reach computed in Prepare shrinks to about maxTranslation.
  if (centre && mMarkerCount > 0) {
    double c[3] = {0.0, 0.0, 0.0};
    for (int j = 0; j < mMarkerCount; ++j) {
      c[0] += mModel[j].x;
      c[1] += mModel[j].y;
      c[2] += mModel[j].z;
    }
    for (double& v : c) v /= mMarkerCount;
    for (int j = 0; j < mMarkerCount; ++j) {
      mModel[j].x = static_cast<float>(mModel[j].x - c[0]);
      mModel[j].y = static_cast<float>(mModel[j].y - c[1]);
      mModel[j].z = static_cast<float>(mModel[j].z - c[2]);
    }
  }
  // Fits the required marker count to the model: 2 markers need both but only one hit, 0, 1 or 3
  // need all of them, 4 keep the default of 3, and 5 or more need 4.
  if (mMarkerCount == 2) {
    mSettings.minMarkerCount = 2;
    mSettings.minHitCount = 1;
  } else if (mMarkerCount <= 1 || mMarkerCount == 3) {
    mSettings.minMarkerCount = mMarkerCount;
  } else if (mMarkerCount > 4) {
    mSettings.minMarkerCount = 4;
  }
  CreateSmoothing();
  Prepare();
}

cTrackable::cTrackable(Core::cSerializer& stream) {
  Construct();
  CreateSmoothing();
  Prepare();
  // A failed load leaves the constructor by throwing the message itself, so callers catch a const
  // char*. This form keeps the loaded flag stored in the image.
  if (const char* error = Read(stream)) throw error;
}

cTrackable::cTrackable(const void* image, size_t size) {
  Construct();
  CreateSmoothing();
  Prepare();
  // Passing true sets the loaded flag whatever the image holds, unlike the stream constructor.
  if (const char* error = ReadImage(static_cast<const uint8_t*>(image), size, true)) throw error;
}

cTrackable::~cTrackable() = default;

// Drops the pose, the previous pose, the history and the filters' memory, but keeps model and
// settings. Old ring entries stay in the array, unreachable while the count is 0.
void cTrackable::ForgetSolveState() {
  mState = CSolveState();
  mPrevious = CSolveState();
  mHistoryCount = 0;
  mHistoryWrite = 0;
  mHistoryTotal = 0;
  for (auto& bank : mBanks) {
    // A new bank starts with selection 0. The old choice is restored before Prepare runs, because
    // SetParameters reaches only the selected filter.
    const int selected = bank->mSelected;
    bank = std::make_unique<CSmoothingBank>();
    bank->mSelected = selected;
  }
  Prepare();
}

void cTrackable::CreateSmoothing() {
  // Must come before Prepare, whose parameters go only to the filter selected at that moment.
  for (auto& bank : mBanks) bank->mSelected = CSmoothingBank::kKalman;
  // With four markers or fewer the delay becomes 1, so SearchAllowed passes on every frame. This
  // also replaces a delay read from an image; larger models keep theirs.
  if (mMarkerCount <= 4) mSettings.acquisitionDelay = 1;
}

void cTrackable::Prepare() {
  // The product comes to 2 * s * s, so a smoothing of 0.5 gives a strength of 0.5. Entry 0 serves
  // the translation banks 0 to 2 and entry 1 the rotation banks 3 to 5, through i / 3 below.
  const float strengths[2] = {
      static_cast<float>(mSettings.translationSmoothing) * static_cast<float>(mSettings.translationSmoothing) *
          1000.0f * 0.002f,
      static_cast<float>(mSettings.rotationSmoothing) * static_cast<float>(mSettings.rotationSmoothing) * 1000.0f *
          0.002f};
  for (int i = 0; i < 6; ++i) mBanks[i]->SetParameters(strengths[i / 3], 3.0f, 0.5f);
  // While tracked, the filters restart at the raw pose, so that a change of settings or model
  // doesn't pull the output towards older values. Without tracking there is no pose to start from,
  // and the banks keep their state.
  if (mSettings.translationSmoothing > 0.0 && mState.tracked) {
    mBanks[0]->Reset(mState.rawX, 0.0);
    mBanks[1]->Reset(mState.rawY, 0.0);
    mBanks[2]->Reset(mState.rawZ, 0.0);
  }
  if (mSettings.rotationSmoothing > 0.0 && mState.tracked) {
    // Angles restart at the raw value plus its unwrap offset, not at the raw value alone.
    mBanks[3]->Reset(mState.rawYaw + mState.unwrap[0], 0.0);
    mBanks[4]->Reset(mState.rawPitch + mState.unwrap[1], 0.0);
    mBanks[5]->Reset(mState.rawRoll + mState.unwrap[2], 0.0);
  }

  mLargestDistanceSquared = 0.0f;
  mSearchRadiusSquared = 0.0f;
  // The deflection t widens each pair distance into a band whose limits are stored squared, so a
  // squared distance can be compared without a root. For d = 0.1 and t = 0.009 the limits are
  // 0.091 and 0.109, stored as 0.008281 and 0.011881. The search radius is the largest upper limit
  // of all pairs.
  const float t = mSettings.maxMarkerDeflection;
  const Pair* pairs = Pairs(mMarkerCount);
  for (int p = 0; p < PairCount(); ++p) {
    const Marker& a = mModel[pairs[p].a];
    const Marker& b = mModel[pairs[p].b];
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    mPairDistanceSquared[p] = d * d;
    mPairLowerSquared[p] = (d - t) * (d - t);
    mPairUpperSquared[p] = (d + t) * (d + t);
    mPairDistance[p] = d;
    mLargestDistanceSquared = std::max(mLargestDistanceSquared, d * d);
    mSearchRadiusSquared = std::max(mSearchRadiusSquared, mPairUpperSquared[p]);
  }
  // Clears the entries past the current pairs, so none survive from a model that had more markers.
  for (int p = PairCount(); p < kMaxPairs; ++p) {
    mPairDistanceSquared[p] = mPairLowerSquared[p] = mPairUpperSquared[p] = mPairDistance[p] = 0.0f;
  }

  mReachSquared = 0.0f;
  if (mMarkerCount > 0) {
    float c[3] = {0.0f, 0.0f, 0.0f};
    for (int j = 0; j < mMarkerCount; ++j) {
      c[0] += mModel[j].x;
      c[1] += mModel[j].y;
      c[2] += mModel[j].z;
    }
    for (float& v : c) v /= static_cast<float>(mMarkerCount);
    // The reach is the centroid's distance from the model origin plus the allowed translation. A
    // centroid at (0.3, 0.4, 0) with 0.1 allowed gives 0.6, stored as 0.36. Without markers it
    // stays 0, which also avoids dividing by the count.
    const float reach = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) + mSettings.maxTranslation;
    mReachSquared = reach * reach;
  }
}

// ---- image ----

const char* cTrackable::ValidateImage(const uint8_t* image, size_t size) {
  // Checks the values later used as counts or indices and returns the first problem, or nullptr. A
  // buffer longer than the image is accepted.
  if (!image || size < kImageSize) return "Trackable image is short";
  const int32_t count = I32(image + kMarkerCount);
  if (count < 0 || count > kMaxMarkers) return "Trackable marker count is outside 0..7";
  for (int j = 0; j < kMaxMarkers; ++j) {
    const int32_t index = I32(image + kMatchedIndices + 4 * j);
    if (index < -1 || index >= kMaxFrameMarkers) return "Trackable matched marker index is out of range";
  }
  // The settings come first because the history checks below compare against their length, which
  // has to be known to lie in 1..1000.
  if (const char* error = cTrackableSettings::Validate(image + kSettings)) return error;
  const int32_t length = I32(image + kSettings + 436);
  const int32_t historyCount = I32(image + kHistoryCount);
  const int32_t historyWrite = I32(image + kHistoryWrite);
  const int32_t historyTotal = I32(image + kHistoryTotal);
  // The count may equal the length, but the write index must stay below it because it names a
  // slot. With a length of 500, a count of 500 is valid and an index of 500 is not.
  if (historyCount < 0 || historyCount > length) return "Trackable history count is out of range";
  if (historyWrite < 0 || historyWrite >= length) return "Trackable history index is out of range";
  if (historyTotal < historyCount) return "Trackable history total is out of range";
  for (size_t state : {kCurrentState, kPreviousState}) {
    if (I32(image + state + 176) < 0) return "Trackable untracked frame count is negative";
  }
  return nullptr;
}

const char* cTrackable::ReadImage(const uint8_t* image, size_t size, bool markLoaded) {
  // Validation precedes the first assignment, so a refused image leaves the object as it was.
  if (const char* error = ValidateImage(image, size)) return error;
  for (int j = 0; j < kMaxMarkers; ++j) {
    mMatched[j] = TrackableImage::GetMarker(image + kMatchedPoints + kMarkerSize * j);
    mHitCount[j] = I32(image + kHitCounts + 4 * j);
    mModel[j] = TrackableImage::GetMarker(image + kModelMarkers + kMarkerSize * j);
    mMatchedIndex[j] = I32(image + kMatchedIndices + 4 * j);
  }
  mSolved = Bool(image + kSolvedFlag);
  mMarkerCount = I32(image + kMarkerCount);
  mBestError = F32(image + kBestError);
  mSettings.Read(image + kSettings);
  mState.Read(image + kCurrentState);
  mPrevious.Read(image + kPreviousState);
  // Copies all 1000 slots whatever the history count, because the write index can stand anywhere
  // in the ring and older entries wrap around behind it.
  for (int i = 0; i < cTrackableSettings::kMaxHistory; ++i) {
    const uint8_t* at = image + kHistory + kHistoryEntrySize * i;
    TrackableHistoryEntry& e = mHistory[i];
    e.tracked = Bool(at);
    e.yaw = F32(at + 4);
    e.pitch = F32(at + 8);
    e.roll = F32(at + 12);
    e.x = F32(at + 16);
    e.y = F32(at + 20);
    e.z = F32(at + 24);
  }
  mHistoryCount = I32(image + kHistoryCount);
  mHistoryWrite = I32(image + kHistoryWrite);
  mHistoryTotal = I32(image + kHistoryTotal);
  mLoaded = markLoaded ? true : Bool(image + kLoadedFlag);
  // Fresh filters and no solution test; the tables follow the model.
  for (auto& bank : mBanks) bank = std::make_unique<CSmoothingBank>();
  mSolutionTest = nullptr;
  // Runs after the state and model are in place: Prepare recalculates the pair tables and radii,
  // which are not taken from the image, and restarts the new filters at the loaded raw pose if it
  // is tracked.
  CreateSmoothing();
  Prepare();
  return nullptr;
}

const char* cTrackable::Read(Core::cSerializer& stream) {
  std::vector<uint8_t> image(kImageSize);
  const int got = stream.ReadData(image.data(), static_cast<int>(kImageSize));
  // A negative result from the stream counts as 0 bytes, so a failed or partial read ends in the
  // short-image error and changes nothing.
  return ReadImage(image.data(), static_cast<size_t>(std::max(got, 0)), false);
}

void cTrackable::WriteImage(uint8_t* out) const {
  // The caller provides kImageSize bytes. Clearing them all first gives the unused table entries
  // and gaps a defined value of 0.
  std::memset(out, 0, kImageSize);
  for (int j = 0; j < kMaxMarkers; ++j) {
    PutMarker(out + kMatchedPoints + kMarkerSize * j, mMatched[j]);
    PutI32(out + kHitCounts + 4 * j, mHitCount[j]);
    PutMarker(out + kModelMarkers + kMarkerSize * j, mModel[j]);
    PutI32(out + kMatchedIndices + 4 * j, mMatchedIndex[j]);
  }
  PutBool(out + kSolvedFlag, mSolved);
  PutI32(out + kMarkerCount, mMarkerCount);
  PutF32(out + kBestError, mBestError);
  const float* tables[4] = {mPairDistanceSquared, mPairLowerSquared, mPairUpperSquared, mPairDistance};
  for (int t = 0; t < 4; ++t) {
    // Each table has room for 262144 floats, but only the first PairCount() entries are written.
    // The next table still starts at its full fixed distance.
    for (int p = 0; p < PairCount(); ++p) PutF32(out + kPairTables + kPairTableBytes * t + 4 * p, tables[t][p]);
  }
  PutF32(out + kLargestDistance, mLargestDistanceSquared);
  mSettings.Write(out + kSettings);
  mState.Write(out + kCurrentState);
  mPrevious.Write(out + kPreviousState);
  PutF32(out + kSearchRadius, mSearchRadiusSquared);
  PutF32(out + kReach, mReachSquared);
  for (int i = 0; i < cTrackableSettings::kMaxHistory; ++i) {
    uint8_t* at = out + kHistory + kHistoryEntrySize * i;
    const TrackableHistoryEntry& e = mHistory[i];
    PutBool(at, e.tracked);
    const float values[6] = {e.yaw, e.pitch, e.roll, e.x, e.y, e.z};
    for (int v = 0; v < 6; ++v) PutF32(at + 4 + 4 * v, values[v]);
  }
  PutI32(out + kHistoryCount, mHistoryCount);
  PutI32(out + kHistoryWrite, mHistoryWrite);
  PutI32(out + kHistoryTotal, mHistoryTotal);
  PutBool(out + kLoadedFlag, mLoaded);
}

void cTrackable::Serialize(Core::cSerializer& stream) const {
  std::vector<uint8_t> image(kImageSize);
  WriteImage(image.data());
  stream.WriteData(image.data(), static_cast<int>(kImageSize));
}

// ---- settings, history, model ----

void cTrackable::SetSettings(const cTrackableSettings& settings) {
  // The ring wraps at the history length, so after a change the old slots no longer match their
  // ages. The entries are therefore given up instead of being moved.
  if (settings.historyLength != mSettings.historyLength) mHistoryCount = 0;
  mSettings = settings;
  // The record may come from a library caller: its texts end within their fields.
  mSettings.name[sizeof(mSettings.name) - 1] = '\0';
  mSettings.modelFile[sizeof(mSettings.modelFile) - 1] = '\0';
  // The ring holds 1000 entries: a length outside 1..1000 would index past it.
  mSettings.historyLength = std::clamp(mSettings.historyLength, 1, cTrackableSettings::kMaxHistory);
  // A shorter ring can leave the write index outside it: at slot 400 with a new length of 300, it
  // returns to 0.
  if (mHistoryWrite >= mSettings.historyLength) mHistoryWrite = 0;
  mHistoryCount = std::min(mHistoryCount, mSettings.historyLength);
  Prepare();
}

const Marker* cTrackable::GetMarker(int index) const {
  // The pointer refers to the model itself, so it shows later translations and rotations.
  return index >= 0 && index < mMarkerCount ? &mModel[index] : nullptr;
}

int cTrackable::ClampedHistoryLength() const {
  return std::clamp(mSettings.historyLength, 1, cTrackableSettings::kMaxHistory);
}

void cTrackable::RecordHistory() {
  if (!mSettings.positionHistory && !mSettings.orientationHistory) {
    // With both kinds of history switched off the stored entries are dropped, so switching one on
    // again starts empty.
    mHistoryCount = 0;
    return;
  }
  const int length = ClampedHistoryLength();
  mHistoryCount = std::min(mHistoryCount + 1, length);
  // The index moves before the entry is stored, so mHistoryWrite names the newest entry, which is
  // what GetHistoryPose counts back from.
  mHistoryWrite = mHistoryWrite + 1 >= length ? 0 : mHistoryWrite + 1;
  // Stops at the largest value instead of overflowing, which would be undefined for a signed
  // integer.
  if (mHistoryTotal < INT32_MAX) ++mHistoryTotal;
  TrackableHistoryEntry& e = mHistory[mHistoryWrite];
  e.tracked = mState.tracked;
  // An untracked frame still takes a slot but sets only the flag; the pose fields keep whatever
  // that slot held before, so readers must check tracked first.
  if (mState.tracked) {
    e.yaw = mState.yaw;
    e.pitch = mState.pitch;
    e.roll = mState.roll;
    e.x = mState.x;
    e.y = mState.y;
    e.z = mState.z;
  }
}

const TrackableHistoryEntry* cTrackable::GetHistoryPose(int age) const {
  if (age < 0 || age >= mHistoryCount) return nullptr;
  // Age 0 is the newest entry. With a length of 500, write index 2 and age 5, the slot is -3 and
  // wraps to 497.
  int slot = mHistoryWrite - age;
  if (slot < 0) slot += ClampedHistoryLength();
  return &mHistory[slot];
}

void cTrackable::TranslateMarkers(float dx, float dy, float dz) {
  for (int j = 0; j < mMarkerCount; ++j) {
    mModel[j].x += dx;
    mModel[j].y += dy;
    mModel[j].z += dz;
  }
  // Pair distances survive a shift, but the centroid moves and with it the reach.
  Prepare();
}

void cTrackable::RotateModel(const double r[9]) {
  for (int j = 0; j < mMarkerCount; ++j) {
    const double v[3] = {mModel[j].x, mModel[j].y, mModel[j].z};
    mModel[j].x = static_cast<float>(r[0] * v[0] + r[1] * v[1] + r[2] * v[2]);
    mModel[j].y = static_cast<float>(r[3] * v[0] + r[4] * v[1] + r[5] * v[2]);
    mModel[j].z = static_cast<float>(r[6] * v[0] + r[7] * v[1] + r[8] * v[2]);
  }
  // RotateMarkers and ResetOrientation both end here, so they need no Prepare call of their own.
  Prepare();
}

void cTrackable::RotateMarkers(float yaw, float pitch, float roll) {
  double r[9];
  Rotation(r, yaw, pitch, roll);
  RotateModel(r);
}

void cTrackable::ResetOrientation() {
  double r[9];
  Rotation(r, mState.yaw, mState.pitch, mState.roll);
  // The transpose is the rotation that LocalToWorld applies. Turning the model by it puts the
  // currently reported orientation into the model itself; the stored state is left unchanged.
  const double t[9] = {r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]};
  RotateModel(t);
}

float cTrackable::MarkerDistanceError(int a, int b) const {
  if (a < 0 || b < 0 || a >= mMarkerCount || b >= mMarkerCount) return 0.0f;
  auto distance = [](const Marker& p, const Marker& q) {
    const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  // Expresses the difference between the measured and the model distance in units of the allowed
  // deflection. Measured 0.109 against 0.1 with a deflection of 0.009 gives about 1, the edge of
  // the band; invalid indices give 0.
  return std::fabs(distance(mState.positions[a], mState.positions[b]) - distance(mModel[a], mModel[b])) /
         mSettings.maxMarkerDeflection;
}

bool cTrackable::SearchAllowed() const {
  // A delay of 0 or less means no waiting, and returning here also keeps the modulo below from
  // dividing by 0. With a delay of 5, an untracked model is searched for at frame counts 5, 10, 15
  // and so on.
  if (mState.tracked || mSettings.acquisitionDelay <= 0) return true;
  return mState.framesUntracked % mSettings.acquisitionDelay == 0;
}

void cTrackable::BeginSolve() {
  // Resets only the outcome of the solve; matched points and hit counts stay until SetFrameMarker
  // replaces them.
  mBestError = 1000000.0f;
  mSolved = false;
}

void cTrackable::SetFrameMarker(int j, float x, float y, float z, int hitCount) {
  // The index j refers to a model marker, so positions past the current marker count are ignored.
  if (j < 0 || j >= mMarkerCount) return;
  mMatched[j].x = x;
  mMatched[j].y = y;
  mMatched[j].z = z;
  mHitCount[j] = hitCount;
}
