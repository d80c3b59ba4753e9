#include "tracking/core/work_pool.h"
#include "tracking/pointcloud/point_cloud.h"
#include "tracking/reconstruction/marker_reconstructor.h"
#include "tracking/testing/point_cloud_rig.h"
#include "tracking/testing/synthetic_rig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

// Both engines' results, bit for bit, over a cold solve and the frames that follow it,
// folded into one fingerprint per rig. How the work is scheduled, split or indexed must
// never change what is computed: a change of a fingerprint means a changed result.
// (Each fingerprint was taken from the straightforward, one-thread form of the engines;
// every loop split on four threads must give it too.)

using namespace PointCloudTesting;
using SyntheticRig::cSyntheticRig;

namespace {

class Fingerprint {
 public:
  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) mHash = (mHash ^ bytes[i]) * 0x100000001B3ull;
  }
  void Add(float v) { Add(&v, sizeof v); }
  void Add(int32_t v) { Add(&v, sizeof v); }
  uint64_t Value() const { return mHash; }

 private:
  uint64_t mHash = 0xCBF29CE484222325ull;
};

std::string Hex(uint64_t v) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(v));
  return text;
}

void AddCloud(const CPointCloud& cloud, Fingerprint& print) {
  print.Add(cloud.MarkerCount());
  for (int i = 0; i < cloud.MarkerCount(); ++i) {
    const C3DPoint* p = cloud.MarkerAt(i);
    print.Add(p->GetPosition().x);
    print.Add(p->GetPosition().y);
    print.Add(p->GetPosition().z);
    print.Add(p->Word());
    print.Add(p->GetAge());
    print.Add(p->GetRayCount());
    for (int r = 0; r < p->GetRayCount(); ++r) {
      const CRay* ray = p->GetRay(r);
      print.Add(ray ? ray->GetKey() : -1);
    }
  }
}

void AddReconstructor(const cMarkerReconstructor& reconstructor, Fingerprint& print) {
  print.Add(reconstructor.GetMarkerCount());
  for (int i = 0; i < reconstructor.GetMarkerCount(); ++i) {
    const Marker m = reconstructor.GetMarker(i);
    print.Add(m.x);
    print.Add(m.y);
    print.Add(m.z);
    print.Add(m.size);
    print.Add(m.label);
    print.Add(m.residual);
    const MarkerCandidate* candidate = reconstructor.GetCandidate(i);
    print.Add(candidate->rayCount);
    for (int r = 0; r < candidate->rayCount; ++r) {
      print.Add(candidate->rays[r]->camera->GetIndex());
      print.Add(candidate->rays[r]->label);
    }
  }
}

struct Case {
  const char* name;
  int cameras;
  int markers;
  int spurious;
  double dropRate;
  uint64_t cloudPrint;
  uint64_t reconstructorPrint;
};

// Both engines on the rig's calibration; false when engine 1 did not take every camera.
bool LoadBoth(const cSyntheticRig& rig, int cameras, CPointCloud& cloud, cMarkerReconstructor& reconstructor) {
  const auto block = RigBlock(rig, 3, 0.02f);
  if (cloud.LoadCalibration(block.data(), block.size()) != cameras) return false;
  rig.Configure(reconstructor);
  return true;
}

// Runs body on one thread, then on four threads splitting every loop however small, even
// on a busy machine; the shared pool is set back after.
void ForEachSchedule(const std::function<void(const char* schedule)>& body) {
  struct Schedule {
    const char* name;
    int threads;
    int64_t minimumSplitWork;
  };
  const Schedule schedules[] = {{"1 thread", 1, cWorkPool::kDefaultMinimumSplitWork},
                                {"4 threads", 4, 0}};
  cWorkPool& pool = cWorkPool::Shared();
  const int threads = pool.ThreadCount();
  for (const Schedule& schedule : schedules) {
    pool.SetThreadCount(schedule.threads);
    pool.SetMinimumSplitWork(schedule.minimumSplitWork);
    pool.SetLoadCheck(false);
    body(schedule.name);
  }
  pool.SetThreadCount(threads);
  pool.SetMinimumSplitWork(cWorkPool::kDefaultMinimumSplitWork);
  pool.SetLoadCheck(true);
}

}  // namespace

