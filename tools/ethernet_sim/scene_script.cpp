/*
 * Produces the marker positions of a scripted scene, one phase at a time, and writes the matching
 * truth as text. The scene it hands out calls back into this object at each request, which picks
 * the markers for the current phase. The truth is built from the same wand, floor and body data,
 * so a change to a shape or path reaches both. Positions are in millimetres inside the scene and
 * are turned into metres with z negated only when written out.
 */
#include "tools/ethernet_sim/scene_script.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace EthernetSim {

namespace {

::Vec3d Along(const ::Vec3d& from, const ::Vec3d& direction, double distance) {
  // The direction must have unit length for distance to be in millimetres.
  return ::Vec3d(from.x + direction.x * distance, from.y + direction.y * distance, from.z + direction.z * distance);
}

void AppendPoint(std::string& text, const char* label, const ::Vec3d& p) {
  const ::Vec3d e = cSceneScript::EngineWorld(p);
  char line[160];
  std::snprintf(line, sizeof line, "%s %.6f %.6f %.6f\n", label, e.x, e.y, e.z);
  text += line;
}

}  // namespace

cSceneScript::cSceneScript() : mBodies(cSyntheticScene::DistinctBodies()) {
  mBodies.staticMarkers.clear();
  mBodies.markerDiameter = kMarkerDiameter;
  // The third body's default pattern has a 60 mm side: wider, so that no camera merges
  // its markers.
  mBodies.bodies[2].markers = {{0, 0, 0}, {150, 0, 0}, {0, 0, 110}, {-60, 70, 40}};
  // Made once: the cameras' threads read them at every frame.
  for (const auto& body : mBodies.bodies) {
    // The copy holds a single body and no static markers, so its markers at time 0 are that body's
    // alone. Changes to mBodies must therefore come before this loop, or the still bodies would
    // differ from the moving ones.
    cSyntheticScene alone = mBodies;
    alone.bodies = {body};
    mStillBodies.emplace_back();
    alone.MarkersAt(0.0, mStillBodies.back());
  }
}

// Single bodies take consecutive phases from kBody and the phase after them shows all together.
// With three bodies, kBody + 2 is "body-3" and kBody + 3 is "bodies".
std::string cSceneScript::PhaseName(int phase, int bodyCount) {
  if (phase == kEmpty) return "empty";
  if (phase == kWand) return "wand";
  if (phase == kGroundPlane) return "ground-plane";
  if (phase >= kBody && phase < kBody + bodyCount) return "body-" + std::to_string(phase - kBody + 1);
  if (phase == kBody + bodyCount) return "bodies";
  return "unknown";
}

cSyntheticScene cSceneScript::Scene() const {
  cSyntheticScene scene;
  scene.markerDiameter = mBodies.markerDiameter;
  // The lambda keeps a pointer to this object, so the script must outlive the returned scene and
  // its copies and stay at the same address. The phase is looked up on each call, so a scene
  // already in use follows a phase change.
  scene.script = [this](double t, std::vector<::Vec3d>& out) { MarkersAt(t, out); };
  return scene;
}

void cSceneScript::MarkersAt(double t, std::vector<::Vec3d>& out) const { MarkersOf(CurrentPhase(), t, out); }

void cSceneScript::MarkersOf(int phase, double t, std::vector<::Vec3d>& out) const {
  // Cleared first, so the empty phase and any unknown number give no markers instead of those of
  // the last call.
  out.clear();
  if (phase == kWand) {
    const WandPose wand = WandAt(t);
    out = {wand.far, wand.middle, wand.near};
  } else if (phase == kGroundPlane) {
    out = FloorMarkers();
  } else if (phase >= kBody && phase < BodiesPhase()) {
    out = StillBody(phase - kBody);
  } else if (phase == BodiesPhase()) {
    mBodies.MarkersAt(t, out);
  }
}

cSceneScript::WandPose cSceneScript::WandAt(double t) const {
  // Sweeps of incommensurate periods fill the volume (about 2 m across, 0.5 m to 1.8 m
  // high) while the wand turns through every direction.
  constexpr double kTwoPi = 2.0 * M_PI;
  // The height swings 600 either side of 1150, so the wand's centre stays between 550 and 1750 mm;
  // its ends reach further when it is tilted.
  const ::Vec3d centre(1000.0 * std::sin(kTwoPi * 0.31 * t + 0.3), 1150.0 + 600.0 * std::sin(kTwoPi * 0.23 * t + 1.1),
                       1000.0 * std::sin(kTwoPi * 0.41 * t + 2.0));
  const double heading = kTwoPi * 0.17 * t;
  const double pitch = 0.55 * std::sin(kTwoPi * 0.13 * t);
  // The squares of the three parts add up to 1, which Along relies on. Pitch stays within 0.55 rad
  // of level, while heading makes a full turn in 1 / 0.17, about 5.9 s.
  const ::Vec3d d(std::cos(heading) * std::cos(pitch), std::sin(pitch), std::sin(heading) * std::cos(pitch));
  WandPose pose;
  pose.near = Along(centre, d, -kWandLength / 2.0);
  pose.far = Along(centre, d, kWandLength / 2.0);
  // Measured from the near end, not from the centre of the sweep.
  pose.middle = Along(pose.near, d, kWandCentreOffset);
  return pose;
}

