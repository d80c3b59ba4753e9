// The engine core's calibrations as a whole: the wanding recording, building and saving
// a calibration file of the live state, applying one, the bar devices' stored
// calibration with its text form, and moving the calibration onto a reference pose.
#include "camera/core/camera.h"
#include "camera/frames/compressed_frame.h"
#include "camera/math/quatd.h"
#include "camera/util/serializer.h"
#include "common/src/types/mat4.h"
#include "common/src/types/vec3.h"
#include "core/app_core.h"
#include "core/stream_file.h"
#include "core/calibration/calibration_text.h"
#include "core/calibration/engine_calibration_host.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/application_module.h"
#include "core/timeline/timeline.h"
#include "files/calibration/calibration_file.h"
#include "files/calibration/calibration_host.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// Moves calibrations between files, memory or device storage and the engine's live cameras and
// groups. Most calls go through a cEngineCalibrationHost built on the core, with a
// cCalibrationProfile as the parsed form in between. Refusals are reported mainly by throwing
// string literals, which some methods here catch and turn into false. The load paths clear the
// calibration module's state before reading, so a load that fails still leaves that state cleared.
// ApplyCalibrationProfile and CheckCalibrationDevices both finish by ordering the cameras, after
// the camera models are in place.
constexpr int kThreeImagerBar = 16;
// CheckConnectedDevices tests the same 16 and 17 as plain numbers before it loads a bar's stored
// calibration, so the values must change together.
constexpr int kTwoImagerBar = 17;
constexpr uint32_t kImagerBits = 0xC0000000u;

bool IsBarImager(int revision) { return revision == kThreeImagerBar || revision == kTwoImagerBar; }

// Reads a profile; false on any refusal, thrown or reported.
bool ReadProfile(Core::cSerializer& in, cCalibrationProfile& profile) {
  // Only string literals are caught here; other exceptions, such as a failed allocation, pass on
  // to the caller.
  try {
    return profile.Read(in);
  } catch (const char*) {
    return false;
  }
}

// Value() is read only when the property is present; a count missing from the file takes the
// fallback instead.
int PresentOr(const cProfileProperty<int32_t>& property, int otherwise) {
  return property.IsPresent() ? property.Value() : otherwise;
}

// Guards the later loops that index mCameras by the stored count. A missing count becomes 0 and is
// refused, as is a count of 3 with only two records read. After it returns, mCameraCount is
// present and at least 1.
void CheckCameraCount(const cCalibrationProfile& profile) {
  const int count = PresentOr(profile.mCameraCount, 0);
  if (count < 1 || count > cAppCore::kMaxCameras || count > static_cast<int>(profile.mCameras.size())) {
    throw "Invalid camera count";
  }
}

}  // namespace

// --- recording ---

void cAppCore::AddCalibrationFrame(double time, int id, int count, Visorium::Frame** frames) {
  (void)id;
  // A count of 0 is accepted even with a null array and appends a record without frames; a
  // negative count is dropped.
  if (count < 0 || (count > 0 && !frames)) return;
  // The first call starts the recording and sets its time zero. Calls at 12.50 and 12.75 give
  // records at 0 and 0.25.
  if (!mCalibrationRecording) {
    auto recording = std::make_unique<cTimeline>();
    recording->AddTrack(new cTimelineTrack);
    // The member is set only once the timeline has its track, so Track(0) exists whenever a
    // recording does.
    mCalibrationRecording = std::move(recording);
    mCalibrationStart = time;
  }
  auto record = std::make_unique<cTimelineFrame>(count, time - mCalibrationStart);
  Visorium::CompressedFrameOptions objectsOnly;
  objectsOnly.storeObjects = 1;
  for (int i = 0; i < count; ++i) {
    if (!frames[i]) continue;
    auto frame = std::make_unique<Visorium::CompressedFrame>(frames[i], &objectsOnly);
    // The record takes over the frame only when Add accepts it; a refused frame is freed by the
    // unique_ptr at the end of the pass.
    if (record->Add(frame.get())) frame.release();
  }
  mCalibrationRecording->Track(0)->Append(record.release());
}

void cAppCore::SaveCalibrationRecording(const std::string& path) {
  if (!mCalibrationRecording) throw "No calibration recording";
  mCalibrationRecording->Save(path);
}

// The next AddCalibrationFrame then begins a new timeline with its own start time.
void cAppCore::ClearCalibrationRecording() {
  mCalibrationRecording.reset();
  mCalibrationStart = 0.0;
}

