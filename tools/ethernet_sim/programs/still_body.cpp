/*
 * Writes what an engine needs to track one motionless body: the cameras' calibration, the body as
 * a trackable, then its true pose. The steps run in that order, and a failure ends the run while
 * the files already written stay. Camera models and markers both come from the core tests, in the
 * same world, so the three files agree with each other only while they share that source.
 */
#include "tools/ethernet_sim/programs/still_body.h"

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

// The model depends on index and count together, so both must match the simulated cameras, or the
// recorded lens and pose belong to another one. The tangential terms are set to zero because only
// radial ones are taken from the model.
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

}  // namespace

bool WriteStillBodyFiles(const std::string& folder, int cameras, int firstSerial, std::string* why) {
  try {
    cCalibrationProfile profile;
    profile.mCameraCount.Set(cameras);
    profile.mGroupCount.Set(1);
    profile.mGroups = {GroupRecord()};
    // Index i picks the model and firstSerial + i the serial, so the two must stay in step: with
    // firstSerial 100, index 2 becomes serial 102.
    for (int i = 0; i < cameras; ++i) profile.mCameras.push_back(CameraRecord(i, cameras, firstSerial + i));
    if (!SaveCalibrationFile(folder + "/calibration.cal", profile)) {
      *why = "cannot write " + folder + "/calibration.cal";
      return false;
    }

    const std::vector<Marker> body = CoreTesting::BodyInEngine();
    cTrackableList list;
    auto* trackable = new cStreamableTrackable(static_cast<int>(body.size()), body.data(), true);
    cTrackableSettings settings = trackable->Settings();
    std::snprintf(settings.name, sizeof settings.name, "%s", "Still body");
    settings.id = 1;
    trackable->SetSettings(settings);
    list.AddTrackable(trackable);
    TrackablesFile::Save(list, folder + "/trackables.tra");

    double centre[3] = {0.0, 0.0, 0.0};
    // Each marker adds its share of the mean: x values 0.2 and 0.4 give 0.1 + 0.2 = 0.3. An empty
    // body skips the loop, so nothing is divided by zero.
    for (const Marker& m : body) {
      centre[0] += m.x / body.size();
      centre[1] += m.y / body.size();
      centre[2] += m.z / body.size();
    }
    std::FILE* truth = std::fopen((folder + "/truth.txt").c_str(), "w");
    if (!truth) {
      *why = "cannot write " + folder + "/truth.txt";
      return false;
    }
    // The trackable's model is the body as it stands: its pose is its centre, unturned.
    std::fprintf(truth, "%.6f %.6f %.6f 0 0 0\n", centre[0], centre[1], centre[2]);
    return std::fclose(truth) == 0;
  } catch (const char* text) {
    *why = text;
    return false;
  }
}

}  // namespace EthernetSim
