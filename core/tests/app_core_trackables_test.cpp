// The engine core's trackables: made from the markers in view or the selection, named,
// selected, removed, located, streamed, and kept in trackables files.
#include "camera/util/serializer.h"
#include "core/app_core.h"
#include "core/devices/streamable_trackable.h"
#include "core/tests/core_test_support.h"
#include "core/timeline/timeline.h"
#include "core/trackables_file.h"
#include "streaming/vrpn/vrpn_connection.h"
#include "tracking/trackables/trackable_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace CoreTesting;

// Records the trackable notifications in the order they come, with what the engine
// showed as current at that moment.
class TrackableEvents : public cAppCoreListener {
 public:
  // The listener only borrows the engine pointer. Declare the engine first so that it outlives
  // this object, and detach the listener before the test ends.
  explicit TrackableEvents(cAppCore* core) : mCore(core) {}
  void TrackablesChanged() override { events.push_back("list"); }
  // Reading the current trackable inside the callback shows which side of the change the
  // notification falls on. The stored pointers may outlive the trackables they name, so compare
  // them but do not dereference them.
  void TrackableSelectionChanged() override {
    events.push_back("selection");
    currentWhenTold.push_back(mCore->CurrentTrackable());
  }
  std::vector<std::string> events;
  std::vector<cTrackable*> currentWhenTold;

 private:
  cAppCore* mCore;
};

// Markers labelled 1, 2, ... along a crooked line, so every pair distance differs.
std::vector<Marker> Cloud(int count, float dx = 0.0f) {
  // Marker i sits at x = 0.1 i + dx, y = 0.03 i², with z switching between 0.5 and 0.52. For i = 2
  // and dx = 0 that gives (0.2, 0.12, 0.5) with label 3. A different dx slides the whole cloud
  // along x and leaves its shape alone, which the solving tests depend on.
  std::vector<Marker> markers;
  for (int i = 0; i < count; ++i) {
    const float f = static_cast<float>(i);
    markers.push_back({0.1f * f + dx, 0.03f * f * f, 0.5f + 0.02f * (i % 2), 0.01f, i + 1, 0.0f});
  }
  return markers;
}

// Builds a three-marker trackable whose ID, name and marker positions all follow from the one
// number, so a second call with the same ID gives an equal one to compare against. Without a name,
// ID 7 becomes "Body 7".
std::unique_ptr<cStreamableTrackable> WithID(int id, const char* name = nullptr) {
  const std::vector<Marker> markers = Cloud(3, static_cast<float>(id));
  auto trackable = std::make_unique<cStreamableTrackable>(3, markers.data(), true);
  cTrackableSettings settings = trackable->Settings();
  settings.id = id;
  // The temporary string behind c_str() lives until the end of this full expression, so the
  // pointer is still valid while snprintf copies from it. A longer name would be cut to the size
  // of the field.
  std::snprintf(settings.name, sizeof(settings.name), "%s", name ? name : ("Body " + std::to_string(id)).c_str());
  trackable->SetSettings(settings);
  return trackable;
}

// Turns a refusal into a value that can be compared: the engine throws plain text, and an empty
// result means that the call went through. An exception of another type is not caught here and
// fails the test.
std::string Refusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const char* text) {
    return text;
  }
  return "";
}

}  // namespace

