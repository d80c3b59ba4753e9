/*
 * Exercises the engine's camera calibration on simulated cameras, from recording frames to
 * building, applying, exporting and re-centring the result. A rig supplies the engine and its
 * cameras, profile files are put together in memory from single entries, and the engine reads them
 * as streams or from temporary files. Most tests then compare the cameras' models with known ones.
 * Bar devices appear as several imagers whose serials share their low bits and differ in the top
 * two, which hold the imager's index. Failures surface in two ways, as a false result or as thrown
 * text, and the tests pin down which one each call uses.
 */
#include "core/tests/calibration/calibration_test_rig.h"

#include "camera/frames/compressed_frame.h"
#include "core/calibration/calibration_text.h"
#include "core/timeline/timeline.h"
#include "tracking/core/camera_param.h"
#include "tracking/pointcloud/point_cloud.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

using namespace CalibrationRig;

// The top two bits are the index within the bar and the rest is common to the bar: 0x40000005 >>
// 30 is 1 and 0x80000005 >> 30 is 2, with 5 left over in all three.
constexpr uint32_t kImager0 = 0x00000005u;
constexpr uint32_t kImager1 = 0x40000005u;
constexpr uint32_t kImager2 = 0x80000005u;

// Poses are compared with a tolerance because moving and turning cameras rounds them. The lens
// values compared here are only carried along, so they must match as doubles.
void ExpectModel(const cCameraModel& actual, const cCameraModel& expected) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual.position[i], expected.position[i], 1e-5) << "position " << i;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(actual.orientation[i], expected.orientation[i], 1e-5) << "orientation " << i;
  EXPECT_DOUBLE_EQ(actual.focalX, expected.focalX);
  EXPECT_DOUBLE_EQ(actual.focalY, expected.focalY);
  EXPECT_DOUBLE_EQ(actual.principalX, expected.principalX);
  EXPECT_DOUBLE_EQ(actual.k1, expected.k1);
  EXPECT_DOUBLE_EQ(actual.k2, expected.k2);
  EXPECT_DOUBLE_EQ(actual.p1, expected.p1);
}

// The process ID keeps test programs running side by side from writing to the same file. A name
// such as "missing/dir/wand.tim" ends up below a folder that does not exist, which is how the
// tests provoke a failed open.
std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + "lumetra_calibration_" + std::to_string(::getpid()) + "_" + name;
}

// One three-imager bar of three imagers, each calibrated, all in group 0.
struct ThreeImagerBar {
  ThreeImagerBar() {
    const uint32_t serials[3] = {kImager0, kImager1, kImager2};
    for (int i = 0; i < 3; ++i) {
      imagers[i] = rig.Add(serials[i], 16);
      // The imagers stand 0.1 apart at x = -0.1, 0 and 0.1, all at height 1.5 and depth 2, and are
      // turned by -10, 0 and 10 degrees. No two poses are alike, so a mixed-up imager shows.
      models[i] = ModelAt(0.1f * static_cast<float>(i) - 0.1f, 1.5f, 2.0f, 10.0f * static_cast<float>(i - 1));
      imagers[i]->SetCameraModel(models[i]);
    }
  }
  Rig rig;
  TrackerCamera* imagers[3];
  // The original models are kept apart from the cameras, so tests can overwrite a camera's
  // calibration and still know what it should return to.
  cCameraModel models[3];
};

// --- recording ---

