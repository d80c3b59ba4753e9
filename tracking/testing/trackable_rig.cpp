/*
 * Builds random rigid marker patterns that differ from one another in their marker distances and
 * moves them along sine paths, giving the trackable solver input with a known answer. The
 * constructor fixes patterns and paths once, and the rig's other methods derive a frame from them
 * and its number. Frame() yields noisy, shuffled 3D markers with an identity code each; Observe()
 * and FromReconstruction() decode that code to carry the truth through the cameras and the
 * reconstructor. The labeller works between frames: Learn() takes a solved frame, then Apply()
 * labels the next one before it is solved.
 */
#include "tracking/testing/trackable_rig.h"

#include "camera/math/matrixd.h"
#include "tracking/reconstruction/marker_reconstructor.h"
#include "tracking/trackables/trackable_list.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace SyntheticRig {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Each purpose has its own stream number: 0 for the patterns, 1 for 3D frames, 100 + c for camera
// c. Draws added to one therefore leave the others as they were. The engine and seed_seq are fixed
// by the standard, but the distributions and std::shuffle are not, so exact values repeat only
// with the same standard library.
std::mt19937 Stream(uint32_t seed, uint32_t frame, uint32_t stream) {
  std::seed_seq sequence{seed, frame, stream, 0x7ac4u};
  return std::mt19937(sequence);
}

double Distance(const Marker& a, const Marker& b) {
  return std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) +
                   double(a.z - b.z) * (a.z - b.z));
}

// True when some relabelling other than the identity keeps every pair distance within
// the margin: the solver could then report the pattern turned over.
bool Ambiguous(const std::vector<Marker>& model, double margin) {
  std::vector<int> order(model.size());
  std::iota(order.begin(), order.end(), 0);
  // The order starts as the identity and next_permutation advances before the first test, so the
  // identity, which would match trivially, is not tried. Seven markers mean up to 5039
  // relabellings, each dropped at the first pair that differs.
  while (std::next_permutation(order.begin(), order.end())) {
    bool same = true;
    for (size_t a = 0; a < model.size() && same; ++a) {
      for (size_t b = a + 1; b < model.size() && same; ++b) {
        same = std::fabs(Distance(model[a], model[b]) - Distance(model[order[a]], model[order[b]])) < margin;
      }
    }
    if (same) return true;
  }
  return false;
}

// True when `needed` markers of a can be laid on distinct markers of b with every pair
// distance within the margin: a's solver could then take b's markers.
bool Embeds(const std::vector<Marker>& a, const std::vector<Marker>& b, int needed, double margin) {
  // Backtracking search: map[k] is the marker of b that a's marker k lies on, or -1 while it is
  // left out. Only distances are compared, so a mirrored copy counts as a match too.
  std::vector<int> map(a.size(), -1);
  std::vector<bool> taken(b.size(), false);
  auto search = [&](auto&& self, size_t next, int mapped) -> bool {
    if (mapped >= needed) return true;
    // Gives up once the markers still to come cannot make up the number needed. With 5 markers and
    // 4 needed, one may be left out but not two.
    if (next >= a.size() || mapped + static_cast<int>(a.size() - next) < needed) return false;
    for (size_t target = 0; target < b.size(); ++target) {
      if (taken[target]) continue;
      bool fits = true;
      for (size_t k = 0; k < next && fits; ++k) {
        if (map[k] >= 0) fits = std::fabs(Distance(a[k], a[next]) - Distance(b[map[k]], b[target])) < margin;
      }
      if (!fits) continue;
      map[next] = static_cast<int>(target);
      taken[target] = true;
      if (self(self, next + 1, mapped + 1)) return true;
      taken[target] = false;
      map[next] = -1;
    }
    return self(self, next + 1, mapped);  // a's marker left out
  };
  return search(search, 0, 0);
}

// The smallest height over all triangles of the pattern: thin triangles give noisy
// attitudes.
double SmallestHeight(const std::vector<Marker>& model) {
  // Patterns of fewer than three markers have no triangle and return this large start value, which
  // passes the constructor's thinness check.
  double smallest = 1e9;
  for (size_t i = 0; i < model.size(); ++i) {
    for (size_t j = i + 1; j < model.size(); ++j) {
      for (size_t k = j + 1; k < model.size(); ++k) {
        const double a = Distance(model[i], model[j]), b = Distance(model[j], model[k]), c = Distance(model[i], model[k]);
        const double s = (a + b + c) / 2.0;
        // Heron's formula; rounding can make the product slightly negative for markers in a line,
        // hence the floor at 0. The height on the longest side is the triangle's smallest: sides
        // 3, 4, 5 give area 6 and height 2.4.
        const double area = std::sqrt(std::max(0.0, s * (s - a) * (s - b) * (s - c)));
        smallest = std::min(smallest, 2.0 * area / std::max({a, b, c}));
      }
    }
  }
  return smallest;
}

