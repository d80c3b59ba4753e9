#pragma once

#include "common/src/types/marker.h"
#include "tracking/testing/synthetic_rig.h"

#include <cstdint>
#include <vector>

class cMarkerReconstructor;
class cTrackableList;

// Trackables moving on known paths in the synthetic rig's capture volume, for tests and
// benchmarks of the trackable solver: each trackable is a random rigid pattern of 3 to 7
// markers (no two of its markers closer than 35 mm, no triangle of them thinner than
// 20 mm, no relabelling of its markers and no part of another pattern that keeps the
// distances within the deflection the configuration names), placed on its own grid cell. A frame gives
// the markers either directly in 3D (truth plus noise) or as the rig's camera
// observations for the marker reconstructor. Single markers of trackables of four or
// more may be hidden, and spurious markers may appear near the trackables. Every frame
// is a pure function of the configuration and the frame number.
//
// Poses follow the trackables' convention: a model point M lies in the world at
// transpose(R) M + position with R = FromEulerDegrees(yaw, pitch, roll).

namespace SyntheticRig {

struct TrackableRigConfig {
  int trackables = 8;
  int minMarkers = 3;
  int maxMarkers = 7;
  double noise = 0.0002;          // metres, standard deviation per axis (3D frames)
  double deflection = 0.004;      // the trackables' max marker deflection the patterns suit
  double occlusionRate = 0.0;     // chance per frame that a trackable of 4+ loses one marker
  int spurious = 0;               // markers per frame within 4 to 12 cm of a trackable
  double motionScale = 1.0;       // 0 holds every trackable still
  uint32_t seed = 7;
};

struct TrackablePose {
  double yaw = 0.0, pitch = 0.0, roll = 0.0;  // degrees
  double x = 0.0, y = 0.0, z = 0.0;           // metres
};

struct TrackableFrame {
  int number = 0;
  std::vector<Marker> markers;  // shuffled, unlabelled
  std::vector<int> identity;    // per marker: trackable * 16 + model marker, -1 spurious
  std::vector<TrackablePose> truth;  // per trackable
};

class cTrackableRig {
 public:
  explicit cTrackableRig(const TrackableRigConfig& config);

  int TrackableCount() const { return static_cast<int>(mBodies.size()); }
  const std::vector<Marker>& Model(int trackable) const { return mBodies[trackable].model; }
  TrackablePose Truth(int trackable, int frame) const;

  TrackableFrame Frame(int frame) const;
  // The frame's true markers (hidden ones excluded) seen by the rig's cameras, with the
  // rig's pixel noise; spurious 3D markers are left out.
  RigFrame Observe(const cSyntheticRig& rig, const TrackableFrame& frame) const;

  // The reconstructor's markers as a frame of this rig: each takes the identity of the
  // true marker within 10 mm (-1 when none); truth as in the given frame.
  TrackableFrame FromReconstruction(const TrackableFrame& frame, const cMarkerReconstructor& reconstructor) const;

  // Position error (metres) and orientation error (degrees, angle of the rotation
  // between the two attitudes) of a reported pose.
  static void PoseError(const TrackablePose& truth, float yaw, float pitch, float roll, float x, float y,
                        float z, double& position, double& orientation);

 private:
  struct Body {
    std::vector<Marker> model;  // centred
    TrackablePose home;
    double amplitude[6] = {};
    double frequency[6] = {};
    double phase[6] = {};
  };

  TrackableRigConfig mConfig;
  std::vector<Body> mBodies;
};

// The marker labels the identification module would carry into the next frame: for each
// tracked trackable, the frame marker it matched to model marker j gets label
// 10 i + j + 1, by the marker's identity. Apply() writes them into a new frame.
class cTrackableLabeller {
 public:
  void Learn(const cTrackableList& list, const TrackableFrame& frame);
  void Apply(TrackableFrame& frame) const;

 private:
  std::vector<std::pair<int, int>> mLabels;  // identity, label
};

}  // namespace SyntheticRig
