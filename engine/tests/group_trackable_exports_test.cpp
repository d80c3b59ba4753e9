// The camera-group, frame-marker, trackable, file and streaming exports over an engine
// core with test cameras; frames are solved by driving the trackable list as the frame
// step does.
#include "QVLumetrax64.h"

#include "camera/frames/frame.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/core_test_support.h"
#include "engine/api/engine_state.h"
#include "engine/tests/engine_test_support.h"
#include "tracking/tests/trackables/trackable_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace TrackableTesting;
using CoreTesting::TestCamera;

// Runs the exported LM_ functions against an engine core and checks them both through other
// exports and on the core itself. SetUp gives the trackable list a fake clock and makes a scratch
// folder; AddCamera and CreatePattern then fill the core. SolveFrame pushes one frame of markers
// through it and moves the clock on, so a test controls how many frames are solved. TearDown runs
// the base tear-down first and only then deletes the cameras and the folder.
class EngineExports : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Without a core there is nothing to attach the clock to, and the lines below would
    // dereference null.
    if (!core) return;
    core->Trackables()->SetClock(clock.Function());
    // The process id keeps test processes that run at the same time out of each other's files.
    // Tests within one process share the path, which works because TearDown removes the folder
    // after each.
    folder = std::filesystem::temp_directory_path() / ("engine_exports_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    EngineTest::TearDown();
    // Must follow the base tear-down: the TrackerCamera objects handed to the core were built on
    // these pointers.
    for (TestCamera* camera : cameras) delete camera;
    std::filesystem::remove_all(folder);
  }
  // Makes camera number n with the value 200 + n (200, 201, ...) and hands the core a
  // TrackerCamera around it. The TestCamera itself stays owned by the fixture, so callers must not
  // delete the returned pointer.
  TestCamera* AddCamera() {
    cameras.push_back(new TestCamera(200 + static_cast<int>(cameras.size())));
    cameras.back()->AddUser();
    // The corners are inclusive: columns 0 to 7 and rows 0 to 3. The snapshot test computes its
    // file size from this window, so the two change together.
    cameras.back()->Set(0, 0, 7, 3);  // an 8 x 4 image window
    EXPECT_TRUE(core->AddCamera(new TrackerCamera(cameras.back())));
    return cameras.back();
  }
  // Creates a trackable of the test pattern through the export.
  int CreatePattern(const char* name, int id, int count, double scale = 1.0) {
    std::vector<float> points;
    // Flattens the markers to x, y, z triples as the export takes them; a count of 4 gives 12
    // floats.
    for (const Marker& m : Pattern(count, scale)) points.insert(points.end(), {m.x, m.y, m.z});
    const int result = LM_CreateTrackable(name, id, count, points.data());
    // Only a successful call has added a trackable, and the new one is the last in the list. After
    // a refusal the last index would name an older trackable, whose settings must not be touched.
    if (result == LM_SUCCESS) {
      // Acquired on the first frame it is seen.
      cTrackable* made = core->TrackableByIndex(core->TrackableCount() - 1);
      // A local copy: the changed delay takes effect only through SetSettings below.
      cTrackableSettings settings = made->Settings();
      settings.acquisitionDelay = 1;
      made->SetSettings(settings);
    }
    return result;
  }
  // One frame of the given markers through the trackable solver, as the frame step runs it.
  void SolveFrame(const std::vector<Marker>& markers) {
    // The same markers go two ways: into the core, where the frame marker exports read them, and
    // through Frame into the trackable list that solves them.
    core->SetFrameMarkers(markers.data(), static_cast<int>(markers.size()));
    Frame(*core->Trackables(), markers);
    clock.now += 0.01;
  }
  // Returns a copy, so a record taken before some setter calls can be compared with one taken
  // after them. The index must name an existing group, as the pointer is not checked.
  cCameraGroupSettings GroupSettings(int index) { return core->SyncGroupByIndex(index)->GetSettings(); }

  FakeClock clock;
  // Owned here: AddCamera allocates them and TearDown deletes them.
  std::vector<TestCamera*> cameras;
  std::filesystem::path folder;
};

// Bytes of two group records, the given fields' bytes excluded (padding words too).
bool SameApartFrom(const cCameraGroupSettings& a, const cCameraGroupSettings& b,
                   std::vector<std::pair<size_t, size_t>> skip) {
  // The list is taken by value so that the padding can be added for every caller; those bytes
  // carry no setting and may differ between equal records.
  skip.push_back({offsetof(cCameraGroupSettings, padding0), 4});
  skip.push_back({offsetof(cCameraGroupSettings, padding1), 4});
  const auto* pa = reinterpret_cast<const unsigned char*>(&a);
  const auto* pb = reinterpret_cast<const unsigned char*>(&b);
  // Comparing raw bytes also covers the fields no test names, so a setter that spills into a
  // neighbouring field is caught. A skip entry of offset 8 and size 4 leaves out bytes 8 to 11.
  for (size_t i = 0; i < sizeof a; ++i) {
    bool skipped = false;
    for (const auto& [offset, size] : skip) skipped = skipped || (i >= offset && i < offset + size);
    if (!skipped && pa[i] != pb[i]) return false;
  }
  return true;
}