// --- building and saving ---

bool cAppCore::BuildCalibration(Core::cSerializer& out) {
  cEngineCalibrationHost host(*this);
  cCalibrationProfile profile;
  BuildCalibrationProfile(host, profile);
  profile.Write(out);
  // A failed write ends in an exception, so the method returns true or throws and never returns
  // false.
  if (profile.ErrorCode() != 0) ThrowFileError(profile.ErrorCode());
  return true;
}

bool cAppCore::SaveCalibration(const std::string& path) {
  cEngineCalibrationHost host(*this);
  // The leading :: picks the free function; without it the member of the same name would hide it.
  return ::SaveCalibration(path, host);
}

void cAppCore::ThrowFileError(int code) { throw CalibrationErrorText(code); }

// --- applying ---

void cAppCore::ResetCalibrationModule() {
  // Does nothing when no module with this ID is loaded.
  if (cApplicationModule* module = ModuleByID(kCalibrationModuleID)) module->ClearCalibrationState();
}

void cAppCore::LoadCalibration(const std::string& path) {
  ResetCalibrationModule();
  cEngineCalibrationHost host(*this);
  ::LoadCalibration(path, host);
}

void cAppCore::LoadCalibrationFromMemory(const uint8_t* buffer, int size) {
  ResetCalibrationModule();
  cEngineCalibrationHost host(*this);
  ::LoadCalibrationFromMemory(buffer, size, host);
}

// Fails in two ways: false when the profile cannot be read, an exception when the camera count or
// a matched camera's entry is refused. Callers have to handle both, as LoadDeviceCalibration does.
bool cAppCore::ApplyCalibrationProfile(Core::cSerializer& in) {
  cCalibrationProfile profile;
  if (!ReadProfile(in, profile)) return false;
  CheckCameraCount(profile);
  cEngineCalibrationHost host(*this);

  // Everything read and checked before anything changes, so a bad entry leaves the
  // cameras and groups as they were.
  std::vector<std::pair<const cCalibrationCameraRecord*, Visorium::Camera*>> matched;
  for (int i = 0; i < profile.mCameraCount.Value(); ++i) {
    const cCalibrationCameraRecord& entry = profile.mCameras[static_cast<size_t>(i)];
    Visorium::Camera* camera = host.CameraBySerial(entry.mSerial.Value());
    if (!camera) continue;  // not connected
    CheckCameraCalibration(entry);
    // The pairs point into profile.mCameras, so the profile must stay alive and its list unchanged
    // until they have been applied.
    matched.emplace_back(&entry, camera);
  }
  const int groupCount = PresentOr(profile.mGroupCount, 0);
  std::vector<std::pair<SyncGroup*, double>> residuals;
  // Stops at the shorter of the stored count and the list read; an index with no live group is
  // skipped.
  for (int l = 0; l < groupCount && l < static_cast<int>(profile.mGroups.size()); ++l) {
    if (SyncGroup* group = SyncGroupByIndex(l)) residuals.emplace_back(group, profile.mGroups[l].mResidual.Value());
  }

  for (const auto& [entry, camera] : matched) ApplyCameraCalibration(*entry, camera, host);
  // Only the reconstruction switch, the residual and a fixed minimum angle go to the
  // groups; the file's other group values are not applied here.
  for (const auto& [group, residual] : residuals) {
    // Starts from the group's current settings, so the fields not set below keep their values.
    cCameraGroupSettings settings = group->GetSettings();
    settings.reconstructionEnabled = 1;
    // The file's residual is scaled by 1000: 0.0004 is set as 0.4.
    settings.residual = residual * 1000.0;
    settings.minimumAngle = 2;
    cEngineCalibrationHost::ApplyGroupSettings(*group, settings);
    // Listeners hear each group's change twice, as they always have.
    NotifySyncGroupSettingsChanged();
    NotifySyncGroupSettingsChanged();
  }
  OrderCamerasByAzimuth();
  return true;
}