TEST(CalibrationRecording, KeepsFrameGroupsRelativeToTheFirstAndSavesThem) {
  Rig rig;
  TrackerCamera* a = rig.Add(11, 21);
  TrackerCamera* b = rig.Add(12, 21);
  EXPECT_EQ(rig->CalibrationRecording(), nullptr);
  EXPECT_EQ(Thrown([&] { rig->SaveCalibrationRecording(TempPath("none.tim")); }), "No calibration recording");

  // The first time becomes the origin, so the kept stamps are 0, 0.25 and 0.75. These values are
  // exact in binary.
  const double times[] = {100.25, 100.5, 101.0};
  for (int f = 0; f < 3; ++f) {
    // The coordinates grow with the frame number, so each frame can be told apart later: the first
    // object of frame 1 has x = 10 + 1 = 11.
    auto fa = FrameOf(a->Camera(), f, {{10.0f + f, 20.0f}, {30.0f, 40.0f}});
    auto fb = FrameOf(b->Camera(), f, {{50.0f, 60.0f + f}});
    Visorium::Frame* frames[] = {fa.get(), fb.get()};
    // The source frames are destroyed at the end of each pass, so the recording has to keep its
    // own copies for the checks below to read.
    rig->AddCalibrationFrame(times[f], 0, 2, frames);
  }
  cTimeline* recording = rig->CalibrationRecording();
  ASSERT_NE(recording, nullptr);
  ASSERT_EQ(recording->TrackCount(), 1);
  cTimelineTrack* track = recording->Track(0);
  ASSERT_EQ(track->FrameCount(), 3);
  EXPECT_DOUBLE_EQ(track->Frame(0)->TimeStamp(), 0.0);
  EXPECT_DOUBLE_EQ(track->Frame(2)->TimeStamp(), 0.75);
  const Visorium::CompressedFrame* kept = track->Frame(1)->CameraFrame(0);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->ContentKind(), Visorium::CompressedFrame::kContentObjects);  // no image data
  EXPECT_EQ(kept->ObjectCount(), 2);
  EXPECT_EQ(kept->DataSize(), 0);
  EXPECT_FLOAT_EQ(kept->Objects()[0].X(), 11.0f);
  EXPECT_EQ(track->Frame(1)->CameraFrame(1)->ObjectCount(), 1);

  const std::string path = TempPath("wand.tim");
  rig->SaveCalibrationRecording(path);
  // Loading the saved file shows that the relative times and both cameras' objects reach the disk,
  // not just the recording in memory.
  std::unique_ptr<cTimeline> loaded = cTimeline::Load(path);
  ASSERT_EQ(loaded->TrackCount(), 1);
  ASSERT_EQ(loaded->Track(0)->FrameCount(), 3);
  EXPECT_DOUBLE_EQ(loaded->Track(0)->Frame(2)->TimeStamp(), 0.75);
  EXPECT_EQ(loaded->Track(0)->Frame(0)->CameraFrame(1)->ObjectCount(), 1);
  std::remove(path.c_str());

  EXPECT_EQ(Thrown([&] { rig->SaveCalibrationRecording(TempPath("missing/dir/wand.tim")); }), "Unable to open file");

  rig->ClearCalibrationRecording();
  // After clearing, the recording is gone altogether rather than present but empty, just as it was
  // before the first frame.
  EXPECT_EQ(rig->CalibrationRecording(), nullptr);
  // A new recording starts its own time origin.
  auto fa = FrameOf(a->Camera(), 9, {});
  Visorium::Frame* one[] = {fa.get()};
  // Only one camera takes part this time, and 500.0 must become 0. A time origin left over from
  // the first recording would give 399.75.
  rig->AddCalibrationFrame(500.0, 0, 1, one);
  EXPECT_DOUBLE_EQ(rig->CalibrationRecording()->Track(0)->Frame(0)->TimeStamp(), 0.0);
}

// --- the whole road: recorded, built, applied, exported ---

TEST(Calibration, IsRecordedBuiltAppliedAndExportedOnABarDevice) {
  ThreeImagerBar bar;
  cAppCore* core = bar.rig.Core();
  for (int f = 0; f < 4; ++f) {
    std::vector<std::unique_ptr<Visorium::Frame>> frames;
    Visorium::Frame* raw[3];
    for (int i = 0; i < 3; ++i) {
      // The vector owns the frames while the raw array is what the engine takes, so the vector has
      // to live until the group has been added.
      frames.push_back(
          FrameOf(bar.imagers[i]->Camera(), f, {{100.0f + f, 100.0f}, {200.0f, 120.0f}, {300.0f, 140.0f}}));
      raw[i] = frames.back().get();
    }
    core->AddCalibrationFrame(10.0 + f / 100.0, 0, 3, raw);
  }
  EXPECT_EQ(core->CalibrationRecording()->Track(0)->FrameCount(), 4);

  Core::cSerializer built(1 << 16);
  ASSERT_TRUE(core->BuildCalibration(built));
  // The built calibration is copied out as plain bytes so that it can be read again from the start
  // through a new stream.
  const Bytes file = BytesOf(built);

  // Lose the calibration, then apply the file built before.
  for (TrackerCamera* imager : bar.imagers) imager->SetCameraModel(ModelAt(5.0f, 5.0f, 5.0f, 90.0f, 900.0));
  auto in = StreamOf(file);
  ASSERT_TRUE(core->ApplyCalibrationProfile(*in));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ExpectModel(bar.imagers[i]->CameraModel(), bar.models[i]);
  }
  // Applying a profile also switches the group's reconstruction on, and with calibrated cameras
  // that gives it a point cloud at once.
  SyncGroup* group = core->SyncGroupByIndex(0);
  EXPECT_EQ(group->GetSettings().reconstructionEnabled, 1);
  EXPECT_TRUE(group->HasPointCloud());

  // Stored on the device: the file applies again, and the text has one block per imager.
  BarCamera* device = bar.rig.Camera(0);
  // Exporting writes two files to the device, the calibration itself and its text form; both are
  // checked below.
  ASSERT_TRUE(core->ExportCalibrationText(bar.imagers[0]));
  // The cameras are spoiled again with a wrong pose and a focal length of 900, so only the copy
  // stored on the device can bring the right models back.
  for (TrackerCamera* imager : bar.imagers) imager->SetCameraModel(ModelAt(5.0f, 5.0f, 5.0f, 90.0f, 900.0));
  auto stored = StreamOf(device->storage["calibration.cal"]);
  ASSERT_TRUE(core->ApplyCalibrationProfile(*stored));
  ExpectModel(bar.imagers[2]->CameraModel(), bar.models[2]);

  std::string expected;
  for (int i = 0; i < 3; ++i) {
    // The expected text comes from the models the bar started with, so it also shows that building
    // and applying lost none of the printed digits.
    AppendCalibrationText(expected, static_cast<uint32_t>(bar.imagers[i]->Camera()->Serial()), bar.models[i]);
  }
  const std::string text = device->Text("calibration.txt");
  EXPECT_EQ(text, expected);
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(text.rfind("Imager,0\n", 0), 0u);
  EXPECT_NE(text.find("\n\nImager,1\n"), std::string::npos);
  EXPECT_NE(text.find("\n\nImager,2\n"), std::string::npos);
}

