// The take exports over the engine: the recorded take is replayed through the live
// camera groups, markers and trackables, and the exporters write what the engine
// computes at each visit.
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/engine_messages.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/module_identify.h"
#include "core/timeline/timeline.h"
#include "core/timeline/timeline_frame.h"
#include "core/timeline/timeline_track.h"
#include "files/export/c3d_export.h"
#include "files/export/csv_export.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

class cEngineExportTake : public cExportTake {
 public:
  explicit cEngineExportTake(cAppCore& core) : mCore(core) {}
  ~cEngineExportTake() override { EndReplay(); }
  cEngineExportTake(const cEngineExportTake&) = delete;
  cEngineExportTake& operator=(const cEngineExportTake&) = delete;

  ExportSettings Settings() const override {
    const cApplicationSettings& s = mCore.mApplicationSettings;
    ExportSettings out;
    out.rightHandedSystem = s.rightHandedSystem != 0;
    out.c3dUnits = s.c3dUnits;
    out.c3dAxisX = s.c3dAxisX;
    out.c3dAxisY = s.c3dAxisY;
    out.c3dAxisZ = s.c3dAxisZ;
    return out;
  }

  float FrameRate() const override { return static_cast<float>(mCore.CommonFrameRate()); }

  bool HasFirstTrack() const override { return FirstTrack() != nullptr; }

  bool Interleaved() const override {
    for (int i = 0; i < mCore.mGroupCount; ++i) {
      if (mCore.mGroups[i]->IsInterleaved()) return true;
    }
    return false;
  }

  int FirstTrackFrameCount() const override {
    const cTimelineTrack* track = FirstTrack();
    return track ? track->FrameCount() : 0;
  }

  double FirstTrackTimestamp(int frameGroup) const override {
    const cTimelineTrack* track = FirstTrack();
    const cTimelineFrame* frame = track && frameGroup >= 0 ? track->Frame(frameGroup) : nullptr;
    return frame ? frame->TimeStamp() : 0.0;
  }

  // Searched per track rather than from each track's read position, so a track that
  // starts after t still offers its first frame group.
  double NextTimestamp(double t) const override {
    double best = std::numeric_limits<double>::infinity();
    const cTimeline* timeline = mCore.Timeline();
    for (int k = 0; k < timeline->TrackCount(); ++k) {
      const cTimelineTrack* track = timeline->Track(k);
      int lo = 0, hi = track->FrameCount();
      while (lo < hi) {  // the first frame group later than t
        const int mid = lo + (hi - lo) / 2;
        if (track->Frame(mid)->TimeStamp() > t) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      if (lo < track->FrameCount()) best = std::min(best, track->Frame(lo)->TimeStamp());
    }
    return best == std::numeric_limits<double>::infinity() ? t : best;
  }

  double Duration() const override { return mCore.Timeline()->Length(); }

  // A start still in a camera's command queue (the last export's, or the user's) would
  // start it in the middle of the replay, and its live frames would be grouped with the
  // recorded ones: the queues are waited for until a pass finds every camera stopped and
  // idle, and a camera that started meanwhile is stopped (and started again after).
  void StopCameras() override {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(cAppCore::sExportQuietLimitMilliseconds);
    for (int quiet = 0; quiet < 2 && Clock::now() < end;) {
      bool busy = false;
      for (int i = 0; i < mCore.mCameraCount; ++i) {
        Visorium::Camera* camera = mCore.mCameras[i]->Camera();
        if (!camera) continue;
        if (camera->IsStarted()) {
          if (std::find(mStopped.begin(), mStopped.end(), camera) == mStopped.end()) mStopped.push_back(camera);
          camera->Stop(true);
          busy = true;
        }
        if (!camera->IsCommandQueueEmpty()) busy = true;
      }
      quiet = busy ? 0 : quiet + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(busy ? 1 : cAppCore::sExportSettleMilliseconds));
    }
  }

  // The live state comes back before the cameras deliver again.
  void StartCameras() override {
    EndReplay();
    for (Visorium::Camera* camera : mStopped) camera->Start();
    mStopped.clear();
  }

