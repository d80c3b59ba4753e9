/*
 * Holds the club module's stored records: their defaults, their fixed byte images, the checks on
 * those images, and the file and project blob that carry them. Write and Read place each field at
 * a set offset, so the two must change together. Read takes whatever the bytes say; Validate
 * decodes the same bytes into a temporary and returns null or the reason for refusal. The loaders
 * here call Validate first and Read only after it passes. A refused record leaves the caller with
 * default values and a message.
 */
#include "modules/club/club_records.h"

#include "camera/util/serializer.h"
#include "platform/app_data.h"
#include "tracking/trackables/image_fields.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace TrackableImage;

namespace {

// Club points lie within a few metres of the head jig; a capture volume is far smaller
// than this bound, which only keeps later arithmetic finite.
constexpr double kMaxCoordinate = 1000.0;

// Both ends are included; NaN and infinities are refused.
bool Within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

bool FlagByte(uint8_t b) { return b == 0 || b == 1; }

bool FlagInt(int32_t v) { return v == 0 || v == 1; }

// Size and residual need only be finite, while the coordinates are also bounded.
bool PointFinite(const Marker& m) {
  return Within(m.x, -kMaxCoordinate, kMaxCoordinate) && Within(m.y, -kMaxCoordinate, kMaxCoordinate) &&
         Within(m.z, -kMaxCoordinate, kMaxCoordinate) && std::isfinite(m.size) && std::isfinite(m.residual);
}

// Twice the area of the triangle is above 1 mm^2: the frame built from it is finite.
bool TriangleUsable(const Marker& a, const Marker& b, const Marker& c) {
  // Edges are widened to double before subtracting. In metres, edges of 2 mm and 1 mm at right
  // angles give 2e-6 and pass; three points in a line give about 0 and fail.
  const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
  const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) > 1e-6;
}

// Returns null when the definition is acceptable. The flag comes as the raw byte because the bool
// in d can no longer show that a 2 was stored.
const char* CheckDefinition(const ClubDefinition& d, uint8_t flagByte) {
  if (!FlagByte(flagByte)) return "club definition flag is neither 0 nor 1";
  for (const Marker& m : d.points) {
    if (!PointFinite(m)) return "club definition point is not a finite position";
  }
  // An undefined club may have all its points at zero, so the triangles are tested only when the
  // flag is set. Points 0 to 2 are the head markers, 3 to 5 the shaft markers.
  if (flagByte == 1) {
    if (!TriangleUsable(d.points[0], d.points[1], d.points[2])) return "club head markers are in one line";
    if (!TriangleUsable(d.points[3], d.points[4], d.points[5])) return "club shaft markers are in one line";
  }
  return nullptr;
}

}  // namespace

// ---- ClubDefinition ----

ClubDefinition::ClubDefinition() { std::memset(this, 0, sizeof(*this)); }

// The three bytes after the flag are written as zero, so equal definitions give equal images.
void ClubDefinition::Write(uint8_t* out) const {
  for (int i = 0; i < kPointCount; ++i) PutMarker(out + kMarkerSize * i, points[i]);
  PutBool(out + 192, defined);
  out[193] = out[194] = out[195] = 0;
}

void ClubDefinition::Read(const uint8_t* in) {
  for (int i = 0; i < kPointCount; ++i) points[i] = GetMarker(in + kMarkerSize * i);
  defined = Bool(in + 192);
  reserved[0] = reserved[1] = reserved[2] = 0;
}

// The caller must supply a whole image of kSize bytes; no length is checked here.
const char* ClubDefinition::Validate(const uint8_t* in) {
  ClubDefinition d;
  d.Read(in);
  return CheckDefinition(d, in[192]);
}

// Tests a definition already in memory. Passing 1 as the flag byte turns on the triangle tests.
bool ClubDefinition::Usable() const { return defined && CheckDefinition(*this, 1) == nullptr; }

// ---- ClubTrackerSettings ----

ClubTrackerSettings::ClubTrackerSettings() {
  // Clears padding too. Fields not set below, such as the ball position, its offset and the search
  // origin, start at zero.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  definition = ClubDefinition();
  // The value is rounded to float first and then widened, which is not the double nearest to
  // 0.0213868. Dropping the cast would change the stored bytes.
  ballRadius = static_cast<double>(0.0213868f);
  cameraExposure = 100.0;
  frameRate = 50.0;
  iterations = 25.0;
  postStrikeTime = 0.25;
  // ExtractSwing applies the limit only when it is above zero, so -1 means no limit.
  captureLimit = -1.0;
  impactMinSpeed = 30.0;
  impactRadius = 0.1;
  showSwing = 1;
  deflectionColourScale = 120.0;
  showClubTrail = 1;
  strikeWindow = 0;
  animatedClub = 0;
  // With this on and faceExtrapolateForward off, CaptureImpact runs a second sweep over the newer
  // samples to find the face.
  extrapolateForward = 1;
  faceExtrapolateForward = 0;
  faceFit = 2;
  swing = 0;
  strikeTrack = 1;
  timeShifting = 1;
  searchMode = 1;
  // ExtractSwing steps by 1 / (upsamples + 1), so 1 gives steps of 0.5: each sample interval
  // yields two points.
  upsamples = 1;
  searchRadius = 0.5;
  searchModeUsed = 1;
}