// Takes offset and size from the record itself, so the skipped range follows a field that moves or
// changes type.
#define FIELD(name) std::pair<size_t, size_t>(offsetof(cCameraGroupSettings, name), sizeof(cCameraGroupSettings::name))

TEST_F(EngineExports, GroupsAreCreatedUpToSixteenAndTheLastOneStays) {
  // The engine starts with 2 groups, so 14 more reach the limit of 16 and the next creation must
  // be refused.
  ASSERT_EQ(LM_CameraGroupCount(), 2);
  for (int i = 0; i < 14; ++i) EXPECT_TRUE(LM_CreateCameraGroup()) << i;
  EXPECT_FALSE(LM_CreateCameraGroup());
  EXPECT_EQ(LM_CameraGroupCount(), 16);

  // Removing group 0 moves the last group into its place.
  while (LM_CameraGroupCount() > 3) ASSERT_TRUE(LM_RemoveCameraGroup(LM_CameraGroupCount() - 1));
  // Groups 0 to 2 are left. Keeping the pointer lets the test check that the very same group
  // object moves to index 0, not merely one with equal settings.
  SyncGroup* last = core->SyncGroupByIndex(2);
  ASSERT_TRUE(LM_RemoveCameraGroup(0));
  EXPECT_EQ(core->SyncGroupByIndex(0), last);
  // Two groups remain, so index 2 is one past the end.
  EXPECT_FALSE(LM_RemoveCameraGroup(2));
  ASSERT_TRUE(LM_RemoveCameraGroup(1));
  // The only group is kept, though the call reports success.
  EXPECT_TRUE(LM_RemoveCameraGroup(0));
  EXPECT_EQ(LM_CameraGroupCount(), 1);
}

TEST_F(EngineExports, CamerasMoveBetweenGroupsOnlyToGroupsThatExist) {
  AddCamera();
  ASSERT_EQ(LM_CamerasGroup(0), 0);
  LM_SetCameraGroup(0, 1);
  EXPECT_EQ(LM_CamerasGroup(0), 1);
  // These calls return nothing, so refusal shows only in the unchanged group afterwards. The count
  // itself is the first index past the last group, and camera 1 in the third call does not exist.
  LM_SetCameraGroup(0, LM_CameraGroupCount());
  LM_SetCameraGroup(0, -1);
  LM_SetCameraGroup(1, 0);
  EXPECT_EQ(LM_CamerasGroup(0), 1);
  // -1 marks a camera that does not exist, which keeps it apart from group 0.
  EXPECT_EQ(LM_CamerasGroup(1), -1);
}

TEST_F(EngineExports, GroupSettersChangeOnlyTheirFields) {
  // The reference for the byte comparison at the end; it has to be taken before the first setter
  // runs.
  const cCameraGroupSettings before = GroupSettings(1);

  cCameraGroupFilterSettings filter;
  EXPECT_EQ(filter.enabled, 0);
  // Any non-zero value means on: 5 is stored as filter type 2 and read back as 1. Later, 0 is
  // stored as filter type 0.
  filter.enabled = 5;
  filter.minimumSize = 9;
  filter.maximumSize = 90;
  // 0.75 is exact in binary, so widening it from float to the record's double loses nothing and
  // the strict comparison below holds.
  filter.minimumRoundness = 0.75f;
  ASSERT_EQ(LM_SetCameraGroupFilterSettings(1, &filter), LM_SUCCESS);
  cCameraGroupSettings after = GroupSettings(1);
  EXPECT_EQ(after.filterType, 2);
  EXPECT_EQ(after.minimumMarkerSize, 9);
  EXPECT_EQ(after.maximumMarkerSize, 90);
  EXPECT_DOUBLE_EQ(after.minimumRoundness, 0.75);
  cCameraGroupFilterSettings read;
  ASSERT_EQ(LM_CameraGroupFilterSettings(1, &read), LM_SUCCESS);
  EXPECT_EQ(read.enabled, 1);
  EXPECT_EQ(read.maximumSize, 90);
  EXPECT_FLOAT_EQ(read.minimumRoundness, 0.75f);
  filter.enabled = 0;
  ASSERT_EQ(LM_SetCameraGroupFilterSettings(1, &filter), LM_SUCCESS);
  EXPECT_EQ(GroupSettings(1).filterType, 0);

  ASSERT_EQ(LM_SetCameraGroupReconstruction(1, true), LM_SUCCESS);
  ASSERT_EQ(LM_SetCameraGroupInterleaved(1, true), LM_SUCCESS);
  LM_SetGroupShutterDelay(1, 250);
  after = GroupSettings(1);
  EXPECT_EQ(after.reconstructionEnabled, 1);
  EXPECT_EQ(after.interleaveGroup, 1);
  EXPECT_EQ(after.shutterOffset, 250);
  // A second export for the same field: it undoes what LM_SetCameraGroupInterleaved wrote.
  LM_SetGroupInterleaved(1, false);
  EXPECT_EQ(GroupSettings(1).interleaveGroup, 0);

  // Marker size: 0 switches to calculating and keeps the last diameter.
  cCameraGroupMarkerSizeSettings size;
  EXPECT_EQ(size.markerSize, 0.0f);
  size.markerSize = 14.0f;
  ASSERT_EQ(LM_SetCameraGroupMarkerSize(1, &size), LM_SUCCESS);
  cCameraGroupMarkerSizeSettings readSize;
  ASSERT_EQ(LM_CameraGroupMarkerSize(1, &readSize), LM_SUCCESS);
  EXPECT_EQ(readSize.markerSize, 14.0f);
  size.markerSize = 0.0f;
  ASSERT_EQ(LM_SetCameraGroupMarkerSize(1, &size), LM_SUCCESS);
  ASSERT_EQ(LM_CameraGroupMarkerSize(1, &readSize), LM_SUCCESS);
  EXPECT_EQ(readSize.markerSize, 0.0f);
  // The reported size of 0 comes from the mode, not from the stored diameter: the record now has
  // mode 0 and still 14.0, the value set before.
  after = GroupSettings(1);
  EXPECT_EQ(after.markerDiameterMode, 0);
  EXPECT_EQ(after.markerDiameter, 14.0);

  // The skipped fields are the ones the calls above write; each remaining byte must equal the
  // record taken at the start.
  EXPECT_TRUE(SameApartFrom(before, after,
                            {FIELD(filterType), FIELD(minimumMarkerSize), FIELD(maximumMarkerSize),
                             FIELD(minimumRoundness), FIELD(reconstructionEnabled), FIELD(interleaveGroup),
                             FIELD(shutterOffset), FIELD(markerDiameterMode), FIELD(markerDiameter)}));
  // Group 0 saw none of it.
  EXPECT_EQ(GroupSettings(0).shutterOffset, 0);
  // Group 1 ended with filter type 0, so the 2 found here shows that switching its filter off did
  // not reach group 0.
  EXPECT_EQ(GroupSettings(0).filterType, 2);
}