std::vector<::Vec3d> cSceneScript::FloorMarkers() const {
  // Legs of 600 mm (along the engine's +z, the scene's -z) and 300 mm (along +x).
  const double h = kFloorMarkerHeight;
  // Truth reads these by position as corner, long end and short end, so the order must stay.
  return {::Vec3d(0.0, h, 0.0), ::Vec3d(0.0, h, -600.0), ::Vec3d(300.0, h, 0.0)};
}

::Vec3d cSceneScript::StillBodyCentre(int k) const {
  const std::vector<::Vec3d>& markers = StillBody(k);
  ::Vec3d c(0, 0, 0);
  for (const ::Vec3d& m : markers) c = ::Vec3d(c.x + m.x, c.y + m.y, c.z + m.z);
  // A body without markers divides by 1 and yields the origin instead of NaN.
  const double n = markers.empty() ? 1.0 : static_cast<double>(markers.size());
  return ::Vec3d(c.x / n, c.y / n, c.z / n);
}

::Vec3d cSceneScript::EngineWorld(const ::Vec3d& p) { return ::Vec3d(p.x / 1000.0, p.y / 1000.0, -p.z / 1000.0); }

// A phase with no branch here, such as the empty one, still gets the heading line.
std::string cSceneScript::Truth(int phase) const {
  std::string text = "# " + PhaseName(phase, BodyCount()) + ": engine world, metres, y up\n";
  char line[200];
  if (phase == kWand) {
    std::snprintf(line, sizeof line, "wand_length %.6f\ncentre_offset %.6f\n", kWandLength / 1000.0,
                  kWandCentreOffset / 1000.0);
    text += line;
    text += "# t far middle near, every second of the first minute\n";
    for (int s = 0; s < 60; ++s) {
      const WandPose w = WandAt(s);
      const ::Vec3d a = EngineWorld(w.far), b = EngineWorld(w.middle), c = EngineWorld(w.near);
      std::snprintf(line, sizeof line, "%d %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", s, a.x, a.y, a.z, b.x, b.y,
                    b.z, c.x, c.y, c.z);
      text += line;
    }
  } else if (phase == kGroundPlane) {
    const std::vector<::Vec3d> floor = FloorMarkers();
    AppendPoint(text, "corner", floor[0]);
    AppendPoint(text, "long_end", floor[1]);
    AppendPoint(text, "short_end", floor[2]);
    // The points above already include this height, in metres; here it is in millimetres.
    std::snprintf(line, sizeof line, "vertical_offset_mm %.0f\n", kFloorMarkerHeight);
    text += line;
  } else if (phase >= kBody && phase < BodiesPhase()) {
    const int k = phase - kBody;
    for (const ::Vec3d& m : StillBody(k)) AppendPoint(text, "marker", m);
    AppendPoint(text, "centre", StillBodyCentre(k));
  } else if (phase == BodiesPhase()) {
    text += "# per body: the circle its origin travels (centre, radius), path and spin rad/s, phase\n";
    for (const auto& body : mBodies.bodies) {
      const ::Vec3d c = EngineWorld(body.centre);
      std::snprintf(line, sizeof line, "body %.6f %.6f %.6f %.6f %.4f %.4f %.4f\n", c.x, c.y, c.z,
                    body.pathRadius / 1000.0, body.pathSpeed, body.spin, body.phase);
      text += line;
    }
  }
  return text;
}

bool cSceneScript::WriteTruth(const std::string& folder, std::string* why) const {
  for (int phase = 0; phase < PhaseCount(); ++phase) {
    char name[64];
    // The number is padded to two digits so that names sort in phase order: 7 becomes 07.
    std::snprintf(name, sizeof name, "/%02d-%s.truth.txt", phase, PhaseName(phase, BodyCount()).c_str());
    std::ofstream file(folder + name);
    file << Truth(phase);
    // One test after writing also covers a failed open, since such a stream ignores the output and
    // stays failed.
    if (!file) {
      if (why) *why = "cannot write " + folder + name;
      return false;
    }
  }
  return true;
}

}  // namespace EthernetSim