void ClubTrackerSettings::Write(uint8_t* out) const {
  // Zeroes the gaps between fields, such as bytes 208 to 223 after the ball position, so no stale
  // memory reaches a file.
  std::memset(out, 0, kSize);
  definition.Write(out);
  for (int i = 0; i < 3; ++i) PutF32(out + 196 + 4 * i, ball[i]);
  for (int i = 0; i < 3; ++i) PutF64(out + 224 + 8 * i, ballOffset[i]);
  PutF64(out + 248, ballRadius);
  PutF64(out + 256, cameraExposure);
  PutF64(out + 264, frameRate);
  PutF64(out + 272, iterations);
  PutF64(out + 280, postStrikeTime);
  PutF64(out + 288, captureLimit);
  PutF64(out + 296, impactMinSpeed);
  PutF64(out + 304, impactRadius);
  PutI32(out + 312, showSwing);
  PutF64(out + 320, deflectionColourScale);
  // The array order is the stored order: ten integers from offset 328, the last at 364, ending
  // where the search origin begins at 368. Read lists the same fields in the same order.
  const int32_t ints[] = {showClubTrail, strikeWindow,  animatedClub, extrapolateForward, faceExtrapolateForward,
                          faceFit,       swing,         strikeTrack,  timeShifting,       searchMode};
  for (int i = 0; i < 10; ++i) PutI32(out + 328 + 4 * i, ints[i]);
  for (int i = 0; i < 3; ++i) PutF64(out + 368 + 8 * i, searchOrigin[i]);
  PutI32(out + 392, upsamples);
  PutF64(out + 400, searchRadius);
  PutI32(out + 408, searchModeUsed);
}

// Does no checking, so bytes from outside go through Validate first. Every field is replaced, and
// gaps in the image are ignored.
void ClubTrackerSettings::Read(const uint8_t* in) {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  definition.Read(in);
  for (int i = 0; i < 3; ++i) ball[i] = F32(in + 196 + 4 * i);
  for (int i = 0; i < 3; ++i) ballOffset[i] = F64(in + 224 + 8 * i);
  ballRadius = F64(in + 248);
  cameraExposure = F64(in + 256);
  frameRate = F64(in + 264);
  iterations = F64(in + 272);
  postStrikeTime = F64(in + 280);
  captureLimit = F64(in + 288);
  impactMinSpeed = F64(in + 296);
  impactRadius = F64(in + 304);
  showSwing = I32(in + 312);
  deflectionColourScale = F64(in + 320);
  int32_t* ints[] = {&showClubTrail, &strikeWindow, &animatedClub, &extrapolateForward, &faceExtrapolateForward,
                     &faceFit,       &swing,        &strikeTrack,  &timeShifting,       &searchMode};
  for (int i = 0; i < 10; ++i) *ints[i] = I32(in + 328 + 4 * i);
  for (int i = 0; i < 3; ++i) searchOrigin[i] = F64(in + 368 + 8 * i);
  upsamples = I32(in + 392);
  searchRadius = F64(in + 400);
  searchModeUsed = I32(in + 408);
}