// Markers a trackable of n needs for a solution (the trackable's own default).
int Needed(size_t n) { return n >= 5 ? 4 : std::min<int>(static_cast<int>(n), 3); }

Marker MarkerAt(double x, double y, double z) {
  Marker m{};
  m.x = static_cast<float>(x);
  m.y = static_cast<float>(y);
  m.z = static_cast<float>(z);
  m.size = 0.012f;
  return m;
}

// The elements are taken in steps of three, which applies the transpose of the Euler matrix.
// Truth, observations and identity matching all depend on this one convention, so it must stay
// that of the solver.
Marker Place(const Marker& model, const TrackablePose& pose) {
  Matrixd r;
  r.FromEulerDegrees(pose.yaw, pose.pitch, pose.roll);
  const double* m = r.mData;
  return MarkerAt(m[0] * model.x + m[3] * model.y + m[6] * model.z + pose.x,
                  m[1] * model.x + m[4] * model.y + m[7] * model.z + pose.y,
                  m[2] * model.x + m[5] * model.y + m[8] * model.z + pose.z);
}

}  // namespace

cTrackableRig::cTrackableRig(const TrackableRigConfig& config) : mConfig(config) {
  std::mt19937 random = Stream(config.seed, 0xFFFFFFFFu, 0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Marker counts cycle through the range: with 3 to 7 the span is 5, so trackable 0 gets 3
  // markers, trackable 4 gets 7 and trackable 5 starts again at 3. The floor of 1 keeps the modulo
  // valid when the range is empty.
  const int span = std::max(1, config.maxMarkers - config.minMarkers + 1);
  // Pair distances of two patterns closer than this could pass each other's checks.
  const double margin = config.deflection + 0.001;
  for (int i = 0; i < config.trackables; ++i) {
    Body body;
    const int n = config.minMarkers + i % span;
    // Random points 30 to 100 mm from the centre, 35 mm apart at least, with no thin
    // triangle, no symmetry and no likeness to a part of another trackable.
    for (;;) {
      body.model.clear();
      while (static_cast<int>(body.model.size()) < n) {
        // A uniform u as the cosine of the polar angle spreads directions evenly over the sphere;
        // a uniform angle would crowd the poles.
        const double u = unit(random) * 2.0 - 1.0, phi = unit(random) * 2.0 * kPi;
        const double r = 0.03 + 0.07 * unit(random), s = std::sqrt(1.0 - u * u);
        const Marker m = MarkerAt(r * s * std::cos(phi), r * s * std::sin(phi), r * u);
        bool apart = true;
        for (const Marker& other : body.model) apart = apart && Distance(m, other) >= 0.035;
        if (apart) body.model.push_back(m);
      }
      // A failed pattern is redrawn whole. With the default deflection of 4 mm the margin is 5 mm,
      // so a relabelling must change some distance by at least 10 mm.
      if (SmallestHeight(body.model) < 0.02 || Ambiguous(body.model, 2.0 * margin)) continue;
      bool unique = true;
      // Both directions are tested because each solver needs its own number of markers: a
      // trackable of 3 might fit inside one of 7 although the larger, needing 4, could never fit
      // the smaller.
      for (const Body& other : mBodies) {
        unique = unique && !Embeds(body.model, other.model, Needed(body.model.size()), margin) &&
                 !Embeds(other.model, body.model, Needed(other.model.size()), margin);
      }
      if (unique) break;
    }
    // Centring puts the pose position at the pattern's centroid, so the pattern turns about it. It
    // can follow the checks because a shift leaves the distances unchanged.
    double c[3] = {0, 0, 0};
    for (const Marker& m : body.model) c[0] += m.x / n, c[1] += m.y / n, c[2] += m.z / n;
    for (Marker& m : body.model) {
      m.x = static_cast<float>(m.x - c[0]);
      m.y = static_cast<float>(m.y - c[1]);
      m.z = static_cast<float>(m.z - c[2]);
    }
    // Cells 0.6 m apart: 4 x 4 on two levels, then a third level.
    body.home.x = -0.9 + 0.6 * (i % 4);
    // Trackable 21, for example, lands in column 1, row 1, level 1: x = -0.3, z = -0.3, y = 1.3.
    body.home.z = -0.9 + 0.6 * ((i / 4) % 4);
    body.home.y = 0.8 + 0.5 * (i / 16);
    body.home.yaw = 360.0 * unit(random) - 180.0;
    body.home.pitch = 40.0 * unit(random) - 20.0;
    body.home.roll = 40.0 * unit(random) - 20.0;
    // Up to 0.15 m and 70 degrees of travel; at most about 1 cm and 4 degrees a frame.
    const double amplitudes[6] = {70.0, 25.0, 25.0, 0.15, 0.1, 0.15};
    // The six entries run yaw, pitch, roll, x, y, z, the order in which Truth() reads them.
    for (int a = 0; a < 6; ++a) {
      // The scale multiplies a value that is drawn regardless, so changing motionScale alone keeps
      // the same patterns, homes and phases.
      body.amplitude[a] = amplitudes[a] * config.motionScale * (0.5 + 0.5 * unit(random));
      // Radians per frame, for a period of 150 to 300 frames. The fastest yaw step is about 70 x 2
      // pi / 150 = 2.9 degrees.
      body.frequency[a] = 2.0 * kPi / (150.0 + 150.0 * unit(random));
      body.phase[a] = 2.0 * kPi * unit(random);
    }
    mBodies.push_back(body);
  }
}

// Frames can be asked for in any order, as no state is advanced. Angles are not wrapped, so yaw
// may pass 180 degrees; compare attitudes through PoseError() rather than by subtracting angles.
TrackablePose cTrackableRig::Truth(int trackable, int frame) const {
  const Body& b = mBodies[trackable];
  TrackablePose pose = b.home;
  double* fields[6] = {&pose.yaw, &pose.pitch, &pose.roll, &pose.x, &pose.y, &pose.z};
  for (int a = 0; a < 6; ++a) *fields[a] += b.amplitude[a] * std::sin(b.frequency[a] * frame + b.phase[a]);
  return pose;
}

TrackableFrame cTrackableRig::Frame(int frame) const {
  TrackableFrame out;
  out.number = frame;
  std::mt19937 random = Stream(mConfig.seed, static_cast<uint32_t>(frame), 1);
  std::normal_distribution<double> noise(0.0, mConfig.noise);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < TrackableCount(); ++i) {
    const TrackablePose pose = Truth(i, frame);
    out.truth.push_back(pose);
    const int n = static_cast<int>(mBodies[i].model.size());
    int hidden = -1;
    // The modulo keeps the index valid even if the product rounds up to n.
    if (n >= 4 && unit(random) < mConfig.occlusionRate) hidden = static_cast<int>(unit(random) * n) % n;
    for (int j = 0; j < n; ++j) {
      Marker m = Place(mBodies[i].model[j], pose);
      m.x += static_cast<float>(noise(random));
      m.y += static_cast<float>(noise(random));
      m.z += static_cast<float>(noise(random));
      if (j == hidden) continue;
      out.markers.push_back(m);
      // Marker 5 of trackable 2 becomes 37, and 37 / 16 and 37 % 16 give the two back. This holds
      // only while a pattern has at most 16 markers.
      out.identity.push_back(i * 16 + j);
    }
  }
  for (int s = 0; s < mConfig.spurious && TrackableCount() > 0; ++s) {
    const TrackablePose& near = out.truth[static_cast<int>(unit(random) * TrackableCount()) % TrackableCount()];
    const double u = unit(random) * 2.0 - 1.0, phi = unit(random) * 2.0 * kPi, r = 0.04 + 0.08 * unit(random);
    const double w = std::sqrt(1.0 - u * u);
    out.markers.push_back(MarkerAt(near.x + r * w * std::cos(phi), near.y + r * w * std::sin(phi), near.z + r * u));
    out.identity.push_back(-1);
  }
  // Shuffle, keeping marker and identity together.
  std::vector<int> order(out.markers.size());
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), random);
  // Copying the frame carries over its number and truth and sizes both lists, which are then
  // overwritten in the shuffled order.
  TrackableFrame shuffled = out;
  for (size_t k = 0; k < order.size(); ++k) {
    shuffled.markers[k] = out.markers[order[k]];
    shuffled.identity[k] = out.identity[order[k]];
  }
  return shuffled;
}