// Besides checking, this gives the matching connected imagers their camera models from the file.
// Nothing is caught here, so each refusal reaches the caller as an exception.
void cAppCore::CheckCalibrationDevices(Core::cSerializer& in) {
  cCalibrationProfile profile;
  if (!profile.Read(in)) ThrowFileError(profile.ErrorCode());
  CheckCameraCount(profile);
  const int groupCount = PresentOr(profile.mGroupCount, 0);
  if (groupCount < 1 || groupCount > kMaxGroups) throw "Invalid camera group count";

  int connected3 = 0, connected2 = 0, file3 = 0, file2 = 0;
  for (int i = 0; i < mCameraCount; ++i) {
    Visorium::Camera* camera = mCameras[i]->Camera();
    if (!camera) continue;
    // The comparison adds 1 or 0, so each connected camera counts towards at most one of the two
    // kinds.
    connected3 += camera->Revision() == kThreeImagerBar;
    connected2 += camera->Revision() == kTwoImagerBar;
  }
  const int entries = profile.mCameraCount.Value();
  for (int i = 0; i < entries; ++i) {
    const int revision = profile.mCameras[static_cast<size_t>(i)].mRevision.Value();
    file3 += revision == kThreeImagerBar;
    file2 += revision == kTwoImagerBar;
  }
  if (file3 == 0 && file2 == 0) throw "There are no Spanrig imagers in the calibration file";
  if (file3 > 0 && file3 != 3) throw "There are Spanrig Morvid imagers in the calibration file but not 3 imagers";
  if (file2 > 0 && file2 != 2) throw "There are Spanrig Bexal imagers in the calibration file but not 2 imagers";
  // Skipped when no imager of this kind is connected. With three in the file and only one
  // connected so far, 3 differs from 1 and the load is refused.
  if (connected3 > 0 && file3 != connected3) {
    throw "Device connected is a Morvid and there are not a matching amount of Morvid imagers in the calibration file";
  }
  if (connected2 > 0 && file2 != connected2) {
    throw "Device connected is a Bexal and there are not a matching amount of Bexal imagers in the calibration file";
  }

  // An imager is matched by its kind and its index within the bar (serial bits 30 and
  // 31), so a calibration moves between bars of the same kind.
  cEngineCalibrationHost host(*this);
  for (int i = 0; i < entries; ++i) {
    const cCalibrationCameraRecord& entry = profile.mCameras[static_cast<size_t>(i)];
    const int revision = entry.mRevision.Value();
    if (!IsBarImager(revision)) continue;
    // Only the top two bits are compared: serials 0x80001234 and 0x80005678 both give 0x80000000,
    // index 2, and so match.
    const uint32_t imager = static_cast<uint32_t>(entry.mSerial.Value()) & kImagerBits;
    for (int k = 0; k < mCameraCount; ++k) {
      Visorium::Camera* camera = mCameras[k]->Camera();
      if (!camera || camera->Revision() != revision) continue;
      if ((static_cast<uint32_t>(camera->Serial()) & kImagerBits) != imager) continue;
      // Reached only for an entry that matches a connected imager; a form of 0 in an unmatched
      // entry is not refused.
      if (entry.mModelForm.Value() == 0) throw "Calibration is from the Svoboda algorithm...deal breaker";
      host.SetCameraModel(camera, CameraModelOfRecord(entry));
    }
  }
  OrderCamerasByAzimuth();
}

void cAppCore::LoadCalibrationStartingPoint(const std::string& path) {
  ResetCalibrationModule();
  Core::cSerializer stream(kStreamBlockBytes);
  ReadWholeFile(path, stream);
  CheckCalibrationDevices(stream);
}

// --- bar devices ---

bool cAppCore::ExportCalibrationText(TrackerCamera* device) {
  Visorium::Camera* camera = device ? device->Camera() : nullptr;
  if (!camera) return false;
  // Applies to the whole group of the device, not just to this camera.
  if (SyncGroup* group = device->Group()) group->ClearMasks();

  bool stored = false;
  Core::cSerializer calibration(kStreamBlockBytes);
  try {
    // The write is tried only after the build succeeds. A thrown refusal becomes false, and the
    // text below is still written.
    stored = BuildCalibration(calibration) && camera->WriteStoredData(kDeviceCalibrationFile, calibration);
  } catch (const char*) {
    stored = false;
  }

  std::string text;
  // The text covers every multi-imager camera in the engine, while both stored items go to the one
  // device passed in.
  for (int i = 0; i < mCameraCount; ++i) {
    Visorium::Camera* imager = mCameras[i]->Camera();
    if (!imager || !imager->IsMultiImager()) continue;
    AppendCalibrationText(text, static_cast<uint32_t>(imager->Serial()), mCameras[i]->CameraModel());
  }
  const bool textStored =
      camera->WriteStoredDataFromBuffer(kDeviceCalibrationText, reinterpret_cast<const uint8_t*>(text.data()),
                                        static_cast<int>(text.size()));
  return stored && textStored;
}