// Reports the first problem found, starting with the embedded club definition at offset 0.
const char* ClubTrackerSettings::Validate(const uint8_t* in) {
  if (const char* e = ClubDefinition::Validate(in)) return e;
  ClubTrackerSettings s;
  s.Read(in);
  for (float v : s.ball) {
    if (!Within(v, -kMaxCoordinate, kMaxCoordinate)) return "ball position is out of range";
  }
  for (double v : s.ballOffset) {
    if (!Within(v, -kMaxCoordinate * 1000.0, kMaxCoordinate * 1000.0)) return "ball offset is out of range";
  }
  for (double v : s.searchOrigin) {
    if (!Within(v, -kMaxCoordinate, kMaxCoordinate)) return "ball-search origin is out of range";
  }
  if (!Within(s.ballRadius, 1e-4, 1.0)) return "ball radius is out of range";
  if (!Within(s.cameraExposure, 0.0, 1e6)) return "camera exposure is out of range";
  if (!Within(s.frameRate, 0.0, 1e5)) return "frame rate is out of range";
  if (!Within(s.iterations, 0.0, 1e6)) return "ball-search iterations are out of range";
  if (!Within(s.postStrikeTime, 0.0, 60.0)) return "post-strike time is out of range";
  // Negative values are allowed because they switch the limit off.
  if (!Within(s.captureLimit, -1e6, 3600.0)) return "capture limit is out of range";
  if (!Within(s.impactMinSpeed, 0.0, 1000.0)) return "impact minimum speed is out of range";
  if (!Within(s.impactRadius, 0.0, 100.0)) return "impact radius is out of range";
  if (!Within(s.deflectionColourScale, 1e-3, 1e6)) return "deflection colour scale is out of range";
  if (!Within(s.searchRadius, 0.0, 100.0)) return "ball-search radius is out of range";
  // The swing direction belongs here too: DetectImpact tests for 0 and 1 only, so another value
  // would slip past both of its crossing tests.
  const int32_t flags[] = {s.showSwing, s.showClubTrail,          s.strikeWindow, s.animatedClub,
                           s.extrapolateForward, s.faceExtrapolateForward, s.swing, s.strikeTrack, s.timeShifting};
  for (int32_t v : flags) {
    if (!FlagInt(v)) return "a switch setting is neither 0 nor 1";
  }
  if (s.faceFit != 1 && s.faceFit != 2) return "face fit is neither 1 nor 2";
  // The two fields accept different sets: 2 is refused as the chosen mode but accepted as the mode
  // used.
  if (s.searchMode != 0 && s.searchMode != 1 && s.searchMode != 3) return "search mode is unknown";
  if (s.searchModeUsed < 0 || s.searchModeUsed > 3) return "search mode used is unknown";
  // At the upper limit of 5, ExtractSwing steps by 1/6 and makes six points for each sample
  // interval.
  if (s.upsamples < 1 || s.upsamples > 5) return "upsamples are outside 1 to 5";
  return nullptr;
}

// ---- ClubIdentificationParameters ----

ClubIdentificationParameters::ClubIdentificationParameters() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  // Lengths and distances are in millimetres; cClubIdentification divides them by 1000. The up arm
  // differs from the down arm, so with these defaults TestSolution skips its upside-down test.
  horizontalLength = 102.5;
  verticalUpLength = 122.5;
  verticalDownLength = 102.5;
  standOff = 6.0;
  smallStandOff = 80.0;
  largeStandOff = 100.0;
  minDistance = 200.0;
  maxDistance = 1000.0;
  tiltRatio = 0.6;
  // On by default, so Identify expects 14 markers instead of 13.
  gripEndMarker = 1;
}

void ClubIdentificationParameters::Write(uint8_t* out) const {
  std::memset(out, 0, kSize);
  // Nine doubles fill bytes 0 to 71 and the switch follows at 72. Read uses the same order.
  const double values[] = {horizontalLength, verticalUpLength, verticalDownLength, standOff, smallStandOff,
                           largeStandOff,    minDistance,      maxDistance,        tiltRatio};
  for (int i = 0; i < 9; ++i) PutF64(out + 8 * i, values[i]);
  PutI32(out + 72, gripEndMarker);
}

void ClubIdentificationParameters::Read(const uint8_t* in) {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  double* values[] = {&horizontalLength, &verticalUpLength, &verticalDownLength, &standOff, &smallStandOff,
                      &largeStandOff,    &minDistance,      &maxDistance,        &tiltRatio};
  for (int i = 0; i < 9; ++i) *values[i] = F64(in + 8 * i);
  gripEndMarker = I32(in + 72);
}

const char* ClubIdentificationParameters::Validate(const uint8_t* in) {
  ClubIdentificationParameters p;
  p.Read(in);
  // Jig lengths of zero would collapse a jig model to one point.
  const double lengths[] = {p.horizontalLength, p.verticalUpLength, p.verticalDownLength, p.smallStandOff,
                            p.largeStandOff};
  for (double v : lengths) {
    if (!Within(v, 1.0, 10000.0)) return "jig length is out of range";
  }
  // May be zero or negative: it shifts all three head markers alike and cannot collapse the model.
  if (!Within(p.standOff, -10000.0, 10000.0)) return "jig stand-off is out of range";
  if (!Within(p.minDistance, 0.0, 1e6) || !Within(p.maxDistance, 0.0, 1e6)) return "head-shaft distance is out of range";
  // At 0 the tilt test passes whatever the tilt; at 1 both shaft jig markers must be equally far
  // from the head jig.
  if (!Within(p.tiltRatio, 0.0, 1.0)) return "shaft jig tilt ratio is outside 0 to 1";
  if (!FlagInt(p.gripEndMarker)) return "grip-end marker switch is neither 0 nor 1";
  return nullptr;
}

