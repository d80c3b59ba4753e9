#pragma once

#include <string>
#include <vector>

// What the take exports read of the engine: the recorded take on the timeline, replayed
// through the live engine one visit at a time. The engine core implements it over its
// timeline, camera groups, cameras and trackables; the exports (CSV, C3D) only walk it.
// Coordinates are the engine's: metres, right-handed unless the settings say otherwise.
// Called on the thread that drives the engine; nothing here is thread-safe.

struct ExportMarker {
  float x = 0, y = 0, z = 0;
  int label = 0;
};

struct ExportTrackableMarker {
  float x = 0, y = 0, z = 0;   // solved location of the trackable's marker
  int id = 0;
  bool tracked = false;        // a point-cloud marker was matched to it
  float cloudX = 0, cloudY = 0, cloudZ = 0;
  float quality = 0;           // 1 best, 0 worst
};

// A trackable's definition and its result for the frame just replayed.
struct ExportTrackable {
  std::string name;
  int id = 0;
  std::vector<ExportMarker> modelMarkers;   // x, y, z of the definition (label unused)

  bool tracked = false;
  int framesSinceLastTracked = 0;
  float x = 0, y = 0, z = 0;
  float qx = 0, qy = 0, qz = 0, qw = 1;    // from yaw, pitch, roll by the engine's conversion
  float yaw = 0, pitch = 0, roll = 0;      // degrees
  std::vector<ExportTrackableMarker> markers;
  float meanError = 0;                     // millimetres per marker
};

struct ExportTimecode {
  bool present = false;
  int hours = 0, minutes = 0, seconds = 0, frames = 0;
  int subframe = 0;                        // top bit of the 16-bit word: drop-frame counting
};

struct ExportSettings {
  bool rightHandedSystem = true;
  int c3dUnits = 0;                        // 0 metres, 1 centimetres, 2 millimetres
  int c3dAxisX = 0, c3dAxisY = 2, c3dAxisZ = 4;
};

class cExportTake {
 public:
  virtual ~cExportTake() = default;

  virtual ExportSettings Settings() const = 0;
  virtual float FrameRate() const = 0;     // the cameras' common frame rate

  // The timeline as the replay counts it.
  virtual bool HasFirstTrack() const = 0;
  virtual bool Interleaved() const = 0;    // some camera group has its interleave flag
  virtual int FirstTrackFrameCount() const = 0;
  virtual double FirstTrackTimestamp(int frameGroup) const = 0;   // 0 when there is none
  // Smallest timestamp over all tracks later than t; t itself when none is.
  virtual double NextTimestamp(double t) const = 0;
  virtual double Duration() const = 0;     // end time minus start time

  // Stops the started cameras and remembers them; StartCameras starts those again.
  virtual void StopCameras() = 0;
  virtual void StartCameras() = 0;
  virtual void Settle() = 0;               // a short wait, then one engine frame step
  virtual void ResetReadCursors() = 0;

  // Plays the recorded frames at the visit into the cameras and runs every camera
  // group's processing; then collects the 3D markers and solves the trackables, with the
  // application modules' tracking hooks around the solve when moduleHooks is set. By
  // index the visit is frame group n of the first track; in time mode it is time t.
  virtual void Replay(int n, double t, bool timeMode, bool moduleHooks) = 0;
  virtual std::vector<ExportMarker> Markers() const = 0;           // all groups, group by group
  virtual std::vector<ExportTrackable> Trackables() const = 0;     // list order
  virtual ExportTimecode Timecode() const = 0;   // the first camera group's sync status

  // Where the export reports what the user must see (the engine's message sink).
  virtual void Message(const std::string& caption, const std::string& text) = 0;
};
