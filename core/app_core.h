#pragma once

#include "camera/manager/camera_manager_listener.h"
#include "camera/util/lock.h"
#include "camera/util/rate_meters.h"
#include "camera/util/singleton.h"
#include "camera/util/timer.h"
#include "common/src/types/marker.h"
#include "core/app_core_listener.h"
#include "core/point_list_file.h"
#include "core/settings/settings_records.h"
#include "core/streaming/orbicast_output.h"
#include "core/streaming/vrpn_outputs.h"
#include "render/scene/scene_view.h"
#include "files/export/export_replay.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Core {
class cSerializer;
}
namespace Visorium {
class Camera;
class Frame;
}  // namespace Visorium
class cApplicationModule;
class cEngineDrawing;
class GLFont;
class CameraTileLayout;
class cTimeline;
class cTimelineTrack;
class cTrackable;
class cTrackableList;
class cFlexList;
class cStreamableTrackable;
class cRigidBody;
class cRigidBodyList;
class cRigidBodyListListener;
class cLoadedModel;
class DeviceEntry;
class SyncGroup;
struct cSyncStatus;
class TrackerCamera;

// Figures of the running engine, filled by every frame step.
struct cAppCoreStatistics {
  int32_t objectCount = 0;    // 2D objects in all cameras' current frames
  int32_t segmentCount = 0;
  int32_t trackedTrackables = 0;
  double frameRate = 0.0;     // frames per second
  double latency = 0.0;       // milliseconds
  double meanResidual = 0.0;
  double reconstructionTime = 0.0;  // seconds
  int32_t selectedMarkerCount = 0;
  bool externalRateValid = false;
  double displayRate = 0.0;   // frames per second the program's window draws; written by its tick
};

// One module's blob of the project file: its list position when saved, its ID and the
// bytes its SaveSettings wrote.
struct cModuleSettingsBlob {
  int32_t position = 0;
  int32_t moduleUID = 0;
  int32_t settingsSize = 0;      // as stored; the bytes' real length decides on load
  std::vector<uint8_t> bytes;
};

// The one process-wide engine: owns the live tracking state (tracker cameras, camera
// groups, devices, trackables, the timeline, the application modules, the marker
// selection, the settings records and the running statistics). The desktop application
// creates it while its main frame is built and deletes it when the frame closes; the
// engine library creates it in its initialise call and destroys it at shutdown.
// Construction and destruction may repeat in one process.
//
// Threads: everything runs on the thread that runs the frame step (the user-interface
// thread or the library caller's), without an engine lock, except the camera-manager
// notifications and OnFrameGroupAvailable: those arrive on camera-library threads and
// only raise listener notifications and touch the device-check flags. Listener pointers
// are swapped under mNotifyLock, so a listener that has been replaced or detached is
// never called afterwards.
//
// Start-up order: settings records, persistent settings, trackable containers, timeline,
// streaming defaults, installation defaults, two camera groups, the modules, then the
// camera-manager registration. Shutdown: streaming off, unregister, modules deleted,
// listener dropped, groups removed, every camera stopped on a thread of its own (polled
// every 10 ms), tracker cameras and devices deleted, then the rest.
class cAppCore : public Visorium::Singleton<cAppCore>, public Visorium::CameraManagerListener {
 public:
  static constexpr int kMaxCameras = 256;
  static constexpr int kMaxDevices = 256;
  static constexpr int kMaxGroups = 16;
  static constexpr int kMaxSelected = 256;
  static constexpr int kMaxFrameMarkers = 512;
  static constexpr int kMaxPickNames = 256;
  static constexpr int kMaxPickHits = 100;
  static constexpr int kOrbicastCommandPort = 1510;
  static constexpr int kOrbicastDataPort = 1511;
  static constexpr int kVRPNPort = 3883;
  static constexpr const char* kMulticastGroup = "239.255.42.99";
  static constexpr int kEthernetSyncRevision = 23;
  static constexpr double kDeviceCheckLimit = 20.0;   // s until the check runs unsettled
  static constexpr double kDeviceCheckSettle = 0.1;   // s after the cameras settled
  static constexpr double kStartupSeconds = 5.0;

  cAppCore();
  ~cAppCore() override;
  cAppCore(const cAppCore&) = delete;
  cAppCore& operator=(const cAppCore&) = delete;

  // --- owner and API listeners ---
  void SetListener(cAppCoreListener* listener);  // null detaches
  cAppCoreListener* Listener() const { return mListener.load(std::memory_order_acquire); }
  void SetAPIListener(cLMAPIListener* listener);
  // Back to the built-in listener, only when listener is the current one.
  void RemoveAPIListener(cLMAPIListener* listener);
  cLMAPIListener* APIListener() const { return mAPIListener.load(std::memory_order_acquire); }
  // Hands the frame markers to the API listener for editing; a count it leaves outside
  // 0..512 is clamped, so nothing reads past the array or a negative count.
  void OfferMarkersToAPIListener();
  // The drawing code's door (not owned; null draws nothing).
  void SetDrawing(cEngineDrawing* drawing);
  cEngineDrawing& Drawing();

  // --- camera-manager notifications (camera-library threads) ---
  void CameraListChanged() override;
  void CameraRemoved() override;
  void SyncSettingsChanged() override;
  // A camera group completed a frame group (that group's camera thread).
  void OnFrameGroupAvailable();

