/*
 * Lets a library caller's yes-or-no test run inside a trackable's solver through a small harness
 * object. Attaching makes a harness, points the trackable's slot at it and files it in one map for
 * the whole process, keyed by the trackable's address. Detaching, or sweeping out trackables the
 * core no longer lists, erases the entry and so deletes the harness.
 */
#include "engine/api/solution_test_harness.h"

#include "core/app_core.h"

#include <map>
#include <memory>

cTrackableSolutionTest::cTrackableSolutionTest() = default;
cTrackableSolutionTest::cTrackableSolutionTest(const cTrackableSolutionTest&) = default;
cTrackableSolutionTest::~cTrackableSolutionTest() = default;
cTrackableSolutionTest& cTrackableSolutionTest::operator=(const cTrackableSolutionTest&) = default;

// Answers true, just as a harness without a test does.
bool cTrackableSolutionTest::TrackableSolutionTest(int markerCount, Marker* markers, bool* markerUsed) {
  (void)markerCount, (void)markers, (void)markerUsed;
  return true;
}

bool cTrackableCustomSolutionTestHarness::Test(cTrackable* trackable, int markerCount, Marker* markers,
                                               bool* markerUsed) {
  (void)trackable;
  return mTest ? mTest->TrackableSolutionTest(markerCount, markers, markerUsed) : true;
}

namespace LumetraEngine {
namespace {

std::map<const cTrackable*, std::unique_ptr<cTrackableCustomSolutionTestHarness>>& Harnesses() {
  // Never deleted, so no destructor takes the map away at process exit.
  static auto* harnesses = new std::map<const cTrackable*, std::unique_ptr<cTrackableCustomSolutionTestHarness>>();
  return *harnesses;
}

}  // namespace

void AttachSolutionTest(cTrackable& trackable, cTrackableSolutionTest* test) {
  auto harness = std::make_unique<cTrackableCustomSolutionTestHarness>(test);
  trackable.SetSolutionTest(harness.get());
  // The replaced harness goes only after the slot no longer points at it.
  Harnesses()[&trackable] = std::move(harness);
}

void DetachSolutionTest(cTrackable& trackable, cTrackableSolutionTest* test) {
  auto found = Harnesses().find(&trackable);
  if (found == Harnesses().end() || found->second->CallerTest() != test) return;
  // The slot is emptied first, because the erase deletes the harness it points at.
  trackable.SetSolutionTest(nullptr);
  Harnesses().erase(found);
}

void ForgetRemovedSolutionTests(const cAppCore* core) {
  auto& harnesses = Harnesses();
  for (auto it = harnesses.begin(); it != harnesses.end();) {
    bool listed = false;
    // Keys are only compared, never followed, so a deleted trackable does no harm here.
    for (int i = 0; core && i < core->TrackableCount() && !listed; ++i) listed = core->TrackableByIndex(i) == it->first;
    it = listed ? std::next(it) : harnesses.erase(it);
  }
}

}  // namespace LumetraEngine
