// Applying a calibration to the engine's cameras and groups, and virtual cameras for
// the cameras it names that are not connected.
#include "files/calibration/virtual_camera.h"
#include "files/tests/calibration/calibration_test_support.h"

#include "camera/manager/camera_manager.h"
#include "camera/util/startup_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace CalibrationTesting;

// A set-up to calibrate from: a camera with a camera model and a 4 x 3 mask, a second
// with a calibration result record, one group with settings off their defaults.
struct SourceRig {
  SourceRig() : host(1) {
    modelled = host.Add(std::make_unique<InlineCamera>(301, 26, 640, 480, 4, 3, 8));
    posed = host.Add(std::make_unique<InlineCamera>(302, 11, 832, 832));
    // TargetRig builds the same camera without these calls, so the reload test can compare the two
    // getter by getter after a load.
    modelled->SetExposure(140);
    modelled->SetThreshold(180);
    modelled->SetIntensity(7);
    modelled->SetVideoType(2);
    modelled->SetFrameRate(120);
    modelled->SetFrameDecimation(2);
    modelled->SetGrayscaleDecimation(1);
    modelled->SetMJPEGQuality(70);
    modelled->SetIRFilter(false);
    modelled->SetContinuousIR(true);
    modelled->SetQuietMode(true);
    modelled->SetAGC(true);
    modelled->SetAEC(true);
    modelled->SetHighPowerMode(true);
    // Twelve cells for the 4 x 3 grid. Taken in rows of four, the pattern changes when it is
    // mirrored or turned over, so a reordered mask would not compare equal.
    const uint8_t mask[12] = {1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1};
    modelled->SetBlockingMask(mask, 12);
    FakeHost::CameraState& m = host.State(modelled);
    m.horizon = 3.5f;
    // The orientation is a quarter turn, which differs from its own transpose, so rows and columns
    // exchanged on the way would show.
    m.model = {321.5, 240.25, 800.0, 801.0, {0.1, -0.2, 0.03}, {0.004, -0.005}, {1.0f, 2.5f, -3.0f},
               {0, 0, 1, 0, 1, 0, -1, 0, 0}};
    FakeHost::CameraState& p = host.State(posed);
    // Without a camera model this camera is saved through its result record, which gives the
    // profile one camera of each form.
    p.hasModel = false;
    // Bytes 0 to 167 hold 1 to 168, all different and none zero, so a lost or shifted byte in the
    // carried part is noticed.
    for (size_t i = 0; i < p.pose.size(); ++i) p.pose[i] = static_cast<uint8_t>(i + 1);
    CalibrationGroupSettings& g = host.mGroups[0];
    g.reconstructionEnabled = true;
    g.residual = 7.0;
    g.minimumAngle = 9;
    g.minimumRays = 3;
    g.minimumRayLength = 0.4;
    g.maximumRayLength = 8.0;
    g.pixelGutter = 6;
    g.maximum2DObjects = 200;
    g.maximumCalculationTime = 30;
    g.distance1 = 9.0;
    g.distance2 = 25.0;
    g.rayRanking = true;
    g.minimumRayCount = 6;
    // With this flag on, the six bounds have to be in the profile as well; one of the refusal
    // cases clears a single bound to show it.
    g.boundReconstruction = true;
    g.bounds = {-1, 1, -2, 2, -3, 3};
    g.interleaveGroup = true;
    g.shutterOffset = 15;
    g.precisionPacketCap = 9000;
  }

  // Builds a new profile from the present state of the host. A test can therefore change the rig
  // first, or edit the returned profile without touching the rig.
  cCalibrationProfile Profile() {
    cCalibrationProfile profile;
    BuildCalibrationProfile(host, profile);
    return profile;
  }
  // The bytes of a calibration file in the layout of the given version. Versions below 7 leave out
  // properties that the rig nevertheless has set.
  std::vector<uint8_t> File(int version = 7) {
    cCalibrationProfile profile = Profile();
    Core::cSerializer out(1 << 16);
    EXPECT_TRUE(profile.Write(out, version));
    return BytesOf(out);
  }

  FakeHost host;
  // Plain pointers into the host, which was handed the cameras themselves; they are valid for as
  // long as the rig is.
  InlineCamera* modelled;
  InlineCamera* posed;
};