// --- text export ---

TEST(CalibrationText, WritesEveryLineOfTheBlockInOrder) {
  // The values set here differ from each other in size or sign, so two lines swapped in the output
  // would not pass unnoticed.
  cCameraModel model = ModelAt(1.25f, -0.5f, 3.0f);
  model.k3 = 0.0005;
  model.p1 = 0.25;
  model.p2 = -0.125;
  std::string text;
  AppendCalibrationText(text, kImager2, model);
  // The block number is the imager index from the top bits of the serial. The minus sign in
  // "Orient,6" is a negative zero, which %f prints with its sign, and the text is expected to keep
  // it.
  EXPECT_EQ(text,
            "Imager,2\nPrinX,320.000000\nPrinY,240.000000\nFocalX,600.000000\nFocalY,600.000000\n"
            "Coef0,0.010000\nCoef1,-0.002000\nCoef2,0.000500\nTang0,0.250000\nTang1,-0.125000\n"
            "PosX,1.250000\nPosY,-0.500000\nPosZ,3.000000\n"
            "Orient,0,1.000000\nOrient,1,0.000000\nOrient,2,0.000000\n"
            "Orient,3,0.000000\nOrient,4,1.000000\nOrient,5,0.000000\n"
            "Orient,6,-0.000000\nOrient,7,0.000000\nOrient,8,1.000000\n\n");
}