TEST_F(EngineExports, FrameMarkersAreReadByIndex) {
  const std::vector<Marker> markers = {MakeMarker(0.1, 0.2, 0.3, 7), MakeMarker(-1, -2, -3, 0)};
  core->SetFrameMarkers(markers.data(), 2);
  ASSERT_EQ(LM_FrameMarkerCount(), 2);
  EXPECT_FLOAT_EQ(LM_FrameMarkerX(0), 0.1f);
  EXPECT_FLOAT_EQ(LM_FrameMarkerY(0), 0.2f);
  EXPECT_FLOAT_EQ(LM_FrameMarkerZ(1), -3.0f);
  EXPECT_EQ(LM_FrameMarkerLabel(0), 7);
  // With two markers, 2 is the first index past the end. A bad index reads as 0, and label 0 is
  // also what marker 1 really holds, so a caller cannot tell a bad index from the label alone.
  for (int bad : {2, 512, -1}) {
    EXPECT_EQ(LM_FrameMarkerX(bad), 0.0f) << bad;
    EXPECT_EQ(LM_FrameMarkerLabel(bad), 0) << bad;
  }
  // The frame's time is that of group 0, whichever groups exist besides it.
  EXPECT_EQ(LM_FrameTimeStamp(), core->SyncGroupByIndex(0)->Timestamp());
}

TEST_F(EngineExports, CentroidOfTheObjectWhoseRayPassesTheMarker) {
  AddCamera();
  const float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  ASSERT_TRUE(LM_CameraModel(0, 0.1f, -0.2f, 2.0f, orientation, 320, 240, 500, 510, 0, 0, 0, 0, 0));
  // Marker 0 is seen by object 1; marker 1 lies 5 cm off every ray (threshold: twice the
  // group's 10 mm residual).
  const std::vector<Marker> markers = {MakeMarker(0.3, 0.1, 0.5), MakeMarker(-0.4, 0.3, 0.2)};
  core->SetFrameMarkers(markers.data(), 2);
  float u = 0, v = 0, u1 = 0, v1 = 0;
  // The image positions come from the camera model itself, so the expected centroid needs no
  // hand-written projection. The second point has x = -0.35 where marker 1 has -0.4, a shift of
  // 0.05 m against a threshold of 0.02 m.
  LM_CameraBackproject(0, 0.3f, 0.1f, 0.5f, &u, &v);
  LM_CameraBackproject(0, -0.35f, 0.3f, 0.2f, &u1, &v1);
  // -1 is a mark for untouched outputs, checked again after the refused calls.
  float x = -1, y = -1;
  EXPECT_FALSE(LM_FrameCameraCentroid(0, 0, &x, &y));  // no frame

  Visorium::Frame frame;
  frame.SetObjectCount(3);
  // Lies away from both projections, so a search that simply took the first object would return
  // the wrong centroid.
  frame.Object(0)->SetCentroid(50.0f, 60.0f, 4.0f, 16);
  frame.Object(1)->SetCentroid(u, v, 4.0f, 16);
  frame.Object(2)->SetCentroid(u1, v1, 4.0f, 16);
  // The frame is a local object that the camera holds on to after ProcessFrame. The reference is
  // taken first, and LM_Shutdown at the end makes the camera let go before the frame leaves scope.
  frame.AddRef();
  core->CameraByIndex(0)->ProcessFrame(&frame);
  ASSERT_TRUE(LM_FrameCameraCentroid(0, 0, &x, &y));
  EXPECT_NEAR(x, u, 0.01);  // centroids are kept in fixed point
  EXPECT_NEAR(y, v, 0.01);
  x = y = -1;
  // Three ways to find nothing: marker 1 has no object near enough to its ray, marker 2 does not
  // exist, and neither does camera 1. None of them writes to the outputs.
  EXPECT_FALSE(LM_FrameCameraCentroid(1, 0, &x, &y));
  EXPECT_FALSE(LM_FrameCameraCentroid(2, 0, &x, &y));
  EXPECT_FALSE(LM_FrameCameraCentroid(0, 1, &x, &y));
  EXPECT_EQ(x, -1.0f);
  LM_Shutdown();  // the tracker camera lets go of the frame
}