// The same cameras connected to another engine: default settings, both in group 0 of
// two groups.
struct TargetRig {
  // Serial numbers and sizes equal those of SourceRig, so its records find their cameras here and
  // pass the size check.
  TargetRig() : host(2) {
    modelled = host.Add(std::make_unique<InlineCamera>(301, 26, 640, 480, 4, 3, 8), 0);
    posed = host.Add(std::make_unique<InlineCamera>(302, 11, 832, 832), 0);
  }
  // Turns the C string that the loader throws into a return value, with "" for success, so a test
  // can compare the outcome in one line. An exception of another type passes through and fails the
  // test.
  std::string Load(const std::vector<uint8_t>& file) {
    try {
      LoadCalibrationFromMemory(file.data(), static_cast<int>(file.size()), host);
    } catch (const char* text) {
      return text;
    }
    return "";
  }
  FakeHost host;
  InlineCamera* modelled;
  InlineCamera* posed;
};

// One byte for each cell, 12 for the 4 x 3 grid. The buffer is sized from the camera before the
// call because GetBlockingMask fills memory that the caller provides.
std::vector<uint8_t> MaskOf(Visorium::Camera* camera) {
  std::vector<uint8_t> mask(static_cast<size_t>(camera->BlockingMaskWidth() * camera->BlockingMaskHeight()));
  camera->GetBlockingMask(mask.data(), static_cast<int>(mask.size()));
  return mask;
}

// The whole way round: rig to profile to file bytes, and back into a second engine.
TEST(CalibrationApply, SavedCalibrationReloadsIdentically) {
  SourceRig source;
  TargetRig target;
  // Stops here on failure, since the comparisons below mean nothing for a target that was not
  // loaded.
  ASSERT_EQ(target.Load(source.File()), "");

  InlineCamera* a = source.modelled;
  InlineCamera* b = target.modelled;
  EXPECT_EQ(b->Exposure(), a->Exposure());
  EXPECT_EQ(b->Threshold(), a->Threshold());
  EXPECT_EQ(b->Intensity(), a->Intensity());
  EXPECT_EQ(b->VideoType(), a->VideoType());
  EXPECT_EQ(b->FrameRate(), a->FrameRate());
  EXPECT_EQ(b->FrameDecimation(), a->FrameDecimation());
  EXPECT_EQ(b->GrayscaleDecimation(), a->GrayscaleDecimation());
  EXPECT_EQ(b->MJPEGQuality(), a->MJPEGQuality());
  EXPECT_EQ(b->IRFilter(), a->IRFilter());
  EXPECT_EQ(b->ContinuousIR(), a->ContinuousIR());
  EXPECT_EQ(b->QuietMode(), a->QuietMode());
  EXPECT_EQ(b->AGC(), a->AGC());
  EXPECT_EQ(b->AEC(), a->AEC());
  EXPECT_EQ(b->HighPowerMode(), a->HighPowerMode());
  EXPECT_EQ(MaskOf(b), MaskOf(a));
  // The new mask has to be announced to the host, and one load does so once.
  EXPECT_EQ(target.host.State(b).maskRefreshes, 1);
  EXPECT_FLOAT_EQ(target.host.State(b).horizon, 3.5f);

  // Model values are compared exactly, so the file must bring them back without rounding.
  const CalibrationCameraModel& want = source.host.State(a).model;
  const CalibrationCameraModel& got = target.host.State(b).model;
  EXPECT_TRUE(target.host.State(b).hasModel);
  EXPECT_EQ(got.principalX, want.principalX);
  EXPECT_EQ(got.focalY, want.focalY);
  EXPECT_EQ(got.radial, want.radial);
  EXPECT_EQ(got.tangential, want.tangential);
  EXPECT_EQ(got.position, want.position);
  EXPECT_EQ(got.orientation, want.orientation);

  // The result record comes back in its first 168 bytes; the file does not carry the rest.
  const CalibrationResultBytes& pose = target.host.State(target.posed).pose;
  // The record's form decides how it is applied: a camera saved with a result record must not end
  // up with a camera model.
  EXPECT_FALSE(target.host.State(target.posed).hasModel);
  const CalibrationResultBytes& sent = source.host.State(source.posed).pose;
  EXPECT_TRUE(std::equal(pose.begin(), pose.begin() + 168, sent.begin()));
  // The source holds 169 at byte 168, so zeros from there on show that the tail was not copied.
  EXPECT_TRUE(std::all_of(pose.begin() + 168, pose.end(), [](uint8_t v) { return v == 0; }));

  const CalibrationGroupSettings& g = target.host.mGroups[0];
  const CalibrationGroupSettings& s = source.host.mGroups[0];
  EXPECT_EQ(g.reconstructionEnabled, s.reconstructionEnabled);
  EXPECT_DOUBLE_EQ(g.residual, s.residual);
  EXPECT_EQ(g.minimumAngle, s.minimumAngle);
  EXPECT_EQ(g.minimumRays, s.minimumRays);
  EXPECT_EQ(g.maximumRayLength, s.maximumRayLength);
  EXPECT_EQ(g.pixelGutter, s.pixelGutter);
  EXPECT_EQ(g.maximum2DObjects, s.maximum2DObjects);
  EXPECT_EQ(g.maximumCalculationTime, s.maximumCalculationTime);
  EXPECT_DOUBLE_EQ(g.distance1, s.distance1);
  EXPECT_DOUBLE_EQ(g.distance2, s.distance2);
  EXPECT_EQ(g.rayRanking, s.rayRanking);
  EXPECT_EQ(g.minimumRayCount, s.minimumRayCount);
  EXPECT_EQ(g.boundReconstruction, s.boundReconstruction);
  EXPECT_EQ(g.bounds, s.bounds);
  EXPECT_EQ(g.interleaveGroup, s.interleaveGroup);
  EXPECT_EQ(g.shutterOffset, s.shutterOffset);
  EXPECT_EQ(g.precisionPacketCap, s.precisionPacketCap);
  // Group 1 was not in the file and is left alone; both cameras were in group 0 already.
  EXPECT_EQ(target.host.mGroupSets, 1);
  EXPECT_EQ(target.host.mMoves, 0);
  EXPECT_EQ(target.host.mOrders, 1);
}