  // --- frame step (app_core_update.cpp) ---
  // Moves the live system on by the frames that are ready: device check, recording
  // state, playback clock, the groups' frame groups, and per new frame the markers,
  // modules, trackables, selection and streaming; then statistics and camera images.
  // With singleFrame one pass over the groups, else passes until none delivers or the
  // step clock shows kPassLimitSeconds. True when a new frame was processed.
  bool Update(bool singleFrame);
  bool DeviceCheckDue();
  static constexpr double kPassLimitSeconds = 0.01;
  // Seconds on any steady base; the pass limit is measured on it (tests replace it).
  // The overlay's lost-synchronisation warning: no data for this long while live, and
  // live for at least the settle time.
  static constexpr double kNoDataSeconds = 2.0;
  static constexpr double kLiveSettleSeconds = 0.5;
  using StepClock = std::function<double()>;
  void SetStepClock(StepClock clock);
  void CollectMarkers();
  void SolveTrackables();
  void UpdateMarkerLabels();
  void UpdateSelectedMarkerRays();
  double LastGroupTimestamp() const { return mLastGroupTimestamp; }
  double LastProcessedTimestamp() const { return mLastProcessedTimestamp; }
  double PlaybackTime() const { return mPlaybackTime; }
  // Reconciles tracker cameras and devices with the camera manager's lists; true when
  // anything was added or removed.
  bool CheckConnectedDevices();
  void SetLibraryMode(bool on) { mLibraryMode = on; }
  bool LibraryMode() const { return mLibraryMode; }
  bool DeviceCheckDone() const { return mDeviceCheckDone.load(); }
  const cAppCoreStatistics& Statistics() const { return mStatistics; }
  void SetMeasuredDisplayRate(double rate) { mStatistics.displayRate = rate; }

  // --- cameras, devices, groups ---
  // False (nothing changed, the caller keeps the tracker camera) when 256 are held.
  bool AddCamera(TrackerCamera* camera);
  // Wraps a replay-only camera; null when 256 are held (the caller keeps its camera).
  TrackerCamera* AddVirtualCamera(Visorium::Camera* camera);
  // A new group records into the timeline like any other: its track is handed over.
  bool CreateSyncGroup();
  // Appends a group (owned). With a track (one the timeline holds) the group records
  // into it; without, the group's own track goes to the timeline. False, with nothing
  // changed and the group still the caller's, when 16 groups are held or the timeline
  // has no room for the group's track.
  bool AddSyncGroup(SyncGroup* group, cTimelineTrack* track = nullptr);
  // The last group stays unless forced. The group's track is removed from the timeline
  // and deleted. The group's cameras stay with the engine core and join the first
  // remaining group, so none is left pointing at a deleted group.
  void RemoveSyncGroup(SyncGroup* group, bool force);
  // Throws when the index is outside the groups or the camera has no group.
  void MoveCameraToSyncGroup(TrackerCamera* camera, int index);
  void ClearAllMasks();
  // The first of 0, -0.4, 0.4, -0.8, ... on the x axis with no camera within 0.2 m.
  void FindFreeCameraPosition(float& x, float& y, float& z) const;
  // After a resume: reconnected cameras take the place of the lost ones with the same
  // device path.
  void ReattachCameras();
  // A camera object without input standing for a synchronisation device of a take.
  DeviceEntry* CreateVirtualDevice(int revision, int serial);
  void RemoveDeviceEntry(int index);
  TrackerCamera* CameraByID(int id) const;
  void DeselectAllCameras();
  void RequestAllCameraViews();
  // Aims a camera (its view is requested, it blinks) or, when it is aimed, lets it go.
  void SelectCamera(TrackerCamera* camera);
  TrackerCamera* AimedCamera() const { return mAimActive ? mAimedCamera : nullptr; }
  // Camera events recorded on input threads, acted on here (the frame step's thread).
  void HandleCameraEvents();
  void ResetCameraWindows();
  void GetSyncStatus(cSyncStatus& out) const;
  void BuildCalibrationBlock(std::vector<uint8_t>& block) const;
  void RemoveCameraAt(int index);
  void RemoveCameraByID(int id);
  // False when 256 devices are held (the caller keeps the entry).
  bool AddDevice(DeviceEntry* device);
  void RemoveDeviceAt(int index);
  DeviceEntry* DeviceByID(int id);          // by the device's serial number
  DeviceEntry* DeviceEntryByID(int id) const;  // by its camera id, as the windows name devices
  // Moves every camera so that a bar device's centre becomes the origin: the three-imager
  // bar's own imager (the one whose serial has no imager bits), or half-way between the first
  // two cameras for the two-imager bar; each group's reconstruction takes the moved poses.
  // Nothing for a camera that is not a bar's imager or when the centre's cameras are missing.
  void ReorientSpanrigDevice(TrackerCamera* device);
  // An index outside the cameras other than -1 (every camera) is refused.
  void SetCameraIntensity(int index, int value);
  void SetCameraThreshold(int index, int value);
  void SetCameraExposure(int index, int value);
  void RestartCameras();
  void BlockVisibleMarkers();   // every tracker camera captures a mask, blocks of 6 x 6
  void SendBlockingMasks();     // the cameras capturing one stop and send it
  // The exposure every camera shares (0 without cameras); throws when two differ.
  int CommonExposure() const;
  int CheckShutterGogglesCameras();
  void ToggleCaptureVolumes();
  void UpdateLargestImagerSize();