TEST_F(EngineExports, TrackablesAreCreatedWithinTheListsLimits) {
  // Nine points where seven are kept. Point 6, the last to survive, is (0, 0, 0.2), which the read
  // of marker 6 below expects unchanged.
  const std::vector<float> nine = {0, 0, 0, 0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f, 0.2f, 0, 0,
                                   0, 0.2f, 0, 0, 0, 0.2f, 0.3f, 0, 0, 0, 0.3f, 0};
  const std::string longName(40, 'n');
  ASSERT_EQ(LM_CreateTrackable(longName.c_str(), 42, 9, nine.data()), LM_SUCCESS);
  EXPECT_EQ(LM_TrackableMarkerCount(0), 7);
  // A 40-character name is cut to its first 31 characters and the call still succeeds.
  EXPECT_EQ(std::string(LM_TrackableName(0)), longName.substr(0, 31));
  EXPECT_EQ(LM_TrackableID(0), 42);
  float x = -1, y = -1, z = -1;
  LM_TrackableMarker(0, 6, &x, &y, &z);
  EXPECT_FLOAT_EQ(x, 0.0f);
  EXPECT_FLOAT_EQ(z, 0.2f);
  x = y = z = -1;
  LM_TrackableMarker(0, 7, &x, &y, &z);  // the model's marker count: untouched
  EXPECT_EQ(x, -1.0f);

  EXPECT_EQ(LM_CreateTrackable("bad", 1, -1, nine.data()), LM_FAILED);
  // One trackable exists already, so 31 more fill the list to 32. Each gets an id equal to its
  // index, which makes the shifts after the removals below easy to read: id 1 and then id 2 arrive
  // at index 0.
  for (int i = 1; i < 32; ++i) ASSERT_EQ(CreatePattern("t", i, 4), LM_SUCCESS) << i;
  EXPECT_EQ(CreatePattern("t", 33, 4), LM_FAILED);
  EXPECT_EQ(LM_TrackableCount(), 32);

  // Removing closes the gap; clearing empties the list.
  ASSERT_EQ(LM_RemoveTrackable(0), LM_SUCCESS);
  EXPECT_EQ(LM_TrackableID(0), 1);
  // 31 trackables are left, so the last valid index is 30.
  EXPECT_EQ(LM_RemoveTrackable(31), LM_FAILED);
  LM_DeleteTrackable(0);
  EXPECT_EQ(LM_TrackableID(0), 2);
  EXPECT_EQ(LM_ClearTrackableList(), LM_SUCCESS);
  EXPECT_EQ(LM_TrackableCount(), 0);
}