TEST(AppCoreTrackables, CreatedFromMarkersInViewOrSelected) {
  // An empty refusal marks a case that must succeed, and the two minimum counts are compared only
  // then. Three or four markers expect 3 and 2, five or seven expect 4 and 2, and a selected pair
  // expects 2 and 1.
  struct Case {
    const char* name;
    bool selection;
    int markers;
    const char* refusal;
    int minMarkers, minHits;
  };
  const Case cases[] = {
      {"2 in view", false, 2, "Less than 3 markers in view", 0, 0},
      {"8 in view", false, 8, "Too many markers in view", 0, 0},
      {"3 in view", false, 3, "", 3, 2},
      {"4 in view", false, 4, "", 3, 2},
      {"7 in view", false, 7, "", 4, 2},
      {"1 selected", true, 1, "Less than 2 markers selected", 0, 0},
      {"8 selected", true, 8, "Too many markers selected", 0, 0},
      {"2 selected", true, 2, "", 2, 1},
      {"5 selected", true, 5, "", 4, 2},
  };
  OfflineEngine engine;
  TrackableEvents events(engine.core);
  engine->SetListener(&events);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine is shared by all the cases, so each one starts from an empty list and selection.
    // That is also why every trackable made here is expected to be number 1 again.
    engine->RemoveAllTrackables();
    engine->ClearSelection();
    events.events.clear();
    // Selection cases show nine markers, more than the number in view that is refused, so they can
    // pass only if the selection alone decides the outcome.
    const std::vector<Marker> cloud = Cloud(c.selection ? 9 : c.markers);
    engine->SetFrameMarkers(cloud.data(), static_cast<int>(cloud.size()));
    if (c.selection) {
      for (int i = 0; i < c.markers; ++i) engine->SelectMarker(i);
    }
    const std::string refusal = Refusal([&] {
      if (c.selection) {
        engine->CreateTrackableFromSelection();
      } else {
        engine->CreateTrackableFromMarkers();
      }
    });
    EXPECT_EQ(refusal, c.refusal);
    // A refused creation must leave no trace: no trackable, no notification, and the selection
    // still as the user made it.
    if (*c.refusal) {
      EXPECT_EQ(engine->TrackableCount(), 0);
      EXPECT_TRUE(events.events.empty());
      EXPECT_EQ(engine->SelectedMarkerCount(), c.selection ? c.markers : 0);
      continue;
    }
    ASSERT_EQ(engine->TrackableCount(), 1);
    cStreamableTrackable* made = engine->StreamableTrackableByIndex(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(engine->CurrentTrackable(), made);
    // The list is announced before the selection, so a listener already knows of the new trackable
    // when it is told about the selection.
    EXPECT_EQ(events.events, (std::vector<std::string>{"list", "selection"}));
    EXPECT_EQ(made->Settings().minMarkerCount, c.minMarkers);
    EXPECT_EQ(made->Settings().minHitCount, c.minHits);
    EXPECT_STREQ(made->Settings().name, "Trackable 1");
    EXPECT_EQ(made->Settings().id, 1);
    // The ramp always has one channel full.
    const float* color = made->Settings().color;
    EXPECT_FLOAT_EQ(*std::max_element(color, color + 3), 1.0f);
    // The model is the markers about their centroid, in their order.
    ASSERT_EQ(made->MarkerCount(), c.markers);
    // Dividing each term by the count sums straight to the mean. For three markers at x = 0, 0.1
    // and 0.2 the centroid is 0.1 and the model's x values are -0.1, 0 and 0.1.
    float cx = 0.0f;
    for (int i = 0; i < c.markers; ++i) cx += cloud[static_cast<size_t>(i)].x / static_cast<float>(c.markers);
    for (int i = 0; i < c.markers; ++i) EXPECT_NEAR(made->GetMarker(i)->x, cloud[static_cast<size_t>(i)].x - cx, 1e-6);
    // A successful creation uses up the selection, in contrast to the refused cases above.
    EXPECT_EQ(engine->SelectedMarkerCount(), 0);
  }
  // The recorder is declared after the engine and so is destroyed first. Detaching it here keeps
  // the engine from holding a pointer to a dead listener during its own teardown.
  engine->SetListener(nullptr);
}