  // --- queries (null, 0 or -1 outside the lists; none throws) ---
  int CameraCount() const { return mCameraCount; }
  TrackerCamera* CameraByIndex(int index) const;
  TrackerCamera* CameraBySerial(int serial) const;
  TrackerCamera* TrackerCameraOf(Visorium::Camera* camera) const;
  int SyncGroupCount() const { return mGroupCount; }
  SyncGroup* SyncGroupByIndex(int index) const;
  int SyncGroupIndex(const SyncGroup* group) const;  // -1 when not in the list
  int CurrentSyncGroupIndex() const { return mCurrentGroup; }
  SyncGroup* CurrentSyncGroup() const { return SyncGroupByIndex(mCurrentGroup); }
  void SelectSyncGroup(int index);
  int DeviceCount() const { return mDeviceCount; }
  DeviceEntry* DeviceByIndex(int index) const;
  int MarkerCount() const { return mFrameMarkerCount; }
  ::Marker* Marker(int index);
  int SelectedMarkerCount() const { return mSelectedCount; }
  ::Marker* SelectedMarker(int index);
  bool FindSelectedMarker(int markerIndex) const;
  int PickHitCount() const { return mPickHitCount; }
  int PickHit(int index) const;
  int VRPNPort() const { return mVRPNPort; }
  bool CameraSettingsValid() const;
  void SetCameraSettingsValid(bool valid);
  int MaxImageWidth() const;
  int MaxImageHeight() const;
  bool StartupComplete() const;
  int FileOutputCount() const;
  cDisplaySettings& DisplaySettings() { return mDisplaySettings; }
  cApplicationSettings& ApplicationSettings() { return mApplicationSettings; }
  cLinearCalibrationSettings* LinearCalibrationSettings() { return &mLinearCalibrationSettings; }
  cStandardCalibrationSettings& StandardCalibrationSettings() { return mStandardCalibrationSettings; }
  cTimeline* Timeline() const { return mTimeline.get(); }
  cTrackableList* Trackables() const { return mTrackables.get(); }
  int TrackableCount() const;
  cTrackable* TrackableByIndex(int index) const;

  // --- trackables (app_core_trackables.cpp) ---
  // Trackables() is the list the frame step solves over; trackables join it only through
  // AddTrackable, so every one of them is streamable.
  // Appends to the list; false when it holds 32, and the trackable is destroyed.
  bool AddTrackable(std::unique_ptr<cStreamableTrackable> trackable);
  cStreamableTrackable* StreamableTrackableByIndex(int index) const;   // null outside the list
  cTrackable* CurrentTrackable() const;   // null when none is selected
  // The reported pose and its quaternion; throws "Index out of range".
  void TrackableLocation(int index, float* x, float* y, float* z, float* qx, float* qy, float* qz, float* qw,
                         float* yaw, float* pitch, float* roll) const;
  // An index outside the list clears the selection.
  void SelectTrackable(int index);
  void RemoveAllTrackables();   // no notification
  void RemoveTrackable(int index);
  // A trackable of the frame's 3D markers (3 to 7) or of the selected ones (2 to 7),
  // centred, named and selected. Throws the refusal text; nothing changes then.
  void CreateTrackableFromMarkers();
  void CreateTrackableFromSelection();
  // The lowest free ID in 1..32 (33 when all are taken), "Trackable <ID>" and a colour
  // of the ramp.
  void NameNewTrackable(cTrackable* trackable);
  void ClearTrackableFlags();   // the loaded flag of every trackable
  void SolveCurrentMarkers();   // the frame's trackable solve, on demand
  // The trackables file. Loading checks the whole stream first: a refused one throws
  // "Not a trackables file" and changes nothing. Files throw "Unable to open file";
  // saving replaces the file only once it is whole, else throws "Unable to write file".
  void WriteTrackables(Core::cSerializer& stream) const;
  void SaveTrackables(const char* path) const;
  void LoadTrackables(Core::cSerializer& stream, bool replace);
  void AddTrackables(const char* path);
  void ReadTrackablesFile(const char* path);

  // The 3D model a trackable names, through the process-wide model registry (loaded on
  // first request and shared); null outside the list, without a model file name, or when
  // the file does not load (reported once by name; the trackable draws without it).
  cLoadedModel* TrackableModel(int index) const;
  cLoadedModel* TrackableModel(const cTrackable& trackable) const;