// The result tells whether the group has a point cloud after the reset, not whether the stored
// calibration was applied.
bool cAppCore::LoadDeviceCalibration(TrackerCamera* device) {
  Visorium::Camera* camera = device ? device->Camera() : nullptr;
  if (!camera) return false;
  ResetCalibrationModule();
  bool applied = false;
  for (int attempt = 0; attempt < kDeviceCalibrationAttempts && !applied; ++attempt) {
    // A new buffer for each attempt, so bytes from a failed read never mix with the next one.
    Core::cSerializer stored(kStreamBlockBytes);
    camera->ReadStoredData(kDeviceCalibrationFile, stored);
    try {
      applied = ApplyCalibrationProfile(stored);
    } catch (const char*) {
      // Called from the device check: a refused file counts as a failed attempt.
      applied = false;
    }
  }
  if (applied) {
    Core::cSerializer text(kStreamBlockBytes);
    // A missing or empty text is rebuilt from the calibration just applied; the export also stores
    // the calibration file again.
    if (camera->ReadStoredData(kDeviceCalibrationText, text) <= 0) ExportCalibrationText(device);
  }
  SyncGroup* group = device->Group();
  if (!group) return false;
  // Runs even when all attempts failed.
  group->ResetReconstruction(0.0);
  return group->HasPointCloud();
}

// --- reference pose ---

void cAppCore::AlignCalibrationToReference(TrackerCamera* reference) {
  if (!reference || mCameraCount == 0) return;
  float rotation[9];
  float origin[3];
  const cCameraModel& own = reference->CameraModel();
  Visorium::Camera* camera = reference->Camera();
  // The pose half-way between cameras 0 and 1 needs both; with one camera its own pose
  // is the reference.
  if ((camera && camera->Revision() == kThreeImagerBar) || mCameraCount < 2) {
    // Copied rather than referenced, because the loop below sets a new model on each camera, the
    // reference included.
    std::copy(std::begin(own.orientation), std::end(own.orientation), rotation);
    std::copy(std::begin(own.position), std::end(own.position), origin);
  } else {
    const cCameraModel& a = mCameras[0]->CameraModel();
    const cCameraModel& b = mCameras[1]->CameraModel();
    Quatd qa, qb, half;
    qa.FromMatrixf(a.orientation);
    qb.FromMatrixf(b.orientation);
    // The short way round: q and -q are one rotation.
    if (qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w < 0.0) qb.Negate();
    half.Slerp(qa, qb, 0.5);
    half.ToMatrixf(rotation);
    // The midpoint of the two positions: x of 0.2 and 0.6 gives 0.4.
    for (int i = 0; i < 3; ++i) origin[i] = (a.position[i] + b.position[i]) * 0.5f;
  }

  // Positions are shifted first so that the reference lies at zero, the point the rotation below
  // keeps fixed. With an origin x of 0.4, a camera at 1.0 moves to 0.6.
  for (int i = 0; i < mCameraCount; ++i) {
    cCameraModel model = mCameras[i]->CameraModel();
    for (int k = 0; k < 3; ++k) model.position[k] -= origin[k];
    mCameras[i]->SetCameraModel(model);
  }

  // Rotation taking the reference's z and y axes onto the world's.
  const Vec3 from[3] = {Vec3(0.0f, 0.0f, 0.0f), Vec3(rotation[2], rotation[5], rotation[8]),
                        Vec3(rotation[1], rotation[4], rotation[7])};
  // The zero point maps to itself, so only a turn remains. The axes are columns of the row-ordered
  // matrix; for an identity orientation they already equal these targets and nothing turns.
  const Vec3 to[3] = {Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f), Vec3(0.0f, 1.0f, 0.0f)};
  Mat4 rotate;
  Mat4::FromTwoPoints(rotate, from, to);
  // A zero translation, since the shift has already been made above.
  Mat4 still;
  still.Translation(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < mCameraCount; ++i) {
    SyncGroup* group = mCameras[i]->Group();
    if (!group) continue;
    for (int member = 0; member < group->CameraCount(); ++member) {
      // ApplyCameraTransform takes the index within the group, which can differ from the index in
      // mCameras, so the camera is looked up by pointer.
      if (group->Camera(member) != mCameras[i]) continue;
      group->ApplyCameraTransform(member, still, rotate, 1.0f, 0.0f);
      // Ends the search so that each camera is turned once.
      break;
    }
  }
}
