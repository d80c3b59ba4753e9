// Building a calibration from the engine and applying one to it.
#include "files/calibration/calibration_file.h"
#include "files/calibration/calibration_host.h"
#include "files/calibration/virtual_camera.h"

#include "camera/core/camera.h"
#include "camera/util/serializer.h"
#include "common/src/types/bounded_int.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// ApplyCalibration refuses a profile asking for more groups than this before it adds any to the
// engine.
constexpr int kMaxEngineGroups = 16;

// A property missing from the profile leaves the field alone. ApplyGroupRecord fills its settings
// from the group first, so a missing value there means the group keeps what it has.
template <class T>
void SetIfPresent(T& field, const cProfileProperty<T>& p) {
  if (p.IsPresent()) field = p.Value();
}

// --- building ---

void FillGroupRecord(const CalibrationGroupSettings& s, cCalibrationGroupRecord& g) {
  g.mReconstructionEnabled.Set(s.reconstructionEnabled);
  // Settings hold millimetres and the record a thousandth of that: a residual of 10.0 is stored as
  // 0.01, and ApplyGroupRecord multiplies by 1000 to get 10.0 back. The two distances are treated
  // the same way.
  g.mResidual.Set(s.residual / 1000.0);
  g.mMinimumAngle.Set(s.minimumAngle);
  g.mMinimumRays.Set(s.minimumRays);
  g.mMinimumRayLength.Set(s.minimumRayLength);
  g.mMaximumRayLength.Set(s.maximumRayLength);
  g.mPixelGutter.Set(s.pixelGutter);
  g.mMaximum2DObjects.Set(s.maximum2DObjects);
  g.mMaximumCalculationTime.Set(s.maximumCalculationTime);
  g.mDistance1.Set(s.distance1 / 1000.0);
  g.mDistance2.Set(s.distance2 / 1000.0);
  g.mRayRanking.Set(s.rayRanking);
  g.mMinimumRayCount.Set(s.minimumRayCount);
  g.mBoundReconstruction.Set(s.boundReconstruction);
  for (int i = 0; i < 6; ++i) g.mBounds[i].Set(s.bounds[i]);
  g.mInterleaveGroup.Set(s.interleaveGroup);
  g.mShutterOffset.Set(s.shutterOffset);
  g.mPrecisionPacketCap.Set(s.precisionPacketCap);
}

// Most values are read straight from the camera object; group, horizon angle and calibration come
// from the host. The record ends up in one of two forms, a camera model (1) or a result record
// (0), and CheckCameraCalibration later demands just the properties of the form it names.
void FillCameraRecord(cCalibrationHost& host, Visorium::Camera* camera, cCalibrationCameraRecord& c) {
  c.mSerial.Set(camera->Serial());
  c.mRevision.Set(camera->Revision());
  c.mModel.Set(camera->Model());
  const int group = host.CameraGroupIndex(camera);
  // A camera in no group reports -1. The property is then left unset, because CheckCameraRecord
  // would refuse a negative index on loading.
  if (group >= 0) c.mGroup.Set(group);
  c.mPhysicalWidth.Set(camera->PhysicalWidth());
  c.mPhysicalHeight.Set(camera->PhysicalHeight());
  c.mExposure.Set(camera->Exposure());
  c.mThreshold.Set(camera->Threshold());
  c.mIntensity.Set(camera->Intensity());
  c.mVideoType.Set(camera->VideoType());
  c.mFrameRate.Set(camera->FrameRate());
  c.mFrameDecimation.Set(camera->FrameDecimation());
  c.mGrayscaleDecimation.Set(camera->GrayscaleDecimation());
  c.mMJPEGQuality.Set(camera->MJPEGQuality());
  c.mIRFilter.Set(camera->IRFilter());
  c.mAGC.Set(camera->AGC());
  c.mAEC.Set(camera->AEC());
  c.mHighPower.Set(camera->HighPowerMode());
  c.mHorizonAngle.Set(host.HorizonAngle(camera));

  CalibrationCameraModel model;
  // Value-initialised so that the bytes are defined even if PoseOverride fills in nothing.
  CalibrationResultBytes record{};
  if (host.CameraModel(camera, model)) {
    c.mModelForm.Set(1);
    c.mPrincipalX.Set(model.principalX);
    c.mPrincipalY.Set(model.principalY);
    c.mFocalX.Set(model.focalX);
    c.mFocalY.Set(model.focalY);
    for (int i = 0; i < 3; ++i) c.mRadial[i].Set(model.radial[i]);
    for (int i = 0; i < 3; ++i) c.mPosition[i].Set(model.position[i]);
    for (int i = 0; i < 9; ++i) c.mOrientation[i].Set(model.orientation[i]);
    for (int i = 0; i < 2; ++i) c.mTangential[i].Set(model.tangential[i]);
  } else {
    c.mModelForm.Set(0);
    host.PoseOverride(camera, record);
    // Set whether or not the camera had a result record, since a form 0 record without this
    // property would be refused on loading.
    c.mCalibrationResult.Set(record);
  }
  // Masks are saved as a block grid, not as rectangles; a count of 0 makes ApplyCameraRecord skip
  // its rectangle step.
  c.mRectangleCount.Set(0);

  const int across = camera->BlockingMaskWidth(), down = camera->BlockingMaskHeight();
  const int blockSize = camera->BlockingGrid();
  if (across > 0 && down > 0 && blockSize > 0) {
    ProfileMask mask;
    mask.mBlocksAcross = across;
    mask.mBlocksDown = down;
    mask.mBlockSize = mask.mBlockSize2 = blockSize;
    // One entry per block, so a 40 by 30 grid takes 1200. The cast comes before the product so
    // that it is computed in size_t rather than int.
    mask.mBlocks.resize(static_cast<size_t>(across) * down);
    // The mask is recorded only when the camera returns a positive result. Otherwise the property
    // stays absent, and loading the profile leaves the mask alone.
    if (camera->GetBlockingMask(mask.mBlocks.data(), static_cast<int>(mask.mBlocks.size())) > 0) c.mMask.Set(mask);
  }
  c.mContinuousIR.Set(camera->ContinuousIR());
  c.mQuietMode.Set(camera->QuietMode());
}