// ---- install, file and project blob ----

void InstallClubDefinition(ClubTrackerSettings& target, const ClubDefinition& definition) {
  // Replaces only the points and the flag; the ball, impact and swing settings of the target stay.
  for (int i = 0; i < ClubDefinition::kPointCount; ++i) target.definition.points[i] = definition.points[i];
  target.definition.defined = definition.defined;
}

// Creates the folder if needed, even when the path is wanted only for loading. An empty result
// means failure, and the save and load functions below refuse an empty path.
std::string ClubDefinitionFilePath() {
  const std::string data = Platform::LocalAppDataFolder(true);
  if (data.empty()) return {};
  const std::string folder = data + "/Lumetra";
  if (!Platform::MakeFolders(folder)) return {};
  return folder + "/" + kClubDefinitionFileName;
}

bool SaveClubDefinitionFile(const std::string& path, const ClubDefinition& definition) {
  if (path.empty()) return false;
  uint8_t bytes[ClubDefinition::kSize];
  definition.Write(bytes);
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (!file) return false;
  const bool written = std::fwrite(bytes, 1, sizeof(bytes), file) == sizeof(bytes);
  // Closes even after a short write. The result counts because buffered bytes may reach the disk
  // only at this point, so a full disk can first show up here.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

// On refusal out is left untouched. Data longer than one image is accepted and the rest ignored.
const char* ParseClubDefinition(const uint8_t* data, size_t size, ClubDefinition& out) {
  if (!data || size < static_cast<size_t>(ClubDefinition::kSize)) return "club definition file is too short";
  if (const char* e = ClubDefinition::Validate(data)) return e;
  out.Read(data);
  return nullptr;
}

// A refusal returns a cleared definition, and the message goes to error if the caller gave one. A
// valid file may also hold an undefined club, so an empty error does not by itself mean there is a
// club to use.
ClubDefinition LoadClubDefinitionFile(const std::string& path, std::string* error) {
  ClubDefinition result;
  auto refuse = [&](const char* why) {
    if (error) *error = why;
    return ClubDefinition();
  };
  // Closes the file on every return path; a null pointer is never handed to fclose.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(path.empty() ? nullptr : std::fopen(path.c_str(), "rbe"),
                                                      &std::fclose);
  if (!file) return refuse("club definition file cannot be opened");
  uint8_t bytes[ClubDefinition::kSize];
  const size_t got = std::fread(bytes, 1, sizeof(bytes), file.get());
  if (const char* e = ParseClubDefinition(bytes, got, result)) return refuse(e);
  if (error) error->clear();
  return result;
}

// Settings come first, then parameters, in two writes of fixed size. ReadClubProjectBlob reads
// them back in the same order and sizes.
void WriteClubProjectBlob(Core::cSerializer& stream, const ClubTrackerSettings& settings,
                          const ClubIdentificationParameters& parameters) {
  uint8_t bytes[kClubProjectBlobSize];
  settings.Write(bytes);
  parameters.Write(bytes + ClubTrackerSettings::kSize);
  stream.WriteData(bytes, ClubTrackerSettings::kSize);
  stream.WriteData(bytes + ClubTrackerSettings::kSize, ClubIdentificationParameters::kSize);
}

// Each part stands on its own: refused settings fall back to defaults while good parameters are
// still taken, and the other way round. A non-null result therefore does not mean that both were
// reset.
const char* ReadClubProjectBlob(Core::cSerializer& stream, ClubTrackerSettings& settings,
                                ClubIdentificationParameters& parameters) {
  const char* refusal = nullptr;
  uint8_t bytes[ClubTrackerSettings::kSize];
  settings = ClubTrackerSettings();
  // The whole block is read before it is judged, so refused settings still leave the stream at the
  // start of the parameters.
  if (stream.ReadData(bytes, ClubTrackerSettings::kSize) != ClubTrackerSettings::kSize) {
    refusal = "club tracker settings are short";
  } else if (const char* e = ClubTrackerSettings::Validate(bytes)) {
    refusal = e;
  } else {
    settings.Read(bytes);
  }
  parameters = ClubIdentificationParameters();
  if (stream.ReadData(bytes, ClubIdentificationParameters::kSize) != ClubIdentificationParameters::kSize) {
    // The first refusal is kept, so a fault in the settings is reported ahead of one in the
    // parameters.
    if (!refusal) refusal = "club identification parameters are short";
  } else if (const char* e = ClubIdentificationParameters::Validate(bytes)) {
    if (!refusal) refusal = e;
  } else {
    parameters.Read(bytes);
  }
  return refusal;
}