TEST(CalibrationText, AValueLongerThanALineBufferIsWrittenWhole) {
  cCameraModel model = ModelAt(0.0f, 0.0f, 0.0f, 0.0f, 1e200);
  std::string text;
  AppendCalibrationText(text, 0, model);
  char expected[400];
  // 1e200 prints as 201 digits, a point and six decimals, 208 characters in all. With the two
  // labels around it that makes 224, which fits the 400 here. Finding the next label right behind
  // it shows that the number was not cut.
  std::snprintf(expected, sizeof(expected), "\nFocalX,%f\nFocalY,", 1e200);
  EXPECT_NE(text.find(expected), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

// --- applying ---

TEST(CalibrationApply, GroupsGetReconstructionResidualAndMinimumAngleOnly) {
  Rig rig;
  CoreTesting::CountingListener listener;
  TrackerCamera* camera = rig.Add(42, 21);
  rig->SetListener(&listener);
  // This is a copy, not a reference, so it still holds the old values after the profile has
  // changed the group.
  const cCameraGroupSettings before = rig->SyncGroupByIndex(0)->GetSettings();

  const cCameraModel model = ModelAt(0.5f, 2.0f, -1.0f, 30.0f);
  // The file names two cameras and two groups while only camera 42 is connected. The group values
  // must arrive for both groups all the same.
  auto in = StreamOf(ProfileFile({ModelEntry(42, 21, model), ModelEntry(777, 21, ModelAt(9, 9, 9))}, 2));
  ASSERT_TRUE(rig->ApplyCalibrationProfile(*in));
  // The listener is declared after the rig and is destroyed before it, so it has to be detached
  // first.
  rig->SetListener(nullptr);

  ExpectModel(camera->CameraModel(), model);  // the entry for 777, not connected, is skipped
  EXPECT_EQ(rig->CameraCount(), 1);
  for (int l = 0; l < 2; ++l) {
    SCOPED_TRACE(l);
    const cCameraGroupSettings& after = rig->SyncGroupByIndex(l)->GetSettings();
    EXPECT_EQ(after.reconstructionEnabled, 1);
    // The file's residual is multiplied by 1000 for the group settings: 0.004 becomes 4 for the
    // first group and 0.005 becomes 5 for the second.
    EXPECT_DOUBLE_EQ(after.residual, (0.004 + 0.001 * l) * 1000.0);
    EXPECT_EQ(after.minimumAngle, 2);
    EXPECT_EQ(after.minimumRays, before.minimumRays);  // the file's 3 is not applied
    EXPECT_DOUBLE_EQ(after.maximumRayLength, before.maximumRayLength);
  }
  EXPECT_EQ(listener.groupSettingsChanged, 4);  // twice per group
}

TEST(CalibrationApply, UnreadableFilesAreReportedAndBadEntriesChangeNothing) {
  Rig rig;
  TrackerCamera* a = rig.Add(1, 21);
  TrackerCamera* b = rig.Add(2, 21);
  const cCameraModel original = a->CameraModel();

  // Bytes that cannot be read as a profile give a false result, not an exception, and the same
  // holds for the block of zeros below.
  auto junk = StreamOf(Bytes(40, 7));
  EXPECT_FALSE(rig->ApplyCalibrationProfile(*junk));
  Bytes retired(8584, 0);
  auto old = StreamOf(retired);
  EXPECT_FALSE(rig->ApplyCalibrationProfile(*old));

  // The second entry lacks its focal length: neither camera changes.
  cCalibrationCameraRecord broken = ModelEntry(2, 21, ModelAt(1, 1, 1));
  // Clearing leaves the property without a value, so reading it throws. The good entry comes first
  // in the file, and its camera must still stay as it was, which means that all entries are read
  // before any camera is set.
  broken.mFocalY.Clear();
  auto in = StreamOf(ProfileFile({ModelEntry(1, 21, ModelAt(3, 3, 3)), broken}));
  EXPECT_EQ(Thrown([&] { rig->ApplyCalibrationProfile(*in); }), "Accessing uninitialized property");
  ExpectModel(a->CameraModel(), original);
  // The group settings must not change either, so reconstruction stays off after the throw.
  EXPECT_EQ(rig->SyncGroupByIndex(0)->GetSettings().reconstructionEnabled, 0);
  (void)b;
}

TEST(CalibrationApply, AResultRecordEntrySetsTheCameraRecord) {
  Rig rig;
  TrackerCamera* camera = rig.Add(5, 21);
  CameraCalibrationRecord record = CameraCalibrationRecord::FromCameraModel(
      640, 480, 700.0f, 700.0f, 320.0f, 240.0f, 0.0f, 0.0f, 0.0f, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.5f, 1.0f, 2.0f});
  // This value decides how the camera uses the record; with 1 the camera must report that it does
  // not use the lens model.
  record.modelSelector = 1.0f;  // not the lens model
  // The last argument makes an entry without a usable lens model, which leaves the result record
  // set below as the source of the calibration.
  cCalibrationCameraRecord entry = ModelEntry(5, 21, ModelAt(0, 0, 0), false);
  const auto bytes = record.ToBytes();
  // The braces zero the whole array first, and the record's first 168 bytes are then copied over
  // its start.
  CalibrationResultBytes carried{};
  std::copy(bytes.begin(), bytes.begin() + 168, carried.begin());
  entry.mCalibrationResult.Set(carried);
  auto in = StreamOf(ProfileFile({entry}));
  ASSERT_TRUE(rig->ApplyCalibrationProfile(*in));
  ASSERT_NE(camera->CalibrationRecord(), nullptr);
  EXPECT_FALSE(camera->UsesLensModel());
  EXPECT_FLOAT_EQ(camera->CalibrationRecord()->position[2], 2.0f);
}

// A group whose reconstruction is on already rebuilds it with the new calibrations.
TEST(CalibrationApply, AGroupAlreadyReconstructingTakesTheNewCameras) {
  Rig rig;
  rig.Add(1, 21);
  rig.Add(2, 21);
  SyncGroup* group = rig->SyncGroupByIndex(0);
  // Settings are changed by copying them, editing the copy and setting it whole, so the fields not
  // named here keep their values.
  cCameraGroupSettings on = group->GetSettings();
  on.reconstructionEnabled = 1;
  group->SetSettings(on);
  // Switching reconstruction on is not enough by itself: without calibrated cameras no point cloud
  // is made. It has to appear once the profile brings the poses.
  ASSERT_FALSE(group->HasPointCloud());  // nothing calibrated yet

  auto in = StreamOf(ProfileFile({ModelEntry(1, 21, ModelAt(-1, 2, 3, -20)), ModelEntry(2, 21, ModelAt(1, 2, 3, 20))}));
  ASSERT_TRUE(rig->ApplyCalibrationProfile(*in));
  EXPECT_TRUE(group->HasPointCloud());
}

// The whole-file load of the engine goes through the same host: group values round trip.
TEST(CalibrationApply, SavedFileLoadsBackThroughTheEngine) {
  Rig rig;
  // The module counts how often it is told to clear. The raw pointer is kept so that the count can
  // be read after the engine has used it.
  CalibrationToolModule* tool = new CalibrationToolModule;
  rig->AddModule(tool);
  TrackerCamera* camera = rig.Add(31, 21);
  const cCameraModel model = ModelAt(0.25f, 1.0f, 2.0f, 45.0f);
  camera->SetCameraModel(model);
  camera->SetHorizonAngle(12.5f);
  SyncGroup* group = rig->SyncGroupByIndex(0);
  cCameraGroupSettings settings = group->GetSettings();
  // Unusual values are chosen for fields of different kinds, so a field left out of the file would
  // come back as something else.
  settings.distance40 = 6.5;
  settings.boundReconstruction = 1;
  settings.boundsMaxZ = 3.25;
  settings.pixelGutter = 4;
  group->SetSettings(settings);

  const std::string path = TempPath("engine.cal");
  ASSERT_TRUE(rig->SaveCalibration(path));
  // Saving reports a failed open by returning false, while loading a missing file throws, as the
  // end of the test shows.
  EXPECT_FALSE(rig->SaveCalibration(TempPath("missing/dir/engine.cal")));

  camera->SetCameraModel(ModelAt(4, 4, 4));
  camera->SetHorizonAngle(0.0f);
  // Camera and group are both overwritten before loading, so the values found afterwards can only
  // have come from the file.
  group->SetSettings(cCameraGroupSettings());
  rig->LoadCalibration(path);
  std::remove(path.c_str());
  // Loading clears the tool's state exactly once, and saving does not clear it.
  EXPECT_EQ(tool->clears, 1);
  ExpectModel(camera->CameraModel(), model);
  EXPECT_FLOAT_EQ(camera->HorizonAngle(), 12.5f);
  const cCameraGroupSettings& back = group->GetSettings();
  EXPECT_DOUBLE_EQ(back.distance40, 6.5);
  EXPECT_EQ(back.boundReconstruction, 1);
  EXPECT_DOUBLE_EQ(back.boundsMaxZ, 3.25);
  EXPECT_EQ(back.pixelGutter, 4);
  EXPECT_EQ(Thrown([&] { rig->LoadCalibration(path); }), "Unable to open file");
}

TEST(CalibrationFileError, EveryCodeThrowsItsText) {
  // Codes 1 to 8 have their own texts. 0 and 99 stand for everything outside that range and must
  // fall back to the general one.
  const std::pair<int, const char*> cases[] = {
      {1, "Unsupported format"},       {2, "Unsupported file version"}, {3, "File corrupt"},
      {4, "Not a calibration file"},   {5, "Compression Error"},        {6, "Out of memory"},
      {7, "Unable to decompress file"}, {8, "Unable to parse file"},    {0, "Unable to load calibration file"},
      {99, "Unable to load calibration file"},
  };
  for (const auto& [code, text] : cases) {
    // The code is copied into the lambda under its own name because a structured binding cannot be
    // captured directly before C++20.
    EXPECT_EQ(Thrown([code = code] { cAppCore::ThrowFileError(code); }), text) << code;
  }
}

// --- bar devices ---

TEST(CalibrationDevices, FilesAreCheckedAgainstTheConnectedImagers) {
  const cCameraModel m = ModelAt(0, 1, 2);
  // Builds the entries of a file from the number of imagers of each kind: type 16 for a
  // three-imager bar, 17 for a two-imager bar and 21 for a plain camera. The index is made
  // unsigned before the shift because 2 << 30 does not fit a signed 32-bit int.
  auto entries = [&](int threeImager, int twoImager, int other = 0) {
    std::vector<cCalibrationCameraRecord> list;
    for (int i = 0; i < threeImager; ++i) list.push_back(ModelEntry(static_cast<uint32_t>(i) << 30 | 7, 16, m));
    for (int i = 0; i < twoImager; ++i) list.push_back(ModelEntry(static_cast<uint32_t>(i) << 30 | 8, 17, m));
    for (int i = 0; i < other; ++i) list.push_back(ModelEntry(100u + i, 21, m));
    return list;
  };
  struct Case {
    const char* name;
    int connected3, connected2;
    std::vector<cCalibrationCameraRecord> file;
    int groups;
    const char* refusal;  // empty: applied
  };
  // The table also fixes the order of the checks. A file that is incomplete in itself is refused
  // for that reason first, whatever is connected, and only then is it compared with the connected
  // bar.
  const Case cases[] = {
      {"both bar kinds in the file", 3, 0, entries(3, 2), 1, ""},
      {"two-imager bar short of one", 0, 0, entries(3, 1), 1,
       "There are Spanrig Bexal imagers in the calibration file but not 2 imagers"},
      {"no bar imagers", 0, 0, entries(0, 0, 2), 1, "There are no Spanrig imagers in the calibration file"},
      {"three-imager file of two, checked before the connected bar", 3, 0, entries(2, 0), 1,
       "There are Spanrig Morvid imagers in the calibration file but not 3 imagers"},
      {"three-imager bar connected, file for a two-imager one", 3, 0, entries(0, 2), 1,
       "Device connected is a Morvid and there are not a matching amount of Morvid imagers in the calibration file"},
      {"two-imager bar connected, file for a three-imager one", 0, 2, entries(3, 0), 1,
       "Device connected is a Bexal and there are not a matching amount of Bexal imagers in the calibration file"},
      {"17 groups", 3, 0, entries(3, 0), 17, "Invalid camera group count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // The connected serials end in 1 or 2 and those in the file in 7 or 8, so a bar can match only
    // by kind and index, not by its full serial.
    for (int i = 0; i < c.connected3; ++i) rig.Add(static_cast<uint32_t>(i) << 30 | 1, 16);
    for (int i = 0; i < c.connected2; ++i) rig.Add(static_cast<uint32_t>(i) << 30 | 2, 17);
    auto in = StreamOf(ProfileFile(c.file, c.groups));
    EXPECT_EQ(Thrown([&] { rig->CheckCalibrationDevices(*in); }), c.refusal);
  }

  Rig rig;
  auto junk = StreamOf(Bytes(64, 1));
  // Here an unreadable file throws, unlike applying a profile, which returns false for one.
  EXPECT_EQ(Thrown([&] { rig->CheckCalibrationDevices(*junk); }), "Not a calibration file");
}

TEST(CalibrationDevices, ImagersTakeTheEntryOfTheirIndexWithinTheBar) {
  ThreeImagerBar bar;
  // The file of another bar of the same kind: other low serial bits, entries reversed.
  const cCameraModel fresh[3] = {ModelAt(-1, 2, 3, -5), ModelAt(0, 2, 3, 0), ModelAt(1, 2, 3, 5)};
  // The imager with serial 0x40000005 has index 1 and so takes the entry of 0x40000099. Matching
  // by position in the file would give imager 0 the model meant for imager 2.
  auto in = StreamOf(ProfileFile({ModelEntry(0x80000099u, 16, fresh[2]), ModelEntry(0x40000099u, 16, fresh[1]),
                                  ModelEntry(0x00000099u, 16, fresh[0])}));
  bar.rig->CheckCalibrationDevices(*in);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ExpectModel(bar.imagers[i]->CameraModel(), fresh[i]);
  }
}

TEST(CalibrationDevices, AnImagerWithAResultRecordStopsTheApplyAfterEarlierOnes) {
  ThreeImagerBar bar;
  const cCameraModel fresh = ModelAt(3, 3, 3, 15);
  auto in = StreamOf(ProfileFile(
      {ModelEntry(kImager0, 16, fresh), ModelEntry(kImager1, 16, fresh, false), ModelEntry(kImager2, 16, fresh)}));
  // Imagers are set one after another and nothing is rolled back: imager 0 already has its new
  // model when imager 1 throws, and imager 2 is not reached. Callers must expect a half-applied
  // bar after this text.
  EXPECT_EQ(Thrown([&] { bar.rig->CheckCalibrationDevices(*in); }),
            "Calibration is from the Svoboda algorithm...deal breaker");
  ExpectModel(bar.imagers[0]->CameraModel(), fresh);
  ExpectModel(bar.imagers[2]->CameraModel(), bar.models[2]);
}

TEST(CalibrationDevices, StartingPointLoadsFromAFile) {
  ThreeImagerBar bar;
  CalibrationToolModule* tool = new CalibrationToolModule;
  bar.rig->AddModule(tool);
  const cCameraModel fresh = ModelAt(2, 2, 2, 25);
  const Bytes file = ProfileFile({ModelEntry(kImager0, 16, fresh), ModelEntry(kImager1, 16, fresh),
                                  ModelEntry(kImager2, 16, fresh)});
  const std::string path = TempPath("bar.cal");
  // The file is written and closed before the engine opens it, since buffered bytes might
  // otherwise not be on disk yet.
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), out);
  std::fclose(out);
  bar.rig->LoadCalibrationStartingPoint(path);
  std::remove(path.c_str());
  // Loading a starting point clears the tool once, as a full load does.
  EXPECT_EQ(tool->clears, 1);
  ExpectModel(bar.imagers[1]->CameraModel(), fresh);
  // The file was removed just above, so the second load must fail at opening it.
  EXPECT_EQ(Thrown([&] { bar.rig->LoadCalibrationStartingPoint(path); }), "Unable to open file");
}

