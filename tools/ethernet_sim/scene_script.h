#pragma once

#include "tools/ethernet_sim/synthetic_scene.h"

#include <atomic>
#include <string>
#include <vector>

namespace EthernetSim {

// The first day with a new camera set, as the simulated cameras see it: phases that a
// test or a demonstration moves through as its user does (the cameras image whatever the
// current phase shows). Nothing tells the engine where the cameras stand.
//
//   kEmpty        nothing in the volume (the cameras appear);
//   kWand         a three-marker wand of known length waved through the volume;
//   kGroundPlane  the three floor markers of the ground-plane triangle;
//   kBody + k     body k alone, held still (a trackable is made from its markers);
//   kBodies       every body moving (tracked, streamed, recorded).
//
// Each phase's truth is kept beside it (Truth, WriteTruth), in the engine's world once
// the ground plane is set: metres, y up, the simulator's z negated. Scene units are
// millimetres. Phase changes are atomic; the markers may be read from any thread.
class cSceneScript {
 public:
  enum Phase : int { kEmpty = 0, kWand = 1, kGroundPlane = 2, kBody = 3 };

  struct WandPose {
    ::Vec3d far, middle, near;  // the long arm's end, the middle marker, the short arm's end
  };

  cSceneScript();
  cSceneScript(const cSceneScript&) = delete;
  cSceneScript& operator=(const cSceneScript&) = delete;

  // The wand: 500 mm end to end, the middle marker 175 mm from the near end (the
  // calibration tool's standard wand).
  static constexpr double kWandLength = 500.0;
  static constexpr double kWandCentreOffset = 175.0;
  // Every marker of the script (about three pixels across from four metres away).
  static constexpr double kMarkerDiameter = 20.0;
  // The floor triangle's markers stand this high (their centres; the ground plane tool's
  // default vertical offset).
  static constexpr double kFloorMarkerHeight = 55.0;

  int BodyCount() const { return static_cast<int>(mBodies.bodies.size()); }
  int BodiesPhase() const { return kBody + BodyCount(); }
  int PhaseCount() const { return BodiesPhase() + 1; }
  static std::string PhaseName(int phase, int bodyCount);

  void SetPhase(int phase) { mPhase.store(phase); }
  int CurrentPhase() const { return mPhase.load(); }

  // A scene whose markers follow this script (which must outlive it and every copy).
  cSyntheticScene Scene() const;
  // Markers of the current phase at time t (seconds of the cameras' clock).
  void MarkersAt(double t, std::vector<::Vec3d>& out) const;
  void MarkersOf(int phase, double t, std::vector<::Vec3d>& out) const;

  // Truths, in scene millimetres.
  WandPose WandAt(double t) const;
  // Corner, the long leg's end, the short leg's end: the ground plane tool puts the origin
  // at the corner, +z along the long leg and +y up.
  std::vector<::Vec3d> FloorMarkers() const;
  const cSyntheticScene& Bodies() const { return mBodies; }
  // Body k's markers while it is held still (kBody + k), and their centre.
  const std::vector<::Vec3d>& StillBody(int k) const { return mStillBodies[static_cast<size_t>(k)]; }
  ::Vec3d StillBodyCentre(int k) const;

  // A scene point in the engine's world after the ground plane is set: metres, z negated.
  static ::Vec3d EngineWorld(const ::Vec3d& sceneMm);

  // What is true in a phase, as text (engine world): wand length and sample poses, the
  // floor markers, a still body's markers and centre, the moving bodies' circles.
  std::string Truth(int phase) const;
  // One file per phase, "NN-<name>.truth.txt", into folder; false with a reason.
  bool WriteTruth(const std::string& folder, std::string* why) const;

 private:
  cSyntheticScene mBodies;
  std::vector<std::vector<::Vec3d>> mStillBodies;  // StillBody(k)
  std::atomic<int> mPhase{kEmpty};
};

}  // namespace EthernetSim