TEST(AppCoreTrackables, NewTrackablesTakeTheLowestFreeID) {
  OfflineEngine engine;
  engine->AddTrackable(WithID(1));
  engine->AddTrackable(WithID(3));
  // The probe is only named and does not join the list, so naming it does not use up an ID. With 1
  // and 3 taken, the gap at 2 is chosen rather than the next number after the highest.
  cTrackable probe;
  engine->NameNewTrackable(&probe);
  EXPECT_EQ(probe.Settings().id, 2);
  EXPECT_STREQ(probe.Settings().name, "Trackable 2");

  engine->RemoveAllTrackables();
  // Filling from 32 down to 1 puts the list in the opposite order to the IDs, so the search for a
  // free one cannot lean on list order. With 1 to 32 all taken the answer is 33, although the list
  // itself has no room left.
  for (int id = 32; id >= 1; --id) ASSERT_TRUE(engine->AddTrackable(WithID(id)));
  engine->NameNewTrackable(&probe);
  EXPECT_EQ(probe.Settings().id, 33);
  EXPECT_STREQ(probe.Settings().name, "Trackable 33");

  // A full list refuses the new trackable aloud and keeps the selection for a retry.
  EXPECT_FALSE(engine->AddTrackable(WithID(40)));
  const std::vector<Marker> cloud = Cloud(3);
  engine->SetFrameMarkers(cloud.data(), 3);
  for (int i = 0; i < 3; ++i) engine->SelectMarker(i);
  EXPECT_EQ(Refusal([&] { engine->CreateTrackableFromSelection(); }), "Too many trackables");
  EXPECT_EQ(Refusal([&] { engine->CreateTrackableFromMarkers(); }), "Too many trackables");
  // Both ways of creating were refused above, and neither may have touched the three selected
  // markers.
  EXPECT_EQ(engine->SelectedMarkerCount(), 3);
  EXPECT_EQ(engine->TrackableCount(), 32);
}

TEST(AppCoreTrackables, SelectionAndRemovalTellTheListenerBeforeTheChange) {
  OfflineEngine engine;
  TrackableEvents events(engine.core);
  engine->SetListener(&events);
  // Adding a trackable directly sends no notification, which is why the first event expected below
  // is the selection.
  for (int id = 1; id <= 3; ++id) engine->AddTrackable(WithID(id));
  cTrackable* second = engine->TrackableByIndex(1);

  engine->SelectTrackable(1);
  engine->SelectTrackable(1);   // already current: nothing to tell
  EXPECT_EQ(engine->CurrentTrackable(), second);
  EXPECT_EQ(events.events, (std::vector<std::string>{"selection"}));
  // The callback ran while the old state still held, and nothing was selected then, so the
  // recorded pointer is null.
  EXPECT_EQ(events.currentWhenTold.back(), nullptr);

  // Removing another keeps the selection; removing the current one clears it first.
  engine->RemoveTrackable(0);
  // Two trackables are left at this point, so index 7 is out of range and the call is ignored
  // without a notification.
  engine->RemoveTrackable(7);
  EXPECT_EQ(engine->CurrentTrackable(), second);
  // The first removal moved the selected trackable from index 1 to index 0, so this call removes
  // the current one.
  engine->RemoveTrackable(0);
  EXPECT_EQ(engine->CurrentTrackable(), nullptr);
  // The first selection gives one event, removing another trackable gives "list", and removing the
  // current one gives "selection" and then "list".
  EXPECT_EQ(events.events, (std::vector<std::string>{"selection", "list", "selection", "list"}));
  EXPECT_EQ(events.currentWhenTold.back(), second);
  EXPECT_EQ(engine->TrackableCount(), 1);

  // Out of range clears, and tells only when something was selected.
  engine->SelectTrackable(-1);
  engine->SelectTrackable(0);
  // With nothing selected, -1 was silent. Selecting index 0 made the fifth event, and clearing
  // through the out-of-range index 5 makes the sixth.
  engine->SelectTrackable(5);
  EXPECT_EQ(engine->CurrentTrackable(), nullptr);
  EXPECT_EQ(events.events.size(), 6u);

  // Emptying the list says nothing and leaves nothing selected.
  engine->SelectTrackable(0);
  engine->RemoveAllTrackables();
  EXPECT_EQ(engine->TrackableCount(), 0);
  EXPECT_EQ(engine->CurrentTrackable(), nullptr);
  // The seventh event comes from selecting index 0 just above; emptying the list added none, even
  // though it dropped the current trackable.
  EXPECT_EQ(events.events.size(), 7u);
  engine->SetListener(nullptr);
}