  // --- rigid bodies (app_core_rigid_bodies.cpp) ---
  // Kept beside the trackables in a list of their own; the frame step solves trackables
  // only. Index-taking operations throw "Index out of range" outside the list; failures
  // throw their text and change nothing.
  cRigidBodyList& RigidBodies() const { return *mRigidBodies; }
  int RigidBodyCount() const;
  // A body of the selected markers, each model point matched to its marker; the
  // selection is emptied. Throws "No markers selected" for an empty selection.
  void CreateRigidBody();
  void AddRigidBody(const std::string& name);
  void RemoveRigidBody(int index);
  void SelectRigidBody(int index);   // an index outside the list clears the selection
  cRigidBody* CurrentRigidBody() const;
  cRigidBody* RigidBody(int index) const;
  cRigidBody* RigidBodyByIndex(int index) const { return RigidBody(index); }
  cRigidBody* RigidBodyByID(int id) const;   // null when none
  int RigidBodyMarkerCount(int index) const;
  void RigidBodyMarker(int index, int marker, float& x, float& y, float& z) const;
  int AddRigidBodyMarker(int index, float x, float y, float z);
  void RemoveRigidBodyMarker(int index, int marker);
  int TranslateRigidBodyMarkers(int index, float x, float y, float z);
  void SetRigidBodyEnabled(int index, bool enabled);
  bool RigidBodyEnabled(int index) const;
  void SetRigidBodyID(int index, int id);
  void SetRigidBodyColor(int index, int red, int green, int blue);
  int RigidBodyColorR(int index) const;
  int RigidBodyColorG(int index) const;
  int RigidBodyColorB(int index) const;
  std::string RigidBodyModelFilename(int index) const;
  bool RigidBodyHasModel(int index) const;
  void ClearRigidBodyModel(int index);
  // Loads through the model registry (shared with every other user of the file); a file
  // that does not load is reported by name and "Unable to load 3D model" is thrown.
  void SetRigidBodyModel(int index, const std::string& path);
  void SetRigidBodyModelScale(int index, float value);
  float RigidBodyModelScale(int index) const;
  void SetRigidBodyModelRotX(int index, float value);
  void SetRigidBodyModelRotY(int index, float value);
  void SetRigidBodyModelRotZ(int index, float value);
  void SetRigidBodyModelTransX(int index, float value);
  void SetRigidBodyModelTransY(int index, float value);
  void SetRigidBodyModelTransZ(int index, float value);
  float RigidBodyModelRotX(int index) const;
  float RigidBodyModelRotY(int index) const;
  float RigidBodyModelRotZ(int index) const;
  float RigidBodyModelTransX(int index) const;
  float RigidBodyModelTransY(int index) const;
  float RigidBodyModelTransZ(int index) const;
  void SetRigidBodyFlexibility(int index, float value);
  float RigidBodyFlexibility(int index) const;
  void SetRigidBodyTranslationConstraint(int index, float value);
  float RigidBodyTranslationConstraint(int index) const;
  void SetRigidBodyRotationConstraint(int index, float degrees);
  float RigidBodyRotationConstraint(int index) const;
  // Throws "Unable to save profile"; the file is replaced only once it is whole.
  void SaveRigidBodyProfile(const std::string& path);
  // Checks the whole profile first (a refused one throws and changes nothing), then
  // removes every trackable and appends the profile's bodies; a body whose model does
  // not load stays without it, and the file is reported by name.
  void LoadRigidBodyProfile(const std::string& path);
  // A new recording, then every body destroyed, no selection and an empty tracker.
  void ResetRigidBodies();
  static int ColorRamp(float value);

  // Frame markers of the last step (the frame step and tests fill them).
  void SetFrameMarkers(const ::Marker* markers, int count);

  // --- network addresses and streaming settings ---
  void RefreshLocalAddresses();
  int LocalAddressCount();
  uint32_t LocalAddress(int index);
  static bool AddressFromString(const char* text, uint32_t* out);
  static void AddressToString(uint32_t address, char* text, int size);
  uint32_t MulticastAddress() const { return mMulticastAddress; }
  void SetMulticastAddress(uint32_t address);
  void SetOrbicastContent(bool labelledMarkers, bool rigidBodies);
  void SetStreamMarkers(bool on) { mStreamMarkers = on; }
  bool StreamMarkers() const { return mStreamMarkers; }
  // Interface and multicast group as IPv4 words, first dotted part in the lowest byte
  // (interface 0 = the first local address).
  uint32_t OrbicastInterface() const { return mInterfaceAddress; }
  // Orbicast settings (app_core_orbicast.cpp): a changed value restarts a running server
  // (throwing the start's refusal, streaming then off). An interface that is not one of
  // the local addresses becomes 0.
  void SetOrbicastInterface(uint32_t address);
  void SetOrbicastMulticastAddress(uint32_t address) { SetMulticastAddress(address); }
  void SetOrbicastCommandPort(int port);
  void SetOrbicastDataPort(int port);
  void SetOrbicastMulticast(bool on);
  void SetVRPNPort(int port) { mVRPNPort = port; }
  bool StreamLabelledMarkers() const { return mStreamLabelledMarkers; }
  bool StreamRigidBodies() const { return mStreamRigidBodies; }
  int OrbicastCommandPort() const { return mCommandPort; }
  int OrbicastDataPort() const { return mDataPort; }
  bool OrbicastMulticast() const { return mMulticast; }
  bool OrbicastStreaming() const { return mOrbicast.Running(); }
  bool VRPNStreaming() const { return mVRPNOn; }
  bool TrackdStreaming() const { return mTrackdOn; }
  static std::string VRPNVersion();

  // Build stamp written into saved projects.
  static const char* BuildStamp() { return "May 22, 2012 11:11am"; }
  static int BuildChangelist() { return 14843; }
  static int BuildYear() { return 2012; }

  // The current project's path (at most 255 characters; longer ones are cut); empty
  // until a project is saved or loaded.
  const std::string& ProjectPath() const { return mProjectPath; }
  void SetProjectPath(const std::string& path) { mProjectPath = path.substr(0, kMaxProjectPath); }
  static constexpr size_t kMaxProjectPath = 255;

  // Packed colours 0x00BBGGRR.
  static void UnpackColorFloat(int color, float* r, float* g, float* b);
  static int UnpackColor(int color, int* r, int* g, int* b);  // returns blue

  // --- notifications (each skipped while no listener is set) ---
  void NotifyCamerasChanged();
  void NotifySyncGroupsChanged();
  void NotifySyncGroupSettingsChanged();
  void NotifyCameraSettingsChanged();
  void NotifyTrackableSelectionChanged();
  void NotifyShowReconstructionProperties();
  void NotifyRequestSaveCalibrationTimeline();
  void NotifyRequestSaveCalibration(void* result);
  void NotifyApplyTrackingLayout();
  void NotifyApplyDefaultLayout();