TEST_F(EngineExports, SettingsRecordRoundTripsAndThePivotMovesTheModel) {
  ASSERT_EQ(CreatePattern("first", 3, 4), LM_SUCCESS);
  // A plain byte buffer, as a C caller would pass. The test reads it at fixed offsets (name at 0,
  // id at 288, enabled at 397), so moving a field in the record fails here.
  unsigned char record[LM_TRACKABLE_SETTINGS_SIZE];
  auto* settings = reinterpret_cast<cTrackableSettings*>(record);
  ASSERT_EQ(LM_TrackableSettings(0, settings), LM_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(record), "first");
  int32_t id = 0;
  std::memcpy(&id, record + 288, 4);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(record[397], 1);  // enabled

  // Seven letters and the terminator; without the eighth byte the end of the name would depend on
  // what the buffer held before.
  std::memcpy(record, "renamed", 8);
  id = 77;
  std::memcpy(record + 288, &id, 4);
  record[397] = 0;
  ASSERT_EQ(LM_SetTrackableSettings(0, settings), LM_SUCCESS);
  EXPECT_STREQ(LM_TrackableName(0), "renamed");
  EXPECT_EQ(LM_TrackableID(0), 77);
  EXPECT_FALSE(LM_TrackableEnabled(0));
  // Flag bytes other than 0 and 1 (a C caller's 255, any byte) read as true, as the
  // trackables file reads them: every flag comes back as a byte of 1.
  const int flagOffsets[] = {332, 340, 341, 342, 343, 344, 392, 393, 394, 395, 396, 397,
                             398, 399, 400, 401, 432, 433, 464, 465};
  // The set top bit makes each byte non-zero and different from 1, so a flag that was merely
  // copied cannot pass. Offset 332 is 0x14C, which becomes 0x1CC and is stored as 0xCC.
  for (int offset : flagOffsets) record[offset] = static_cast<unsigned char>(0x80 | offset);
  ASSERT_EQ(LM_SetTrackableSettings(0, settings), LM_SUCCESS);
  // A second buffer, so that record still holds what was sent and the two can be compared.
  unsigned char back[LM_TRACKABLE_SETTINGS_SIZE];
  ASSERT_EQ(LM_TrackableSettings(0, reinterpret_cast<cTrackableSettings*>(back)), LM_SUCCESS);
  for (int offset : flagOffsets) EXPECT_EQ(back[offset], 1) << "flag at " << offset;
  EXPECT_STREQ(reinterpret_cast<char*>(back), "renamed");
  // 44 bytes from 288 reach up to 331, just before the first flag at 332.
  EXPECT_EQ(std::memcmp(back + 288, record + 288, 44), 0);   // id, colour, counts as they came
  const bool enabled = LM_TrackableEnabled(0);
  unsigned char enabledByte;
  // Looks at the stored byte itself: a compiler may assume that a bool is 0 or 1, so an ordinary
  // comparison could hide another value.
  std::memcpy(&enabledByte, &enabled, 1);
  EXPECT_EQ(enabledByte, 1);

  LM_SetTrackableEnabled(0, true);
  LM_SetTrackableID(0, 8);
  EXPECT_TRUE(LM_TrackableEnabled(0));
  EXPECT_EQ(LM_TrackableID(0), 8);

  float x0, y0, z0, x1, y1, z1;
  LM_TrackableMarker(0, 1, &x0, &y0, &z0);
  ASSERT_EQ(LM_TrackableTranslatePivot(0, 0.01f, 0.02f, -0.03f), LM_SUCCESS);
  LM_TrackableMarker(0, 1, &x1, &y1, &z1);
  // Marker positions are relative to the pivot, so moving it by +0.01 lowers x by 0.01, and moving
  // it by -0.03 raises z by 0.03.
  EXPECT_NEAR(x1, x0 - 0.01f, 1e-6);
  EXPECT_NEAR(y1, y0 - 0.02f, 1e-6);
  EXPECT_NEAR(z1, z0 + 0.03f, 1e-6);
}

TEST_F(EngineExports, LocationOfASolvedTrackable) {
  ASSERT_EQ(CreatePattern("body", 1, 5), LM_SUCCESS);
  const Pose pose{90.0, 0.0, 0.0, 0.3, 1.2, -0.4};
  // CreatePattern set the acquisition delay to 1, so three frames are enough for the trackable to
  // be picked up and tracked.
  for (int i = 0; i < 3; ++i) SolveFrame(PlaceAll(Pattern(5), pose));
  ASSERT_TRUE(LM_IsTrackableTracked(0));
  EXPECT_FALSE(LM_IsTrackableTracked(1));

  float x, y, z, qx, qy, qz, qw, yaw, pitch, roll;
  LM_TrackableLocation(0, &x, &y, &z, &qx, &qy, &qz, &qw, &yaw, &pitch, &roll);
  EXPECT_NEAR(yaw, 90.0f, 0.01);
  EXPECT_NEAR(pitch, 0.0f, 0.01);
  EXPECT_NEAR(roll, 0.0f, 0.01);
  // A quarter turn about y gives sin 45° = cos 45° = 0.7071 for qy and qw. Since q and -q are the
  // same rotation, this also pins the sign that is reported.
  EXPECT_NEAR(qy, std::sin(M_PI / 4), 1e-4);
  EXPECT_NEAR(qw, std::cos(M_PI / 4), 1e-4);
  EXPECT_NEAR(qx, 0.0f, 1e-4);
  EXPECT_NEAR(qz, 0.0f, 1e-4);

  bool found = false;
  LM_TrackablePointCloudMarker(0, 2, &found, &x, &y, &z);
  const Marker expected = Place(Pattern(5)[2], pose);
  EXPECT_TRUE(found);
  EXPECT_NEAR(x, expected.x, 1e-4);
  EXPECT_NEAR(z, expected.z, 1e-4);

  float untouched[10];
  // Any value the call would not produce by chance will do; all ten outputs must still hold it
  // after the call with index -1.
  for (float& v : untouched) v = 5.0f;
  LM_TrackableLocation(-1, &untouched[0], &untouched[1], &untouched[2], &untouched[3], &untouched[4],
                       &untouched[5], &untouched[6], &untouched[7], &untouched[8], &untouched[9]);
  for (float v : untouched) EXPECT_EQ(v, 5.0f);
}