// A file that fails a check changes nothing: no setting, mask, model, group or virtual
// camera, even where the failing record comes after good ones.
TEST(CalibrationApply, AFileThatFailsACheckChangesNothing) {
  // Each edit spoils one thing in an otherwise good profile, and text is the message that
  // ApplyCalibration must throw for it.
  struct Case { const char* name; std::function<void(cCalibrationProfile&)> edit; const char* text; };
  // Edits to mCameras[1] leave a good camera record in front, so code that applied records while
  // still checking would already have changed camera 301. Group index 2 lies past the single group
  // of the profile and also past the two groups of the target. The form cases switch a camera to
  // the form whose values it lacks: form 1 needs the camera model, form 0 the result record.
  const Case cases[] = {
      {"connected camera of another size", [](auto& p) { p.mCameras[1].mPhysicalWidth.Set(1280); },
       "Camera device physical resolution mismatch"},
      {"missing camera whose model has another size",
       [](auto& p) {
         // Serial 999 is not connected, so a virtual camera would be needed. Revision 21 stands
         // for 1280 x 1024 while the record still says 832 x 832.
         p.mCameras[1].mSerial.Set(999);
         p.mCameras[1].mRevision.Set(21);
       },
       "Camera device physical resolution mismatch"},
      {"mask of another grid", [](auto& p) { p.mCameras[0].mMask.Set({5, 3, 8, 8, std::vector<uint8_t>(15, 1)}); },
       "Blocking mask size mismatch"},
      {"group index past the groups", [](auto& p) { p.mCameras[1].mGroup.Set(2); },
       "Unable to move camera to sync group (sync group out of range)"},
      {"17 groups",
       [](auto& p) {
         // Records and count are raised together, so the refusal is for the number of groups and
         // not for a count that disagrees with its records.
         p.mGroups.resize(17, p.mGroups[0]);
         p.mGroupCount.Set(17);
       },
       "Invalid camera group count"},
      {"residual absent", [](auto& p) { p.mGroups[0].mResidual.Clear(); }, "Accessing uninitialized property"},
      {"bounds flag without bounds", [](auto& p) { p.mGroups[0].mBounds[5].Clear(); },
       "Accessing uninitialized property"},
      {"camera model without focal length", [](auto& p) { p.mCameras[1].mFocalX.Clear(); p.mCameras[1].mModelForm.Set(1); },
       "Accessing uninitialized property"},
      {"result form without a record", [](auto& p) { p.mCameras[0].mModelForm.Set(0); },
       "Accessing uninitialized property"},
      {"serial absent", [](auto& p) { p.mCameras[1].mSerial.Clear(); }, "Accessing uninitialized property"},
  };
  SourceRig source;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cCalibrationProfile profile = source.Profile();
    c.edit(profile);
    // A new target for each case, so a change wrongly made by one cannot hide or cause a failure
    // in the next.
    TargetRig target;
    const int exposure = target.modelled->Exposure();
    const std::vector<uint8_t> mask = MaskOf(target.modelled);
    try {
      ApplyCalibration(profile, target.host);
      // ADD_FAILURE does not leave the test body, so the state checks below also run when nothing
      // was thrown.
      ADD_FAILURE() << "applied";
    } catch (const char* text) {
      EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(target.modelled->Exposure(), exposure);
    EXPECT_EQ(MaskOf(target.modelled), mask);
    // The source camera has a horizon of 3.5, so 0 here means that its record was not applied.
    EXPECT_EQ(target.host.State(target.modelled).horizon, 0.0f);
    // Two groups as at the start: the profile with 17 must be refused before any group is added.
    EXPECT_EQ(target.host.mGroups.size(), 2u);
    EXPECT_EQ(target.host.mGroupSets, 0);
    EXPECT_EQ(target.host.mMoves, 0);
    EXPECT_TRUE(target.host.mVirtual.empty());
  }
}

