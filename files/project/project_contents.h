#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class cProjectDatabase;

// A project as it is stored, apart from any engine: what the project file holds, read
// and checked whole before a load changes anything. Records are kept as their stored
// bytes (little-endian, at their records' layouts); a record present here always has
// its exact size, since rows of any other size are ignored when read.
using ProjectBlob = std::optional<std::vector<uint8_t>>;

struct cProjectCamera {
  int serial = 0;
  int exposure = 0;
  int threshold = 0;
  int illumination = 0;
  int videoType = 0;
  int frameRate = 0;
  int frameDecimation = 0;
  int grayscaleDecimation = 0;
  int physicalPixelWidth = 0;
  int physicalPixelHeight = 0;
  int mjpegQuality = 0;
  int model = 0;
  double orientation = 0.0;  // horizon angle, degrees
  int revision = 0;
  int irFilter = 0;
  int continuousIR = 0;
  int quietMode = 0;
  int agc = 0;
  int aec = 0;
  int highPower = 0;
  int imagerGain = 0;
  int nonGrayscaleBlocking = 0;
  int grayscaleBlocking = 0;
  std::optional<std::string> devicePath;
  std::optional<std::string> name;
  int projectionDistance = 0;
  int projection = 0;
  std::optional<int> cameraId;   // written only when the camera has one
  int connectionType = 0;        // 0 none, 1 USB, 4 Ethernet
  ProjectBlob hardwareBitmask;   // one byte per block, row by row; any size
  ProjectBlob metrics;           // the camera model
  ProjectBlob linearWandSettings;
  ProjectBlob vectorSettings;
  ProjectBlob projectionSettings;
  ProjectBlob calibrationResult;  // absent: the text "none"

  bool operator==(const cProjectCamera&) const = default;
};

struct cProjectGroup {
  ProjectBlob settings;
  std::vector<int> cameraSerials;
};

struct cProjectModule {
  int moduleUID = 0;
  int settingsSize = 0;   // as stored; the blob's own length is what counts
  ProjectBlob settings;
};

struct cProjectStreaming {
  int orbicastStreaming = 0;
  int orbicastMarkers = 0;
  int orbicastRigidBodies = 0;
  int orbicastLabeledMarkers = 0;
  int vrpnStreaming = 0;
  int vrpnPort = 0;
  int trackdStreaming = 0;
  int orbicastInterface = 0;      // IPv4, first dotted part in the lowest byte
  int orbicastMulticastAddr = 0;  // the same form
  int orbicastCommandPort = 0;
  int orbicastDataPort = 0;
  int orbicastMulticast = 0;
};

struct cProjectContents {
  // Record sizes as stored.
  static constexpr size_t kApplicationSize = 128;
  static constexpr size_t kDisplaySize = 264;
  static constexpr size_t kLinearCalibrationSize = 88;
  static constexpr size_t kStandardCalibrationSize = 88;
  static constexpr size_t kSynchronizationSize = 184;
  static constexpr size_t kGroupSettingsSize = 280;
  static constexpr size_t kCameraModelSize = 320;
  static constexpr size_t kLinearWandSize = 88;
  static constexpr size_t kVectorSize = 144;
  static constexpr size_t kProjectionSize = 64;
  static constexpr size_t kCalibrationResultSize = 176;
  static constexpr size_t kTrackableSize = 4224216;
  // Counts read are bounded by what the engine can hold.
  static constexpr int kMaxCameras = 256;
  static constexpr int kMaxGroups = 16;
  static constexpr int kMaxModules = 256;
  static constexpr int kMaxTrackables = 32;

  std::string buildStamp;
  int changelist = 0;
  int timelineCount = 0;   // always 0; read and not used

  ProjectBlob application;
  ProjectBlob display;
  ProjectBlob linearCalibration;
  ProjectBlob standardCalibration;
  ProjectBlob synchronization;
  cProjectStreaming streaming;

  std::vector<cProjectModule> modules;
  std::vector<cProjectGroup> groups;
  std::vector<cProjectCamera> cameras;
  std::vector<std::vector<uint8_t>> trackables;   // stored images, each kTrackableSize
};

// Writes the whole project into an empty database in one transaction, tables and keys
// in the stored order. Throws "SQL Error-->..." when a statement fails.
void WriteProjectContents(cProjectDatabase& db, const cProjectContents& contents);

// Reads a project. Missing integer and real keys read as 0 and missing texts and
// records as absent; counts past the bounds above read only the first ones; a trackable
// image of the wrong size is skipped. A database without the contents or settings table,
// or a missing camera or group table, throws "SQL Error-->..." with the database's
// message; a fixed-size record (settings, group settings, camera model or calibration)
// of another size throws "LoadProjectFile Error--><table> <key> has the wrong size".
cProjectContents ReadProjectContents(cProjectDatabase& db);