// The quaternion LM_TrackableLocation reports, measured: each model marker (about the
// pivot) rotated by it with the standard formula v' = q v q* and moved by the position
// lands on its marker in the frame only when q is conjugated first. That is, q turns
// world vectors into the trackable's frame; its conjugate turns the model into the world.
TEST_F(EngineExports, LocationQuaternionTurnsTheWorldIntoTheTrackablesFrame) {
  ASSERT_EQ(CreatePattern("body", 1, 6), LM_SUCCESS);
  // The pose must be a real turn: at zero rotation a quaternion equals its conjugate and the test
  // could not tell them apart.
  const Pose pose{35.0, -20.0, 50.0, 0.3, 1.2, -0.4};
  for (int i = 0; i < 3; ++i) SolveFrame(PlaceAll(Pattern(6), pose));
  ASSERT_TRUE(LM_IsTrackableTracked(0));
  float x, y, z, qx, qy, qz, qw, yaw, pitch, roll;
  LM_TrackableLocation(0, &x, &y, &z, &qx, &qy, &qz, &qw, &yaw, &pitch, &roll);

  // v' = q v q* for a unit quaternion (w, u): v + 2w (u x v) + 2 u x (u x v).
  auto rotate = [](const double q[4], const double v[3], double out[3]) {
    // The array order is x, y, z, w, as LM_TrackableLocation hands them out, so the scalar part
    // comes last.
    const double u[3] = {q[0], q[1], q[2]}, w = q[3];
    const double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double cc[3] = {u[1] * c[2] - u[2] * c[1], u[2] * c[0] - u[0] * c[2], u[0] * c[1] - u[1] * c[0]};
    for (int k = 0; k < 3; ++k) out[k] = v[k] + 2 * w * c[k] + 2 * cc[k];
  };
  const double q[4] = {qx, qy, qz, qw}, conjugate[4] = {-qx, -qy, -qz, qw};
  // The largest miss over all markers for each reading of q; one marker near the rotation axis
  // hardly moves and would prove little on its own.
  double worstStandard = 0.0, worstConjugate = 0.0;
  for (int i = 0; i < LM_TrackableMarkerCount(0); ++i) {
    float mx, my, mz, wx, wy, wz;
    bool found = false;
    LM_TrackableMarker(0, i, &mx, &my, &mz);
    LM_TrackablePointCloudMarker(0, i, &found, &wx, &wy, &wz);
    ASSERT_TRUE(found);
    const double model[3] = {mx, my, mz}, world[3] = {wx, wy, wz}, t[3] = {x, y, z};
    for (auto [turn, worst] : {std::pair{q, &worstStandard}, std::pair{conjugate, &worstConjugate}}) {
      double r[3];
      rotate(turn, model, r);
      *worst = std::max(*worst, std::hypot(r[0] + t[0] - world[0], r[1] + t[1] - world[1], r[2] + t[2] - world[2]));
    }
  }
  EXPECT_LT(worstConjugate, 1e-4) << "metres";
  // The wrong reading has to miss by more than 20 mm while the right one stays within 0.1 mm, so
  // rounding cannot decide the outcome.
  EXPECT_GT(worstStandard, 0.02) << "metres";
}

// A test that rejects every candidate, counts its calls and notes whether the true
// assignment (model marker 0 on the frame marker at x = truthX) was among them.
class Rejecting : public cTrackableSolutionTest {
 public:
  bool TrackableSolutionTest(int markerCount, Marker* markers, bool* markerUsed) override {
    ++calls;
    lastCount = markerCount;
    // The used flag is checked before the marker is read, since only a used slot has a frame
    // marker assigned. One sighting is enough; the flag is not cleared again.
    if (markerUsed[0] && std::fabs(markers[0].x - truthX) < 1e-5f) sawTruth = true;
    return false;
  }
  int calls = 0, lastCount = 0;
  float truthX = 0.0f;
  bool sawTruth = false;
};

TEST_F(EngineExports, SolutionTestsVetoTheirTrackableAndDetachWhenTheyMatch) {
  ASSERT_EQ(CreatePattern("vetoed", 1, 4), LM_SUCCESS);
  // A different marker count and scale keep the two patterns from being taken for each other when
  // both are in one frame.
  ASSERT_EQ(CreatePattern("free", 2, 5, 1.7), LM_SUCCESS);
  // Builds the same nine markers each time, four of the first body and five of the second, so a
  // change in tracking comes from the attached tests and not from the data.
  auto frame = [&] {
    std::vector<Marker> markers = PlaceAll(Pattern(4), Pose{0, 0, 0, -0.5, 1.0, 0.0});
    const std::vector<Marker> other = PlaceAll(Pattern(5, 1.7), Pose{30, 0, 0, 0.5, 1.0, 0.0});
    markers.insert(markers.end(), other.begin(), other.end());
    SolveFrame(markers);
  };

  Rejecting rejecting;
  // Must use the pose that the lambda above gives the first body; otherwise the true assignment
  // would go unrecognised and sawTruth would stay false.
  rejecting.truthX = Place(Pattern(4)[0], Pose{0, 0, 0, -0.5, 1.0, 0.0}).x;
  LM_AttachTrackableSolutionTest(0, &rejecting);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_FALSE(LM_IsTrackableTracked(0));
  EXPECT_TRUE(LM_IsTrackableTracked(1));
  // Shows that the trackable was lost to the veto and not because no candidate came up. The count
  // of 4 below is that of the trackable's model, not of the nine markers in the frame.
  ASSERT_GT(rejecting.calls, 0);
  EXPECT_EQ(rejecting.lastCount, 4);
  EXPECT_TRUE(rejecting.sawTruth);

  // Detaching someone else's test leaves this one attached.
  Rejecting other;
  // Both calls are mismatched: the first names a test that was never attached, the second the
  // right test on the wrong trackable. The veto must survive both.
  LM_DetachTrackableSolutionTest(0, &other);
  LM_DetachTrackableSolutionTest(1, &rejecting);
  frame();
  EXPECT_FALSE(LM_IsTrackableTracked(0));

  // Detaching the attached test takes it off: it is no longer called and may go.
  LM_DetachTrackableSolutionTest(0, &rejecting);
  // Taken after the detach, so any later increase would mean that the test is still being called.
  const int calls = rejecting.calls;
  frame();
  EXPECT_TRUE(LM_IsTrackableTracked(0));
  EXPECT_EQ(rejecting.calls, calls);

  // The default test accepts; a new attach replaces the old harness.
  cTrackableSolutionTest accepting;
  LM_AttachTrackableSolutionTest(0, &rejecting);
  // No detach comes between the two attaches. The unchanged call count shows that the first test
  // was dropped and not chained with the second.
  LM_AttachTrackableSolutionTest(0, &accepting);
  frame();
  EXPECT_TRUE(LM_IsTrackableTracked(0));
  EXPECT_EQ(rejecting.calls, calls);
}