  // --- marker selection and picking ---
  void SelectMarker(int index);
  int DeselectMarker(int index);
  void SelectPickedMarkers();
  void ClearSelection();
  void ClearMarkerSelection() { ClearSelection(); }
  // The hits of a pick: the selection records of the drawing (name count, two depths,
  // names); keeps at most 100 names, each the first name of its record, and the count.
  void StorePickHits(const uint32_t* buffer, int bufferWords, int hitCount);
  void BeginPick(int viewWidth, int viewHeight, int x0, int y0, int x1, int y1);
  void EndPick();
  void StoreViewMatrices();
  void SetCameraReticle(bool on);

  // --- drawing (core/drawing; the thread that owns the view's OpenGL context) ---
  // The two fonts of all engine drawing, made on first use in the drawing's context;
  // null without an installed drawing.
  GLFont* TextFont();
  GLFont* FixedFont();
  // Clears and sets up the view of a view type (see SetupView in render/scene) and
  // records its size and, for the camera view, the camera looked through.
  void SetupView(int viewType, int width, int height, float angleY, float angleX, float panX, float panY,
                 float panZ, float zoom, TrackerCamera* camera, cTrackable* trackable);
  int ViewWidth() const { return mSceneView.viewWidth; }
  int ViewHeight() const { return mSceneView.viewHeight; }
  TrackerCamera* ViewedCamera() const { return mViewedCamera; }
  int ActiveViewType() const { return mActiveViewType; }
  void Draw3DScene(int viewType);
  void DrawStatusOverlay(int unused, int viewWidth, int unused2);
  // Names 0..camera count - 1 are cameras, trackables follow; markers by frame index.
  void DrawCamerasForPicking();
  void DrawTrackablesForPicking();
  void DrawMarkersForPicking();
  void DrawTrackable(cTrackable* trackable);
  // A rigid body's marker lines and spheres in its colour (white lines when highlighted),
  // the selected marker (-1 none) larger, grey marker spheres when showMarkers.
  void DrawRigidBody(cRigidBody* body, int selectedMarker, bool highlight, bool showMarkers);
  // Window position (y down), depth and 1/w of a world point in scene units, through the
  // matrices of the last StoreViewMatrices; false before any were stored.
  bool ProjectToWindow(const float point[3], float out[4]);
  void FillRect(float x0, float y0, float x1, float y1);
  void DrawRect(float x0, float y0, float x1, float y1);
  void FillCircle(float x, float y, float r);
  void DrawCircle(float x, float y, float r);
  void DrawFrameBorder(float x0, float y0, float x1, float y1, float t);
  void DrawCameraGlyph();
  void DrawSelectionRectangle(int viewWidth, int viewHeight, int x0, int y0, int x1, int y1);
  // Camera tiles of the 2D view, laid out as the view lays them out (Compute).
  void CameraTileRect(CameraTileLayout& layout, int viewWidth, int viewHeight, int camera, float zoom, float out[4]);
  float FitCameraTileScale(CameraTileLayout& layout, int viewWidth, int viewHeight);
  void CameraTileAt(CameraTileLayout& layout, int viewWidth, int viewHeight, int offsetX, int offsetY, float zoom,
                    int x, int y, int tile, float* u, float* v, float* labelHeight);
  bool CameraTileHitTest(CameraTileLayout& layout, int viewWidth, int viewHeight, int offsetX, int offsetY,
                         float zoom, int x, int y, int& tile, float& fx, float& fy);
  // The first camera's image filling a width x height view, 4:3 kept.
  void DrawSingleCameraView(int width, int height);
  // Vertices of a panel outline with rounded corners for the caller's open polygon.
  static void EmitRoundedPanel(float width, float top, float height, float lowerRadius, float upperRadius,
                               float border, const float lower[4], const float upper[4]);
  // C3D records (16-bit words little-endian).
  static void WriteC3DHeader(int points, int analogPerFrame, int firstFrame, int lastFrame, float scale,
                             int dataStart, int analogSamples, float frameRate, FILE* file);
  static void WriteC3DGroup(int id, const char* name, const char* description, FILE* file);
  static void WriteC3DParameter(int groupId, const char* name, const char* description, int type,
                                int dimensionCount, const int* dimensions, int byteCount, const void* data,
                                FILE* file);
  static float AxisComponent(const float point[3], int axis);
  static int ReadIntLE(FILE* file);
  static float ReadFloatLE(FILE* file);
  static void WriteIntLE(int value, FILE* file);
  static void WriteFloatLE(float value, FILE* file);

  // --- timeline state ---
  bool IsTimelineRecording() const;
  bool IsTimelinePaused() const;
  bool IsTimelineInPlayback() const;