TEST(EngineResults, MatchTheirFingerprints) {
  const Case cases[] = {
      {"8x50", 8, 50, 0, 0.0, 0x43b0ebe94ea820daull, 0x8b8fc54b3fad4875ull},
      {"16x200 faulty", 16, 200, 4, 0.05, 0x80e8a3f9e5b45a51ull, 0x9e3958cbd8d9724bull},
      {"32x120", 32, 120, 0, 0.0, 0x7b651bf85083dfa3ull, 0xc706b32dd34a6fc9ull},
  };
  constexpr int kFrames = 6;
  ForEachSchedule([&](const char* schedule) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + schedule);
      SyntheticRig::RigConfig config =
          RecordableRig(c.cameras, c.markers, 11u + static_cast<uint32_t>(c.cameras));
      config.noisePixels = 0.1;
      config.spuriousPerCamera = c.spurious;
      config.dropRate = c.dropRate;
      const cSyntheticRig rig(config);

      CPointCloud cloud;
      cMarkerReconstructor reconstructor;
      ASSERT_TRUE(LoadBoth(rig, c.cameras, cloud, reconstructor));

      Fingerprint cloudPrint, reconstructorPrint;
      for (int f = 0; f < kFrames; ++f) {
        const SyntheticRig::RigFrame frame = rig.Frame(f);
        Feed(cloud, rig, frame, static_cast<float>(f + 1) / 120.0f);
        ASSERT_TRUE(cloud.Solve());
        ASSERT_GT(cloud.MarkerCount(), 0);
        AddCloud(cloud, cloudPrint);
        rig.Feed(reconstructor, frame);
        reconstructor.Reconstruct();
        ASSERT_GT(reconstructor.GetMarkerCount(), 0);
        AddReconstructor(reconstructor, reconstructorPrint);
      }
      EXPECT_EQ(Hex(cloudPrint.Value()), Hex(c.cloudPrint)) << "engine 1";
      EXPECT_EQ(Hex(reconstructorPrint.Value()), Hex(c.reconstructorPrint)) << "engine 2";
    }
  });
}

// The steady state the frame step lives in: the rigs and frames of the reconstruction
// benchmark, played on past the cold start with the labels carried over, on one thread
// and on four splitting every loop. Speed work on the engines must leave these bits as
// they are.
TEST(EngineResults, SteadyStateMatchesItsFingerprint) {
  struct SteadyCase {
    const char* name;
    int cameras;
    int markers;
    int frames;
    uint64_t cloudPrint;
    uint64_t reconstructorPrint;
  };
  const SteadyCase cases[] = {
      {"16x200", 16, 200, 10, 0xb32ced9d009a98b4ull, 0x8f5e0c2ff37c8a11ull},
      {"32x200", 32, 200, 4, 0xb0394e5fab013fc5ull, 0xfb4bf394522f94a5ull},
  };
  ForEachSchedule([&](const char* schedule) {
    for (const SteadyCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + schedule);
      SyntheticRig::RigConfig config = RecordableRig(c.cameras, c.markers);
      config.noisePixels = 0.1;
      config.seed = 7u + static_cast<uint32_t>(c.cameras * 1000 + c.markers);
      const cSyntheticRig rig(config);
      CPointCloud cloud;
      cMarkerReconstructor reconstructor;
      ASSERT_TRUE(LoadBoth(rig, c.cameras, cloud, reconstructor));
      Fingerprint cloudPrint, reconstructorPrint;
      for (int f = 0; f < c.frames; ++f) {
        const SyntheticRig::RigFrame frame = rig.Frame(f);
        Feed(cloud, rig, frame, static_cast<float>(f) / 120.0f);
        ASSERT_TRUE(cloud.Solve());
        rig.Feed(reconstructor, frame);
        reconstructor.Reconstruct();
        if (f == 0) continue;  // the cold start has its own fingerprints above
        ASSERT_GT(cloud.MarkerCount(), c.markers / 2);
        ASSERT_GT(reconstructor.GetMarkerCount(), c.markers / 2);
        AddCloud(cloud, cloudPrint);
        AddReconstructor(reconstructor, reconstructorPrint);
      }
      EXPECT_EQ(Hex(cloudPrint.Value()), Hex(c.cloudPrint)) << "engine 1";
      EXPECT_EQ(Hex(reconstructorPrint.Value()), Hex(c.reconstructorPrint)) << "engine 2";
    }
  });
}
