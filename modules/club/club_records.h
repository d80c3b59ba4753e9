#pragma once

#include "common/src/types/marker.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Core {
class cSerializer;
}

// The club tracker's three flat records: one club's reference points, the tracker's
// settings, and the jig dimensions of the identification. Plain values copied between
// the pane, the identification, the tracker, the club definition file and the project.
// Byte images are little-endian and written/read field by field; the in-memory layout
// mirrors the image only so that offsets can be pinned here.
//
// Units: club points and the ball position in metres, jig dimensions in millimetres,
// speeds in miles per hour, times in seconds.

// One club: three head markers (nearest the head jig first), three shaft markers, the
// hosel point and the grip point, all in the head jig's frame.
struct ClubDefinition {
  static constexpr int kSize = 196;
  static constexpr int kPointCount = 8;
  static constexpr int kHosel = 6;
  static constexpr int kGrip = 7;

  Marker points[kPointCount];
  bool defined;
  uint8_t reserved[3];

  ClubDefinition();  // all zero, not defined

  void Write(uint8_t* out) const;  // kSize bytes; reserved bytes written as zero
  void Read(const uint8_t* in);    // kSize bytes, unchecked (see Validate)
  // Why kSize bytes cannot be used as a club definition, or null when they can: every
  // number finite and within the volume, the flag 0 or 1, and a defined club's head and
  // shaft triangles not degenerate.
  static const char* Validate(const uint8_t* in);
  // Defined, and every number and triangle as Validate requires.
  bool Usable() const;
};

static_assert(sizeof(ClubDefinition) == ClubDefinition::kSize);
static_assert(offsetof(ClubDefinition, defined) == 192);

struct ClubTrackerSettings {
  static constexpr int kSize = 416;

  ClubDefinition definition;
  float ball[3];               // m
  uint8_t reserved208[16];
  double ballOffset[3];        // mm, added to a located ball
  double ballRadius;           // m
  double cameraExposure;       // ball search
  double frameRate;            // ball search
  double iterations;           // frame groups per ball-search run
  double postStrikeTime;       // s after the impact until the swing is extracted
  double captureLimit;         // s after takeaway; 0 or less: no limit
  double impactMinSpeed;       // mph
  double impactRadius;         // m, half-width of the strike window
  int32_t showSwing;
  uint8_t padding316[4];
  double deflectionColourScale;  // mm at which the drawn shaft is fully red
  int32_t showClubTrail;
  int32_t strikeWindow;
  int32_t animatedClub;
  int32_t extrapolateForward;
  int32_t faceExtrapolateForward;
  int32_t faceFit;             // 1 first order, 2 second order
  int32_t swing;               // 0 right handed, else left handed
  int32_t strikeTrack;         // 1 upsample, 0 normal
  int32_t timeShifting;
  int32_t searchMode;          // 0 robust, 1 fast, 3 live
  double searchOrigin[3];      // m
  int32_t upsamples;           // per sample interval, 1 to 5
  uint8_t padding396[4];
  double searchRadius;         // m
  int32_t searchModeUsed;      // 0 robust, 1 fast, 2 fast with a new camera set, 3 live
  uint8_t padding412[4];

  ClubTrackerSettings();  // the defaults

  bool RightHanded() const { return swing == 0; }

  void Write(uint8_t* out) const;
  void Read(const uint8_t* in);
  static const char* Validate(const uint8_t* in);
};

static_assert(sizeof(ClubTrackerSettings) == ClubTrackerSettings::kSize);
static_assert(offsetof(ClubTrackerSettings, ball) == 196);
static_assert(offsetof(ClubTrackerSettings, ballOffset) == 224);
static_assert(offsetof(ClubTrackerSettings, showSwing) == 312);
static_assert(offsetof(ClubTrackerSettings, deflectionColourScale) == 320);
static_assert(offsetof(ClubTrackerSettings, searchMode) == 364);
static_assert(offsetof(ClubTrackerSettings, searchOrigin) == 368);
static_assert(offsetof(ClubTrackerSettings, upsamples) == 392);
static_assert(offsetof(ClubTrackerSettings, searchRadius) == 400);
static_assert(offsetof(ClubTrackerSettings, searchModeUsed) == 408);

struct ClubIdentificationParameters {
  static constexpr int kSize = 80;

  double horizontalLength;    // head jig, mm
  double verticalUpLength;    // mm
  double verticalDownLength;  // mm
  double standOff;            // mm
  double smallStandOff;       // small shaft jig, mm
  double largeStandOff;       // large shaft jig, mm
  double minDistance;         // head to shaft jig, mm
  double maxDistance;         // mm
  double tiltRatio;           // least ratio of the two shaft-jig marker distances
  int32_t gripEndMarker;      // 0/1
  uint8_t padding76[4];

  ClubIdentificationParameters();  // the defaults

  void Write(uint8_t* out) const;
  void Read(const uint8_t* in);
  static const char* Validate(const uint8_t* in);
};

static_assert(sizeof(ClubIdentificationParameters) == ClubIdentificationParameters::kSize);
static_assert(offsetof(ClubIdentificationParameters, gripEndMarker) == 72);

// Replaces the points and the flag of target (bytes 0 to 192), keeping every setting.
void InstallClubDefinition(ClubTrackerSettings& target, const ClubDefinition& definition);

// ---- club definition file: exactly the 196 bytes of one record, no header ----

constexpr const char* kClubDefinitionFileName = "clubdef.club";

// The file in the user's data folder, empty when no folder can be named or made.
std::string ClubDefinitionFilePath();
// False when the file cannot be created or written completely.
bool SaveClubDefinitionFile(const std::string& path, const ClubDefinition& definition);
// A fresh, not defined record unless the file holds a whole valid one (bytes after the
// first 196 are ignored). error, when given, receives the reason for a refusal and is
// emptied on success; a missing file is a refusal too.
ClubDefinition LoadClubDefinitionFile(const std::string& path, std::string* error = nullptr);
// The same check on bytes already in memory; out is untouched on refusal.
const char* ParseClubDefinition(const uint8_t* data, size_t size, ClubDefinition& out);

// ---- project blob: 416 bytes of settings, then 80 bytes of identification parameters ----

constexpr int kClubProjectBlobSize = ClubTrackerSettings::kSize + ClubIdentificationParameters::kSize;
static_assert(kClubProjectBlobSize == 496);

void WriteClubProjectBlob(Core::cSerializer& stream, const ClubTrackerSettings& settings,
                          const ClubIdentificationParameters& parameters);
// Reads the 496 bytes. Each record that is short or fails its check is left at its
// defaults; returns the first refusal text, null when both were taken.
const char* ReadClubProjectBlob(Core::cSerializer& stream, ClubTrackerSettings& settings,
                                ClubIdentificationParameters& parameters);