// Markers are numbered here by their place among the frame's real ones, not by identity code. They
// are placed again from the true pose, so the 3D noise does not add to the pixel noise.
RigFrame cTrackableRig::Observe(const cSyntheticRig& rig, const TrackableFrame& frame) const {
  RigFrame out;
  out.number = frame.number;
  out.observations.resize(rig.CameraCount());
  for (size_t k = 0; k < frame.markers.size(); ++k) {
    if (frame.identity[k] < 0) continue;
    const int i = frame.identity[k] / 16, j = frame.identity[k] % 16;
    const Marker truth = Place(mBodies[i].model[j], frame.truth[i]);
    out.truth.push_back({truth.x, truth.y, truth.z});
  }
  out.views.assign(out.truth.size(), 0);
  for (int c = 0; c < rig.CameraCount(); ++c) {
    std::mt19937 random = Stream(mConfig.seed, static_cast<uint32_t>(frame.number), 100 + c);
    std::normal_distribution<double> noise(0.0, rig.Config().noisePixels);
    for (size_t m = 0; m < out.truth.size(); ++m) {
      double x, y, depth;
      if (!rig.Camera(c).Project(out.truth[m], x, y, depth)) continue;
      // Projected radius in pixels: 7 mm at 4.5 m with a focal length of 900 gives 1.4, an area of
      // about 6.2 square pixels.
      const double radius = rig.Config().markerRadius * rig.Camera(c).fx / depth;
      RigObservation o;
      o.x = static_cast<float>(x + noise(random));
      o.y = static_cast<float>(y + noise(random));
      o.area = static_cast<float>(kPi * radius * radius);
      o.marker = static_cast<int>(m);
      out.observations[c].push_back(o);
      ++out.views[m];
    }
  }
  return out;
}

