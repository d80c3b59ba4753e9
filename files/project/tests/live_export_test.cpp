// A take exported right after recording, with the simulated cameras still connected and
// streaming, is the same file as the export of that take saved with its project and
// loaded into a fresh engine that has no cameras at all.
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/engine_on_simulated_ring.h"
#include "core/timeline/timeline.h"
#include "core/timeline/timeline_track.h"
#include "files/project/project_file.h"
#include "files/project/take_loading.h"
#include "files/project/tests/project_test_support.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace CoreTesting;
using namespace ProjectTesting;

constexpr int kCameras = 8;
constexpr int kFirstSerial = 601;
constexpr int kTakeFrames = 60;

// The still body of the shared scene set moving and turning, so that every frame's
// markers differ from its neighbours' and a shifted row shows.
EthernetSim::cSyntheticScene MovingBodyScene() {
  EthernetSim::cSyntheticScene scene = StillBodyScene();
  scene.bodies[0].pathRadius = 200.0;
  scene.bodies[0].pathSpeed = 3.0;
  scene.bodies[0].spin = 2.0;
  return scene;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The first line where two texts differ, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t line = 0, start = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) {
      const size_t endA = a.find('\n', i), endB = b.find('\n', i);
      return "line " + std::to_string(line) + ":\n  " + a.substr(start, endA - start) + "\n  " +
             b.substr(start, endB - start);
    }
    if (a[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

class LiveExport : public EngineOnSimulatedRing {
 protected:
  void SetUp() override {
    EngineOnSimulatedRing::SetUp();
    if (IsSkipped()) return;
    StartCalibratedEngine(MovingBodyScene(), kCameras, kFirstSerial);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mCore->Trackables()->AddTrackable(BodyTrackable("body", 1)));
  }

  // The live engine, its cameras and the simulated rig go, as when the program ends.
  void EndLiveSession() {
    std::vector<Visorium::Camera*> held;
    for (int i = 0; i < mCameraCount; ++i) {
      if (Visorium::Camera* camera = Visorium::CameraManager::Instance()->GetCameraBySerial(mFirstSerial + i)) {
        held.push_back(camera);
      }
    }
    cAppCore::Destroy();
    mCore = nullptr;
    for (Visorium::Camera* camera : held) camera->Shutdown();
    ShutDownManager();
    for (Visorium::Camera* camera : held) delete camera;
    mRig->Stop();
    mRig.reset();
    cDefaultSettings::Replace(nullptr);
  }

  TempFolder mFolder;
};

TEST_F(LiveExport, ExportsWithCamerasConnectedEqualTheSavedTakesExportsInAFreshEngine) {
  SyncGroup* group = mCore->SyncGroupByIndex(0);
  ASSERT_TRUE(StepUntil(mCore, [&] { return mCore->MarkerCount() >= 4; }, 20.0));
  mCore->StartRecording();
  cTimelineTrack* track = group->TimelineTrack();
  ASSERT_TRUE(StepUntil(mCore, [&] { return track->FrameCount() >= kTakeFrames; }, 30.0));
  mCore->GoLive();
  // The cameras keep streaming; the exports run as the user would start them.
  StepUntil(mCore, [] { return false; }, 0.1);
  ASSERT_TRUE(group->Camera(0)->Camera()->IsStarted());
  const int recorded = track->FrameCount();

  const std::string live = mFolder.File("live"), fresh = mFolder.File("fresh");
  ASSERT_TRUE(mCore->ExportCSV((live + ".csv").c_str()));
  ASSERT_TRUE(mCore->ExportC3D((live + ".c3d").c_str()));
  // Exported twice from the live engine: the second export is the first's equal.
  ASSERT_TRUE(mCore->ExportCSV((live + "2.csv").c_str()));
  EXPECT_TRUE(StepUntil(mCore, [&] { return group->Camera(0)->Camera()->IsStarted(); }, 10.0))
      << "the cameras were not started again";
  ASSERT_TRUE(SaveProjectFile(*mCore, mFolder.File("session.lmp")));
  mCore->SaveTimeline(mFolder.File("take.tim").c_str());
  EndLiveSession();

  ProjectEngine engine;
  cAppCore& core = engine.Core();
  ASSERT_TRUE(LoadProjectFile(core, mFolder.File("session.lmp")));
  LoadTimeline(core, mFolder.File("take.tim"));
  ASSERT_EQ(core.Timeline()->Track(0)->FrameCount(), recorded);
  ASSERT_TRUE(core.ExportCSV((fresh + ".csv").c_str()));
  ASSERT_TRUE(core.ExportC3D((fresh + ".c3d").c_str()));
  // A second export of the same take in the same engine is the first's equal too.
  ASSERT_TRUE(core.ExportC3D((fresh + "2.c3d").c_str()));
  EXPECT_TRUE(FileBytes(fresh + "2.c3d") == FileBytes(fresh + ".c3d")) << "the second C3D export differs";

  const std::string csv = Text(FileBytes(fresh + ".csv"));
  // Every recorded frame is a row, and the body is found in most of them.
  size_t rows = 0, tracked = 0;
  for (size_t at = csv.find("\nframe,"); at != std::string::npos; at = csv.find("\nframe,", at + 1)) ++rows;
  for (size_t at = csv.find("\ntrackable,"); at != std::string::npos; at = csv.find("\ntrackable,", at + 1)) {
    const size_t end = csv.find('\n', at + 1);
    std::vector<std::string> fields;
    size_t from = at + 1;
    for (int i = 0; i < 7 && from < end; ++i) {
      const size_t comma = csv.find(',', from);
      fields.push_back(csv.substr(from, std::min(comma, end) - from));
      from = comma + 1;
    }
    if (fields.size() < 7 || fields[2].find('.') == std::string::npos) continue;  // the definition row
    if (fields[5] == "0") ++tracked;
  }
  EXPECT_EQ(rows, static_cast<size_t>(recorded));
  EXPECT_GT(tracked, rows / 2);

  for (const char* name : {".csv", "2.csv"}) {
    const std::string got = Text(FileBytes(live + name));
    EXPECT_EQ(got, csv) << name << " " << FirstDifference(got, csv);
  }
  const std::vector<uint8_t> liveC3d = FileBytes(live + ".c3d"), freshC3d = FileBytes(fresh + ".c3d");
  size_t differ = 0;
  while (differ < std::min(liveC3d.size(), freshC3d.size()) && liveC3d[differ] == freshC3d[differ]) ++differ;
  EXPECT_TRUE(liveC3d == freshC3d) << "the C3D files differ from byte " << differ << " (sizes " << liveC3d.size()
                                   << " and " << freshC3d.size() << ")";
}

}  // namespace
