#pragma once

#include "QVLumetrax64.h"
#include "tracking/trackables/trackable.h"

class cAppCore;

// Connects a library caller's solution test to a trackable's solver hook. The caller
// keeps its test object; the library owns the harness.
class cTrackableCustomSolutionTestHarness : public cTrackableCustomSolutionTest {
 public:
  explicit cTrackableCustomSolutionTestHarness(cTrackableSolutionTest* test) : mTest(test) {}
  bool Test(cTrackable* trackable, int markerCount, Marker* markers, bool* markerUsed) override;
  cTrackableSolutionTest* CallerTest() const { return mTest; }

 private:
  cTrackableSolutionTest* mTest;
};

namespace LumetraEngine {

// The harnesses the library made, one per trackable at most. A trackable only points at
// its harness, so the library keeps them and lets go of those whose trackable left the
// engine core's list.
void AttachSolutionTest(cTrackable& trackable, cTrackableSolutionTest* test);
// Empties the trackable's slot when test is the one attached there.
void DetachSolutionTest(cTrackable& trackable, cTrackableSolutionTest* test);
// Deletes the harnesses of trackables no longer in the core's list (all without a core).
void ForgetRemovedSolutionTests(const cAppCore* core);

}  // namespace LumetraEngine