// The file stores the minimum angle as a real number; the group takes whole degrees.
TEST(CalibrationApply, MinimumAngleFromTheFileIsTakenWithinItsRange) {
  struct Case { double stored; int applied; };
  // The fraction is dropped, 12.7 giving 12, and the result is held between 0 and 90, with NaN
  // taken as 0. The value 4294967296 is 2 to the 32nd: an integer conversion that wrapped would
  // give 0, where 90 is wanted.
  const Case cases[] = {{12.7, 12}, {1e300, 90}, {-1e300, 0}, {std::nan(""), 0}, {4294967296.0, 90}};
  SourceRig source;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    cCalibrationProfile profile = source.Profile();
    profile.mGroups[0].mMinimumAngle.Set(c.stored);
    TargetRig target;
    ApplyCalibration(profile, target.host);
    EXPECT_EQ(target.host.mGroups[0].minimumAngle, c.applied);
  }
}

// The file has three groups and the target two, so one is added. Camera 302 has to go to group 2
// and is the single move; camera 301 is in group 0 on both sides and stays.
TEST(CalibrationApply, MovesOnlyCamerasOutsideTheirGroupAndAddsMissingGroups) {
  SourceRig source;
  source.host.AddSyncGroup();
  source.host.AddSyncGroup();
  source.host.State(source.posed).group = 2;
  TargetRig target;
  ASSERT_EQ(target.Load(source.File()), "");
  EXPECT_EQ(target.host.mGroups.size(), 3u);
  EXPECT_EQ(target.host.mMoves, 1);
  EXPECT_EQ(target.host.State(target.posed).group, 2);
  EXPECT_EQ(target.host.State(target.modelled).group, 0);
}