  // --- timeline commands (app_core_timeline.cpp) ---
  // Each raises TimelineChanged first. They set the timeline's mode and position; the
  // frame step records and plays accordingly. Cameras and devices run while live or
  // recording and are stopped while a take is played.
  void GoLive();
  void NewRecording();     // live, then a new empty take
  // A new take unless the application's append setting is on, then record.
  void StartRecording();
  // Replaces the take (null: an empty one) and binds group i to track i, creating empty
  // tracks for groups the take has none for.
  void SetTimeline(std::unique_ptr<cTimeline> timeline);
  void SetPlaybackPosition(double fraction);   // pauses there; clamped to 0..1
  void SeekToStart();
  void SeekToEnd();
  void StepForward();
  void StepBackward();
  // Pause when already playing that way; nothing over an empty take.
  void PlayForward();
  void PlayBackward();
  void RestartPlaybackClock();
  // Drops the recorded frames after (before) the time in seconds; modules hear of it.
  void TrimAfter(double time);
  void TrimBefore(double time);
  void WriteTimeline(Core::cSerializer& serializer) const;
  // Writes the take as a timeline file (beside the path, then renamed over it). Throws
  // "No recording to save" when the take holds no frame, "Unable to open file" or
  // "Unable to write file"; the file at path is then left as it was.
  void SaveTimeline(const char* fileName);
  static constexpr const char* kNothingToSave = "No recording to save";

  // --- geometry helpers ---
  static void QuaternionToEuler(float qx, float qy, float qz, float qw, float& heading, float& attitude,
                                float& bank);
  static void EulerToQuaternion(float heading, float attitude, float bank, float& qx, float& qy, float& qz,
                                float& qw);
  static int ReadPointList(cPointList& list, FILE* file);
  static int WritePointList(const cPointList& list, FILE* file);

  // --- application modules ---
  void CreateModules();
  void AddModule(cApplicationModule* module);  // owned
  void DeleteModules();
  int ModuleCount() const { return static_cast<int>(mModules.size()); }
  cApplicationModule* ModuleAt(int position) const;
  cApplicationModule* ModuleByID(int id) const;
  void NotifyModulesFrameGroup(SyncGroup* group, double time, int frameCount, Visorium::Frame** frames);
  void NotifyModulesPreTracking(int count, ::Marker* markers);
  void NotifyModulesPostTracking(int count, ::Marker* markers);
  void NotifyModulesFrameUpdate(double time, int count, ::Marker* markers);
  void NotifyModulesSelectionUpdate(int count, ::Marker* markers);
  void NotifyModulesDrawCameraView(Visorium::Camera* camera, Visorium::Frame* frame);
  void NotifyModulesDrawOverlay(int width, int height);
  void NotifyModulesRefreshSettings();
  void NotifyModulesUpdatePane();
  void NotifyModulesProjectChanged();
  void NotifyModulesCameraListChanged();
  void NotifyModulesGroupsChanged();
  void NotifyModulesTakeChanged();
  // The modules' project blobs, one per module in list order.
  std::vector<cModuleSettingsBlob> SaveModuleSettings();
  // Blobs go to the modules with their ID; the k-th blob of an ID to the k-th module of
  // that ID, so two modules sharing an ID each get their own. Blobs without a module
  // are skipped; a module without a blob keeps its state.
  void LoadModuleSettings(const std::vector<cModuleSettingsBlob>& blobs);

  // --- calibration (app_core_calibration.cpp); failures are thrown as their text ---
  static constexpr int kCalibrationModuleID = 7;
  static constexpr const char* kDeviceCalibrationFile = "calibration.cal";
  static constexpr const char* kDeviceCalibrationText = "calibration.txt";
  static constexpr int kDeviceCalibrationAttempts = 8;
  // Appends one frame group (its frames' objects, no images) to the calibration
  // recording, made on the first call; times are kept relative to that first call's.
  void AddCalibrationFrame(double time, int id, int count, Visorium::Frame** frames);
  // Writes the recording as a timeline file (replaced whole); throws "Unable to open
  // file", "Unable to write file", or "No calibration recording" when there is none.
  void SaveCalibrationRecording(const std::string& path);
  void ClearCalibrationRecording();
  cTimeline* CalibrationRecording() const { return mCalibrationRecording.get(); }
  // Writes a calibration file of the live cameras and groups into out; throws the
  // file error text when the profile cannot be written.
  bool BuildCalibration(Core::cSerializer& out);
  // False when the calibration cannot be built or the file not written; throws nothing.
  bool SaveCalibration(const std::string& path);
  // Applies a calibration file's camera models and records, and switches on the
  // reconstruction of its groups with its residual; false when the file is unreadable.
  bool ApplyCalibrationProfile(Core::cSerializer& in);
  // A bar device's calibration file, checked against the connected imagers and applied
  // to them.
  void CheckCalibrationDevices(Core::cSerializer& in);
  void LoadCalibrationStartingPoint(const std::string& path);
  // The whole calibration file (camera settings, masks, groups; virtual cameras for
  // serials not connected), from a file or from memory.
  void LoadCalibration(const std::string& path);
  void LoadCalibrationFromMemory(const uint8_t* buffer, int size);
  // Stores the live calibration and its text form on a bar device; false when either
  // could not be built or written.
  bool ExportCalibrationText(TrackerCamera* device);
  // Loads the calibration a bar device holds (up to 8 attempts), then rebuilds its
  // group's reconstruction; true when that group has one.
  bool LoadDeviceCalibration(TrackerCamera* device);
  [[noreturn]] static void ThrowFileError(int code);
  // Moves every camera so that the reference pose becomes the world's origin and axes.
  void AlignCalibrationToReference(TrackerCamera* reference);
  void ResetCalibrationModule();

