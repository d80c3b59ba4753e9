/*
 * Moves a project between the running engine and its file. Saving copies the engine's state into a
 * cProjectContents, writes that to a database in memory and only then replaces the file; loading
 * reads the file whole into a cProjectContents and then sets the engine from it. CaptureProject
 * and ApplyProject mirror each other, as do CaptureCamera and ApplyCamera, so a field added to one
 * side needs its counterpart on the other. ApplyProject depends on its order: groups and cameras
 * must exist before cameras are put into groups. Failures are reported by exceptions.
 */
#include "files/project/project_file.h"

#include "camera/core/camera.h"
#include "camera/manager/camera_manager.h"
#include "camera/manager/sync_settings.h"
#include "camera/util/serializer.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/settings/settings_records.h"
#include "core/timeline/timeline.h"
#include "files/calibration/virtual_camera.h"
#include "files/project/project_save_stages.h"
#include "files/project/project_trackables.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

constexpr const char* kSaveError = "SaveProjectFile Error-->";
constexpr const char* kLoadError = "LoadProjectFile Error-->";
constexpr int kStreamBlock = 1024;

// These records are stored as raw memory, so a change to their members changes the stored format;
// the checks stop the build when such a change shows in the size.
static_assert(sizeof(cApplicationSettings) == cProjectContents::kApplicationSize);
static_assert(sizeof(cDisplaySettings) == cProjectContents::kDisplaySize);
static_assert(sizeof(cLinearCalibrationSettings) == cProjectContents::kLinearCalibrationSize);
static_assert(sizeof(cStandardCalibrationSettings) == cProjectContents::kStandardCalibrationSize);
static_assert(sizeof(cCameraGroupSettings) == cProjectContents::kGroupSettingsSize);
static_assert(sizeof(Visorium::SyncSettings) == cProjectContents::kSynchronizationSize);
static_assert(CameraCalibrationRecord::kSize == cProjectContents::kCalibrationResultSize);

// The plain settings records are stored as their bytes: they hold only 32-bit words and
// doubles, with their padding zeroed by their constructors.
template <class Record>
std::vector<uint8_t> RecordBytes(const Record& record) {
  static_assert(std::is_trivially_copyable_v<Record>);
  std::vector<uint8_t> bytes(sizeof(Record));
  std::memcpy(bytes.data(), &record, sizeof(Record));
  return bytes;
}

template <class Record>
void CopyRecord(const ProjectBlob& blob, Record& record) {
  static_assert(std::is_trivially_copyable_v<Record>);
  // An absent record, or one of another size, leaves the destination as it is.
  if (blob && blob->size() == sizeof(Record)) std::memcpy(&record, blob->data(), sizeof(Record));
}

// The synchronisation settings hold one bool: its padding is zeroed when stored and its
// byte made 0 or 1 when read, so no stored byte becomes an invalid bool.
constexpr size_t kRecordingOffset = offsetof(Visorium::SyncSettings, mRecording);
// Marks where the padding after mRecording ends. A member put between the two would be taken for
// padding and stored as zeros.
constexpr size_t kCoefficientsOffset = offsetof(Visorium::SyncSettings, mTimingCoefficients);

std::vector<uint8_t> SyncSettingsBytes(const Visorium::SyncSettings& settings) {
  std::vector<uint8_t> bytes = RecordBytes(settings);
  std::fill(bytes.begin() + kRecordingOffset + 1, bytes.begin() + kCoefficientsOffset, 0);
  return bytes;
}

void CopySyncSettings(const ProjectBlob& blob, Visorium::SyncSettings& settings) {
  if (!blob || blob->size() != sizeof(settings)) return;
  std::vector<uint8_t> bytes = *blob;
  // Done on a copy of the blob, before the bytes reach the structure: a stored 7 becomes 1, and 0
  // stays 0.
  bytes[kRecordingOffset] = bytes[kRecordingOffset] != 0 ? 1 : 0;
  std::memcpy(&settings, bytes.data(), sizeof(settings));
}