TEST_F(EngineExports, TrackablesFilesLoadAddAndSave) {
  ASSERT_EQ(CreatePattern("a", 1, 4), LM_SUCCESS);
  ASSERT_EQ(CreatePattern("b", 2, 5), LM_SUCCESS);
  const std::string file = (folder / "two.tra").string();
  ASSERT_EQ(LM_SaveTrackables(file.c_str()), LM_SUCCESS);
  // A file that cannot be written, or none, fails with 16, as the header says.
  EXPECT_EQ(LM_SaveTrackables((folder / "missing" / "x.tra").string().c_str()), 16);
  EXPECT_EQ(LM_SaveTrackables(nullptr), 16);
  EXPECT_STREQ(LM_GetResultString(16), "Unknown");

  // Adding appends to the two trackables present and gives 4, while loading the same file replaces
  // the list and gives 2.
  ASSERT_EQ(LM_AddTrackables(file.c_str()), LM_SUCCESS);
  EXPECT_EQ(LM_TrackableCount(), 4);
  ASSERT_EQ(LM_LoadTrackables(file.c_str()), LM_SUCCESS);
  ASSERT_EQ(LM_TrackableCount(), 2);
  EXPECT_STREQ(LM_TrackableName(1), "b");
  EXPECT_EQ(LM_TrackableMarkerCount(1), 5);

  std::ofstream(folder / "junk.tra") << "not trackables";
  // A failed add leaves the list as it was, unlike the failed load below, which costs the caller
  // the trackables already present.
  EXPECT_EQ(LM_AddTrackables((folder / "junk.tra").string().c_str()), LM_LOAD_FAILED);
  EXPECT_EQ(LM_TrackableCount(), 2);
  EXPECT_EQ(LM_LoadTrackables((folder / "none.tra").string().c_str()), LM_LOAD_FAILED);
  EXPECT_EQ(LM_TrackableCount(), 0);  // cleared before the read
  EXPECT_EQ(LM_LoadTrackables(nullptr), LM_LOAD_FAILED);
}

TEST_F(EngineExports, CalibrationsThatCannotBeReadFailTheLoad) {
  EXPECT_EQ(LM_LoadCalibration((folder / "none.cal").string().c_str()), LM_LOAD_FAILED);
  EXPECT_EQ(LM_LoadCalibration(nullptr), LM_LOAD_FAILED);
  const unsigned char junk[] = "not a calibration";
  // The size counts the terminating zero, 18 bytes in all. The later calls separate the other
  // refusals: a good pointer with size 0 or -5, and a null pointer with a positive size.
  EXPECT_EQ(LM_LoadCalibrationFromMemory(junk, sizeof junk), LM_LOAD_FAILED);
  EXPECT_EQ(LM_LoadCalibrationFromMemory(junk, 0), LM_LOAD_FAILED);
  EXPECT_EQ(LM_LoadCalibrationFromMemory(junk, -5), LM_LOAD_FAILED);
  EXPECT_EQ(LM_LoadCalibrationFromMemory(nullptr, 100), LM_LOAD_FAILED);
}

TEST_F(EngineExports, ProjectsSaveAndLoadAndAnythingElseFails) {
  ASSERT_EQ(CreatePattern("kept", 4, 4), LM_SUCCESS);
  LM_SetGroupShutterDelay(1, 120);
  const std::string project = (folder / "p.lmp").string();
  ASSERT_EQ(LM_SaveProject(project.c_str()), LM_SUCCESS);
  EXPECT_EQ(LM_SaveProject((folder / "missing" / "p.lmp").string().c_str()), LM_FAILED);
  // Wipes the trackable and the shutter delay, so that what is found after the load can only have
  // come from the project file.
  ASSERT_EQ(LM_ClearTrackableList(), LM_SUCCESS);
  LM_SetGroupShutterDelay(1, 0);

  ASSERT_EQ(LM_LoadProject(project.c_str()), LM_SUCCESS);
  ASSERT_EQ(LM_TrackableCount(), 1);
  EXPECT_STREQ(LM_TrackableName(0), "kept");
  EXPECT_EQ(GroupSettings(1).shutterOffset, 120);

  std::ofstream(folder / "junk.lmp") << "not a project";
  EXPECT_EQ(LM_LoadProject((folder / "junk.lmp").string().c_str()), LM_FAILED);
  EXPECT_EQ(LM_LoadProject((folder / "none.lmp").string().c_str()), LM_FAILED);
  EXPECT_EQ(LM_LoadProject(nullptr), LM_FAILED);
}