  // --- synchronisation, firmware flash and streaming ---
  // The frame rate every camera runs at (0 without cameras); throws when two differ.
  int CommonFrameRate();
  bool AllCamerasInOneGroupSameModel() const;
  // The explicit flash command: the single Ethernet camera gets the checked image from
  // the firmware folder. Throws the refusal text.
  bool CheckFirmwareFlashTarget();
  static constexpr const char* kFirmwareFile = "Oskalt-Firmware-sram.bin";
  void SetFirmwareFolder(const std::string& folder) { mFirmwareFolder = folder; }
  const std::string& FirmwareFolder() const { return mFirmwareFolder; }
  void OrderCamerasByAzimuth();
  bool GetSyncInputRates(float rates[6], bool flagsA[6], bool flagsB[6]);
  void SetShutterGogglesMode(bool on);
  bool ShutterGogglesMode() const { return mGoggles.on; }
  // Validates and stores the goggles' settings, then applies them; throws the refusal.
  void CheckExposureAndFrameRate(bool option, int type, float rate, double offsetOverride);
  // The goggles' timing to hubs and revision-12 cameras; returns the hubs' offset (0
  // while goggles mode is off). Throws the refusal.
  double ApplySynchronization(int exposure);
  // Orbicast output (app_core_orbicast.cpp). On while on replaces the running server.
  // A server that cannot start is deleted, streaming stays off and the start's text is
  // thrown. The two ints are not used.
  void EnableOrbicastStreaming(bool on, int unused1 = 0, int unused2 = 0);
  // Throws "Unable to detect local network.  Exiting" or "Error initializing server.
  // See log for details.  Exiting"; nothing of the new server is left then.
  void StartOrbicastServer();
  void StopOrbicastServer();
  bool OrbicastServerRunning() const { return mOrbicast.Running(); }
  // The server's request callback, on its listener thread; user: the cOrbicastOutput.
  // Nonzero: the response is sent as filled.
  static int HandleOrbicastRequest(sPacket* request, sPacket* response, void* user);
  // VRPN and trackd outputs (app_core_vrpn.cpp). On while on: the running server is
  // replaced. address: dotted IPv4 to serve on, empty for all interfaces. Throws "Unable
  // to start VRPN server" (the output stays off) when the port cannot be had.
  void EnableVRPNStreaming(bool on, int port, const std::string& address = {});
  void EnableTrackdStreaming(bool on, const std::string& address = {});
  // The frame step's calls, once per processed frame; groupTimestamp: the frame's
  // capture time, seconds since 1970.
  void StreamVRPN(double groupTimestamp);
  void StreamTrackd();
  // Throws "Failed to stream" without a server.
  void StreamOrbicastFrame();

  // Take exports (app_core_export.cpp): the recorded take replayed through the live
  // engine with its cameras stopped, written as CSV or C3D; false when the file could not
  // be written, the replay failed or progress cancelled (the target is then left as it was).
  bool ExportCSV(const char* fileName, const ExportProgress& progress = {});
  bool ExportC3D(const char* fileName, const ExportProgress& progress = {});
  // How long the stopped cameras get to fall quiet before the replay; tests shorten it.
  static inline int sExportSettleMilliseconds = 20;
  // How long an export waits for the cameras' command queues to run their stops.
  static inline int sExportQuietLimitMilliseconds = 2000;

 private:
  friend class cEngineExportTake;
  void RestartOrbicastServer();
  // Stores a changed setting and restarts a running server with it.
  template <class T>
  void ChangeOrbicastSetting(T& setting, T value);
  void TakeOrbicastRequestState();
  int32_t OrbicastFrameNumber() const;
  void RaiseCameraListChange();
  // The device check is due again (after the settling wait outside library mode).
  void RearmDeviceCheck();
  // A camera or device the engine holds has disconnected (or lost its device).
  bool HoldsDisconnected() const;
  // Frame-step pieces (app_core_update.cpp).
  void PushRecordingState(bool recording);
  struct StepTally {
    int delivered = 0;
    double latencySum = 0.0;
    int latencyCount = 0;
  };
  void ServiceGroup(int index, StepTally& tally);
  void ServiceAllGroups(StepTally& tally);
  void TallyGroup(SyncGroup* group, StepTally& tally);
  bool ServiceGroups(bool several, bool* serviced, StepTally& tally);
  bool FinishTurn(bool several, const StepTally& tally);
  int LoadPlaybackFrames(double time);
  void UpdateStatistics(const StepTally& tally);
  void RefreshCameraImages();
  double StepNow() const;
  template <class Call>
  void Notify(Call call) {
    if (cAppCoreListener* listener = Listener()) call(*listener);
  }
  // The rigid-body list with its notifications and the engine's model reader.
  void CreateRigidBodies();
  void DrawRigidBodies();   // the scene's rigid bodies, each with its model or its pattern
  void ChooseDefaultPosition(TrackerCamera* camera);
  void CreateTrackable(const ::Marker* markers, int count);
  void PlaceInGroup(TrackerCamera* camera);
  // The existing group PlaceInGroup puts a camera of this device in; null for a new one.
  SyncGroup* GroupTaking(Visorium::Camera* device) const;
  void DeleteAllGroups();
  // Every camera, then every device, in list order.
  void ForCamerasAndDevices(const std::function<void(Visorium::Camera&)>& apply);
  void StopForPlayback();   // playback takes the cameras over when live or recording
  void Step(bool forward);
  void Play(bool forward);
  void NotifyTimelineChanged();
  void StopCamerasInParallel();
  template <class Apply>
  void ForCameras(int index, Apply apply);

  cLMAPIListener mDefaultAPIListener;
  std::atomic<cLMAPIListener*> mAPIListener{nullptr};
  std::atomic<cAppCoreListener*> mListener{nullptr};
  Visorium::cLock mNotifyLock;   // held while a listener is swapped or called off-thread
  cEngineDrawing* mDrawing = nullptr;
  cSceneViewState mSceneView;
  TrackerCamera* mViewedCamera = nullptr;  // the camera view's camera, until the next set-up
  int mActiveViewType = 0;

