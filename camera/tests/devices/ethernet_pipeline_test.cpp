// Simulated Ethernet cameras end to end: discovery, bring-up with both images,
// streaming of every frame kind, hardware frame groups with every camera, shutdown.
#include "camera/core/camera.h"
#include "tools/ethernet_sim/ethernet_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using EthernetSim::cEthernetPipeline;
using namespace Visorium;

// Takes groups (and the synchronisation device's frames) as the engine would, for the
// given time or, when `until` hardware groups with every camera are wanted, until they
// came (at most `seconds`); returns what it took.
cEthernetPipeline::GroupStats RunFor(cEthernetPipeline& pipeline, double seconds, int until = 0,
                                     int* syncFrames = nullptr, int* withTimecode = nullptr) {
  cEthernetPipeline::GroupStats total;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end && (until == 0 || total.hardwareComplete < until)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const auto stats = pipeline.TakeGroups();
    total.groups += stats.groups;
    total.complete += stats.complete;
    total.hardware += stats.hardware;
    total.hardwareComplete += stats.hardwareComplete;
    total.framesPerCamera.resize(stats.framesPerCamera.size());
    total.arrivedPerCamera.resize(stats.arrivedPerCamera.size());
    for (size_t i = 0; i < stats.framesPerCamera.size(); ++i) total.framesPerCamera[i] += stats.framesPerCamera[i];
    for (size_t i = 0; i < stats.arrivedPerCamera.size(); ++i) total.arrivedPerCamera[i] += stats.arrivedPerCamera[i];
    int timecodes = 0;
    const int frames = pipeline.TakeSyncFrames(&timecodes);
    if (syncFrames) *syncFrames += frames;
    if (withTimecode) *withTimecode += timecodes;
  }
  return total;
}

struct Configuration {
  int cameras;
  int rate;
};

class EthernetPipeline : public ::testing::TestWithParam<Configuration> {};

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

TEST_P(EthernetPipeline, EveryCameraJoinsHardwareGroupsOfEveryFrameKind) {
  const Configuration c = GetParam();
  // Eight simulated cameras and their devices in one process outrun ThreadSanitizer's
  // slowdown: frames are late, and groups fall back to time as they should. The
  // two-camera runs still check the pipeline's threads there.
  if (kThreadSanitizer && c.cameras > 2) GTEST_SKIP() << "too slow under ThreadSanitizer";
  std::string why;
  auto pipeline = cEthernetPipeline::Create({.cameras = c.cameras, .syncDevice = c.cameras == 2}, &why);
  if (!pipeline) GTEST_SKIP() << "no private network namespace: " << why;
  ASSERT_TRUE(pipeline->WaitForCameras(20.0));

  for (int i = 0; i < pipeline->CameraCount(); ++i) {
    Visorium::Camera* camera = pipeline->Camera(i);
    EXPECT_EQ(camera->State(), kStateInitialized);
    EXPECT_EQ(camera->PhysicalWidth(), 832);
    // Both images reach the device whole (the camera is initialised once they are
    // queued, the input delivers them one acknowledged packet at a time).
    auto& streamer = pipeline->Rig().Streamer(i);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!streamer.Counters().fpgaComplete && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto counters = streamer.Counters();
    EXPECT_EQ(counters.processorBytes, 58344);
    EXPECT_EQ(counters.fpgaBytes, 1056640);
    EXPECT_TRUE(counters.fpgaComplete);
  }

  struct Kind {
    const char* name;
    int type;
    int groups;  // hardware groups with every camera wanted
  };
  // MJPEG last: it caps the stored rate at 125. Grayscale streams at 10 per second.
  const Kind kinds[] = {{"objects", kVideoTypeObject, 20},   {"segments", kVideoTypeSegment, 20},
                        {"precision", kVideoTypePrecision, 20}, {"grayscale", kVideoTypeGrayscale, 1},
                        {"MJPEG", kVideoTypeMJPEG, 5}};
  // A fraction of a second each on an idle machine; the limit only guards a busy one
  // (the loop ends as soon as the groups came).
  constexpr double kLimit = 20.0;
  int syncFrames = 0;
  int withTimecode = 0;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    pipeline->Configure(kind.type, c.rate);
    RunFor(*pipeline, 0.1);  // frames of the previous kind drain
    const auto stats = RunFor(*pipeline, kLimit, kind.groups, &syncFrames, &withTimecode);
    EXPECT_GE(stats.hardwareComplete, kind.groups);
    EXPECT_EQ(stats.complete, stats.groups) << "a group without every camera";
    // Every grouped frame was counted as it arrived (the monitor's "in no group" rests on it).
    ASSERT_EQ(stats.arrivedPerCamera.size(), stats.framesPerCamera.size());
    for (size_t i = 0; i < stats.framesPerCamera.size(); ++i) {
      EXPECT_GE(stats.arrivedPerCamera[i] + cModuleSync::kRingSize, stats.framesPerCamera[i]) << "camera " << i;
    }
  }

  // Each group's latency runs from its newest frame's arrival to the moment it is taken,
  // so groups left waiting show their wait. Every camera is in every group, and the
  // per-camera counts cover every camera.
  pipeline->Configure(kVideoTypeObject, c.rate);
  RunFor(*pipeline, kLimit, 5);  // object groups flow again
  // Groups are left waiting a tenth of a second at a time; a busy machine may deliver
  // only one in a tenth, so takes add up until two have waited.
  cEthernetPipeline::GroupStats waited;
  waited.incompletePerCamera.assign(static_cast<size_t>(c.cameras), 0);
  waited.droppedPerCamera.assign(static_cast<size_t>(c.cameras), 0);
  const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLimit);
  while (waited.groups <= 1 && std::chrono::steady_clock::now() < waitUntil) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto taken = pipeline->TakeGroups();
    waited.groups += taken.groups;
    waited.complete += taken.complete;
    waited.latencyMax = std::max(waited.latencyMax, taken.latencyMax);
    for (size_t i = 0; i < taken.incompletePerCamera.size() && i < waited.incompletePerCamera.size(); ++i) {
      waited.incompletePerCamera[i] += taken.incompletePerCamera[i];
    }
    if (taken.droppedPerCamera.size() != waited.droppedPerCamera.size()) waited.droppedPerCamera = taken.droppedPerCamera;
  }
  ASSERT_GT(waited.groups, 1);
  EXPECT_GE(waited.latencyMax, 0.02);
  EXPECT_LT(waited.latencyMax, 5.0);
  ASSERT_EQ(waited.incompletePerCamera.size(), static_cast<size_t>(c.cameras));
  ASSERT_EQ(waited.droppedPerCamera.size(), static_cast<size_t>(c.cameras));
  for (int missing : waited.incompletePerCamera) EXPECT_EQ(missing, waited.groups - waited.complete);

  // Status reports reached the cameras.
  EXPECT_TRUE(pipeline->Camera(0)->HasTemperature());
  EXPECT_TRUE(pipeline->Camera(0)->HasFanSpeed());

  if (pipeline->SyncDevice()) {
    EXPECT_GT(syncFrames, 50);
    EXPECT_EQ(withTimecode, syncFrames);
  }
  pipeline->StopCameras();
  pipeline->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(CamerasAndRates, EthernetPipeline,
                         ::testing::Values(Configuration{2, 120}, Configuration{2, 240},
                                           Configuration{8, 120}, Configuration{8, 240}),
                         [](const ::testing::TestParamInfo<Configuration>& info) {
                           return std::to_string(info.param.cameras) + "Cameras" +
                                  std::to_string(info.param.rate) + "fps";
                         });

}  // namespace