  void Settle() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(cAppCore::sExportSettleMilliseconds));
    mCore.Update(true);
    BeginReplay();
  }

  void ResetReadCursors() override {
    const cTimeline* timeline = mCore.Timeline();
    for (int k = 0; k < timeline->TrackCount(); ++k) timeline->Track(k)->Frame(-1);
  }

  void Replay(int n, double t, bool timeMode, bool moduleHooks) override {
    cAppCore& core = mCore;
    if (!timeMode) {
      // The first track's cursor may stand on this frame group already (a take of one
      // frame group); reset, it is read again.
      if (cTimelineTrack* track = FirstTrack()) {
        if (const cTimelineFrame* frame = track->Frame(n)) t = frame->TimeStamp();
        track->Frame(-1);
      }
    }
    for (int i = 0; i < core.mGroupCount; ++i) core.mGroups[i]->LoadTimelineFrame(t);
    for (int i = 0; i < core.mGroupCount; ++i) core.mGroups[i]->ProcessFrameGroup(core.mTimeline.get());

    double frameTime = core.mGroupCount > 0 ? core.mGroups[0]->Timestamp() : t;
    if (timeMode) {
      for (int i = 0; i < core.mGroupCount; ++i) mLatest = std::max(mLatest, core.mGroups[i]->Timestamp());
      core.mLastGroupTimestamp = mLatest;
      frameTime = mLatest;
    }
    core.CollectMarkers();
    if (moduleHooks) core.NotifyModulesPreTracking(core.mFrameMarkerCount, core.mFrameMarkers);
    core.SolveTrackables();
    if (moduleHooks) {
      core.NotifyModulesPostTracking(core.mFrameMarkerCount, core.mFrameMarkers);
      core.NotifyModulesFrameUpdate(frameTime, core.mFrameMarkerCount, core.mFrameMarkers);
    }
  }

  std::vector<ExportMarker> Markers() const override {
    std::vector<ExportMarker> out;
    out.reserve(static_cast<size_t>(mCore.mFrameMarkerCount));
    for (int i = 0; i < mCore.mFrameMarkerCount; ++i) {
      const ::Marker& m = mCore.mFrameMarkers[i];
      out.push_back({m.x, m.y, m.z, m.label});
    }
    return out;
  }

  std::vector<ExportTrackable> Trackables() const override {
    std::vector<ExportTrackable> out;
    for (int i = 0; i < mCore.TrackableCount(); ++i) {
      const cTrackable* trackable = mCore.TrackableByIndex(i);
      if (!trackable) continue;
      const CSolveState& state = trackable->State();
      ExportTrackable t;
      const char* name = trackable->Settings().name;
      t.name.assign(name, strnlen(name, sizeof(trackable->Settings().name)));
      t.id = trackable->Settings().id;
      t.tracked = state.tracked;
      t.framesSinceLastTracked = state.framesUntracked;
      mCore.TrackableLocation(i, &t.x, &t.y, &t.z, &t.qx, &t.qy, &t.qz, &t.qw, &t.yaw, &t.pitch, &t.roll);
      const int count = std::min(trackable->MarkerCount(), cTrackable::kMaxMarkers);
      for (int j = 0; j < count; ++j) {
        const ::Marker* model = trackable->GetMarker(j);
        t.modelMarkers.push_back(model ? ExportMarker{model->x, model->y, model->z, 0} : ExportMarker{});
        const ::Marker& solved = state.positions[j];
        const ::Marker& cloud = state.matched[j];
        ExportTrackableMarker m;
        m.x = solved.x;
        m.y = solved.y;
        m.z = solved.z;
        m.id = solved.label;
        m.tracked = state.found[j];
        m.cloudX = cloud.x;
        m.cloudY = cloud.y;
        m.cloudZ = cloud.z;
        m.quality = state.quality[j];
        t.markers.push_back(m);
      }
      t.meanError = state.meanError * 1000.0f;  // the solver keeps metres
      out.push_back(std::move(t));
    }
    return out;
  }

  ExportTimecode Timecode() const override {
    ExportTimecode out;
    if (mCore.mGroupCount <= 0) return out;
    cSyncStatus status;
    mCore.mGroups[0]->SyncStatus(status);
    if (!status.hasSyncValues || !status.timecodeValid) return out;
    out.present = true;
    out.hours = static_cast<int>((status.timecodeWord >> 24) & 0xFF);
    out.minutes = static_cast<int>((status.timecodeWord >> 16) & 0xFF);
    out.seconds = static_cast<int>((status.timecodeWord >> 8) & 0xFF);
    out.frames = static_cast<int>(status.timecodeWord & 0xFF);
    out.subframe = static_cast<int>((status.timecodeSubframe & 0x7FFF) | (status.timecodeFlag ? 0x8000u : 0u));
    return out;
  }

  void Message(const std::string& caption, const std::string& text) override { ReportEngineMessage(caption, text); }

 private:
  cTimelineTrack* FirstTrack() const { return mCore.Timeline() ? mCore.Timeline()->Track(0) : nullptr; }

  // An export is the take's alone, whatever the engine saw before: live frames still
  // held by the synchronisers would be grouped with (and ahead of) the recorded ones, and
  // the labels, poses and search state of earlier frames would steer the solve. So the
  // groups and the marker labelling forget their past frames and the trackables are solved
  // by copies of their definitions with no solve state, from the same random numbers and
  // frame count (which times the rechecks of trackables missing a marker); the search runs
  // without its wall-clock deadline, so the machine's load cannot change a result.
  void BeginReplay() {
    if (mReplaying) return;
    mReplaying = true;
    mLastGroupTimestamp = mCore.mLastGroupTimestamp;
    ForgetPastFrames();
    cTrackableList& list = *mCore.mTrackables;
    std::vector<uint8_t> image(cTrackable::kImageSize);
    for (int i = 0; i < list.Count(); ++i) {
      list.GetTrackable(i)->WriteImage(image.data());
      std::unique_ptr<cTrackable> copy;
      try {
        copy = std::make_unique<cTrackable>(image.data(), image.size());
      } catch (const char*) {
        continue;  // solved by the live one, as before
      }
      // The copy starts as a trackable that has seen no frame: poses and history from
      // before the take (the live engine's, or those a project was saved with) would steer
      // its first searches and fill the rows of frames it is not found in.
      copy->ForgetSolveState();
      mLive.emplace_back(i, list.Exchange(i, copy.get()));
      mCopies.push_back(std::move(copy));
    }
    list.SetSolveDeadlines(false);
    list.SeedRandom(1);
    list.RestartFrameCount();
  }

  void ForgetPastFrames() {
    for (int i = 0; i < mCore.mGroupCount; ++i) mCore.mGroups[i]->ForgetPastFrames();
    if (auto* identify = dynamic_cast<cModuleIdentify*>(mCore.ModuleByID(cModuleIdentify::kID))) {
      identify->ForgetTrajectories();
    }
  }

  // The replay's last frames must not reach the live frame step, nor its poses the live
  // trackables.
  void EndReplay() {
    if (!mReplaying) return;
    mReplaying = false;
    ForgetPastFrames();
    cTrackableList& list = *mCore.mTrackables;
    for (const auto& [index, live] : mLive) list.Exchange(index, live);
    mLive.clear();
    mCopies.clear();
    list.SetSolveDeadlines(true);
    mCore.mLastGroupTimestamp = mLastGroupTimestamp;
  }

  cAppCore& mCore;
  std::vector<Visorium::Camera*> mStopped;
  bool mReplaying = false;
  std::vector<std::pair<int, cTrackable*>> mLive;       // slot and the live trackable it held
  std::vector<std::unique_ptr<cTrackable>> mCopies;     // the replay's, in those slots
  double mLastGroupTimestamp = 0.0;
  double mLatest = -std::numeric_limits<double>::infinity();  // newest group timestamp of this export
};

bool cAppCore::ExportCSV(const char* fileName, const ExportProgress& progress) {
  cEngineExportTake take(*this);
  return ::ExportCSV(take, fileName, progress);
}

bool cAppCore::ExportC3D(const char* fileName, const ExportProgress& progress) {
  cEngineExportTake take(*this);
  return ::ExportC3D(take, fileName, progress);
}