TEST(AppCoreTrackables, SolvedOnDemandAndLocated) {
  OfflineEngine engine;
  std::vector<Marker> cloud = Cloud(4);
  engine->SetFrameMarkers(cloud.data(), 4);
  engine->CreateTrackableFromMarkers();
  // One trackable exists, so 0 is the only valid index. The calls below try the first index past
  // the end and a negative one.
  float x, y, z, qx, qy, qz, qw, yaw, pitch, roll;
  EXPECT_EQ(Refusal([&] { engine->TrackableLocation(1, &x, &y, &z, &qx, &qy, &qz, &qw, &yaw, &pitch, &roll); }),
            "Index out of range");
  EXPECT_EQ(Refusal([&] { engine->TrackableLocation(-1, &x, &y, &z, &qx, &qy, &qz, &qw, &yaw, &pitch, &roll); }),
            "Index out of range");

  // The markers moved 0.2 m along x: the trackable is found there, unrotated. The solve's
  // clock stands still, so a busy machine cannot run it past its deadline.
  engine->Trackables()->SetClock([] { return 0.0; });
  cloud = Cloud(4, 0.2f);
  engine->SetFrameMarkers(cloud.data(), 4);
  for (int frame = 0; frame < 3; ++frame) engine->SolveCurrentMarkers();
  ASSERT_TRUE(engine->TrackableByIndex(0)->State().tracked);
  engine->TrackableLocation(0, &x, &y, &z, &qx, &qy, &qz, &qw, &yaw, &pitch, &roll);
  float cx = 0, cy = 0, cz = 0;
  // The model is held about its centroid, so the trackable's location must equal the centroid of
  // the moved markers.
  for (const Marker& m : cloud) cx += m.x / 4, cy += m.y / 4, cz += m.z / 4;
  EXPECT_NEAR(x, cx, 1e-4);
  EXPECT_NEAR(y, cy, 1e-4);
  EXPECT_NEAR(z, cz, 1e-4);
  EXPECT_NEAR(yaw, 0.0f, 0.01);
  // No rotation means the identity quaternion: qw near 1 and the other three near 0. Their
  // absolute values are summed so that opposite signs cannot cancel out.
  EXPECT_NEAR(qw, 1.0f, 1e-5);
  EXPECT_NEAR(std::abs(qx) + std::abs(qy) + std::abs(qz), 0.0f, 1e-4);
}

