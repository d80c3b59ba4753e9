/*
 * Lets calibration code run without devices or an engine and builds the byte streams it reads.
 * InlineCamera executes commands in place, while FakeHost keeps camera and group settings in
 * memory and counts the calls that change them. A test adds cameras to the host, hands the host to
 * the calibration code, then reads back the state and counters. The remaining functions open a
 * calibration file down to its plain profile bytes or wrap such bytes into a file, so a test can
 * alter single fields between the two.
 */
#pragma once

#include "files/calibration/calibration_file.h"
#include "files/calibration/calibration_host.h"
#include "files/calibration/profile_cipher.h"

#include "camera/core/camera.h"
#include "camera/masks/block_control.h"
#include "camera/masks/camera_bridge.h"
#include "camera/util/serializer.h"
#include "camera/util/zip_entries.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace CalibrationTesting {

// Copies what Remaining() reports as unread; with nothing left, ReadData is skipped and the result
// is empty.
inline std::vector<uint8_t> BytesOf(Core::cSerializer& s) {
  std::vector<uint8_t> bytes(static_cast<size_t>(s.Remaining()));
  if (!bytes.empty()) s.ReadData(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

// An empty vector may have a null data(), so nothing is written for it.
inline void Append(Core::cSerializer& s, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) s.WriteData(bytes.data(), static_cast<int>(bytes.size()));
}

// A camera without a device whose commands run at once on the caller's thread, so the
// settings mirrors hold what was set when the setter returns.
class InlineCamera : public Visorium::Camera {
 public:
  // A mask is made when maskBlocksAcross is above 0, and its size is passed in pixels: 80 by 60
  // blocks of 8 give 640 by 480.
  InlineCamera(int serial, int revision, int width, int height, int maskBlocksAcross = 0,
               int maskBlocksDown = 0, int blockSize = 8) {
    Visorium::DeviceInformation info;
    info.mName = "Camera #" + std::to_string(serial);
    info.mSerial = serial;
    info.mRevision = revision;
    info.mWidth = width;
    info.mHeight = height;
    SetDeviceInfo(info);
    if (maskBlocksAcross > 0) {
      mBlockControl = new Visorium::cBlockControlMask(new Visorium::cCameraBridge(), maskBlocksAcross * blockSize,
                                                      maskBlocksDown * blockSize, blockSize);
    }
  }
  // The camera must be set before Execute, and Release comes last because the command is not
  // touched afterwards.
  void QueueCommand(Visorium::cCameraCommand* command) override {
    command->SetCamera(this);
    command->Execute();
    command->Release();
  }
  void SetHighPowerMode(bool on) override { mHighPower = on; }
  bool HighPowerMode() override { return mHighPower; }
  void SetContinuousIR(bool on) override { mContinuousIR = on; }
  void SetQuietMode(bool on) override { mQuietMode = on; }

 private:
  bool mHighPower = false;
};

// The engine side of a calibration: cameras with their wrapper state and camera
// groups, recording what the load asked of it.
class FakeHost : public cCalibrationHost {
 public:
  // hasModel decides which of model and pose counts: CameraModel reports true while it is set,
  // PoseOverride while it is clear.
  struct CameraState {
    // Stays -1 until Add or MoveCameraToSyncGroup sets a group, as for a camera that came through
    // AddVirtualCamera.
    int group = -1;
    float horizon = 0.0f;
    bool hasModel = true;
    CalibrationCameraModel model;
    CalibrationResultBytes pose{};
    int maskRefreshes = 0;
  };

  explicit FakeHost(int groups = 1) : mGroups(static_cast<size_t>(groups)) {}

  // The raw pointer is taken before the move, as it is also the key in mState; the host owns the
  // camera from here on.
  InlineCamera* Add(std::unique_ptr<InlineCamera> camera, int group = 0) {
    mCameras.push_back(camera.get());
    mState[camera.get()].group = group;
    mOwned.push_back(std::move(camera));
    return mOwned.back().get();
  }

  int CameraCount() override { return static_cast<int>(mCameras.size()); }
  Visorium::Camera* CameraByIndex(int i) override {
    return i >= 0 && i < CameraCount() ? mCameras[static_cast<size_t>(i)] : nullptr;
  }
  // Searches added and virtual cameras alike in the order they came; the first with the serial
  // wins.
  Visorium::Camera* CameraBySerial(int serial) override {
    for (Visorium::Camera* c : mCameras) {
      if (c->Serial() == serial) return c;
    }
    return nullptr;
  }
  void AddVirtualCamera(Visorium::Camera* camera) override {
    mCameras.push_back(camera);
    mVirtual.push_back(camera);
  }
  // operator[] makes a default state for a camera not seen before, so the query itself adds an
  // entry to mState.
  int CameraGroupIndex(Visorium::Camera* camera) override { return mState[camera].group; }
  void MoveCameraToSyncGroup(Visorium::Camera* camera, int group) override {
    mState[camera].group = group;
    ++mMoves;
  }
  float HorizonAngle(Visorium::Camera* camera) override { return mState[camera].horizon; }
  void SetHorizonAngle(Visorium::Camera* camera, float degrees) override { mState[camera].horizon = degrees; }
  void RefreshMaskImage(Visorium::Camera* camera) override { ++mState[camera].maskRefreshes; }
  // out is filled even when the result is false, so the caller must go by the result.
  bool CameraModel(Visorium::Camera* camera, CalibrationCameraModel& out) override {
    out = mState[camera].model;
    return mState[camera].hasModel;
  }
  void SetCameraModel(Visorium::Camera* camera, const CalibrationCameraModel& model) override {
    mState[camera].model = model;
    mState[camera].hasModel = true;
  }
  bool PoseOverride(Visorium::Camera* camera, CalibrationResultBytes& out) override {
    out = mState[camera].pose;
    return !mState[camera].hasModel;
  }
  // Keeps the old model but hides it; SetCameraModel makes the camera report a model again.
  void SetPoseOverride(Visorium::Camera* camera, const CalibrationResultBytes& record) override {
    mState[camera].pose = record;
    mState[camera].hasModel = false;
  }
  int SyncGroupCount() override { return static_cast<int>(mGroups.size()); }
  void AddSyncGroup() override { mGroups.emplace_back(); }
  // at() throws std::out_of_range for a group that does not exist, so groups must be added before
  // their settings are read or set.
  void GroupSettings(int group, CalibrationGroupSettings& out) override { out = mGroups.at(group); }
  void SetGroupSettings(int group, const CalibrationGroupSettings& settings) override {
    mGroups.at(group) = settings;
    ++mGroupSets;
  }
  // Counts the request and leaves the order of mCameras as it was.
  void OrderCamerasByPosition() override { ++mOrders; }

  CameraState& State(Visorium::Camera* camera) { return mState[camera]; }

  std::vector<Visorium::Camera*> mCameras;
  std::vector<Visorium::Camera*> mVirtual;   // owned by the camera manager
  std::vector<CalibrationGroupSettings> mGroups;
  int mMoves = 0;
  int mGroupSets = 0;
  int mOrders = 0;

 private:
  std::vector<std::unique_ptr<InlineCamera>> mOwned;
  std::map<Visorium::Camera*, CameraState> mState;
};

// The deciphered profile stream of a calibration file's bytes.
inline std::vector<uint8_t> ProfileStreamOf(const std::vector<uint8_t>& file) {
  Core::cSerializer archive(1 << 16), item(1 << 16);
  // Skips the two 4-byte header words, magic and version, so the file must hold at least 8 bytes.
  archive.WriteData(file.data() + 8, static_cast<int>(file.size() - 8));
  if (!Core::UnzipToSerializer(cCalibrationProfile::kItemName, archive, item)) return {};
  std::vector<uint8_t> bytes = BytesOf(item);
  DecipherProfile(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

// A calibration file around an item: header words, then an archive holding the item
// under the name given (enciphered first when asked; padded to 8 bytes then).
inline std::vector<uint8_t> FileAround(std::vector<uint8_t> item, int version = 7, int magic = 35071,
                                       const char* name = "caldata.dat", bool encipher = true) {
  if (encipher) {
    // Rounds up to whole cipher blocks: 13 bytes become 16, and 16 stay 16.
    item.resize((item.size() + 7) / 8 * 8, 0);
    if (!item.empty()) EncipherProfile(item.data(), static_cast<int>(item.size()));
  }
  // Nothing is written to none, which stands in as the archive to start from.
  Core::cSerializer none(1), data(1 << 16), archive(1 << 16), file(1 << 16);
  Append(data, item);
  Core::ZipReplaceEntry(name, none, archive, data);
  file.WriteInt(magic);
  file.WriteInt(version);
  Append(file, BytesOf(archive));
  return BytesOf(file);
}

// Lowest byte first: 258 is stored as 2, 1, 0, 0. The unsigned cast keeps the shift well defined
// for negative values.
inline void PutInt(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

inline int32_t GetInt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v = 0;
  // Widened before the shift, since a byte promoted to int could overflow into the sign bit at 24.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return static_cast<int32_t>(v);
}

}  // namespace CalibrationTesting