std::vector<uint8_t> StreamBytes(Core::cSerializer& stream) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
  stream.Rewind();
  if (!bytes.empty()) stream.ReadData(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

template <class Settings>
std::vector<uint8_t> ModuleSettingsBytes(const Settings& settings) {
  Core::cSerializer stream(kStreamBlock);
  settings.Write(stream);
  return StreamBytes(stream);
}

// Settings cannot be deduced from the arguments, so callers name both types. The blob is replayed
// through a stream into fresh settings, and the module is changed only if Read accepts them; an
// absent or unreadable blob leaves it alone.
template <class Module, class Settings>
void ApplyModuleSettings(const ProjectBlob& blob, Module& module) {
  if (!blob) return;
  Core::cSerializer stream(kStreamBlock);
  stream.WriteData(blob->data(), static_cast<int>(blob->size()));
  stream.Rewind();
  Settings settings;
  if (settings.Read(stream)) module.SetSettings(settings);
}

// The tracker must have a camera, since the pointer is used unchecked; CaptureProject tests it
// before calling.
cProjectCamera CaptureCamera(TrackerCamera& tracker) {
  Visorium::Camera& camera = *tracker.Camera();
  cProjectCamera c;
  c.serial = camera.Serial();
  c.exposure = camera.Exposure();
  c.threshold = camera.Threshold();
  c.illumination = camera.Intensity();
  c.videoType = camera.VideoType();
  c.frameRate = camera.FrameRate();
  c.frameDecimation = camera.FrameDecimation();
  c.grayscaleDecimation = camera.GrayscaleDecimation();
  c.physicalPixelWidth = camera.PhysicalWidth();
  c.physicalPixelHeight = camera.PhysicalHeight();
  c.mjpegQuality = camera.MJPEGQuality();
  c.model = camera.Model();
  c.orientation = tracker.HorizonAngle();
  c.revision = camera.Revision();
  c.irFilter = camera.IRFilter();
  c.continuousIR = camera.ContinuousIR();
  c.quietMode = camera.QuietMode();
  c.agc = camera.AGC();
  c.aec = camera.AEC();
  c.highPower = camera.HighPowerMode();
  c.imagerGain = camera.ImagerGain();
  c.nonGrayscaleBlocking = tracker.TrackingMaskEnabled();
  c.grayscaleBlocking = tracker.ImageMaskEnabled();
  c.devicePath = camera.DevicePath();
  c.name = camera.Name();
  c.projectionDistance = tracker.ProjectionDistance();
  c.projection = tracker.IsProjection();
  // A camera without an ID leaves the field unset, which keeps "no ID" apart from an ID of 0.
  if (camera.HasHardwareID()) c.cameraId = camera.HardwareID();
  c.connectionType = camera.InputType();
  const int blocks = camera.BlockingMaskWidth() * camera.BlockingMaskHeight();
  std::vector<uint8_t> mask(static_cast<size_t>(blocks));
  // One byte per block: a 10 by 8 grid needs 80. An empty grid or a result of 0 leaves the mask
  // absent; stored zeros would be applied as a mask by a load.
  if (blocks > 0 && camera.GetBlockingMask(mask.data(), blocks) > 0) c.hardwareBitmask = std::move(mask);
  c.metrics = EncodeCameraModel(tracker.CameraModel());
  c.linearWandSettings = ModuleSettingsBytes(tracker.LinearWandModule().Settings());
  c.vectorSettings = ModuleSettingsBytes(tracker.GetVectorModule().Settings());
  c.projectionSettings = ModuleSettingsBytes(tracker.ProjectionModule().Settings());
  if (const CameraCalibrationRecord* record = tracker.CalibrationRecord()) {
    const auto bytes = record->ToBytes();
    c.calibrationResult = std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  return c;
}

// A camera the engine already knows by serial is reused; otherwise a virtual one of the stored
// revision is made, so a project can load without its hardware. The result is never null, which
// ApplyProject relies on when it dereferences it.
TrackerCamera* FindOrCreateCamera(cAppCore& core, int serial, int revision) {
  if (TrackerCamera* tracker = core.CameraBySerial(serial)) return tracker;
  Visorium::Camera* camera = CreateVirtualCamera(revision, serial);
  TrackerCamera* tracker = camera ? core.AddVirtualCamera(camera) : nullptr;
  if (!tracker) throw cProjectFileError(kLoadError, "Unable to create virtual camera");
  return tracker;
}

// The calibration steps must keep their order: the record first, then the stored model over it,
// then the module settings. Switches are stored as integers, and any nonzero value counts as on.
void ApplyCamera(TrackerCamera& tracker, const cProjectCamera& c) {
  Visorium::Camera& camera = *tracker.Camera();
  if (c.name) camera.SetName(c.name->c_str());
  tracker.SetVideoType(c.videoType, c.grayscaleDecimation);
  camera.SetImagerGain(c.imagerGain);
  camera.SetExposure(c.exposure);
  camera.SetThreshold(c.threshold);
  // The stored intensity is any 32-bit number; the camera's range is 0..15.
  camera.SetIntensity(std::clamp(c.illumination, camera.MinimumIntensity(), camera.MaximumIntensity()));
  camera.SetFrameRate(c.frameRate);
  camera.SetFrameDecimation(c.frameDecimation);
  camera.SetGrayscaleDecimation(c.grayscaleDecimation);
  camera.SetIRFilter(c.irFilter != 0);
  camera.SetContinuousIR(c.continuousIR != 0);
  camera.SetQuietMode(c.quietMode != 0);
  camera.SetAGC(c.agc != 0);
  camera.SetAEC(c.aec != 0);
  camera.SetHighPowerMode(c.highPower != 0);
  camera.SetMJPEGQuality(c.mjpegQuality);
  tracker.SetTrackingMaskEnabled(c.nonGrayscaleBlocking != 0);
  tracker.SetImageMaskEnabled(c.grayscaleBlocking != 0);
  tracker.SetProjection(c.projection != 0);
  tracker.SetProjectionDistance(c.projectionDistance);
  tracker.SetHorizonAngle(static_cast<float>(c.orientation));
  CameraCalibrationRecord record;
  const bool calibrated =
      c.calibrationResult && record.Read(c.calibrationResult->data(), c.calibrationResult->size());
  if (calibrated) tracker.SetCalibrationRecord(record);
  if (c.metrics) {
    const cCameraModel model = DecodeCameraModel(*c.metrics);
    // Setting a model builds a calibration record; a camera that has none and gets none
    // must stay uncalibrated, or its group would reconstruct with default lenses.
    if (!calibrated) {
      // Reached only when no stored record was applied. A camera that already has a record may
      // take the whole model, while one without receives just the position.
      if (tracker.CalibrationRecord()) {
        tracker.SetCameraModel(model);
      } else {
        tracker.PlaceUncalibrated(model.position[0], model.position[1], model.position[2]);
      }
    }
    // The stored model stands as stored: a model derived from the record would differ
    // (the record keeps floats, its own signs and no skew).
    tracker.RestoreCameraModel(model);
  }
  // Last, as stored: the record and the model write their geometry into these.
  ApplyModuleSettings<Visorium::cModuleLinearWand, Visorium::cModuleLinearWandSettings>(c.linearWandSettings,
                                                                                        tracker.LinearWandModule());
  ApplyModuleSettings<Visorium::cModuleVector, Visorium::cModuleVectorSettings>(c.vectorSettings,
                                                                              tracker.GetVectorModule());
  ApplyModuleSettings<Visorium::cModuleProjection, Visorium::cModuleProjectionSettings>(c.projectionSettings,
                                                                                      tracker.ProjectionModule());
  // A mask shorter than the camera's grid is not applied: clearing first would lose the
  // mask the camera has.
  const size_t blocks = static_cast<size_t>(camera.BlockingMaskWidth()) * static_cast<size_t>(camera.BlockingMaskHeight());
  // On a 10 by 8 grid, 79 stored bytes are ignored, while 80 or more are applied; a camera with an
  // empty grid takes no mask.
  if (c.hardwareBitmask && blocks > 0 && c.hardwareBitmask->size() >= blocks) {
    camera.ClearBlockingMask();
    camera.SetBlockingMask(c.hardwareBitmask->data(), static_cast<int>(c.hardwareBitmask->size()));
    camera.SendBlockingMask();
    tracker.RefreshMaskBitmap();
  }
}

// Holds an exclusive lock on an existing project while it is replaced, so a project
// that another process is reading or writing is refused rather than swapped under it.
class ExistingProjectLock {
 public:
  // Opened without the create flag, so a first save does not leave an empty database at the path.
  // A failed open is not an error here: no lock is held and the save goes on.
  explicit ExistingProjectLock(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &mDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;   // no file yet
    // A reader (another program looking into the file) is given a short while to finish;
    // a project still busy then is refused with the database's reason.
    sqlite3_busy_timeout(mDb, sProjectLockWaitMilliseconds);
    const int rc = sqlite3_exec(mDb, "begin exclusive;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      // The message is copied into the error before the close frees it. The close is done by hand
      // because a constructor that throws gets no destructor call.
      const cProjectFileError error(kSaveError, sqlite3_errmsg(mDb));
      sqlite3_close(mDb);
      throw error;
    }
    // Anything else (not a database, say) is no lock of ours to respect.
  }
  ~ExistingProjectLock() { sqlite3_close(mDb); }   // closing ends the transaction
  ExistingProjectLock(const ExistingProjectLock&) = delete;
  ExistingProjectLock& operator=(const ExistingProjectLock&) = delete;

 private:
  sqlite3* mDb = nullptr;
};

}  // namespace

// The model is stored as laid out in memory: every field in order with no gap, the tail
// padding written as zeros.
constexpr size_t kCameraModelBytes = offsetof(cCameraModel, skew) + sizeof(float);
// skew sits at 312, so the fields end at 316 of the 320 stored bytes and 4 bytes of tail padding
// remain. A field inserted before skew breaks these checks instead of shifting the stored layout
// unnoticed.
static_assert(offsetof(cCameraModel, focalX) == 224 && kCameraModelBytes == 316);
static_assert(sizeof(cCameraModel) == cProjectContents::kCameraModelSize);

std::vector<uint8_t> EncodeCameraModel(const cCameraModel& model) {
  std::vector<uint8_t> bytes(cProjectContents::kCameraModelSize, 0);
  std::memcpy(bytes.data(), &model, kCameraModelBytes);
  return bytes;
}

cCameraModel DecodeCameraModel(const std::vector<uint8_t>& bytes) {
  cCameraModel model;
  // A block of another size yields the default model rather than an error, so a caller that must
  // tell them apart has to check the size.
  if (bytes.size() != cProjectContents::kCameraModelSize) return model;
  std::memcpy(static_cast<void*>(&model), bytes.data(), kCameraModelBytes);
  return model;
}

// The order of modules and groups matters: ApplyProject uses an entry's place in its list as the
// module's position or the group's index.
cProjectContents CaptureProject(cAppCore& core) {
  cProjectContents c;
  c.buildStamp = cAppCore::BuildStamp();
  c.changelist = cAppCore::BuildChangelist();
  c.application = RecordBytes(core.ApplicationSettings());
  c.display = RecordBytes(core.DisplaySettings());
  c.linearCalibration = RecordBytes(*core.LinearCalibrationSettings());
  c.standardCalibration = RecordBytes(core.StandardCalibrationSettings());
  Visorium::SyncSettings sync;
  Visorium::CameraManager::Instance()->GetSyncSettings(sync);
  c.synchronization = SyncSettingsBytes(sync);

  cProjectStreaming& s = c.streaming;
  s.orbicastStreaming = core.OrbicastStreaming();
  s.orbicastMarkers = core.StreamMarkers();
  s.orbicastRigidBodies = core.StreamRigidBodies();
  s.orbicastLabeledMarkers = core.StreamLabelledMarkers();
  s.vrpnStreaming = core.VRPNStreaming();
  s.vrpnPort = core.VRPNPort();
  s.trackdStreaming = core.TrackdStreaming();
  // The address words are kept as signed integers: 0xC8000001 becomes -939524095, and
  // ApplyProject's cast back to uint32_t restores the same bits.
  s.orbicastInterface = static_cast<int>(core.OrbicastInterface());
  s.orbicastMulticastAddr = static_cast<int>(core.MulticastAddress());
  s.orbicastCommandPort = core.OrbicastCommandPort();
  s.orbicastDataPort = core.OrbicastDataPort();
  s.orbicastMulticast = core.OrbicastMulticast();

  for (cModuleSettingsBlob& blob : core.SaveModuleSettings()) {
    cProjectModule module;
    module.moduleUID = blob.moduleUID;
    module.settingsSize = blob.settingsSize;
    if (!blob.bytes.empty()) module.settings = std::move(blob.bytes);
    c.modules.push_back(std::move(module));
  }
  for (int j = 0; j < core.SyncGroupCount(); ++j) {
    SyncGroup* group = core.SyncGroupByIndex(j);
    cProjectGroup stored;
    stored.settings = RecordBytes(group->GetSettings());
    for (int k = 0; k < group->CameraCount(); ++k) {
      TrackerCamera* camera = group->Camera(k);
      // A slot without a camera is stored as serial 0, so the list keeps one entry per slot.
      stored.cameraSerials.push_back(camera && camera->Camera() ? camera->Camera()->Serial() : 0);
    }
    c.groups.push_back(std::move(stored));
  }
  for (int l = 0; l < core.CameraCount(); ++l) {
    TrackerCamera* camera = core.CameraByIndex(l);
    if (camera && camera->Camera()) c.cameras.push_back(CaptureCamera(*camera));
  }
  c.trackables = ProjectTrackableImages(core);
  return c;
}

// Cameras that the project does not name are removed and missing ones are made as virtual cameras.
// Groups are added up to the stored number, but surplus ones are not removed here.
void ApplyProject(cAppCore& core, const cProjectContents& c) {
  CopyRecord(c.application, core.ApplicationSettings());
  CopyRecord(c.display, core.DisplaySettings());

  const cProjectStreaming& s = c.streaming;
  // Addresses, ports and content choices come before the enable calls below, so a service started
  // there finds the stored values already set.
  core.SetStreamMarkers(s.orbicastMarkers != 0);
  core.SetOrbicastContent(s.orbicastLabeledMarkers != 0, s.orbicastRigidBodies != 0);
  core.SetOrbicastInterface(static_cast<uint32_t>(s.orbicastInterface));
  core.SetOrbicastMulticastAddress(static_cast<uint32_t>(s.orbicastMulticastAddr));
  core.SetOrbicastCommandPort(s.orbicastCommandPort);
  core.SetOrbicastDataPort(s.orbicastDataPort);
  core.SetOrbicastMulticast(s.orbicastMulticast != 0);
  core.SetVRPNPort(s.vrpnPort);
  // Services whose flag is off are left as they run.
  if (s.orbicastStreaming) core.EnableOrbicastStreaming(true);
  if (s.vrpnStreaming) core.EnableVRPNStreaming(true, s.vrpnPort);
  if (s.trackdStreaming) core.EnableTrackdStreaming(true);

  std::vector<cModuleSettingsBlob> modules;
  for (size_t j = 0; j < c.modules.size(); ++j) {
    const cProjectModule& stored = c.modules[j];
    cModuleSettingsBlob blob;
    blob.position = static_cast<int>(j);
    blob.moduleUID = stored.moduleUID;
    blob.settingsSize = stored.settingsSize;
    if (stored.settings) blob.bytes = *stored.settings;
    modules.push_back(std::move(blob));
  }
  core.LoadModuleSettings(modules);

  CopyRecord(c.linearCalibration, *core.LinearCalibrationSettings());
  CopyRecord(c.standardCalibration, core.StandardCalibrationSettings());
  Visorium::SyncSettings sync;
  // Only read here; the camera manager receives it after the cameras and groups are set. Without a
  // stored record, sync keeps its defaults, and those are what the manager is given.
  CopySyncSettings(c.synchronization, sync);

  // With 3 stored groups and 1 in the engine, two are added. A refusal has to end the loop, since
  // the count would not grow and the condition would stay true.
  while (core.SyncGroupCount() < static_cast<int>(c.groups.size())) {
    auto group = std::make_unique<SyncGroup>(&core);
    if (!core.AddSyncGroup(group.get())) break;
    // The engine has taken the group; on a refusal the unique_ptr still owns it and deletes it.
    group.release();
  }

  // Runs from the end because a removal shifts the cameras behind it: removing index 1 of 3 moves
  // index 2 to 1, and that one has been checked already. An entry without a camera counts as
  // serial 0.
  for (int i = core.CameraCount() - 1; i >= 0; --i) {
    TrackerCamera* camera = core.CameraByIndex(i);
    const int serial = camera && camera->Camera() ? camera->Camera()->Serial() : 0;
    bool held = false;
    for (const cProjectCamera& stored : c.cameras) held = held || stored.serial == serial;
    if (!held) core.RemoveCameraAt(i);
  }
  for (const cProjectCamera& stored : c.cameras) {
    ApplyCamera(*FindOrCreateCamera(core, stored.serial, stored.revision), stored);
  }

  const int groups = std::min(static_cast<int>(c.groups.size()), core.SyncGroupCount());
  for (int e = 0; e < groups; ++e) {
    SyncGroup* group = core.SyncGroupByIndex(e);
    // Starts from the group's present settings, so a missing record sets them back unchanged.
    cCameraGroupSettings settings = group->GetSettings();
    CopyRecord(c.groups[static_cast<size_t>(e)].settings, settings);
    group->SetSettings(settings);
    for (int serial : c.groups[static_cast<size_t>(e)].cameraSerials) {
      TrackerCamera* camera = core.CameraBySerial(serial);
      if (!camera) continue;
      // A camera already in a group is moved rather than added, so that it does not end up in two
      // groups.
      if (camera->Group()) {
        core.MoveCameraToSyncGroup(camera, e);
      } else {
        group->AddCamera(camera);
      }
    }
    // Members' calibrations and the residual may have changed.
    group->ResetReconstruction(0.0);
  }

  // A recorded take in memory belongs to the project being replaced.
  core.SetTimeline(std::make_unique<cTimeline>());
  AddProjectTrackables(core, c.trackables);
  Visorium::CameraManager::Instance()->SetSyncSettings(sync);
  // Comes after the ApplyCamera calls, because the azimuths follow from the camera positions set
  // there.
  core.OrderCamerasByAzimuth();
}

// Capturing and writing the rows happen in memory, so an exception there leaves the old file as it
// was. The project path is set first and stays set even if the save then fails.
bool SaveProjectFile(cAppCore& core, const std::string& path) {
  core.SetProjectPath(path);
  cProjectDatabase db = cProjectDatabase::CreateInMemory(kSaveError);
  {
    // Let go of the captured state (trackable images are 4 MB each) before the file is written.
    const cProjectContents contents = CaptureProject(core);
    ProjectSaveStage("captured");
    WriteProjectContents(db, contents);
  }
  ProjectSaveStage("written");
  // Taken late, so other programs are kept out only around the replacement, and held until the
  // function returns.
  ExistingProjectLock lock(path);
  const char* why = nullptr;
  if (!db.WriteTo(path, &why)) throw cProjectFileError(kSaveError, why ? why : "unable to write the file");
  ProjectSaveStage("replaced");
  return true;
}

bool LoadProjectFile(cAppCore& core, const std::string& path) {
  core.SetProjectPath(path);
  cProjectContents contents;
  {
    // The database is closed at the end of this block, before the engine's settings are changed. A
    // file that cannot be read throws here, when only the project path has been set.
    cProjectDatabase db = cProjectDatabase::OpenForReading(path, kLoadError);
    contents = ReadProjectContents(db);
  }
  ApplyProject(core, contents);
  return true;
}