// A pose is tracked only while frames come that track it: a trackable solved, then left
// without frames (a pose read from a project while no camera sends) is untracked after
// the frame step, live or recording; a paused take's frame keeps its pose however long
// it shows. (Frames that stop coming: the test on simulated cameras.)
TEST(AppCoreTrackables, PosesNoFrameTrackedExpireLiveButNotPaused) {
  struct Case {
    const char* name;
    int mode;
    bool tracked;
  };
  const Case cases[] = {
      {"live", cTimeline::kModeLive, false},
      {"recording", cTimeline::kModeRecording, false},
      {"paused", cTimeline::kModePaused, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each mode gets a fresh engine, so a pose or mode from the previous case cannot affect the
    // result.
    OfflineEngine engine;
    std::vector<Marker> cloud = Cloud(4);
    engine->SetFrameMarkers(cloud.data(), 4);
    engine->CreateTrackableFromMarkers();
    engine->Trackables()->SetClock([] { return 0.0; });
    for (int frame = 0; frame < 3; ++frame) engine->SolveCurrentMarkers();
    ASSERT_TRUE(engine->TrackableByIndex(0)->State().tracked);
    // The mode is set after solving, so the frame step below starts from a tracked pose in each
    // case and only the mode decides whether it survives.
    engine->Timeline()->SetMode(c.mode);
    engine->Update(true);
    EXPECT_EQ(engine->TrackableByIndex(0)->State().tracked, c.tracked);
    // The statistics are filled in by the same step and must agree with the trackable's own state.
    EXPECT_EQ(engine->Statistics().trackedTrackables, c.tracked ? 1 : 0);
  }
}

TEST(AppCoreTrackables, FileRoundTripAppendsAndRefusalsChangeNothing) {
  TempFile file("", ".tra");
  std::vector<uint8_t> saved;
  {
    OfflineEngine engine;
    for (int id = 1; id <= 3; ++id) engine->AddTrackable(WithID(id));
    engine->SaveTrackables(file.Path().c_str());
    FILE* f = std::fopen(file.Path().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    // The file is a header of three 32-bit words, 12 bytes in all, followed by one fixed-size
    // image per trackable. The streams built by hand below use the same header: two fixed words
    // and then the count.
    EXPECT_EQ(std::ftell(f), static_cast<long>(12 + 3 * cTrackable::kImageSize));
    std::fclose(f);
  }
  OfflineEngine engine;
  TrackableEvents events(engine.core);
  engine->SetListener(&events);
  engine->AddTrackable(WithID(9));
  engine->AddTrackables(file.Path().c_str());
  engine->ReadTrackablesFile(file.Path().c_str());
  // One trackable was added directly and the same file was then read twice by two different calls,
  // so 1 + 3 + 3 = 7. Both calls append, and neither drops trackables whose IDs are already
  // present.
  ASSERT_EQ(engine->TrackableCount(), 7);
  // Each file is announced once, not once per trackable.
  EXPECT_EQ(events.events, (std::vector<std::string>{"list", "list"}));
  for (int i = 0; i < 3; ++i) {
    // Index 0 holds the trackable with ID 9 that was there before, so the first file's trackables
    // start at index 1.
    const cStreamableTrackable* loaded = engine->StreamableTrackableByIndex(1 + i);
    ASSERT_NE(loaded, nullptr);
    const auto original = WithID(1 + i);
    // The settings are compared byte for byte, so whatever lies behind the end of the name has to
    // survive the round trip as well.
    EXPECT_EQ(std::memcmp(&loaded->Settings(), &original->Settings(), sizeof(cTrackableSettings)), 0);
    ASSERT_EQ(loaded->MarkerCount(), 3);
    for (int m = 0; m < 3; ++m) EXPECT_EQ(loaded->GetMarker(m)->y, original->GetMarker(m)->y);
  }

  // Refused streams and files leave the list and the selection as they were, even when
  // asked to replace it.
  engine->SelectTrackable(0);
  // The second word is off by one from the valid 8866, which must be enough to refuse the stream.
  Core::cSerializer wrongWord(1048576);
  for (int32_t word : {6688, 8867, 0}) wrongWord.WriteInt(word);
  EXPECT_EQ(Refusal([&] { engine->LoadTrackables(wrongWord, true); }), "Not a trackables file");
  // The header is valid but promises one trackable and no image follows. The refusal has to come
  // before the old list is dropped, because replacing was asked for.
  Core::cSerializer shortFile(1048576);
  for (int32_t word : {6688, 8866, 1}) shortFile.WriteInt(word);
  EXPECT_EQ(Refusal([&] { engine->LoadTrackables(shortFile, true); }), "Not a trackables file");
  EXPECT_EQ(Refusal([&] { engine->AddTrackables("/nonexistent/folder/x.tra"); }), "Unable to open file");
  EXPECT_EQ(Refusal([&] { engine->SaveTrackables("/nonexistent/folder/x.tra"); }), "Unable to open file");
  EXPECT_EQ(engine->TrackableCount(), 7);
  EXPECT_NE(engine->CurrentTrackable(), nullptr);
  // The third event is the selection made before the refused calls; the refusals themselves added
  // none.
  EXPECT_EQ(events.events.size(), 3u);

  // Replacing: the stream's trackables only, nothing selected.
  Core::cSerializer empty(1048576);
  // A valid header with a count of zero is a proper empty file, so replacing with it empties the
  // list instead of being refused.
  for (int32_t word : {6688, 8866, 0}) empty.WriteInt(word);
  engine->LoadTrackables(empty, true);
  EXPECT_EQ(engine->TrackableCount(), 0);
  EXPECT_EQ(engine->CurrentTrackable(), nullptr);
  engine->SetListener(nullptr);
}

TEST(AppCoreTrackables, LoadedFlagsClear) {
  OfflineEngine engine;
  std::vector<uint8_t> image(cTrackable::kImageSize);
  // Building a trackable from a stored image is what sets its loaded flag, so the test goes
  // through an image rather than adding the trackable directly.
  WithID(1)->WriteImage(image.data());
  engine->AddTrackable(std::make_unique<cStreamableTrackable>(image.data(), image.size()));
  ASSERT_TRUE(engine->TrackableByIndex(0)->IsLoaded());
  engine->ClearTrackableFlags();
  EXPECT_FALSE(engine->TrackableByIndex(0)->IsLoaded());
}

// Every trackable the engine holds is streamed, and a new name makes a new tracker.
TEST(AppCoreTrackables, RenamingDropsTheVRPNTrackerWhichStreamingMakesAgain) {
  OfflineEngine engine;
  const std::vector<Marker> cloud = Cloud(3);
  engine->SetFrameMarkers(cloud.data(), 3);
  engine->CreateTrackableFromMarkers();
  Core::cSerializer stream(1048576);
  {
    cTrackableList list;
    // The list takes a raw pointer, so release() gives up the unique_ptr's hold; otherwise the
    // trackable would be deleted at the end of this statement.
    list.AddTrackable(WithID(7).release());
    TrackablesFile::Write(list, stream);
  }
  engine->LoadTrackables(stream, false);
  ASSERT_EQ(engine->TrackableCount(), 2);

  int port = 0;
  {
    // Port 0 lets the system pick a free port. The probe goes out of scope at the end of the
    // block, so the port is released before the engine opens it.
    auto probe = vrpn_create_server_connection("127.0.0.1:0");
    ASSERT_NE(probe, nullptr);
    port = probe->Port();
  }
  engine->EnableVRPNStreaming(true, port, "127.0.0.1");
  engine->StreamVRPN(1.0);
  // One trackable was made from markers and the other came from a stream; both must have received
  // a tracker from the same streaming call.
  for (int i = 0; i < 2; ++i) EXPECT_NE(engine->StreamableTrackableByIndex(i)->VRPNTracker(), nullptr) << i;

  cTrackable* renamed = engine->TrackableByIndex(1);
  cTrackableSettings settings = renamed->Settings();
  // A change that leaves the name alone must keep the tracker, since only the name ties the two
  // together.
  settings.maxRotation = 20.0f;
  renamed->SetSettings(settings);
  EXPECT_NE(engine->StreamableTrackableByIndex(1)->VRPNTracker(), nullptr) << "same name, same tracker";
  std::snprintf(settings.name, sizeof(settings.name), "Wand");
  renamed->SetSettings(settings);
  EXPECT_EQ(engine->StreamableTrackableByIndex(1)->VRPNTracker(), nullptr);
  EXPECT_NE(engine->StreamableTrackableByIndex(0)->VRPNTracker(), nullptr);
  // Renaming only dropped the old tracker. The next streaming call makes one under the new name.
  engine->StreamVRPN(2.0);
  EXPECT_NE(engine->StreamableTrackableByIndex(1)->VRPNTracker(), nullptr);
  engine->EnableVRPNStreaming(false, port);
}