// --- checks before applying ---

void CheckGroupRecord(const cCalibrationGroupRecord& g) {
  // The results are dropped on purpose: Value() throws when a property is missing, so these calls
  // raise the error before anything has changed. The list has to cover each property
  // ApplyGroupRecord reads without testing for it; a required read added there needs a line here
  // too.
  g.mReconstructionEnabled.Value();
  g.mResidual.Value();
  g.mMinimumAngle.Value();
  g.mMinimumRays.Value();
  g.mMinimumRayLength.Value();
  g.mMaximumRayLength.Value();
  // Ray ranking is optional, but once present it requires the ray count, because ApplyGroupRecord
  // reads the two together.
  if (g.mRayRanking.IsPresent()) g.mMinimumRayCount.Value();
  // The presence of the flag, not its value, makes all the bounds required: a record with the flag
  // set to false still has to carry them.
  if (g.mBoundReconstruction.IsPresent()) {
    for (const auto& bound : g.mBounds) bound.Value();
  }
}

// groupsAfter is the number of groups there will be once missing ones are added, so a record may
// name a group that does not exist yet. With 1 group in the engine and 3 in the profile it is 3,
// and indices 0 to 2 pass.
void CheckCameraRecord(const cCalibrationCameraRecord& c, int groupsAfter) {
  c.mSerial.Value();
  c.mRevision.Value();
  CheckCameraCalibration(c);
  for (const auto& rectangle : c.mRectangles) rectangle.Value();
  if (c.mGroup.IsPresent() && (c.mGroup.Value() < 0 || c.mGroup.Value() >= groupsAfter)) {
    throw "Unable to move camera to sync group (sync group out of range)";
  }
}

void CheckPhysicalSize(const cCalibrationCameraRecord& c, int width, int height) {
  // The size is compared only when the record has both width and height; with either one missing
  // the camera is accepted without this check.
  if (c.mPhysicalWidth.IsPresent() && c.mPhysicalHeight.IsPresent() &&
      (c.mPhysicalWidth.Value() != width || c.mPhysicalHeight.Value() != height)) {
    throw "Camera device physical resolution mismatch";
  }
}

// A mask is loaded block for block, so it must have the camera's grid; a camera
// without a mask takes none.
void CheckMaskGrid(const cCalibrationCameraRecord& c, Visorium::Camera* camera) {
  if (!c.mMask.IsPresent() || camera->BlockingMaskWidth() <= 0) return;
  const ProfileMask& mask = c.mMask.Value();
  if (mask.mBlocksAcross != camera->BlockingMaskWidth() || mask.mBlocksDown != camera->BlockingMaskHeight()) {
    throw "Blocking mask size mismatch";
  }
}

