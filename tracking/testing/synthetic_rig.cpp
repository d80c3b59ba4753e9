/*
 * Builds a repeatable synthetic capture scene and measures a marker reconstructor against it. The
 * constructor lays out cameras and bodies; Positions gives the true marker places for a frame
 * number, and Frame turns them into imperfect camera observations. Configure must register the
 * cameras before Feed, which looks them up by id; Score and AddAccuracy then compare the
 * reconstruction with the truth. One marker index runs through truth, views, observations and
 * matches. Random generators are keyed by seed, frame and purpose, so frames can be requested in
 * any order.
 */
#include "tracking/testing/synthetic_rig.h"

#include "tracking/reconstruction/marker_reconstructor.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace SyntheticRig {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCell = 0.3;             // one body per cell of the volume's grid
constexpr double kVolumeHalfWidth = 1.35;  // x and z
constexpr double kVolumeBottom = 0.3;
constexpr double kVolumeTop = 2.1;
// Midway between bottom and top, (0.3 + 2.1) / 2; it has to follow when either bound changes.
constexpr double kAimHeight = 1.2;

Vec3d Sub(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3d Add(const Vec3d& a, const Vec3d& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3d Scale(const Vec3d& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// The vector must not be zero, or the division yields no usable direction.
Vec3d Normalised(const Vec3d& a) { return Scale(a, 1.0 / std::sqrt(Dot(a, a))); }

// Rodrigues rotation of v about a unit axis.
Vec3d Rotate(const Vec3d& v, const Vec3d& axis, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return Add(Add(Scale(v, c), Scale(Cross(axis, v), s)), Scale(axis, Dot(axis, v) * (1.0 - c)));
}

// Generator of one stream of a frame: frames replay independently of each other.
std::mt19937 Stream(uint32_t seed, uint32_t frame, uint32_t stream) {
  std::seed_seq sequence{seed, frame, stream, 0x5eedu};
  return std::mt19937(sequence);
}

}  // namespace

ReconstructorPose RigCamera::Pose() const {
  ReconstructorPose pose;
  for (int i = 0; i < 3; ++i) pose.position[i] = static_cast<float>(position[i]);
  for (int i = 0; i < 9; ++i) pose.orientation[i] = static_cast<float>(orientation[i]);
  return pose;
}

// Init comes first so that it cannot overwrite the values set here. Configure sets fullModel
// afterwards.
ReconstructionCameraBase RigCamera::Lens() const {
  ReconstructionCameraBase lens;
  lens.Init();
  lens.principalX = static_cast<float>(px);
  lens.principalY = static_cast<float>(py);
  lens.focalX = static_cast<float>(fx);
  lens.focalY = static_cast<float>(fy);
  lens.k1 = static_cast<float>(k1);
  lens.k2 = static_cast<float>(k2);
  lens.k3 = static_cast<float>(k3);
  lens.p1 = static_cast<float>(p1);
  lens.p2 = static_cast<float>(p2);
  lens.imagerWidth = static_cast<float>(imagerWidthMM);
  lens.imagerHeight = static_cast<float>(imagerHeightMM);
  lens.imageWidth = static_cast<float>(width);
  lens.imageHeight = static_cast<float>(height);
  lens.record = Record();
  return lens;
}

// The tangential terms p1 and p2 are not passed on, so a lens with either of them non-zero is not
// fully described by the record.
CameraCalibrationRecord RigCamera::Record() const {
  std::array<float, 9> rotation{};
  for (int i = 0; i < 9; ++i) rotation[i] = static_cast<float>(orientation[i]);
  const std::array<float, 3> where{static_cast<float>(position[0]), static_cast<float>(position[1]),
                                   static_cast<float>(position[2])};
  return CameraCalibrationRecord::FromCameraModel(width, height, static_cast<float>(fx), static_cast<float>(fy),
                                                  static_cast<float>(px), static_cast<float>(py),
                                                  static_cast<float>(k1), static_cast<float>(k2),
                                                  static_cast<float>(k3), rotation, where);
}

// Maps an observed pixel to undistorted ray coordinates; the polynomial runs in this direction, so
// Project has to invert it. With k1 = 0.1, the other terms zero and u = 0.5, v = 0: r2 = 0.25, d =
// 1.025 and a = 0.5125.
void RigCamera::Normalise(double x, double y, double& a, double& b) const {
  const double u = (x - px) / fx;
  const double v = (y - py) / fy;
  const double r2 = u * u + v * v;
  const double d = 1.0 + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
  a = u * d + 2.0 * p1 * u * v + p2 * (r2 + 2.0 * u * u);
  b = v * d + p1 * (r2 + 2.0 * v * v) + 2.0 * p2 * u * v;
}

// True when the point lies in front of the camera and inside the image. For a point outside the
// image the outputs are still written; for one behind the camera they are left untouched.
bool RigCamera::Project(const Vec3d& world, double& x, double& y, double& depth) const {
  // Camera space = transpose(orientation) x (world - position).
  const Vec3d offset = Sub(world, position);
  const double cx = orientation[0] * offset[0] + orientation[3] * offset[1] + orientation[6] * offset[2];
  const double cy = orientation[1] * offset[0] + orientation[4] * offset[1] + orientation[7] * offset[2];
  const double cz = orientation[2] * offset[0] + orientation[5] * offset[1] + orientation[8] * offset[2];
  // The camera looks along -z, so visible points have negative cz. The margin also keeps the
  // divisions below away from zero.
  if (cz > -1e-3) return false;
  depth = -cz;
  // Dividing by the negative cz flips the sign: cx = 1, cz = -4 gives -0.25, which with no
  // distortion, fx = 1000 and px = 643.5 lands at x = 393.5.
  const double targetA = cx / cz;
  const double targetB = cy / cz;
  // Invert the polynomial by fixed-point steps (it is close to the identity here).
  double u = targetA, v = targetB;
  // Each step subtracts the error left after distortion is applied to the current guess. If 50
  // steps do not reach the tolerance, the last guess is used.
  for (int i = 0; i < 50; ++i) {
    double a, b;
    Normalise(u * fx + px, v * fy + py, a, b);
    const double du = a - targetA, dv = b - targetB;
    u -= du;
    v -= dv;
    if (std::fabs(du) + std::fabs(dv) < 1e-14) break;
  }
  x = u * fx + px;
  y = v * fy + py;
  return x >= 0.0 && y >= 0.0 && x < width && y < height;
}

// Position and target must differ, as their difference is normalised.
RigCamera MakeRigCamera(int id, const Vec3d& position, const Vec3d& target, const RigConfig& lens) {
  RigCamera camera;
  camera.id = id;
  camera.position = position;
  const Vec3d forward = Normalised(Sub(target, position));
  // Columns: o2 = -forward (the camera looks along -z), o1 towards world up, o0 = o1 x o2.
  const Vec3d o2 = Scale(forward, -1.0);
  Vec3d up{0.0, 1.0, 0.0};
  // When the view is within about 8 degrees of vertical, world up is nearly parallel to o2 and
  // would leave almost nothing to normalise, so x takes its place.
  if (std::fabs(Dot(up, o2)) > 0.99) up = {1.0, 0.0, 0.0};
  // Removing the part of up along o2 makes o1 perpendicular to it; the cross product then
  // completes a right-handed set. The axes are stored as columns of a row-major matrix, and
  // Project relies on that layout.
  const Vec3d o1 = Normalised(Sub(up, Scale(o2, Dot(up, o2))));
  const Vec3d o0 = Cross(o1, o2);
  for (int r = 0; r < 3; ++r) {
    camera.orientation[r * 3 + 0] = o0[r];
    camera.orientation[r * 3 + 1] = o1[r];
    camera.orientation[r * 3 + 2] = o2[r];
  }
  camera.width = lens.imageWidth;
  camera.height = lens.imageHeight;
  camera.fx = lens.focal;
  camera.fy = lens.focal;
  // The principal point is off the image centre on purpose of the model: a 1280-pixel width gives
  // 643.5, not 640, so code that confuses the two gets different results.
  camera.px = lens.imageWidth / 2.0 + 3.5;
  camera.py = lens.imageHeight / 2.0 - 2.25;
  camera.k1 = lens.k1;
  camera.k2 = lens.k2;
  camera.k3 = lens.k3;
  camera.p1 = lens.p1;
  camera.p2 = lens.p2;
  camera.imagerWidthMM = lens.imageWidth * 0.0048;
  camera.imagerHeightMM = lens.imageHeight * 0.0048;
  return camera;
}

cSyntheticRig::cSyntheticRig(const RigConfig& config) : mConfig(config) {
  // Cameras on a ring, alternating in height, aimed at the volume's centre.
  for (int i = 0; i < config.cameras; ++i) {
    const double azimuth = 2.0 * kPi * i / config.cameras + 0.1;
    const double height = (i % 2 == 0) ? 2.6 : 3.2;
    const Vec3d position{config.ringRadius * std::cos(azimuth), height, config.ringRadius * std::sin(azimuth)};
    // Ids run 65537, 65544, 65551 and so on, so an id cannot serve as a camera index.
    const RigCamera camera = MakeRigCamera(0x10000 + i * 7 + 1, position, {0.0, kAimHeight, 0.0}, config);
    mCameras.push_back(camera);
  }

  // Bodies on distinct cells of the volume's grid: about 40% of the markers on rigid
  // patterns of four, the rest single, half of them static. A body stays within 0.11 m
  // of its cell's centre, so markers of different bodies stay over 0.08 m apart.
  std::mt19937 random = Stream(config.seed, 0xFFFFFFFFu, 1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Vec3d> cells;
  // The small addend stops a quotient such as 8.9999999 from losing a whole row. The present
  // constants give 9 x 6 x 9 = 486 cells.
  const int across = static_cast<int>(std::floor(2.0 * kVolumeHalfWidth / kCell + 1e-9));
  const int up = static_cast<int>(std::floor((kVolumeTop - kVolumeBottom) / kCell + 1e-9));
  for (int ix = 0; ix < across; ++ix) {
    for (int iy = 0; iy < up; ++iy) {
      for (int iz = 0; iz < across; ++iz) {
        cells.push_back({-kVolumeHalfWidth + (ix + 0.5) * kCell, kVolumeBottom + (iy + 0.5) * kCell,
                         -kVolumeHalfWidth + (iz + 0.5) * kCell});
      }
    }
  }
  std::shuffle(cells.begin(), cells.end(), random);

  // Integer division rounds down: 100 markers give 10 patterns and 60 singles, while 9 markers
  // give no pattern at all.
  const int patterns = (config.markers * 4 / 10) / 4;
  const int singles = config.markers - patterns * 4;
  // More bodies than cells are cut off, singles first since patterns take the lowest indices.
  // Asking for 1000 markers means 100 patterns and 600 singles; 486 bodies fit, which makes 786
  // markers.
  const int bodies = std::min<int>(patterns + singles, static_cast<int>(cells.size()));
  auto jitter = [&](double amount) { return (unit(random) * 2.0 - 1.0) * amount; };
  for (int b = 0; b < bodies; ++b) {
    Body body;
    // Braces evaluate the three draws from left to right; as plain function arguments their order
    // would be unspecified and the scene could differ between compilers. Per axis, 0.02 here, 0.03
    // of motion and 0.059 of pattern offset make up the 0.11 m above, for a motionScale of 1.
    body.home = Add(cells[b], {jitter(0.02), jitter(0.02), jitter(0.02)});
    const bool pattern = b < patterns;
    body.moving = pattern || (b - patterns) % 2 == 1;
    if (pattern) {
      // Four corners of a skewed tetrahedron, 0.04 to 0.06 m from its centre.
      const Vec3d corners[4] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
      for (const Vec3d& corner : corners) {
        // The corner vectors have length 1.732, so this reach puts the markers 0.048 to 0.059 m
        // from the centre. A separate draw per corner makes the edges unequal.
        const double reach = 0.028 + 0.006 * unit(random);
        body.offsets.push_back(Scale(corner, reach));
      }
    } else {
      body.offsets.push_back({0.0, 0.0, 0.0});
    }
    if (body.moving) {
      for (int a = 0; a < 3; ++a) {
        body.amplitude[a] = (0.015 + 0.015 * unit(random)) * config.motionScale;
        // One period takes 60 to 140 frames; the frame number is the time variable.
        body.frequency[a] = 2.0 * kPi / (60.0 + 80.0 * unit(random));
        body.phase[a] = 2.0 * kPi * unit(random);
      }
      // The y component stays between 0.5 and 2.5, so the axis cannot be zero.
      body.axis = Normalised({jitter(1.0), jitter(1.0) + 1.5, jitter(1.0)});
      // Peak angle in radians of a swing to and fro, not a rate. A single marker sits at its
      // body's centre, where rotation would have no effect.
      body.spin = pattern ? 0.6 * config.motionScale : 0.0;
      body.spinFrequency = 2.0 * kPi / (90.0 + 60.0 * unit(random));
    }
    mBodies.push_back(body);
  }
  // Fixes the marker numbering: with 10 patterns, markers 0 to 39 are their corners, four to a
  // body, and marker 42 is the single of body 12.
  for (int b = 0; b < static_cast<int>(mBodies.size()); ++b) {
    for (int o = 0; o < static_cast<int>(mBodies[b].offsets.size()); ++o) mMarkerBody.emplace_back(b, o);
  }
}

// Depends on nothing but the layout and the frame number, so repeated calls agree.
std::vector<Vec3d> cSyntheticRig::Positions(int frame) const {
  std::vector<Vec3d> positions;
  positions.reserve(mMarkerBody.size());
  for (const auto& [b, o] : mMarkerBody) {
    const Body& body = mBodies[b];
    Vec3d centre = body.home;
    Vec3d offset = body.offsets[o];
    if (body.moving) {
      for (int a = 0; a < 3; ++a) centre[a] += body.amplitude[a] * std::sin(body.frequency[a] * frame + body.phase[a]);
      if (body.spin != 0.0) offset = Rotate(offset, body.axis, body.spin * std::sin(body.spinFrequency * frame));
    }
    positions.push_back(Add(centre, offset));
  }
  return positions;
}

RigFrame cSyntheticRig::Frame(int frame) const {
  RigFrame result;
  result.number = frame;
  result.truth = Positions(frame);
  const int markers = static_cast<int>(result.truth.size());
  result.views.assign(markers, 0);
  result.observations.resize(mCameras.size());

  for (int c = 0; c < CameraCount(); ++c) {
    const RigCamera& camera = mCameras[c];
    std::mt19937 random = Stream(mConfig.seed, static_cast<uint32_t>(frame), static_cast<uint32_t>(c) + 2);
    std::normal_distribution<double> noise(0.0, mConfig.noisePixels);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<RigObservation>& out = result.observations[c];
    for (int m = 0; m < markers; ++m) {
      // Occlusions hold for stretches of 30 frames.
      if (mConfig.occlusionRate > 0.0) {
        // A generator of its own, keyed by the stretch number, gives the same verdict for frames 0
        // to 29 and a fresh one at 30. Streams of different cameras stay distinct because 486
        // cells hold at most 1944 markers, fewer than 4096.
        std::mt19937 stretch = Stream(mConfig.seed, static_cast<uint32_t>(frame / 30),
                                      static_cast<uint32_t>(1000 + c * 4096 + m));
        if (std::uniform_real_distribution<double>(0.0, 1.0)(stretch) < mConfig.occlusionRate) continue;
      }
      double x, y, depth;
      if (!camera.Project(result.truth[m], x, y, depth)) continue;
      // Noise and drop value are drawn before the drop test, so a dropped marker uses up as many
      // draws as a kept one and changing dropRate leaves the noise of the others alone.
      const double dx = noise(random), dy = noise(random);
      const double drop = unit(random);
      if (drop < mConfig.dropRate) continue;
      // Size of the image in pixels by similar triangles: a 0.01 m radius at 5 m with fx = 1000
      // gives 2 pixels, an area of about 12.6.
      const double radius = mConfig.markerRadius * camera.fx / depth;
      RigObservation observation;
      observation.x = static_cast<float>(x + dx);
      observation.y = static_cast<float>(y + dy);
      observation.area = static_cast<float>(kPi * radius * radius);
      observation.marker = m;
      out.push_back(observation);
    }
    // Images that touch become one blob, as a camera's object detector reports them:
    // centroid by area, areas summed, owned by no single marker. Blobs are a few pixels
    // wide, so only neighbours in row order need a look.
    constexpr double kBlobReach = 24.0;
    std::stable_sort(out.begin(), out.end(),
                     [](const RigObservation& a, const RigObservation& b) { return a.y < b.y; });
    for (size_t a = 0; a < out.size(); ++a) {
      for (size_t b = a + 1; b < out.size() && out[b].y - out[a].y < kBlobReach;) {
        const double ra = std::sqrt(out[a].area / kPi), rb = std::sqrt(out[b].area / kPi);
        const double gap = std::hypot(out[a].x - out[b].x, out[a].y - out[b].y);
        // Discs that do not overlap stay separate. Each area is turned back into the radius of a
        // circle for this test.
        if (gap >= ra + rb) {
          ++b;
          continue;
        }
        const float area = out[a].area + out[b].area;
        // Both coordinates need the old area as weight, so the area is replaced after them. Areas
        // 12 and 4 at x = 100 and 102 merge to x = 100.5 with area 16.
        out[a].x = (out[a].x * out[a].area + out[b].x * out[b].area) / area;
        out[a].y = (out[a].y * out[a].area + out[b].y * out[b].area) / area;
        out[a].area = area;
        out[a].marker = -1;
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(b));
        // The merged blob has moved and grown, so it may now touch neighbours already passed over;
        // the scan restarts behind it. Each merge shortens the list, so this ends.
        b = a + 1;
      }
    }
    // Merged blobs carry marker -1 and count as a view of none of their markers.
    for (const RigObservation& observation : out) {
      if (observation.marker >= 0) ++result.views[observation.marker];
    }
    for (int s = 0; s < mConfig.spuriousPerCamera; ++s) {
      RigObservation observation;
      observation.x = static_cast<float>(unit(random) * camera.width);
      observation.y = static_cast<float>(unit(random) * camera.height);
      observation.area = static_cast<float>(4.0 + 20.0 * unit(random));
      observation.marker = -1;
      out.push_back(observation);
    }
    // Cameras report objects in image row order.
    std::stable_sort(out.begin(), out.end(),
                     [](const RigObservation& a, const RigObservation& b) { return a.y < b.y; });
  }
  return result;
}

void cSyntheticRig::Configure(cMarkerReconstructor& reconstructor, bool fullModel) const {
  for (const RigCamera& camera : mCameras) {
    ReconstructionCameraBase lens = camera.Lens();
    lens.fullModel = fullModel;
    reconstructor.SetCamera(camera.id, camera.Pose(), lens);
  }
}

// A camera the reconstructor does not know is skipped, so a missing Configure shows up as absent
// observations, not as an error.
void cSyntheticRig::Feed(cMarkerReconstructor& reconstructor, const RigFrame& frame) const {
  reconstructor.BeginFrame();
  for (int c = 0; c < CameraCount(); ++c) {
    cReconstructorCamera* camera = reconstructor.FindCamera(mCameras[c].id);
    if (!camera) continue;
    for (const RigObservation& observation : frame.observations[c]) {
      camera->AddObservation(0, observation.x, observation.y, observation.area);
    }
  }
}

// Decides whether a marker can fairly be demanded of the reconstructor: enough unmerged views, and
// at least one pair of rays crossing at a usable angle.
bool cSyntheticRig::IsReconstructable(const RigFrame& frame, int marker, int minimumRays,
                                      double minimumAngle) const {
  if (frame.views[marker] < std::max(2, minimumRays)) return false;
  std::vector<Vec3d> directions;
  for (int c = 0; c < CameraCount(); ++c) {
    for (const RigObservation& observation : frame.observations[c]) {
      if (observation.marker == marker) directions.push_back(Normalised(Sub(mCameras[c].position, frame.truth[marker])));
    }
  }
  for (size_t i = 0; i < directions.size(); ++i) {
    for (size_t j = i + 1; j < directions.size(); ++j) {
      // The clamp matters because rounding can push the product of two unit vectors just past 1,
      // where acos returns NaN.
      const double angle = std::acos(std::clamp(Dot(directions[i], directions[j]), -1.0, 1.0)) * 180.0 / kPi;
      // A degree of margin keeps noise at the threshold out of the verdict.
      if (angle > minimumAngle + 1.0 && angle < 180.0 - minimumAngle - 1.0) return true;
    }
  }
  return false;
}

// Pairs each true marker with the nearest reconstructed one closer than reach. The pairing is not
// exclusive: two true markers may share one result.
FrameScore cSyntheticRig::Score(const RigFrame& frame, const cMarkerReconstructor& reconstructor,
                                int minimumRays, double minimumAngle, double reach) const {
  FrameScore score;
  const int markers = static_cast<int>(frame.truth.size());
  const int count = reconstructor.GetMarkerCount();
  score.reconstructed = count;
  score.match.assign(markers, -1);
  std::vector<bool> used(count, false);
  for (int m = 0; m < markers; ++m) {
    int best = -1;
    double bestDistance = reach;
    for (int i = 0; i < count; ++i) {
      const Marker marker = reconstructor.GetMarker(i);
      const double d = std::sqrt(std::pow(marker.x - frame.truth[m][0], 2) + std::pow(marker.y - frame.truth[m][1], 2) +
                                 std::pow(marker.z - frame.truth[m][2], 2));
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    score.match[m] = best;
    // Marked before the reconstructable test, so a correct result for a marker that was not
    // required does not count as a ghost.
    if (best >= 0) used[best] = true;
    if (!IsReconstructable(frame, m, minimumRays, minimumAngle)) continue;
    ++score.required;
    if (best >= 0) {
      ++score.found;
      score.errorSum += bestDistance;
    }
  }
  // Ghosts are results that are no true marker's nearest, so a second result beside a marker
  // already matched counts as one.
  for (int i = 0; i < count; ++i) {
    if (!used[i]) ++score.ghosts;
  }
  return score;
}

// Finds the point with the least squared pixel error over the views: a linear solution gives the
// start, Gauss-Newton refines it. On failure out is left unchanged.
bool Triangulate(const std::vector<TriangulationView>& views, Vec3d& out) {
  if (views.size() < 2) return false;
  struct Row {
    Vec3d r0, r1, r2;  // rows of transpose(orientation)
    Vec3d t;           // -transpose(orientation) x position
    double a, b;       // normalised observation
    double fx, fy;
  };
  std::vector<Row> rows;
  for (const TriangulationView& view : views) {
    const RigCamera& c = *view.camera;
    Row row;
    row.r0 = {c.orientation[0], c.orientation[3], c.orientation[6]};
    row.r1 = {c.orientation[1], c.orientation[4], c.orientation[7]};
    row.r2 = {c.orientation[2], c.orientation[5], c.orientation[8]};
    row.t = {-Dot(row.r0, c.position), -Dot(row.r1, c.position), -Dot(row.r2, c.position)};
    c.Normalise(view.x, view.y, row.a, row.b);
    row.fx = c.fx;
    row.fy = c.fy;
    rows.push_back(row);
  }

  // Cramer's rule: column k is replaced by v and the determinants are divided. A determinant near
  // zero, as from parallel rays, is reported as failure.
  auto solve3 = [](double m[3][3], const double v[3], Vec3d& x) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::fabs(det) < 1e-18) return false;
    for (int k = 0; k < 3; ++k) {
      double n[3][3];
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) n[i][j] = (j == k) ? v[i] : m[i][j];
      }
      x[k] = (n[0][0] * (n[1][1] * n[2][2] - n[1][2] * n[2][1]) - n[0][1] * (n[1][0] * n[2][2] - n[1][2] * n[2][0]) +
              n[0][2] * (n[1][0] * n[2][1] - n[1][1] * n[2][0])) /
             det;
    }
    return true;
  };

  // Linear: a (r2.P + t2) = r0.P + t0 and b (r2.P + t2) = r1.P + t1, by normal equations.
  double ata[3][3] = {};
  double atb[3] = {};
  auto accumulate = [&](const Vec3d& g, double h, double weight) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) ata[i][j] += weight * g[i] * g[j];
      atb[i] += weight * g[i] * h;
    }
  };
  for (const Row& row : rows) {
    // The equation for a rearranged: (a r2 - r0).P = t0 - a t2. The squared focal length weights
    // it towards pixel units, but the error is still multiplied by depth, which the refinement
    // below removes.
    accumulate(Sub(Scale(row.r2, row.a), row.r0), row.t[0] - row.a * row.t[2], row.fx * row.fx);
    accumulate(Sub(Scale(row.r2, row.b), row.r1), row.t[1] - row.b * row.t[2], row.fy * row.fy);
  }
  Vec3d point;
  if (!solve3(ata, atb, point)) return false;

  // Gauss-Newton on f (X / Z - a), f (Y / Z - b).
  for (int iteration = 0; iteration < 20; ++iteration) {
    double jtj[3][3] = {};
    double jtr[3] = {};
    for (const Row& row : rows) {
      const double X = Dot(row.r0, point) + row.t[0];
      const double Y = Dot(row.r1, point) + row.t[1];
      const double Z = Dot(row.r2, point) + row.t[2];
      const double ex = row.fx * (X / Z - row.a);
      const double ey = row.fy * (Y / Z - row.b);
      Vec3d gx, gy;
      for (int k = 0; k < 3; ++k) {
        // Quotient rule for X / Z, whose gradients with respect to the point are r0 and r2.
        gx[k] = row.fx * (row.r0[k] * Z - X * row.r2[k]) / (Z * Z);
        gy[k] = row.fy * (row.r1[k] * Z - Y * row.r2[k]) / (Z * Z);
      }
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) jtj[i][j] += gx[i] * gx[j] + gy[i] * gy[j];
        // The minus sign makes the solution the step that reduces the error, so it is added to the
        // point.
        jtr[i] -= gx[i] * ex + gy[i] * ey;
      }
    }
    Vec3d step;
    // A singular system ends the refinement but keeps the point reached so far, and the result
    // still counts as a success.
    if (!solve3(jtj, jtr, step)) break;
    point = Add(point, step);
    if (Dot(step, step) < 1e-20) break;
  }
  out = point;
  return true;
}