TrackableFrame cTrackableRig::FromReconstruction(const TrackableFrame& frame,
                                                 const cMarkerReconstructor& reconstructor) const {
  TrackableFrame out;
  out.number = frame.number;
  out.truth = frame.truth;
  for (int k = 0; k < reconstructor.GetMarkerCount(); ++k) {
    const Marker m = reconstructor.GetMarker(k);
    int identity = -1;
    // Serves as both the reach and the best distance so far. Two reconstructed markers near the
    // same true one both take its identity.
    double nearest = 0.01;
    for (size_t t = 0; t < frame.markers.size(); ++t) {
      if (frame.identity[t] < 0) continue;
      const int i = frame.identity[t] / 16, j = frame.identity[t] % 16;
      const double d = Distance(m, Place(mBodies[i].model[j], frame.truth[i]));
      if (d < nearest) {
        nearest = d;
        identity = frame.identity[t];
      }
    }
    out.markers.push_back(m);
    out.identity.push_back(identity);
  }
  return out;
}

void cTrackableRig::PoseError(const TrackablePose& truth, float yaw, float pitch, float roll, float x, float y,
                              float z, double& position, double& orientation) {
  position = std::sqrt((x - truth.x) * (x - truth.x) + (y - truth.y) * (y - truth.y) + (z - truth.z) * (z - truth.z));
  Matrixd a, b, product;
  a.FromEulerDegrees(truth.yaw, truth.pitch, truth.roll);
  b.FromEulerDegrees(yaw, pitch, roll);
  b.Transpose();
  Matrixd::Multiply(product, a, b);
  // The trace of a rotation by angle t is 1 + 2 cos t, so a trace of 1 means 90 degrees. The clamp
  // stops rounding from pushing the cosine past 1, where acos returns NaN.
  const double trace = product.mData[0] + product.mData[4] + product.mData[8];
  orientation = std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / kPi;
}

// The frame must be the one the list has just solved, since the matched indices point into its
// marker order. Labels are rebuilt from nothing, so a trackable that lost tracking carries none
// forward.
void cTrackableLabeller::Learn(const cTrackableList& list, const TrackableFrame& frame) {
  mLabels.clear();
  for (int i = 0; i < list.Count(); ++i) {
    const cTrackable* t = list.GetTrackable(i);
    if (!t->State().tracked) continue;
    for (int j = 0; j < t->MarkerCount(); ++j) {
      const int m = t->MatchedIndex(j);
      if (m < 0 || m >= static_cast<int>(frame.identity.size()) || !t->State().found[j]) continue;
      // A match to a spurious marker is stored with identity -1, which Apply() passes over.
      mLabels.push_back({frame.identity[m], cTrackableList::Label(i, j)});
    }
  }
}

void cTrackableLabeller::Apply(TrackableFrame& frame) const {
  for (size_t k = 0; k < frame.markers.size(); ++k) {
    frame.markers[k].label = 0;
    if (frame.identity[k] < 0) continue;
    for (const auto& [identity, label] : mLabels) {
      // The search runs on after a hit, so the last entry wins if an identity was learnt twice.
      if (identity == frame.identity[k]) frame.markers[k].label = label;
    }
  }
}

}  // namespace SyntheticRig