// --- applying ---

void ApplyCameraRecord(const cCalibrationCameraRecord& c, Visorium::Camera* camera, cCalibrationHost& host) {
  // A camera in no group reports -1, which differs from any index that passed the check, so it
  // gets moved. One already in the right group is not touched.
  if (c.mGroup.IsPresent() && host.CameraGroupIndex(camera) != c.mGroup.Value()) {
    host.MoveCameraToSyncGroup(camera, c.mGroup.Value());
  }
  // Each setting below is optional, and an absent one leaves the camera's current value in place.
  if (c.mExposure.IsPresent()) camera->SetExposure(c.mExposure.Value());
  if (c.mThreshold.IsPresent()) camera->SetThreshold(c.mThreshold.Value());
  if (c.mIntensity.IsPresent()) camera->SetIntensity(c.mIntensity.Value());
  if (c.mVideoType.IsPresent()) camera->SetVideoType(c.mVideoType.Value());
  if (c.mFrameRate.IsPresent()) camera->SetFrameRate(c.mFrameRate.Value());
  if (c.mFrameDecimation.IsPresent()) camera->SetFrameDecimation(c.mFrameDecimation.Value());
  if (c.mGrayscaleDecimation.IsPresent()) camera->SetGrayscaleDecimation(c.mGrayscaleDecimation.Value());
  if (c.mMJPEGQuality.IsPresent()) camera->SetMJPEGQuality(c.mMJPEGQuality.Value());
  if (c.mIRFilter.IsPresent()) camera->SetIRFilter(c.mIRFilter.Value());
  if (c.mContinuousIR.IsPresent()) camera->SetContinuousIR(c.mContinuousIR.Value());
  if (c.mQuietMode.IsPresent()) camera->SetQuietMode(c.mQuietMode.Value());
  if (c.mAGC.IsPresent()) camera->SetAGC(c.mAGC.Value());
  if (c.mAEC.IsPresent()) camera->SetAEC(c.mAEC.Value());
  if (c.mHighPower.IsPresent()) camera->SetHighPowerMode(c.mHighPower.Value());
  if (c.mHorizonAngle.IsPresent()) host.SetHorizonAngle(camera, static_cast<float>(c.mHorizonAngle.Value()));

  // The rectangles replace the mask rather than add to it: it is cleared, rebuilt, and sent once
  // after the last rectangle. The count only switches this step on; the loop runs over the stored
  // rectangles.
  if (c.mRectangleCount.IsPresent() && c.mRectangleCount.Value() > 0) {
    camera->ClearBlockingMask();
    for (const auto& property : c.mRectangles) {
      const ProfileRectangle& r = property.Value();
      camera->AddBlockingRectangle(r.mX1, r.mY1, r.mX2, r.mY2);
    }
    camera->SendBlockingMask();
    host.RefreshMaskImage(camera);
  }
  // This runs after the rectangles and clears again, so when a record carries both, the block mask
  // is the one that stays. CheckMaskGrid has already matched the grid's dimensions to the
  // camera's.
  if (c.mMask.IsPresent() && camera->BlockingMaskWidth() > 0) {
    const ProfileMask& mask = c.mMask.Value();
    camera->ClearBlockingMask();
    camera->SetBlockingMask(mask.mBlocks.data(), static_cast<int>(mask.mBlocks.size()));
    camera->SendBlockingMask();
    host.RefreshMaskImage(camera);
  }

  ApplyCameraCalibration(c, camera, host);
}