// Adds to sums without resetting them, so one Accuracy can span many frames. The least-squares
// reference uses the same noisy observations with the true marker assignment, which gives the
// reconstructor's error something to be measured against.
void AddAccuracy(const cSyntheticRig& rig, const RigFrame& frame, const FrameScore& score,
                 const cMarkerReconstructor& reconstructor, Accuracy& sums) {
  for (int m = 0; m < static_cast<int>(frame.truth.size()); ++m) {
    if (score.match[m] < 0) continue;
    std::vector<TriangulationView> views;
    for (int c = 0; c < rig.CameraCount(); ++c) {
      for (const RigObservation& observation : frame.observations[c]) {
        if (observation.marker == m) views.push_back({&rig.Camera(c), observation.x, observation.y});
      }
    }
    Vec3d reference;
    // Skipped before either sum is touched, so both cover the same markers and share one count.
    if (!Triangulate(views, reference)) continue;
    const Marker marker = reconstructor.GetMarker(score.match[m]);
    const Vec3d& truth = frame.truth[m];
    sums.reconstructor += std::sqrt(std::pow(marker.x - truth[0], 2) + std::pow(marker.y - truth[1], 2) +
                                    std::pow(marker.z - truth[2], 2));
    sums.leastSquares += std::sqrt(std::pow(reference[0] - truth[0], 2) + std::pow(reference[1] - truth[1], 2) +
                                   std::pow(reference[2] - truth[2], 2));
    ++sums.markers;
  }
}


}  // namespace SyntheticRig