  std::unique_ptr<cTrackableList> mTrackables;
  cTrackable* mCurrentTrackable = nullptr;   // a member of mTrackables or null
  std::unique_ptr<cRigidBodyListListener> mRigidBodyEvents;
  std::unique_ptr<cRigidBodyList> mRigidBodies;
  std::unique_ptr<cFlexList> mFlexList;
  std::unique_ptr<cTimeline> mTimeline;
  std::unique_ptr<cTimeline> mCalibrationRecording;   // one track; null until recorded
  double mCalibrationStart = 0.0;

  bool mMulticast = true;
  int mCommandPort = kOrbicastCommandPort;
  int mDataPort = kOrbicastDataPort;
  bool mStreamMarkers = true;
  bool mStreamRigidBodies = true;
  bool mStreamLabelledMarkers = true;
  uint32_t mInterfaceAddress = 0;
  uint32_t mMulticastAddress = 0;
  cOrbicastOutput mOrbicast;
  bool mLocalAddressesRead = false;
  uint32_t mLocalAddresses[10] = {};
  int mLocalAddressCount = 0;
  bool mVRPNOn = false;
  int mVRPNPort = kVRPNPort;
  bool mTrackdOn = false;
  cVRPNOutput mVRPNOutput;
  cTrackdOutput mTrackdOutput;
  std::string mProjectPath;

  bool mLastRecording = false;
  double mLastGroupTimestamp = 0.0;
  double mLastProcessedTimestamp = 0.0;
  double mPlaybackTime = 0.0;
  bool mPlaybackStepping = false;
  bool mExternalTrigger = false;
  double mFilteredFrameAge = 0.0;  // milliseconds, the latency statistic's filter
  StepClock mStepClock;
  bool mLibraryMode = false;
  std::atomic<bool> mDeviceCheckDone{false};
  // The device check's slow part, the new devices' tracker cameras, is made on a thread
  // of its own while frames go on; the check runs once they are made
  // (app_core_cameras.cpp). The generation counts camera-list notifications, so tracker
  // cameras made before one are topped up with the newcomers first.
  struct TrackerPreparation;
  struct PreparationEnd {
    void operator()(TrackerPreparation* preparation) const;
  };
  std::unique_ptr<TrackerPreparation, PreparationEnd> mPreparation;
  std::atomic<uint32_t> mCameraListGeneration{0};
  bool TrackersPrepared();
  TrackerCamera* TakePreparedTracker(Visorium::Camera* device);
  // CamerasChanged is raised once when the outermost hold ends, however many changes came
  // meanwhile: a device check's cameras, a frame step's renumbered cameras.
  class CamerasChangedHold {
   public:
    explicit CamerasChangedHold(cAppCore& core);
    ~CamerasChangedHold() noexcept(false);
    CamerasChangedHold(const CamerasChangedHold&) = delete;
    CamerasChangedHold& operator=(const CamerasChangedHold&) = delete;

   private:
    cAppCore& mCore;
    int mUncaught;
  };
  int mCamerasChangedHolds = 0;
  bool mCamerasChangedPending = false;
  Visorium::cLock mDeviceCheckLock;   // the timer and start, set from manager threads
  Visorium::cTimer mDeviceCheckTimer;
  double mDeviceCheckStart = 0.0;
  bool mUnbrandedNames = false;

  DeviceEntry* mDevices[kMaxDevices] = {};
  int mDeviceCount = 0;
  TrackerCamera* mCameras[kMaxCameras] = {};
  int mCameraCount = 0;
  int mImageRefreshCursor = 0;
  SyncGroup* mGroups[kMaxGroups] = {};
  int mCurrentGroup = 0;
  int mGroupCount = 0;
  std::string mFirmwareFolder;
  struct GogglesState {
    bool on = false;
    bool option = false;
    float rate = 0.0f;
    int type = 0;
    double offsetOverride = 0.0;
  } mGoggles;
  void GogglesStepMessage(int step, double offset);
  bool mAimActive = false;
  TrackerCamera* mAimedCamera = nullptr;
  int mAimSavedExposure = 0;
  int mAimSavedVideoType = 0;

  ::Marker mSelected[kMaxSelected];
  int mSelectedCount = 0;
  ::Marker mFrameMarkers[kMaxFrameMarkers];
  int mFrameMarkerCount = 0;

  cAppCoreStatistics mStatistics;
  cDisplaySettings mDisplaySettings;
  cApplicationSettings mApplicationSettings;
  cLinearCalibrationSettings mLinearCalibrationSettings;
  cStandardCalibrationSettings mStandardCalibrationSettings;
  int32_t mPickNames[kMaxPickNames] = {};
  int mPickHitCount = 0;
  uint32_t mPickBuffer[kMaxPickNames] = {};

  Visorium::cFrameRateMeter mFrameRateMeter;
  int mLargestSensorWidth = 0;
  int mLargestSensorHeight = 0;
  float mSinCos[120] = {};
  std::vector<cApplicationModule*> mModules;
  // Step-clock seconds of the last frame data and of the last go-live: the overlay warns
  // of lost synchronisation from them.
  double mLastDataTime = 0.0;
  double mWentLiveAt = 0.0;
  Visorium::cTimer mConstructionTimer;
};
