/*
 * Writes the calibration, trackables and true poses an engine needs to track a simulated scene,
 * either one still body or several moving ones. Both public writers start with the same
 * calibration, then build a trackable list, save it, and finish with the truth text. A failure
 * ends the run with false and leaves earlier files in place. Thrown C strings become the reason
 * text; other exception types pass on to the caller.
 */
#include "tools/ethernet_sim/programs/truth_files.h"

#include "camera/core/camera.h"
#include "camera/util/serializer.h"
#include "core/devices/streamable_trackable.h"
#include "core/tests/simulated_views.h"
#include "core/trackables_file.h"
#include "files/calibration/calibration_file.h"
#include "tracking/trackables/trackable_list.h"

#include <cstdio>
#include <vector>

namespace EthernetSim {
namespace {

// The simulated camera's revision, as the engine names it when connected.
constexpr int kCameraRevision = 11;

// The index and count must be those of the simulated ring, since the model is looked up from both.
// The serial is only recorded, so the caller has to pair it with the right index.
cCalibrationCameraRecord CameraRecord(int index, int count, int serial) {
  const cCameraModel model = CoreTesting::TrueModel(index, count);
  cCalibrationCameraRecord c;
  c.mSerial.Set(serial);
  c.mRevision.Set(kCameraRevision);
  c.mGroup.Set(0);
  c.mVideoType.Set(Visorium::kVideoTypeObject);
  c.mFrameRate.Set(100);
  c.mModelForm.Set(1);
  c.mPrincipalX.Set(model.principalX);
  c.mPrincipalY.Set(model.principalY);
  c.mFocalX.Set(model.focalX);
  c.mFocalY.Set(model.focalY);
  c.mRadial[0].Set(model.k1);
  c.mRadial[1].Set(model.k2);
  c.mRadial[2].Set(model.k3);
  for (int i = 0; i < 3; ++i) c.mPosition[i].Set(model.position[i]);
  for (int i = 0; i < 9; ++i) c.mOrientation[i].Set(model.orientation[i]);
  c.mTangential[0].Set(0.0);
  c.mTangential[1].Set(0.0);
  c.mRectangleCount.Set(0);
  return c;
}

cCalibrationGroupRecord GroupRecord() {
  cCalibrationGroupRecord g;
  g.mReconstructionEnabled.Set(true);
  g.mResidual.Set(0.01);
  g.mMinimumAngle.Set(5.0);
  g.mMinimumRays.Set(3);  // every marker is seen by every camera; pairs make ghosts
  g.mMinimumRayLength.Set(0.2);
  g.mMaximumRayLength.Set(10.0);
  return g;
}

// Fills why only on failure, so callers can return false at once without adding a reason. Serials
// run upwards from firstSerial: three cameras from 100 get 100, 101 and 102.
bool WriteCalibration(const std::string& folder, int cameras, int firstSerial, std::string* why) {
  cCalibrationProfile profile;
  profile.mCameraCount.Set(cameras);
  profile.mGroupCount.Set(1);
  profile.mGroups = {GroupRecord()};
  for (int i = 0; i < cameras; ++i) profile.mCameras.push_back(CameraRecord(i, cameras, firstSerial + i));
  if (SaveCalibrationFile(folder + "/calibration.cal", profile)) return true;
  *why = "cannot write " + folder + "/calibration.cal";
  return false;
}

// With centre true the model's origin moves to the middle of its markers; with false it stays
// where the marker coordinates put it. The truth text must describe the same origin. Settings are
// read first and then changed, so that the fields other than name and id keep their values.
void AddTrackable(cTrackableList& list, const std::vector<Marker>& markers, bool centre, const char* name, int id) {
  auto* trackable = new cStreamableTrackable(static_cast<int>(markers.size()), markers.data(), centre);
  cTrackableSettings settings = trackable->Settings();
  std::snprintf(settings.name, sizeof settings.name, "%s", name);
  settings.id = id;
  trackable->SetSettings(settings);
  list.AddTrackable(trackable);
}

// Writes a file of truth lines; false with the reason when it cannot be written.
bool WriteTruth(const std::string& folder, const std::string& text, std::string* why,
                const char* name = "truth.txt") {
  const std::string path = folder + "/" + name;
  std::FILE* truth = std::fopen(path.c_str(), "we");
  // The && keeps fputs away from a null stream when the open failed.
  bool ok = truth && std::fputs(text.c_str(), truth) >= 0;
  // A failed fclose has closed the stream all the same: it is closed once only.
  if (truth && std::fclose(truth) != 0) ok = false;
  if (ok) return true;
  *why = "cannot write " + path;
  return false;
}

}  // namespace

bool WriteStillBodyFiles(const std::string& folder, int cameras, int firstSerial, std::string* why) {
  try {
    if (!WriteCalibration(folder, cameras, firstSerial, why)) return false;
    const std::vector<Marker> body = CoreTesting::BodyInEngine();
    cTrackableList list;
    AddTrackable(list, body, true, "Still body", 1);
    TrackablesFile::Save(list, folder + "/trackables.tra");
    double centre[3] = {0.0, 0.0, 0.0};
    for (const Marker& m : body) {
      centre[0] += m.x / body.size();
      centre[1] += m.y / body.size();
      centre[2] += m.z / body.size();
    }
    // The trackable's model is the body as it stands: its pose is its centre, unturned.
    char line[128];
    std::snprintf(line, sizeof line, "%.6f %.6f %.6f 0 0 0\n", centre[0], centre[1], centre[2]);
    return WriteTruth(folder, line, why);
  } catch (const char* text) {
    *why = text;
    return false;
  }
}

// The scene shown to the cameras and the one written to the files both come from here, so a change
// reaches both.
cSyntheticScene MovingBodiesScene() { return cSyntheticScene::DistinctBodies(); }

bool WriteMovingBodiesFiles(const std::string& folder, int cameras, int firstSerial, std::string* why) {
  try {
    if (!WriteCalibration(folder, cameras, firstSerial, why)) return false;
    const cSyntheticScene scene = MovingBodiesScene();
    cTrackableList list;
    std::string truth, motion;
    for (size_t b = 0; b < scene.bodies.size(); ++b) {
      const auto& body = scene.bodies[b];
      std::vector<Marker> model;
      // Scene millimetres become engine metres and z changes sign: (150, 0, 40) turns into (0.15,
      // 0, -0.04). The body centre below needs the same conversion, or model and path would be in
      // different worlds.
      for (const auto& m : body.markers) {
        Marker marker{};
        marker.x = static_cast<float>(m.x / 1000.0);
        marker.y = static_cast<float>(m.y / 1000.0);
        marker.z = static_cast<float>(-m.z / 1000.0);
        marker.size = static_cast<float>(scene.markerDiameter / 1000.0);
        model.push_back(marker);
      }
      const std::string name = "Body " + std::to_string(b + 1);
      // Not centred, because the circle in truth.txt is the one the body's own origin travels.
      // Names and ids both count from 1, so index 0 is "Body 1" with id 1.
      AddTrackable(list, model, false, name.c_str(), static_cast<int>(b + 1));
      char line[160];
      std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f %s\n", body.centre.x / 1000.0, body.centre.y / 1000.0,
                    -body.centre.z / 1000.0, body.pathRadius / 1000.0, name.c_str());
      truth += line;
      // Angles and rates need no change of unit. Nine decimals matter because a rate is multiplied
      // by time: a rounding error of 5e-10 rad/s grows to only 5e-7 rad after 1000 s.
      std::snprintf(line, sizeof line, "%.9f %.9f %.9f %s\n", body.phase, body.pathSpeed, body.spin, name.c_str());
      motion += line;
    }
    TrackablesFile::Save(list, folder + "/trackables.tra");
    // The motion file is tried only once the truth file is written, so why names the first file
    // that failed.
    return WriteTruth(folder, truth, why) && WriteTruth(folder, motion, why, "motion.txt");
  } catch (const char* text) {
    *why = text;
    return false;
  }
}

}  // namespace EthernetSim
