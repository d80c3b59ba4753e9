/*
 * Lets calibration tests run without hardware, by keeping each camera's stored files in memory and
 * building the calibration data they hold. ModelEntry and GroupEntry fill records, ProfileFile
 * serialises them to bytes, and a test puts those bytes into a BarCamera's storage, where
 * ReadStoredData serves them to the code under test. Writes by that code land in the same storage,
 * so a test can compare contents and counts afterwards. Rig ties the cameras to an offline engine
 * core and owns both; Camera(index) follows the order of the Add calls.
 */
#pragma once

#include "camera/frames/frame.h"
#include "camera/util/serializer.h"
#include "core/groups/sync_group.h"
#include "core/modules/application_module.h"
#include "core/tests/core_test_support.h"
#include "files/calibration/calibration_file.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace CalibrationRig {

using Bytes = std::vector<uint8_t>;

// Takes only what is still unread, so bytes consumed earlier are not in the result. An empty
// serializer gives an empty vector without a read.
inline Bytes BytesOf(Core::cSerializer& s) {
  Bytes bytes(static_cast<size_t>(s.Remaining()));
  if (!bytes.empty()) s.ReadData(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

inline std::unique_ptr<Core::cSerializer> StreamOf(const Bytes& bytes) {
  auto s = std::make_unique<Core::cSerializer>(1 << 16);
  if (!bytes.empty()) s->WriteData(bytes.data(), static_cast<int>(bytes.size()));
  return s;
}

// A camera of a bar device (or a plain one): identity set by the test, and the device's
// file storage held in memory. Reads of "calibration.cal" can be made to return
// garbage a number of times first.
class BarCamera : public CoreTesting::TestCamera {
 public:
  BarCamera(uint32_t serial, int revision) : TestCamera(static_cast<int>(serial)) {
    SetRevision(revision);
    mPhysicalWidth = 640;
    mPhysicalHeight = 480;
  }
  bool IsMultiImager() override { return mRevision == 16 || mRevision == 17; }
  int ReadStoredData(const char* name, Core::cSerializer& out) override {
    // Counted before anything is decided, so garbage reads and reads of names that are not stored
    // count too.
    ++reads[name];
    // Garbage goes before stored content. With badReads at 2, two reads return junk and the third
    // returns the stored file.
    if (std::string(name) == "calibration.cal" && badReads > 0) {
      --badReads;
      // The thirteen elements not listed are zero, so the junk is the same on every read.
      const uint8_t junk[16] = {1, 2, 3};
      out.WriteData(junk, sizeof(junk));
      return out.Size();
    }
    // A name never stored and one stored empty look alike to the caller: nothing is written to
    // out.
    auto it = storage.find(name);
    if (it != storage.end() && !it->second.empty()) {
      out.WriteData(it->second.data(), static_cast<int>(it->second.size()));
    }
    return out.Size();
  }
  bool WriteStoredData(const char* name, Core::cSerializer& in) override {
    // A refused write leaves both the storage and the write count untouched.
    if (!writable) return false;
    ++writes[name];
    // Replaces the whole earlier content and uses up the unread bytes of the serializer.
    storage[name] = BytesOf(in);
    return true;
  }
  // Goes through WriteStoredData, so the writable switch and the write count cover both ways of
  // writing. The length must not be negative.
  bool WriteStoredDataFromBuffer(const char* name, const uint8_t* data, int length) override {
    auto in = StreamOf(Bytes(data, data + length));
    return WriteStoredData(name, *in);
  }
  // A missing file and an empty one both give an empty string; look in storage to tell them apart.
  std::string Text(const char* name) const {
    auto it = storage.find(name);
    return it == storage.end() ? std::string() : std::string(it->second.begin(), it->second.end());
  }

  std::map<std::string, Bytes> storage;
  std::map<std::string, int> reads, writes;
  int badReads = 0;
  bool writable = true;
};

// The wanding calibration tool as far as loads concern it.
class CalibrationToolModule : public cApplicationModule {
 public:
  int ModuleID() override { return 7; }
  void ClearCalibrationState() override { ++clears; }
  int clears = 0;
};

// An engine core with test cameras; the cameras outlive the engine's use of them.
class Rig {
 public:
  Rig() = default;
  ~Rig() {
    // The engine must go first: members are destroyed only after this body, so without the reset
    // the cameras would be deleted under a live engine.
    mEngine.reset();
    for (BarCamera* camera : mCameras) delete camera;
  }
  cAppCore* operator->() { return mEngine->core; }
  cAppCore* Core() { return mEngine->core; }

  TrackerCamera* Add(uint32_t serial, int revision) {
    auto* camera = new BarCamera(serial, revision);
    camera->AddUser();
    mCameras.push_back(camera);
    // Rig keeps no pointer to the wrapper, only to the camera, which it deletes itself.
    auto* tracker = new TrackerCamera(camera);
    EXPECT_TRUE(Core()->AddCamera(tracker));
    return tracker;
  }
  BarCamera* Camera(int index) { return mCameras[static_cast<size_t>(index)]; }

 private:
  std::unique_ptr<CoreTesting::OfflineEngine> mEngine = std::make_unique<CoreTesting::OfflineEngine>();
  std::vector<BarCamera*> mCameras;
};

// A camera model looking from a position; the orientation is a turn about y.
inline cCameraModel ModelAt(float x, float y, float z, float turnDegrees = 0.0f, double focal = 600.0) {
  cCameraModel model;
  const float c = std::cos(turnDegrees * static_cast<float>(M_PI) / 180.0f);
  const float s = std::sin(turnDegrees * static_cast<float>(M_PI) / 180.0f);
  // Written row by row. At 90 degrees c is about 0 and s is 1, so the third column becomes (1, 0,
  // 0): the z axis is turned onto x.
  const float r[9] = {c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c};
  std::copy(r, r + 9, model.orientation);
  model.position[0] = x;
  model.position[1] = y;
  model.position[2] = z;
  model.focalX = focal;
  model.focalY = focal;
  // The middle of the 640 by 480 image that BarCamera reports.
  model.principalX = 320.0;
  model.principalY = 240.0;
  model.k1 = 0.01;
  model.k2 = -0.002;
  return model;
}

// A frame of the camera holding markers at the given image points.
inline std::unique_ptr<Visorium::Frame> FrameOf(Visorium::Camera* camera, int frameId,
                                                const std::vector<std::pair<float, float>>& points) {
  auto frame = std::make_unique<Visorium::Frame>();
  frame->SetCamera(camera);
  frame->SetFrameID(frameId);
  frame->SetInvalid(false);
  frame->SetFrameType(Visorium::Frame::kTypeObject);
  // The count is set before the loop, so each index passed to Object lies below it.
  frame->SetObjectCount(static_cast<int>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    frame->Object(static_cast<int>(i))->SetCentroid(points[i].first, points[i].second, 12.0f, 1);
  }
  return frame;
}

// A camera entry of a profile carrying a camera model (form 1), or a result record.
inline cCalibrationCameraRecord ModelEntry(uint32_t serial, int revision, const cCameraModel& m,
                                           bool lensModel = true) {
  cCalibrationCameraRecord c;
  c.mSerial.Set(static_cast<int32_t>(serial));
  c.mRevision.Set(revision);
  c.mGroup.Set(0);
  c.mModelForm.Set(lensModel ? 1 : 0);
  // Without a lens model the entry carries a zeroed result record and returns early; m is not used
  // and the lens and pose fields are not set.
  if (!lensModel) {
    c.mCalibrationResult.Set(CalibrationResultBytes{});
    return c;
  }
  c.mPrincipalX.Set(m.principalX);
  c.mPrincipalY.Set(m.principalY);
  c.mFocalX.Set(m.focalX);
  c.mFocalY.Set(m.focalY);
  c.mRadial[0].Set(m.k1);
  c.mRadial[1].Set(m.k2);
  c.mRadial[2].Set(m.k3);
  c.mTangential[0].Set(m.p1);
  c.mTangential[1].Set(m.p2);
  for (int i = 0; i < 3; ++i) c.mPosition[i].Set(m.position[i]);
  for (int i = 0; i < 9; ++i) c.mOrientation[i].Set(m.orientation[i]);
  c.mRectangleCount.Set(0);
  return c;
}

inline cCalibrationGroupRecord GroupEntry(double residualMetres, int minimumRays = 3) {
  cCalibrationGroupRecord g;
  g.mReconstructionEnabled.Set(false);
  g.mResidual.Set(residualMetres);
  g.mMinimumAngle.Set(9.0);
  g.mMinimumRays.Set(minimumRays);
  g.mMinimumRayLength.Set(0.5);
  g.mMaximumRayLength.Set(7.0);
  return g;
}

// The bytes of a calibration file holding these entries and that many group entries.
inline Bytes ProfileFile(const std::vector<cCalibrationCameraRecord>& cameras, int groups = 1) {
  cCalibrationProfile profile;
  profile.mCameras = cameras;
  // Residuals differ per group so that entries can be told apart: three groups get 0.004, 0.005
  // and 0.006. With groups at 0 one entry is still added, while the count field says 0.
  for (int i = 0; i < std::max(groups, 1); ++i) profile.mGroups.push_back(GroupEntry(0.004 + 0.001 * i));
  profile.mCameraCount.Set(static_cast<int>(cameras.size()));
  profile.mGroupCount.Set(groups);
  Core::cSerializer out(1 << 16);
  profile.Write(out);
  return BytesOf(out);
}

// Gives the text of a thrown C string, or an empty string when the call returns normally.
// Exceptions of other types pass through to the test.
inline std::string Thrown(const std::function<void()>& call) {
  try {
    call();
  } catch (const char* text) {
    return text;
  }
  return "";
}

}  // namespace CalibrationRig