void ApplyGroupRecord(const cCalibrationGroupRecord& g, int index, cCalibrationHost& host) {
  CalibrationGroupSettings s;
  // Starts from the group's current settings because SetGroupSettings takes the whole struct:
  // optional values missing from the record are written back unchanged instead of falling to the
  // struct's defaults.
  host.GroupSettings(index, s);
  s.reconstructionEnabled = g.mReconstructionEnabled.Value();
  s.residual = g.mResidual.Value() * 1000.0;
  // Past 90 degrees no two rays could meet; the clamp also keeps the cast defined.
  s.minimumAngle = TruncatedWithin(g.mMinimumAngle.Value(), 0, 90);
  s.minimumRays = g.mMinimumRays.Value();
  s.minimumRayLength = g.mMinimumRayLength.Value();
  s.maximumRayLength = g.mMaximumRayLength.Value();
  SetIfPresent(s.pixelGutter, g.mPixelGutter);
  SetIfPresent(s.maximum2DObjects, g.mMaximum2DObjects);
  SetIfPresent(s.maximumCalculationTime, g.mMaximumCalculationTime);
  // Tested by hand rather than through SetIfPresent because the value needs scaling back to
  // millimetres, such as 0.008 to 8.0.
  if (g.mDistance1.IsPresent()) s.distance1 = g.mDistance1.Value() * 1000.0;
  if (g.mDistance2.IsPresent()) s.distance2 = g.mDistance2.Value() * 1000.0;
  if (g.mRayRanking.IsPresent()) {
    s.rayRanking = g.mRayRanking.Value();
    s.minimumRayCount = g.mMinimumRayCount.Value();
  }
  if (g.mBoundReconstruction.IsPresent()) {
    s.boundReconstruction = g.mBoundReconstruction.Value();
    for (int i = 0; i < 6; ++i) s.bounds[i] = g.mBounds[i].Value();
  }
  SetIfPresent(s.interleaveGroup, g.mInterleaveGroup);
  SetIfPresent(s.shutterOffset, g.mShutterOffset);
  SetIfPresent(s.precisionPacketCap, g.mPrecisionPacketCap);
  host.SetGroupSettings(index, s);
}

}  // namespace

// Each value is read through Value(), so a missing one throws before a model is returned;
// CheckCameraCalibration relies on that. Position and orientation are narrowed from the record's
// values to float.
CalibrationCameraModel CameraModelOfRecord(const cCalibrationCameraRecord& c) {
  CalibrationCameraModel model;
  model.principalX = c.mPrincipalX.Value();
  model.principalY = c.mPrincipalY.Value();
  model.focalX = c.mFocalX.Value();
  model.focalY = c.mFocalY.Value();
  for (int i = 0; i < 3; ++i) model.radial[i] = c.mRadial[i].Value();
  // Each tangential term falls back to 0 by itself, so a record may carry neither, one or both.
  for (int i = 0; i < 2; ++i) model.tangential[i] = c.mTangential[i].IsPresent() ? c.mTangential[i].Value() : 0.0;
  for (int i = 0; i < 3; ++i) model.position[i] = static_cast<float>(c.mPosition[i].Value());
  for (int i = 0; i < 9; ++i) model.orientation[i] = static_cast<float>(c.mOrientation[i].Value());
  return model;
}

void CheckCameraCalibration(const cCalibrationCameraRecord& c) {
  if (c.mModelForm.Value() != 0) {
    // The model is built and discarded; only the exception for a missing value matters here. Using
    // the same function as the apply step keeps the check and the later reads in agreement.
    CameraModelOfRecord(c);
  } else {
    c.mCalibrationResult.Value();
  }
}

// Any nonzero form counts as a camera model. The record's values are read before the host is
// called, so a missing one throws without this camera's calibration having been set.
void ApplyCameraCalibration(const cCalibrationCameraRecord& c, Visorium::Camera* camera, cCalibrationHost& host) {
  if (c.mModelForm.Value() != 0) {
    host.SetCameraModel(camera, CameraModelOfRecord(c));
  } else {
    host.SetPoseOverride(camera, c.mCalibrationResult.Value());
  }
}

void BuildCalibrationProfile(cCalibrationHost& host, cCalibrationProfile& profile) {
  const int groups = host.SyncGroupCount();
  profile.mGroupCount.Set(groups);
  // A negative count is raised to 0, as casting it to size_t would ask for an enormous vector.
  // Assigning blank records also drops whatever the profile held before.
  profile.mGroups.assign(static_cast<size_t>(std::max(groups, 0)), {});
  for (int i = 0; i < groups; ++i) {
    CalibrationGroupSettings settings;
    host.GroupSettings(i, settings);
    FillGroupRecord(settings, profile.mGroups[i]);
  }
  // Cameras are gathered first because CameraByIndex may return null. With 4 indices and one null,
  // the count is 3 and there are exactly 3 records, with no gap.
  std::vector<Visorium::Camera*> cameras;
  for (int i = 0; i < host.CameraCount(); ++i) {
    if (Visorium::Camera* camera = host.CameraByIndex(i)) cameras.push_back(camera);
  }
  profile.mCameraCount.Set(static_cast<int>(cameras.size()));
  profile.mCameras.assign(cameras.size(), {});
  for (size_t i = 0; i < cameras.size(); ++i) FillCameraRecord(host, cameras[i], profile.mCameras[i]);
}