// Older files: continuous IR and quiet mode (before 5, 6) keep the camera's values,
// tangential terms (before 7) become 0, the two distances (before 4) keep the group's.
TEST(CalibrationApply, OlderVersionsKeepWhatTheyDoNotCarry) {
  struct Case { int version; bool irFromFile, quietFromFile, tangentialFromFile, distancesFromFile; };
  const Case cases[] = {{3, false, false, false, false}, {4, false, false, false, true},
                        {5, true, false, false, true},   {6, true, true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    SourceRig source;
    TargetRig target;
    // Set to something other than 0 beforehand, so the 0 expected below shows that loading wrote
    // it and did not merely leave it.
    target.host.State(target.modelled).model.tangential = {0.5, 0.5};
    // Tells the group's own value from the file's: 1.0 remains after a version 3 file, and 9.0
    // replaces it from version 4 on.
    target.host.mGroups[0].distance1 = 1.0;
    ASSERT_EQ(target.Load(source.File(c.version)), "");
    // The source has both flags on and the target camera starts with them off, so the flag's value
    // itself tells whether the file supplied it.
    EXPECT_EQ(target.modelled->ContinuousIR(), c.irFromFile);
    EXPECT_EQ(target.modelled->QuietMode(), c.quietFromFile);
    EXPECT_EQ(target.host.State(target.modelled).model.tangential[0], 0.0);
    EXPECT_DOUBLE_EQ(target.host.mGroups[0].distance1, c.distancesFromFile ? 9.0 : 1.0);
  }
}

TEST(VirtualCamera, ModelsByRevision) {
  struct Case { int revision; int serial; const char* name; int width, height, wantRevision; };
  // The number in the name is the low 30 bits of the serial: 1073741829 is 2 to the 30th plus 5
  // and shows as #5, and -1 shows as #1073741823. The serial itself is kept whole. Revision 0 is
  // turned into 7, while revision 30 keeps its number and gets 640 x 480 but no name.
  const Case cases[] = {
      {21, 1073741829, "Virtual Pelquin #5", 1280, 1024, 21},
      {0, 9, "Virtual Tarvik #9", 640, 480, 7},
      {30, 4, "", 640, 480, 30},
      {26, -1, "Virtual Fendrel #1073741823", 2048, 2048, 26},
      {18, 12, "Virtual Nodarc5 #12", 640, 480, 18},
      {4, 1, "Virtual Nodarc3 #1", 353, 288, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision);
    const Visorium::DeviceInformation info = VirtualCameraInfo(c.revision, c.serial);
    EXPECT_EQ(info.mName, c.name);
    EXPECT_EQ(info.mWidth, c.width);
    EXPECT_EQ(info.mHeight, c.height);
    EXPECT_EQ(info.mSerial, c.serial);
    EXPECT_EQ(info.mRevision, c.wantRevision);
  }
}

// A calibration naming cameras that are not connected creates them in the camera
// manager (with no input) and applies to them like to connected ones.
TEST(VirtualCamera, CalibrationCreatesAndCalibratesMissingCameras) {
  // The settings are changed before the present manager is destroyed, so the manager created
  // afterwards starts with Ethernet and USB off.
  Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
  Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
  Visorium::Singleton<Visorium::CameraManager>::Destroy();
  SourceRig source;
  // Set before the profile is built. Both missing cameras below take their records from this one,
  // so 77 is what each must end up with.
  source.posed->SetExposure(77);
  cCalibrationProfile profile = source.Profile();
  profile.mCameras[1].mSerial.Set((1 << 30) + 5);
  profile.mCameras[1].mRevision.Set(21);
  // The size must be the one that revision 21 has, or the load is refused for a resolution
  // mismatch.
  profile.mCameras[1].mPhysicalWidth.Set(1280);
  profile.mCameras[1].mPhysicalHeight.Set(1024);
  // A revision the camera library has a class for gets that class.
  profile.mCameras.push_back(profile.mCameras[1]);
  // The count has to follow the records, as the added one would otherwise not be covered by it.
  profile.mCameraCount.Set(3);
  profile.mCameras[2].mSerial.Set(777);
  profile.mCameras[2].mRevision.Set(11);
  profile.mCameras[2].mPhysicalWidth.Set(832);
  profile.mCameras[2].mPhysicalHeight.Set(832);

  // Only camera 301 is connected here, which leaves the second and third records without a camera.
  FakeHost target(1);
  target.Add(std::make_unique<InlineCamera>(301, 26, 640, 480, 4, 3, 8));
  ApplyCalibration(profile, target);
  // Guards the index on the next line; the exact number is checked further down.
  ASSERT_GE(target.mVirtual.size(), 1u);
  Visorium::Camera* created = target.mVirtual[0];
  EXPECT_EQ(created->Name(), "Virtual Pelquin #5");
  EXPECT_EQ(created->Serial(), (1 << 30) + 5);
  EXPECT_EQ(created->Revision(), 21);
  EXPECT_EQ(created->PhysicalWidth(), 1280);
  EXPECT_EQ(created->Input(), nullptr);
  EXPECT_EQ(created->Exposure(), 77);
  // The record was copied from the camera with a result record, so the virtual one gets no camera
  // model either.
  EXPECT_FALSE(target.State(created).hasModel);
  Visorium::Camera* listed = Visorium::CameraManager::Instance()->GetCameraBySerial((1 << 30) + 5);
  EXPECT_EQ(listed, created);
  // Releases the camera that the lookup returned. The null check is needed because a failed
  // EXPECT_EQ does not stop the test.
  if (listed) listed->Release();

  ASSERT_EQ(target.mVirtual.size(), 2u);
  Visorium::Camera* oskalt = target.mVirtual[1];
  EXPECT_EQ(oskalt->Name(), "Virtual Oskalt #777");
  EXPECT_EQ(oskalt->Revision(), 11);
  EXPECT_EQ(oskalt->PhysicalWidth(), 832);
  EXPECT_EQ(oskalt->Exposure(), 77);

  // Loading it again finds the virtual cameras instead of making others.
  ApplyCalibration(profile, target);
  EXPECT_EQ(target.mVirtual.size(), 2u);

  // Cameras first: their command threads may still be telling the manager their rates.
  for (Visorium::Camera* camera : target.mVirtual) delete camera;
  Visorium::Singleton<Visorium::CameraManager>::Destroy();
  // Goes last, after the manager, so that later tests in the same process do not inherit the
  // disabled transports.
  Visorium::Singleton<Visorium::cVisoriumStartupSettings>::Destroy();
}

}  // namespace