TEST(DeviceCalibration, LoadsTheStoredFileAndCompletesTheDeviceTextWhenEmpty) {
  struct Case {
    const char* name;
    std::string storedText;
    // Counts how many reads of the device fail before one succeeds; 100 is far more than the
    // attempts made, so such a device stays unreadable.
    int badReads;
    bool refusedFile;  // reads, but an entry lacks a required value
    bool applied;
    bool textRewritten;
  };
  const Case cases[] = {
      {"empty text is rewritten", "", 0, false, true, true},
      {"text with content is kept", "Imager,0\n", 0, false, true, false},
      {"unreadable three times, then read", "", 3, false, true, true},
      {"never readable: eight attempts", "", 100, false, false, false},
      {"refused by the apply: eight attempts, nothing thrown", "", 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreeImagerBar bar;
    CalibrationToolModule* tool = new CalibrationToolModule;
    bar.rig->AddModule(tool);
    BarCamera* device = bar.rig.Camera(0);
    const cCameraModel fresh[3] = {ModelAt(-1, 2, 3, -5), ModelAt(0, 2, 3, 0), ModelAt(1, 2, 3, 5)};
    cCalibrationCameraRecord last = ModelEntry(kImager2, 16, fresh[2]);
    // The file can still be read, but applying it throws for the missing value. That has to count
    // as a failed attempt and must not reach the caller.
    if (c.refusedFile) last.mPrincipalX.Clear();
    device->storage["calibration.cal"] =
        ProfileFile({ModelEntry(kImager0, 16, fresh[0]), ModelEntry(kImager1, 16, fresh[1]), last});
    device->storage["calibration.txt"] = Bytes(c.storedText.begin(), c.storedText.end());
    device->badReads = c.badReads;

    const bool reconstructed = bar.rig->LoadDeviceCalibration(bar.imagers[0]);
    EXPECT_EQ(tool->clears, 1);
    // Three bad reads and a good one make four. When no attempt succeeds the loading stops after
    // eight, whether the read or the apply is what fails.
    EXPECT_EQ(device->reads["calibration.cal"], c.applied ? c.badReads + 1 : 8);
    EXPECT_TRUE(reconstructed);  // the imagers were calibrated before, whatever the load did
    // The middle imager's own entry is valid even in the refused file, so finding its old model
    // shows that a refused file is not applied in part.
    ExpectModel(bar.imagers[1]->CameraModel(), c.applied ? fresh[1] : bar.models[1]);
    EXPECT_EQ(device->writes["calibration.txt"], c.textRewritten ? 1 : 0);
    // The text is completed through the export, which writes both files, so the calibration is
    // stored again exactly when the text is rewritten.
    EXPECT_EQ(device->writes["calibration.cal"], c.textRewritten ? 1 : 0);
    if (c.textRewritten) {
      // The rewritten text must start with a full block, the index line followed directly by the
      // first lens value.
      EXPECT_EQ(device->Text("calibration.txt").rfind("Imager,0\nPrinX,", 0), 0u);
    } else {
      EXPECT_EQ(device->Text("calibration.txt"), c.storedText);
    }
  }
}

TEST(DeviceCalibration, ExportReportsAFailedWrite) {
  ThreeImagerBar bar;
  // A device that cannot be written gives a false result instead of an exception, and so does the
  // null camera below. Once it is writable again the same export succeeds.
  bar.rig.Camera(0)->writable = false;
  EXPECT_FALSE(bar.rig->ExportCalibrationText(bar.imagers[0]));
  bar.rig.Camera(0)->writable = true;
  EXPECT_TRUE(bar.rig->ExportCalibrationText(bar.imagers[0]));
  EXPECT_FALSE(bar.rig->ExportCalibrationText(nullptr));
}

// --- bar centre ---

// Where each camera is expected after the move, and what its group's reconstruction holds.
void ExpectMovedBy(TrackerCamera* camera, const cCameraModel& before, const float centre[3]) {
  cCameraModel expected = before;
  for (int k = 0; k < 3; ++k) expected.position[k] -= centre[k];
  ExpectModel(camera->CameraModel(), expected);
  SyncGroup* group = camera->Group();
  // A failed assertion leaves only this helper, not the test that called it; it is needed here
  // because the lines below use the pointer.
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(group->HasPointCloud());
  CCameraParam held;
  ASSERT_TRUE(group->PointCloud()->GetCameraParam(camera->Camera()->Serial(), &held));
  const Vec3& at = held.GetPosition();
  const float heldAt[3] = {at.x, at.y, at.z};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(heldAt[k], expected.position[k], 1e-5) << "held " << k;
}

// The three-imager bar's own imager becomes the origin whichever of its imagers is
// chosen, and every camera moves with it, a plain camera of the system included.
TEST(SpanrigReorient, ThreeImagerBarCentresOnItsOwnImager) {
  for (int chosen = 0; chosen < 3; ++chosen) {
    SCOPED_TRACE("imager " + std::to_string(chosen));
    // A fresh bar is built for each choice, since the move changes every camera and would shift
    // the starting point of the next pass.
    ThreeImagerBar bar;
    TrackerCamera* plain = bar.rig.Add(77, 21);
    const cCameraModel plainBefore = ModelAt(2.0f, 2.5f, -3.0f, 60.0f);
    plain->SetCameraModel(plainBefore);
    bar.rig.Core()->ReorientSpanrigDevice(bar.imagers[chosen]);
    // The centre is imager 0's old position, (-0.1, 1.5, 2). Imager 2 therefore goes from x = 0.1
    // to 0.2, and the plain camera from (2, 2.5, -3) to (2.1, 1, -5).
    const float* centre = bar.models[0].position;
    for (int i = 0; i < 3; ++i) ExpectMovedBy(bar.imagers[i], bar.models[i], centre);
    ExpectMovedBy(plain, plainBefore, centre);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(bar.imagers[0]->CameraModel().position[k], 0.0f, 1e-5);
  }
}

// The two-imager bar has no middle imager: the centre is half-way between the first two
// cameras.
TEST(SpanrigReorient, TwoImagerBarCentresHalfWayBetweenTheFirstTwo) {
  Rig rig;
  TrackerCamera* a = rig.Add(kImager0, 17);
  TrackerCamera* b = rig.Add(kImager2, 17);
  const cCameraModel ma = ModelAt(-0.2f, 1.0f, 3.0f, -10.0f), mb = ModelAt(0.4f, 1.2f, 3.0f, 10.0f);
  a->SetCameraModel(ma);
  b->SetCameraModel(mb);
  // The second imager is the one chosen, yet the centre is still the mean of both: x = (-0.2 +
  // 0.4) / 2 = 0.1 and y = 1.1. The two end up at x = -0.3 and 0.3.
  rig.Core()->ReorientSpanrigDevice(b);
  const float centre[3] = {0.1f, 1.1f, 3.0f};
  ExpectMovedBy(a, ma, centre);
  ExpectMovedBy(b, mb, centre);
}

// Nothing moves for a camera that is not a bar's imager, for a bar imager whose bar is
// gone, or for no camera.
TEST(SpanrigReorient, NothingMovesWithoutABarCentre) {
  Rig rig;
  TrackerCamera* plain = rig.Add(9, 21);
  // This imager has index 1 and no imager with index 0 is connected, so there is no position to
  // take as the centre.
  TrackerCamera* orphan = rig.Add(kImager1, 16);
  const cCameraModel mp = ModelAt(1.0f, 2.0f, 3.0f), mo = ModelAt(-1.0f, 2.0f, 3.0f);
  plain->SetCameraModel(mp);
  orphan->SetCameraModel(mo);
  rig.Core()->ReorientSpanrigDevice(plain);
  rig.Core()->ReorientSpanrigDevice(orphan);
  rig.Core()->ReorientSpanrigDevice(nullptr);
  ExpectModel(plain->CameraModel(), mp);
  ExpectModel(orphan->CameraModel(), mo);
}

// --- reference pose ---

TEST(CalibrationAlign, TheReferencePoseBecomesTheOrigin) {
  ThreeImagerBar bar;
  // The distance is taken in the x-z plane, 0.2 here. The new axes are turned by the reference
  // imager's 10 degrees, so the single coordinates change but this distance must not.
  const float before = std::hypot(bar.models[2].position[0] - bar.models[0].position[0],
                                  bar.models[2].position[2] - bar.models[0].position[2]);
  bar.rig->AlignCalibrationToReference(bar.imagers[2]);
  const cCameraModel& reference = bar.imagers[2]->CameraModel();
  // A default model has the identity orientation, which is what the reference camera must end up
  // with.
  const cCameraModel identity;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(reference.position[i], 0.0f, 1e-5);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(reference.orientation[i], identity.orientation[i], 1e-5);
  const cCameraModel& other = bar.imagers[0]->CameraModel();
  EXPECT_NEAR(std::hypot(other.position[0], other.position[2]), before, 1e-5);
  // Both imagers were at the same height and the turn is about the vertical axis, so the height
  // difference stays zero.
  EXPECT_NEAR(other.position[1], 0.0f, 1e-5);
}

TEST(CalibrationAlign, PlainCamerasUseTheHalfWayPoseOfTheFirstTwo) {
  Rig rig;
  TrackerCamera* a = rig.Add(1, 21);
  TrackerCamera* b = rig.Add(2, 21);
  a->SetCameraModel(ModelAt(-1.0f, 2.0f, 4.0f, -30.0f));
  b->SetCameraModel(ModelAt(1.0f, 2.0f, 4.0f, 30.0f));
  // The half-way pose is position (0, 2, 4) with no turn, so the cameras only shift and end at
  // (-1, 0, 0) and (1, 0, 0). Which camera is passed in does not matter.
  rig->AlignCalibrationToReference(b);
  // Symmetric about the half-way pose: the two end up mirrored about x = 0.
  const cCameraModel& ma = a->CameraModel();
  const cCameraModel& mb = b->CameraModel();
  EXPECT_NEAR(ma.position[0], -1.0f, 1e-5);
  EXPECT_NEAR(mb.position[0], 1.0f, 1e-5);
  for (int i : {1, 2}) EXPECT_NEAR(ma.position[i], 0.0f, 1e-5);
  // Turns of -30 and 30 degrees have equal cosines and opposite sines, hence the equal first
  // element and the opposite third one.
  EXPECT_NEAR(ma.orientation[2], -mb.orientation[2], 1e-5);
  EXPECT_NEAR(ma.orientation[0], mb.orientation[0], 1e-5);
}

// -100 and +170 degrees are 90 apart the short way: half-way is -145, not +35.
TEST(CalibrationAlign, TheHalfWayPoseTakesTheShortWayRound) {
  Rig rig;
  TrackerCamera* a = rig.Add(1, 21);
  TrackerCamera* b = rig.Add(2, 21);
  a->SetCameraModel(ModelAt(0.0f, 1.0f, 0.0f, -100.0f));
  b->SetCameraModel(ModelAt(0.0f, 1.0f, 0.0f, 170.0f));
  rig->AlignCalibrationToReference(a);
  // Measured from -145, the first camera is at -100 + 145 = 45 degrees and the second at 170 + 145
  // = 315, which is -45. Going the long way round would give -135 and 135 instead.
  const cCameraModel turnedBack = ModelAt(0, 0, 0, 45.0f), turnedOn = ModelAt(0, 0, 0, -45.0f);
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(a->CameraModel().orientation[i], turnedBack.orientation[i], 1e-4) << i;
    EXPECT_NEAR(b->CameraModel().orientation[i], turnedOn.orientation[i], 1e-4) << i;
  }
}

// One camera has no second to take the half-way pose from: its own pose is used.
TEST(CalibrationAlign, OneCameraIsItsOwnReference) {
  Rig rig;
  TrackerCamera* only = rig.Add(1, 21);
  only->SetCameraModel(ModelAt(0.5f, 1.5f, 2.5f, 40.0f));
  // The camera is both the one being moved and the reference, so whatever pose it had, it ends at
  // the origin without a turn.
  rig->AlignCalibrationToReference(only);
  const cCameraModel identity;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(only->CameraModel().position[i], 0.0f, 1e-5);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(only->CameraModel().orientation[i], identity.orientation[i], 1e-5);
  // A null camera must be accepted; the check is simply that the call returns.
  rig->AlignCalibrationToReference(nullptr);
}

}  // namespace