void ApplyCalibration(const cCalibrationProfile& profile, cCalibrationHost& host) {
  // An absent count is read as 0 and is therefore refused by the range checks below.
  const int cameraCount = profile.mCameraCount.IsPresent() ? profile.mCameraCount.Value() : 0;
  const int groupCount = profile.mGroupCount.IsPresent() ? profile.mGroupCount.Value() : 0;
  // The count must also fit the records actually held, since the loops below index by it: a count
  // of 5 with 4 records is refused.
  if (cameraCount < 1 || cameraCount > cCalibrationProfile::kMaxCameras ||
      cameraCount > static_cast<int>(profile.mCameras.size())) {
    throw "Invalid camera count";
  }
  if (groupCount < 1 || groupCount > kMaxEngineGroups || groupCount > static_cast<int>(profile.mGroups.size())) {
    throw "Invalid camera group count";
  }

  // Everything checkable before a change. A camera that is not connected is checked
  // against the model its virtual camera will have.
  const int groupsAfter = std::max(host.SyncGroupCount(), groupCount);
  // Null marks a serial with no camera yet. The checking loop fills in the connected ones and the
  // creation loop the rest, so the apply loop finds no null.
  std::vector<Visorium::Camera*> cameras(static_cast<size_t>(cameraCount), nullptr);
  for (int i = 0; i < groupCount; ++i) CheckGroupRecord(profile.mGroups[i]);
  for (int i = 0; i < cameraCount; ++i) {
    const cCalibrationCameraRecord& c = profile.mCameras[i];
    CheckCameraRecord(c, groupsAfter);
    cameras[i] = host.CameraBySerial(c.mSerial.Value());
    if (cameras[i]) {
      CheckPhysicalSize(c, cameras[i]->PhysicalWidth(), cameras[i]->PhysicalHeight());
      CheckMaskGrid(c, cameras[i]);
    } else {
      const VirtualCameraModel model = VirtualCameraModelFor(c.mRevision.Value());
      CheckPhysicalSize(c, model.mWidth, model.mHeight);
    }
  }

  while (host.SyncGroupCount() < groupCount) host.AddSyncGroup();
  // Creation waits until every record has passed the checks above, so a bad record late in the
  // file adds no virtual cameras for the earlier ones.
  for (int i = 0; i < cameraCount; ++i) {
    if (cameras[i]) continue;
    const cCalibrationCameraRecord& c = profile.mCameras[i];
    // A serial named twice gets one virtual camera.
    cameras[i] = host.CameraBySerial(c.mSerial.Value());
    if (cameras[i]) continue;
    cameras[i] = CreateVirtualCamera(c.mRevision.Value(), c.mSerial.Value());
    if (!cameras[i]) throw "Unable to create virtual camera";
    host.AddVirtualCamera(cameras[i]);
  }
  // A virtual camera's mask grid is known once it exists; still before any setting.
  for (int i = 0; i < cameraCount; ++i) CheckMaskGrid(profile.mCameras[i], cameras[i]);

  // Every group index named by a record exists by now, because the missing groups were added
  // above.
  for (int i = 0; i < cameraCount; ++i) ApplyCameraRecord(profile.mCameras[i], cameras[i], host);
  for (int i = 0; i < groupCount; ++i) ApplyGroupRecord(profile.mGroups[i], i, host);
  // Has to come last, as the ordering uses the positions that the records have just set.
  host.OrderCamerasByPosition();
}

void LoadCalibration(const std::string& path, cCalibrationHost& host) {
  cCalibrationProfile profile;
  // Throws on an unreadable or malformed file, before the host has been touched.
  LoadCalibrationFile(path, profile);
  ApplyCalibration(profile, host);
}

void LoadCalibrationFromMemory(const uint8_t* buffer, int size, cCalibrationHost& host) {
  cCalibrationProfile profile;
  // The third argument is a profile, so this calls the parsing overload from calibration_file.h
  // and does not recurse.
  LoadCalibrationFromMemory(buffer, size, profile);
  ApplyCalibration(profile, host);
}

bool SaveCalibration(const std::string& path, cCalibrationHost& host) {
  cCalibrationProfile profile;
  BuildCalibrationProfile(host, profile);
  return SaveCalibrationFile(path, profile);
}
