#include "tracking/reconstruction/marker_reconstructor.h"
#include "tracking/testing/trackable_rig.h"
#include "tracking/trackables/trackable_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

// The trackable solver on the synthetic rig: patterns of 3 to 7 markers moving on known
// paths, single markers hidden and spurious markers nearby, labels carried from frame to
// frame as the identification module carries them. The solver's deadlines run on a
// virtual clock that advances with every reading, so the search budget does not depend
// on the machine's load or the sanitizers.

using namespace SyntheticRig;

namespace {

// Trackable frames after acquisition: tracked within tolerance of the truth (3 mm,
// 2 degrees), tracked elsewhere, or untracked.
struct Outcome {
  int checked = 0;
  int good = 0;
  int wrong = 0;
  double positionSum = 0.0;     // metres, over the good frames
  double orientationSum = 0.0;  // degrees
};

class Harness {
 public:
  Harness(const cTrackableRig& rig, const TrackableRigConfig& config) {
    mList.SetClock([this] { return mClock += 1e-6; });  // 5 ms: about 80000 tries
    for (int i = 0; i < rig.TrackableCount(); ++i) {
      const auto& model = rig.Model(i);
      auto* t = new cTrackable(static_cast<int>(model.size()), model.data(), true);
      cTrackableSettings s = t->Settings();
      s.maxMarkerDeflection = static_cast<float>(config.deflection);
      t->SetSettings(s);
      mList.AddTrackable(t);
    }
  }

  void Solve(TrackableFrame frame, int acquisitionFrames, Outcome& outcome) {
    mLabeller.Apply(frame);
    mList.BeginFrame();
    for (const Marker& m : frame.markers) mList.AddMarker(m);
    mList.Solve();
    mLabeller.Learn(mList, frame);
    if (frame.number < acquisitionFrames) return;
    for (int i = 0; i < mList.Count(); ++i) {
      const cTrackable* t = mList.GetTrackable(i);
      ++outcome.checked;
      if (!t->State().tracked) continue;
      double position, orientation;
      cTrackableRig::PoseError(frame.truth[i], t->Yaw(), t->Pitch(), t->Roll(), t->X(), t->Y(), t->Z(), position,
                               orientation);
      if (position < 0.003 && orientation < 2.0) {
        ++outcome.good;
        outcome.positionSum += position;
        outcome.orientationSum += orientation;
      } else {
        ++outcome.wrong;
      }
    }
  }

 private:
  cTrackableList mList;
  cTrackableLabeller mLabeller;
  double mClock = 0.0;
};

}  // namespace

TEST(TrackableRig, PosesFollowTheTruthThroughOcclusionAndClutter) {
  struct Case {
    int trackables;
    double occlusion;
    int spurious;
  };
  const Case cases[] = {{1, 0.0, 0}, {1, 0.2, 2}, {8, 0.1, 0}, {8, 0.1, 8}, {32, 0.1, 0}, {32, 0.1, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.trackables) + " trackables, occlusion " + std::to_string(c.occlusion) +
                 ", spurious " + std::to_string(c.spurious));
    TrackableRigConfig config;
    config.trackables = c.trackables;
    config.occlusionRate = c.occlusion;
    config.spurious = c.spurious;
    config.seed = 11u + static_cast<uint32_t>(c.trackables * 100 + c.spurious);
    cTrackableRig rig(config);
    Harness harness(rig, config);
    Outcome outcome;
    constexpr int kAcquisition = 25;
    for (int f = 0; f < 150; ++f) harness.Solve(rig.Frame(f), kAcquisition, outcome);
    ASSERT_GT(outcome.checked, 0);
    EXPECT_GE(outcome.good, outcome.checked * 99 / 100);
    // Spurious markers next to a trackable of three or four can now and then complete a
    // chance triangle of another pattern for a frame.
    EXPECT_LE(outcome.wrong, outcome.checked / 500);
    EXPECT_LT(outcome.positionSum / std::max(outcome.good, 1), 0.0005);
    // A lone trackable here has three markers: its attitude is the noisiest.
    EXPECT_LT(outcome.orientationSum / std::max(outcome.good, 1), c.trackables == 1 ? 0.8 : 0.5);
  }
}

TEST(TrackableRig, ReconstructedMarkersAreTrackedToo) {
  RigConfig cameras;
  cameras.cameras = 8;
  cameras.markers = 0;
  cameras.noisePixels = 0.1;
  cSyntheticRig rig(cameras);
  cMarkerReconstructor reconstructor;
  rig.Configure(reconstructor);

  TrackableRigConfig config;
  config.trackables = 8;
  config.occlusionRate = 0.1;
  cTrackableRig trackables(config);
  Harness harness(trackables, config);
  Outcome outcome;
  for (int f = 0; f < 60; ++f) {
    const TrackableFrame truth = trackables.Frame(f);
    rig.Feed(reconstructor, trackables.Observe(rig, truth));
    reconstructor.Reconstruct();
    harness.Solve(trackables.FromReconstruction(truth, reconstructor), 25, outcome);
  }
  EXPECT_GE(outcome.good, outcome.checked * 97 / 100);
  EXPECT_LE(outcome.wrong, outcome.checked / 100) << outcome.wrong << " of " << outcome.checked;
  EXPECT_LT(outcome.positionSum / std::max(outcome.good, 1), 0.001);
}