// Holds a loopback TCP and UDP port so a server asked to use it cannot start.
struct TakenPort {
  // The first pass binds TCP to port 0, which lets the system pick a free port, and reads the
  // number back. The second pass binds UDP to that number. Both are needed because TCP and UDP
  // ports are separate: holding one leaves the other free.
  TakenPort() {
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
      const int fd = socket(AF_INET, type, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(port));
      if (port == 0) {
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
      } else {
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      }
      // Only stream sockets can listen; a datagram socket holds its port by being bound.
      if (type == SOCK_STREAM) listen(fd, 1);
      fds.push_back(fd);
    }
  }
  ~TakenPort() {
    // The sockets stay open until here, so the port is taken only while the object lives and it
    // must outlast the start attempts.
    for (int fd : fds) close(fd);
  }
  // Has to start at 0: that value is how the constructor recognises its first pass.
  int port = 0;
  std::vector<int> fds;
};

TEST_F(EngineExports, StreamingThatCannotStartIsReportedAndStaysOff) {
  // Switching off a stream that is not running counts as success.
  EXPECT_EQ(LM_StreamQV(false), LM_SUCCESS);
  EXPECT_EQ(LM_StreamVRPN(false, 3883), LM_SUCCESS);
  EXPECT_EQ(LM_StreamTrackd(false), LM_SUCCESS);

  TakenPort taken;
  // Points the stream at the same loopback address that TakenPort is bound to, in network byte
  // order, so that its command and data ports both run into the held ones.
  core->SetOrbicastInterface(htonl(INADDR_LOOPBACK));
  core->SetOrbicastMulticast(false);
  core->SetOrbicastCommandPort(taken.port);
  core->SetOrbicastDataPort(taken.port);
  EXPECT_EQ(LM_StreamQV(true), LM_FAILED);
  EXPECT_FALSE(core->OrbicastStreaming());
  EXPECT_EQ(LM_StreamVRPN(true, taken.port), LM_FAILED);
  EXPECT_FALSE(core->VRPNStreaming());
}

TEST_F(EngineExports, SnapshotIsAGreyBitmapOfTheImageWindow) {
  AddCamera();
  const std::string file = (folder / "snap.bmp").string();
  EXPECT_FALSE(LM_CameraFrameBufferSaveAsBMP(0, file.c_str()));  // no frame yet
  // The refusal must come before the file is opened, or an empty file would be left behind.
  EXPECT_FALSE(std::filesystem::exists(file));

  Visorium::Frame frame;
  frame.SetObjectCount(1);
  frame.Object(0)->SetCentroid(3.0f, 1.0f, 2.0f, 16);
  frame.AddRef();
  core->CameraByIndex(0)->ProcessFrame(&frame);
  ASSERT_TRUE(LM_CameraFrameBufferSaveAsBMP(0, file.c_str()));
  std::ifstream in(file, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 14 bytes of file header and 40 of info header come to 54. A row of 24 bytes is already a
  // multiple of 4, so four rows add 96 and the file has 150.
  ASSERT_EQ(bytes.size(), 54u + 4u * 24u);  // 8 pixels x 3 bytes per row, no padding
  EXPECT_EQ(bytes[0], 'B');
  // Width and height are little-endian fields of several bytes; the low byte is enough for values
  // below 256.
  EXPECT_EQ(bytes[18], 8);  // width
  EXPECT_EQ(bytes[22], 4);  // height
  for (size_t i = 54; i < bytes.size(); i += 3) {
    EXPECT_EQ(bytes[i], bytes[i + 1]) << i;  // grey: blue = green = red
    EXPECT_EQ(bytes[i], bytes[i + 2]) << i;
  }
  EXPECT_FALSE(LM_CameraFrameBufferSaveAsBMP(0, (folder / "missing" / "x.bmp").string().c_str()));
  LM_Shutdown();  // the tracker camera lets go of the frame
}

// Throws a character pointer and not a std::exception, so a handler for the standard exceptions
// alone would not stop it at the export.
cAppCore* FailingCore() { throw "no engine here"; }

// A plain TEST, because the fixture's SetUp would run before the failing factory is in place.
TEST(EngineStart, ACoreThatCannotBeMadeIsReportedAndLeavesNothingInitialised) {
  LumetraEngine::SetCoreFactory(&FailingCore);
  EXPECT_EQ(LM_Initialize(), LM_FAILED);
  // Put back before the remaining checks, so that no later test starts with the failing factory.
  LumetraEngine::SetCoreFactory(nullptr);
  EXPECT_EQ(LM_Update(), LM_NOT_INITIALIZED);
  EXPECT_EQ(LM_CameraGroupCount(), 0);
}

}  // namespace
