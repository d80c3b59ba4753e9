// Saving and loading the engine's working state as a project database.
#include "files/project/tests/project_test_support.h"

#include "camera/manager/sync_settings.h"
#include "core/devices/streamable_trackable.h"
#include "core/engine_messages.h"
#include "core/timeline/timeline.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <thread>

namespace {

using namespace ProjectTesting;

// Camera settings reach some mirrors through the camera's command thread.
void SettleCameras(cAppCore& core) {
  // One deadline serves all cameras together, so queues that never drain cost the test five
  // seconds in total instead of hanging it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int i = 0; i < core.CameraCount(); ++i) {
    Visorium::Camera* camera = core.CameraByIndex(i)->Camera();
    while (!camera->IsCommandQueueEmpty() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Leaves time for effects that land after the queue already reads empty.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Builds the same four-marker shape each time, shifted along the first coordinate: an offset of 2
// puts the markers at 2, 2.1, 2 and 2. Bodies with different offsets can therefore share one
// engine without being copies of each other.
std::unique_ptr<cStreamableTrackable> MakeTrackable(float offset) {
  const Marker markers[] = {{offset, 0, 0, 0, 0, 0}, {0.1f + offset, 0, 0, 0, 0, 0}, {offset, 0.15f, 0, 0, 0, 0},
                            {offset, 0, 0.2f, 0, 0, 0}};
  return std::make_unique<cStreamableTrackable>(4, markers, true);
}

// Gives the user's text of a project failure so that a test can compare it whole. A call that
// throws nothing yields a text no project error uses, so the comparison fails readably; an
// exception of another type passes through and fails the test.
std::string ThrownText(const std::function<void()>& call) {
  try {
    call();
  } catch (const cProjectFileError& error) {
    return error.what();
  }
  return "(nothing thrown)";
}

// --- the schema ---

TEST(ProjectSchema, FreshEngineWritesTheFixedTablesRowsAndRecordSizes) {
  TempFolder folder;
  const std::string path = folder.File("fresh.lmp");
  ProjectEngine engine;
  ASSERT_TRUE(engine.AddCamera(5001));
  ASSERT_TRUE(SaveProjectFile(engine.Core(), path));
  EXPECT_EQ(engine.Core().ProjectPath(), path);

  RawDatabase db(path);
  EXPECT_EQ(db.Value("PRAGMA integrity_check"), "ok");
  // Ordering by rowid lists the tables as they were created, so the comparison fixes their order
  // as well as their names.
  std::vector<std::string> tables = db.Column("select name from sqlite_master where type='table' order by rowid");
  // The number of groups a fresh engine starts with is asked for, not assumed; the expected table
  // list and the stored count both follow from it.
  const int groups = engine.Core().SyncGroupCount();
  std::vector<std::string> expected = {"settings", "header", "contents", "userinterface", "trackables", "streaming",
                                       "modules"};
  for (int i = 0; i < engine.Core().ModuleCount(); ++i) expected.push_back("module" + std::to_string(i));
  for (int i = 0; i < groups; ++i) expected.push_back("group" + std::to_string(i));
  expected.push_back("camera0");
  EXPECT_EQ(tables, expected);

  EXPECT_EQ(db.Value("select data from header where name='changelist'"), "14843");
  EXPECT_EQ(db.Value("select data from header where name='buildstamp'"), "May 22, 2012 11:11am");
  EXPECT_EQ(db.Value("select data from contents where name='camera count'"), "1");
  EXPECT_EQ(db.Value("select data from contents where name='camera group count'"), std::to_string(groups));
  EXPECT_EQ(db.Value("select data from contents where name='timeline count'"), "0");
  EXPECT_EQ(db.Value("select data from trackables where name='trackablecount'"), "0");
  EXPECT_EQ(db.Value("select count(*) from userinterface"), "0");
  EXPECT_EQ(db.Value("select data from streaming where name='vrpnport'"), "3883");

  struct Size { const char* table; const char* key; int bytes; };
  // Each entry is a record's exact size in bytes. The load refuses fixed records of another size,
  // so a structure that grows or shrinks would make existing projects unreadable; this table
  // catches that at the save.
  const Size sizes[] = {{"settings", "application", 128},       {"settings", "display", 264},
                        {"settings", "linearcalibration", 88},  {"settings", "standardcalibration", 88},
                        {"settings", "synchronization", 184},   {"group0", "settings", 280},
                        {"camera0", "metrics", 320},            {"camera0", "linearwandsettings", 88},
                        {"camera0", "vectorsettings", 144},     {"camera0", "projectionsettings", 64},
                        {"camera0", "hardwarebitmask", 832 * 832}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::string(s.table) + "." + s.key);
    // SQLite's length() counts bytes for a blob, which is what makes it comparable with the sizes
    // above.
    EXPECT_EQ(db.Value(std::string("select length(binaryData) from ") + s.table + " where name='" + s.key + "'"),
              std::to_string(s.bytes));
  }
  // Records hold their defaults byte for byte, padding zeroed.
  const cDisplaySettings display;
  // The row is read through SQLite directly because the comparison needs the raw bytes. The blob
  // pointer is valid only until the statement is stepped again or finalized, so memcmp has to run
  // before sqlite3_finalize.
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.Handle(), "select binaryData from settings where name='display'", -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(std::memcmp(sqlite3_column_blob(stmt, 0), &display, sizeof(display)), 0);
  sqlite3_finalize(stmt);
  // A camera without a calibration result stores the text "none" and no blob.
  EXPECT_EQ(db.Value("select data from camera0 where name='calibrationresult'"), "none");
  EXPECT_EQ(db.Value("select binaryData from camera0 where name='calibrationresult'"), "NULL");
}

// --- row operations ---

TEST(ProjectRows, MissingTablesAndRowsReadAsTheRowOperationsPromise) {
  TempFolder folder;
  const std::string path = folder.File("rows.lmp");
  {
    RawDatabase raw(path);
    // The table exists but has no rows, so streaming stands for a missing row below and camera5
    // for a missing table.
    raw.Exec("create table streaming (name CHAR(32), data CHAR(256), binaryData BLOB)");
  }
  cProjectDatabase db = cProjectDatabase::OpenForReading(path, "LoadProjectFile Error-->");
  // Integer reads answer 0 even when the whole table is missing, while text, blob and real reads
  // throw. A caller that reads only integers from a table therefore cannot tell that it is absent.
  EXPECT_EQ(db.ProjectSelectInt("camera5", "exposure"), 0);
  EXPECT_EQ(db.ProjectSelectInt64("camera5", "exposure"), 0);
  EXPECT_EQ(ThrownText([&] { db.ProjectSelectBlob("camera5", "metrics"); }), "SQL Error-->no such table: camera5");
  EXPECT_EQ(ThrownText([&] { db.ProjectSelectText("camera5", "name"); }), "SQL Error-->no such table: camera5");
  EXPECT_EQ(ThrownText([&] { db.ProjectSelectReal("camera5", "orientation"); }), "SQL Error-->no such table: camera5");
  // With the table present, a missing row is no error for any kind of value: a real reads as 0.0,
  // and text and blob come back empty.
  EXPECT_EQ(db.ProjectSelectReal("streaming", "missing"), 0.0);
  EXPECT_FALSE(db.ProjectSelectText("streaming", "missing"));
  EXPECT_FALSE(db.ProjectSelectBlob("streaming", "missing"));
}

TEST(ProjectRows, ValuesAreBoundNeverPastedIntoStatements) {
  cProjectDatabase db = cProjectDatabase::CreateInMemory("SaveProjectFile Error-->");
  db.CreateTable("camera0", true, true);
  // Pasted into the statement, the quote after O would end the literal early and the rest would
  // run as SQL, dropping the table the next rows go into. Bound, it is merely a name that must
  // read back unchanged.
  const std::string hostile = "O'Brien'); drop table camera0; --";
  db.ProjectInsertText("camera0", "name", hostile);
  // Keys are bound as well as values, so a quote in the row's name does no harm either.
  db.ProjectInsertText("camera0", "it's", "quoted key");
  db.ProjectInsertInt("camera0", "address", static_cast<int>(0xC0A80101u));   // 192.168.1.1 reversed: high byte 192
  db.ProjectInsertReal("camera0", "orientation", -12.5);
  EXPECT_EQ(db.ProjectSelectText("camera0", "name"), hostile);
  EXPECT_EQ(db.ProjectSelectText("camera0", "it's"), "quoted key");
  // Integers are stored as signed decimal text. 0xC0A80101 is 3232235777 unsigned, and less 2^32
  // that is -1062731519; casting the 64-bit read back to uint32_t restores the original bits.
  EXPECT_EQ(db.ProjectSelectText("camera0", "address"), "-1062731519");
  EXPECT_EQ(static_cast<uint32_t>(db.ProjectSelectInt64("camera0", "address")), 0xC0A80101u);
  // Reals are stored as text with six decimals, so only values that fit in them come back exactly,
  // as -12.5 does.
  EXPECT_EQ(db.ProjectSelectText("camera0", "orientation"), "-12.500000");
  EXPECT_DOUBLE_EQ(db.ProjectSelectReal("camera0", "orientation"), -12.5);

  // Table names come from the fixed set and item prefixes only.
  for (const char* name : {"camera0; drop table x", "sqlite_master", "camera", "camerax", "settings2", ""}) {
    // The names try the check from several sides: a valid prefix followed by SQL, a table SQLite
    // itself owns, the item prefix without a number or with a letter instead, a fixed name with a
    // digit added, and no name at all.
    SCOPED_TRACE(name);
    // A well-formed name without a table would give 0 here, so the throw shows that the name
    // itself was refused before any lookup.
    EXPECT_EQ(ThrownText([&] { db.ProjectSelectInt(name, "serial"); }), "SQL Error-->invalid table name");
    EXPECT_EQ(ThrownText([&] { db.ProjectInsertInt(name, "serial", 1); }), "SQL Error-->invalid table name");
  }
  // Inserting into a table that is not there fails the save rather than dropping the row.
  EXPECT_EQ(ThrownText([&] { db.ProjectInsertInt("group3", "camera count", 1); }), "SQL Error-->no such table: group3");
}

// Statements are kept between rows: each use starts afresh with its own key, and none
// holds the file between uses, so another connection can write and is read back.
TEST(ProjectRows, KeptStatementsReadEachKeyAndLeaveTheFileFreeBetweenRows) {
  TempFolder folder;
  const std::string path = folder.File("kept.lmp");
  // This connection stays open beside the project's own for the whole test, since the point is
  // that the two do not block each other.
  RawDatabase raw(path);
  raw.Exec("create table camera0 (name CHAR(32) PRIMARY KEY, data CHAR(256), binaryData BLOB)");
  raw.Exec("insert into camera0 (name, data) values ('exposure', '7'), ('threshold', '200'), ('name', 'A')");
  cProjectDatabase db = cProjectDatabase::OpenForReading(path, "LoadProjectFile Error-->");
  // The second round runs every lookup again on statements that have already been used. The
  // missing key comes right after threshold, so a statement that kept its old key or row would
  // answer 200 instead of 0.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(db.ProjectSelectInt("camera0", "exposure"), 7);
    EXPECT_EQ(db.ProjectSelectInt("camera0", "threshold"), 200);
    EXPECT_EQ(db.ProjectSelectInt("camera0", "missing"), 0);
    EXPECT_EQ(db.ProjectSelectText("camera0", "name"), "A");
  }
  // In SQLite's default journal mode a read statement that was not reset keeps a shared lock, and
  // this update could not commit. The reads that follow must also see 9 and B, which shows that
  // statements are kept but values are not.
  raw.Exec("update camera0 set data = '9' where name = 'exposure'");
  raw.Exec("update camera0 set data = 'B' where name = 'name'");
  EXPECT_EQ(db.ProjectSelectInt("camera0", "exposure"), 9);
  EXPECT_EQ(db.ProjectSelectText("camera0", "name"), "B");
}

TEST(ProjectRows, ThrownTextsAreCutAtNinetyNineCharacters) {
  // The prefix has 12 characters, so the whole text would be 312 long; cut to 99 it keeps the
  // prefix and 87 of the x's.
  const std::string longMessage(300, 'x');
  cProjectFileError error("SQL Error-->", longMessage.c_str());
  EXPECT_EQ(std::string(error.what()).size(), 99u);
}

// --- save and load of the engine state ---

struct SavedRig {
  std::vector<int> groupOf;   // serial index -> group
};

// Two groups of two cameras, every kind of camera state set to something not default.
void BuildRig(ProjectEngine& engine, const int serials[4]) {
  cAppCore& core = engine.Core();
  while (core.SyncGroupCount() < 2) core.AddSyncGroup(new SyncGroup(&core));
  for (int i = 0; i < 4; ++i) {
    TrackerCamera* camera = engine.AddCamera(serials[i]);
    ASSERT_NE(camera, nullptr);
    Visorium::Camera* device = camera->Camera();
    // Camera 0 carries a quote in its name through a real save and load. The temporary string
    // behind c_str() lives until the end of the full statement, so the pointer is valid during the
    // call.
    device->SetName(i == 0 ? "O'Brien" : ("Camera " + std::to_string(i)).c_str());
    // Values here and below mostly depend on i, so settings that reach the wrong camera show up as
    // a difference: the exposures are 100, 101, 102 and 103.
    device->SetExposure(100 + i);
    device->SetThreshold(150 + i);
    device->SetIntensity(5 + i);
    device->SetFrameRate(120);
    device->SetImagerGain(2);
    device->SetIRFilter(i % 2 == 0);
    camera->SetHorizonAngle(90.0f * static_cast<float>(i));
    camera->SetImageMaskEnabled(true);
    // Only the last camera has projection on, which tells a flag stored per camera from one
    // applied to all of them.
    camera->SetProjection(i == 3);
    camera->SetProjectionDistance(1000 + i);
    cCameraModel model;
    model.leading[3] = 1000 + i;   // carried along, never read
    model.position[0] = 1.5f + static_cast<float>(i);
    model.position[2] = -2.25f;
    model.orientation[0] = 0.0f;
    model.orientation[1] = 1.0f;
    model.focalX = 1200.5 + i;
    model.k1 = -0.125;
    // A newly added camera has no calibration record until a model is set this way, so the record
    // copied below exists only after this call.
    camera->SetCameraModel(model);
    // As a calibrated camera holds it: the model derived from its record.
    CameraCalibrationRecord record = *camera->CalibrationRecord();
    // Camera 1 alone gets record values that its model does not supply. They can survive only if
    // the record itself is stored and restored, not rebuilt from the model on loading.
    if (i == 1) {
      record.K[3] = 0.5f;   // skewed
      record.unread88[5] = 35;
    }
    camera->SetCalibrationRecord(record);
    // The camera writes its geometry into the module's settings; the user sets the rest.
    Visorium::cModuleProjectionSettings projection = camera->ProjectionModule().Settings();
    // One field is changed in a copy of the current settings and the whole is written back, so the
    // geometry the camera put there stays. The diameters run from 14 to 17.
    projection.mMarkerDiameter = 14.0 + i;
    camera->ProjectionModule().SetSettings(projection);
    // A different block per camera, starting at 10, gives each one its own mask.
    device->SetBlockingMaskBlock(10 + i, 20, true);
    // Integer division puts cameras 0 and 1 into group 0 and cameras 2 and 3 into group 1; the
    // round trip test expects the same split.
    core.MoveCameraToSyncGroup(camera, i / 2);
  }
  for (int g = 0; g < 2; ++g) {
    cCameraGroupSettings settings = core.SyncGroupByIndex(g)->GetSettings();
    // The groups differ, with residuals 3.5 and 4.5 and at least 3 and 4 rays, so swapped group
    // records would show.
    settings.residual = 3.5 + g;
    settings.minimumRays = 3 + g;
    core.SyncGroupByIndex(g)->SetSettings(settings);
  }
  core.DisplaySettings().gridSize = 12.0;
  core.ApplicationSettings().playbackSpeed = 50.0;
  core.StandardCalibrationSettings().wandingTime = 30;
  core.LinearCalibrationSettings()->blockingWidth = 9.0;
  // The first part of the address sits in the lowest byte: 0x7F is 127, followed by 0, 0 and 1.
  core.SetOrbicastInterface(0x0100007Fu);   // 127.0.0.1: an interface must be a local address
  core.SetOrbicastMulticastAddress(0x632AFFEFu);
  core.SetOrbicastCommandPort(2510);
  core.SetOrbicastMulticast(false);
  core.SetStreamMarkers(false);
  core.SetVRPNPort(3999);
  Visorium::SyncSettings sync;
  sync.mMode = 1;
  sync.mInternalSyncFrequency = 99.5f;
  // Synchronisation settings belong to the single camera manager, not to the core, so both the rig
  // and the check after the load go through it.
  Visorium::CameraManager::Instance()->SetSyncSettings(sync);
  engine.AddModule(7001)->bytes = {1, 2, 3, 4, 5};
  core.AddTrackable(MakeTrackable(0.0f));
  // Callers compare the state straight after this, so queued commands must have reached the
  // cameras first.
  SettleCameras(core);
}

// Saves the full rig from one engine and loads it into a second with a different set of cameras,
// then compares by serial. Matching by serial matters because the second engine's list has neither
// the same cameras nor the same order.
TEST(ProjectSaveLoad, TwoGroupsRoundTripWithAMissingAndAnExtraCamera) {
  TempFolder folder;
  const std::string path = folder.File("rig.lmp");
  const int serials[4] = {1101, 1102, 1103, 1104};
  std::map<int, cProjectCamera> saved;
  std::vector<uint8_t> trackableImage;
  {
    ProjectEngine engine;
    BuildRig(engine, serials);
    // Taken before the save and while this engine still exists; the scope ends it before the
    // second one is made.
    saved = engine.Stored();
    trackableImage = CaptureProject(engine.Core()).trackables.at(0);
    ASSERT_TRUE(SaveProjectFile(engine.Core(), path));
  }
  EXPECT_EQ(RawDatabase(path).Value("PRAGMA integrity_check"), "ok");

  // Another set-up: the third camera is not connected, an unknown one is.
  ProjectEngine engine;
  cAppCore& core = engine.Core();
  // Serial 1103 is left out and 4242 added, so one load has to match three cameras, create one and
  // remove one.
  for (int serial : {serials[0], serials[1], serials[3], 4242}) ASSERT_NE(engine.AddCamera(serial), nullptr);
  // The module has to be installed before the load, since a stored module without an installed
  // counterpart is skipped.
  BytesModule* module = engine.AddModule(7001);
  core.SetTimeline(std::make_unique<cTimeline>());
  // A take in the middle of recording is the state a load has to clear away; the pointer kept
  // below serves only to compare identities.
  core.Timeline()->SetMode(cTimeline::kModeRecording);
  const cTimeline* takeBefore = core.Timeline();

  ASSERT_TRUE(LoadProjectFile(core, path));
  SettleCameras(core);

  // Four cameras less 4242 plus the recreated 1103 is four again, so the count alone proves
  // little; the lookups by serial below tell the cases apart.
  EXPECT_EQ(core.CameraCount(), 4);
  EXPECT_EQ(core.CameraBySerial(4242), nullptr) << "a camera the project does not hold is removed";
  TrackerCamera* recreated = core.CameraBySerial(serials[2]);
  ASSERT_NE(recreated, nullptr);
  EXPECT_EQ(recreated->Camera()->Revision(), 11);
  const std::map<int, cProjectCamera> loaded = engine.Stored();
  EXPECT_EQ(loaded.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(serials[i]);
    // Compares everything captured per camera in one step. Both sides come from the same capture
    // code, so a mistake it makes alike both times would cancel out; the checks further down
    // therefore read chosen values straight from the engine.
    EXPECT_EQ(loaded.at(serials[i]), saved.at(serials[i]));
    EXPECT_EQ(core.CameraBySerial(serials[i])->Group(), core.SyncGroupByIndex(i / 2));
  }
  EXPECT_EQ(core.CameraBySerial(serials[0])->Camera()->Name(), "O'Brien");
  const CameraCalibrationRecord* record = core.CameraBySerial(serials[1])->CalibrationRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->unread88[5], 35);
  EXPECT_FLOAT_EQ(record->K[3], 0.5f);
  // BuildRig gave camera i the position 1.5 + i, so the second camera has 2.5; the leading value
  // of the fourth is 1000 + 3 in the same way.
  EXPECT_FLOAT_EQ(core.CameraBySerial(serials[1])->CameraModel().position[0], 2.5f);
  EXPECT_EQ(core.CameraBySerial(serials[3])->CameraModel().leading[3], 1003);

  EXPECT_DOUBLE_EQ(core.SyncGroupByIndex(0)->GetSettings().residual, 3.5);
  // Group 1 was given 3 + 1 rays, while the residual above is that of group 0.
  EXPECT_EQ(core.SyncGroupByIndex(1)->GetSettings().minimumRays, 4);
  EXPECT_DOUBLE_EQ(core.DisplaySettings().gridSize, 12.0);
  EXPECT_DOUBLE_EQ(core.ApplicationSettings().playbackSpeed, 50.0);
  EXPECT_EQ(core.StandardCalibrationSettings().wandingTime, 30);
  EXPECT_DOUBLE_EQ(core.LinearCalibrationSettings()->blockingWidth, 9.0);
  EXPECT_EQ(core.OrbicastInterface(), 0x0100007Fu);
  EXPECT_EQ(core.MulticastAddress(), 0x632AFFEFu);
  EXPECT_EQ(core.OrbicastCommandPort(), 2510);
  EXPECT_FALSE(core.OrbicastMulticast());
  EXPECT_FALSE(core.StreamMarkers());
  EXPECT_EQ(core.VRPNPort(), 3999);
  Visorium::SyncSettings sync;
  Visorium::CameraManager::Instance()->GetSyncSettings(sync);
  EXPECT_EQ(sync.mMode, 1);
  EXPECT_FLOAT_EQ(sync.mInternalSyncFrequency, 99.5f);
  EXPECT_EQ(module->bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  ASSERT_EQ(core.TrackableCount(), 1);
  EXPECT_NE(core.StreamableTrackableByIndex(0), nullptr) << "a loaded trackable is one the outputs stream";
  // Equal to the saved trackable as read back (reading marks it loaded).
  const cTrackable reread(trackableImage.data(), trackableImage.size());
  std::vector<uint8_t> expected(cTrackable::kImageSize);
  reread.WriteImage(expected.data());
  EXPECT_EQ(CaptureProject(core).trackables.at(0), expected);
  EXPECT_NE(core.Timeline(), takeBefore);
  EXPECT_EQ(core.Timeline()->Mode(), cTimeline::kModeLive) << "a take in memory is discarded";
}

// A camera saved without a result has two outcomes on loading: with no record of its own it stays
// without one, and with a record it keeps it while taking the project's camera model. The same
// engine and file serve for both.
TEST(ProjectSaveLoad, CameraSavedWithoutCalibrationResultStaysUncalibratedOrKeepsTheOneItHas) {
  TempFolder folder;
  const std::string path = folder.File("none.lmp");
  ProjectEngine engine;
  TrackerCamera* camera = engine.AddCamera(3001);
  ASSERT_EQ(camera->CalibrationRecord(), nullptr);
  ASSERT_TRUE(SaveProjectFile(engine.Core(), path));

  ASSERT_TRUE(LoadProjectFile(engine.Core(), path));
  EXPECT_EQ(engine.Core().CameraBySerial(3001)->CalibrationRecord(), nullptr)
      << "loading the camera model must not make the camera count as calibrated";

  // The pointer from before the load is still used here. That works because a camera whose serial
  // the project holds is kept, not replaced by a new object.
  cCameraModel model = camera->CameraModel();
  model.position[1] = 2.0f;
  camera->SetCameraModel(model);
  CameraCalibrationRecord record = *camera->CalibrationRecord();
  // A mark the project does not know, by which the record is recognised after the second load.
  record.unread12[0] = 42;
  camera->SetCalibrationRecord(record);
  // The file still says that there was no result and holds the model from before the change. The
  // load must leave the mark at 42 yet bring position 1 back from 2.0 to 0.0.
  ASSERT_TRUE(LoadProjectFile(engine.Core(), path));
  const CameraCalibrationRecord* kept = engine.Core().CameraBySerial(3001)->CalibrationRecord();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->unread12[0], 42);
  // The project's camera model still applies to it.
  EXPECT_FLOAT_EQ(kept->position[1], 0.0f);
}

// The camera model and the calibration record come back as they were saved, in a fresh
// engine, whether the model was given (its record built from it, which keeps floats, its
// own signs and no skew) or the camera is uncalibrated.
TEST(ProjectSaveLoad, CameraModelsAndRecordsComeBackUnchanged) {
  TempFolder folder;
  const std::string path = folder.File("models.lmp");
  std::map<int, std::vector<uint8_t>> models, records;
  {
    ProjectEngine engine;
    TrackerCamera* given = engine.AddCamera(3101);
    cCameraModel model;
    model.focalX = 776.0;
    model.focalY = 777.123456789;
    model.principalX = 416.25;
    // Near 415 neighbouring floats lie about 0.00003 apart, so a path through a float would return
    // plain 415 and the byte comparison would fail.
    model.principalY = 415.0000001;
    model.k1 = 0.1;            // no float holds it
    model.k2 = -1e-7;
    model.k3 = 3.3e-3;
    model.p1 = 1e-5;
    model.aspect = 1.00125f;
    model.skew = 0.0f;
    model.verticalFov = 0.75f;
    model.position[1] = 2.5f;
    given->SetCameraModel(model);
    TrackerCamera* uncalibrated = engine.AddCamera(3102);
    cCameraModel placed = uncalibrated->CameraModel();
    placed.focalX = 640.5;
    // This camera takes its model through RestoreCameraModel because SetCameraModel would also
    // give it a calibration record, and it has to stay uncalibrated.
    uncalibrated->RestoreCameraModel(placed);
    for (TrackerCamera* camera : {given, uncalibrated}) {
      // Encoded bytes are compared instead of fields, so the doubles must match to the last bit,
      // with no tolerance.
      models[camera->Camera()->Serial()] = EncodeCameraModel(camera->CameraModel());
      if (const CameraCalibrationRecord* record = camera->CalibrationRecord()) {
        const auto bytes = record->ToBytes();
        // The index operator creates the map entry, and only for a camera that has a record; the
        // count after the load relies on this to know which cameras were calibrated.
        records[camera->Camera()->Serial()].assign(bytes.begin(), bytes.end());
      }
    }
    ASSERT_TRUE(SaveProjectFile(engine.Core(), path));
  }
  ProjectEngine fresh;
  // The fresh engine has no cameras, so both serials come back as virtual ones and nothing can be
  // left over from the saving engine.
  ASSERT_TRUE(LoadProjectFile(fresh.Core(), path));
  for (const auto& [serial, bytes] : models) {
    SCOPED_TRACE(serial);
    TrackerCamera* camera = fresh.Core().CameraBySerial(serial);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(EncodeCameraModel(camera->CameraModel()), bytes);
    const CameraCalibrationRecord* record = camera->CalibrationRecord();
    // Fails both when a record is lost and when an uncalibrated camera has gained one.
    ASSERT_EQ(record != nullptr, records.count(serial) > 0);
    if (!record) continue;
    const auto loaded = record->ToBytes();
    EXPECT_EQ(std::vector<uint8_t>(loaded.begin(), loaded.end()), records[serial]);
  }
  EXPECT_EQ(fresh.Core().CameraBySerial(3101)->CameraModel().focalX, 776.0);
  // Exact equality on purpose: 0.1 stored as a float and widened again is about 0.1000000015,
  // which is not the double 0.1.
  EXPECT_EQ(fresh.Core().CameraBySerial(3101)->CameraModel().k1, 0.1);
}

// Saves two modules and loads with only the second installed. The stored data must find its module
// by identifier, since its place among the added modules has changed from second to first.
TEST(ProjectSaveLoad, ModulesNotInstalledAreSkipped) {
  TempFolder folder;
  const std::string path = folder.File("modules.lmp");
  {
    ProjectEngine engine;
    engine.AddModule(801)->bytes = {9, 9};
    engine.AddModule(802)->bytes = {8};
    ASSERT_TRUE(SaveProjectFile(engine.Core(), path));
  }
  ProjectEngine engine;
  BytesModule* installed = engine.AddModule(802);
  ASSERT_TRUE(LoadProjectFile(engine.Core(), path));
  EXPECT_EQ(installed->bytes, std::vector<uint8_t>{8});
  // Exactly one load call: the data of the absent module must not be offered to this one.
  EXPECT_EQ(installed->loads, 1);
}

// With 30 trackables already held and 3 in the project, two fill the list to 32 and the third is
// dropped, while the load still succeeds.
TEST(ProjectSaveLoad, TrackablesAreAddedUpToWhatTheListHolds) {
  TempFolder folder;
  const std::string path = folder.File("trackables.lmp");
  {
    ProjectEngine engine;
    for (int i = 0; i < 3; ++i) engine.Core().AddTrackable(MakeTrackable(static_cast<float>(i)));
    ASSERT_TRUE(SaveProjectFile(engine.Core(), path));
  }
  ProjectEngine engine;
  for (int i = 0; i < 30; ++i) engine.Core().AddTrackable(MakeTrackable(10.0f + static_cast<float>(i)));
  ASSERT_TRUE(LoadProjectFile(engine.Core(), path));
  EXPECT_EQ(engine.Core().TrackableCount(), cTrackableList::kMaxTrackables);
}

// Trackables the load leaves out are named in a message, not dropped without a word.
TEST(ProjectSaveLoad, SkippedTrackablesAreReported) {
  struct Case {
    const char* name;
    int alreadyHeld;
    bool zeroImages;
    // An empty text means that no message at all is expected and that all three trackables are
    // held afterwards.
    const char* message;
  };
  // In the first case the list has room, so all three failures come from the images. In the second
  // 31 are held, so one image fits and two are left over.
  const Case cases[] = {
      {"images of zeros", 0, true,
       "3 of the project's 3 trackables were not loaded: 3 with an invalid trackable image."},
      {"a list with room for one", cTrackableList::kMaxTrackables - 1, false,
       "2 of the project's 3 trackables were not loaded: 2 beyond the 32 trackables the engine holds."},
      {"all loaded", 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.File("skipped.lmp");
    {
      ProjectEngine engine;
      for (int i = 0; i < 3; ++i) engine.Core().AddTrackable(MakeTrackable(static_cast<float>(i)));
      ASSERT_TRUE(SaveProjectFile(engine.Core(), path));
    }
    if (c.zeroImages) {
      RawDatabase raw(path);
      // In LIKE the underscore matches exactly one character, so trackable0 to trackable2 are
      // changed but trackablecount is not. The blobs keep the right size, so it is their content
      // that has to be refused.
      raw.Exec("update trackables set binaryData = zeroblob(" + std::to_string(cTrackable::kImageSize) +
               ") where name like 'trackable_'");
    }
    std::vector<std::string> messages;
    // The sink refers to the local list of messages and so must not outlive this round of the
    // loop.
    SetEngineMessageSink([&](const std::string& caption, const std::string& text) {
      messages.push_back(caption + ": " + text);
    });
    ProjectEngine engine;
    for (int i = 0; i < c.alreadyHeld; ++i) engine.Core().AddTrackable(MakeTrackable(10.0f + static_cast<float>(i)));
    const bool loaded = LoadProjectFile(engine.Core(), path);
    // Removed before the assertion below, which returns from the test when it fails and would
    // leave the sink pointing at a destroyed list.
    SetEngineMessageSink({});
    ASSERT_TRUE(loaded);
    if (*c.message) {
      // The whole list is compared, so several messages, one per skipped trackable for instance,
      // would fail too.
      EXPECT_EQ(messages, std::vector<std::string>{std::string("Trackables Skipped: ") + c.message});
    } else {
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(engine.Core().TrackableCount(), 3);
    }
  }
}

// --- damaged and hostile files ---

// Counts past their bounds read only what they may, a mask shorter than the camera's
// grid is not applied and a trackable image of the wrong size is skipped.
TEST(ProjectLoad, CountsAreBoundedAndShortMasksAndTrackablesSkipped) {
  TempFolder folder;
  const std::string path = folder.File("damaged.lmp");
  {
    ProjectEngine engine;
    engine.AddCamera(6001);
    ASSERT_TRUE(SaveProjectFile(engine.Core(), path));
  }
  {
    RawDatabase raw(path);
    // One byte instead of 832 x 832: applying it would mean reading far past the end of the stored
    // mask.
    raw.Exec("update camera0 set binaryData = x'01' where name='hardwarebitmask'");
    raw.Exec("update group0 set data = '2000000000' where name='camera count'");
    raw.Exec("update trackables set data = '2000000000' where name='trackablecount'");
    raw.Exec("update contents set data = '2000000000' where name='module count'");
    // The engine had no trackables when it saved, so this row is new. With the raised count it is
    // the one row the load finds, and its single byte is not a trackable image.
    raw.Exec("insert into trackables (name, binaryData) values ('trackable0', x'00')");
  }
  ProjectEngine engine;
  TrackerCamera* camera = engine.AddCamera(6001);
  // Gives the camera a mask of its own, so that clearing it or applying the short one would show
  // in the comparison.
  camera->Camera()->SetBlockingMaskBlock(3, 4, true);
  const cProjectCamera before = engine.Stored().at(6001);
  ASSERT_TRUE(LoadProjectFile(engine.Core(), path));
  EXPECT_EQ(engine.Stored().at(6001).hardwareBitmask, before.hardwareBitmask);
  EXPECT_EQ(engine.Core().TrackableCount(), 0);
}

// Stored intensities are any 32-bit number: each camera gets its own within its limits,
// the revision-9 camera (whose register arithmetic overflowed past 2^24) as well. The
// command threads apply them before the engine goes, under the sanitizers.
TEST(ProjectLoad, IntensitiesAreKeptWithinTheCamerasLimits) {
  TempFolder folder;
  const std::string path = folder.File("intensities.lmp");
  const int serials[4] = {6101, 6102, 6103, 6104};
  {
    ProjectEngine engine;
    // The second argument is the revision; the other cameras take the default one.
    ASSERT_NE(engine.AddCamera(serials[0], 9), nullptr);
    for (int i = 1; i < 4; ++i) ASSERT_NE(engine.AddCamera(serials[i]), nullptr);
    ASSERT_TRUE(SaveProjectFile(engine.Core(), path));
  }
  // Pairs of stored and expected values. The camera's range runs from 0 to 15, so the largest int
  // and 2^24 become 15, the smallest becomes 0, and 7 passes unchanged.
  const std::pair<int, int> stored[4] = {{INT_MAX, 15}, {INT_MIN, 0}, {1 << 24, 15}, {7, 7}};
  {
    // Camera tables are numbered in the order the cameras were added, so table i belongs to
    // serials[i].
    RawDatabase raw(path);
    for (int i = 0; i < 4; ++i) {
      raw.Exec("update camera" + std::to_string(i) + " set data = '" + std::to_string(stored[i].first) +
               "' where name='illumination'");
    }
  }
  ProjectEngine engine;
  ASSERT_TRUE(LoadProjectFile(engine.Core(), path));
  for (int i = 0; i < 4; ++i) {
    TrackerCamera* camera = engine.Core().CameraBySerial(serials[i]);
    ASSERT_NE(camera, nullptr) << i;
    EXPECT_EQ(camera->Camera()->Intensity(), stored[i].second) << i;
  }
  EXPECT_EQ(engine.Core().CameraBySerial(serials[0])->Camera()->Revision(), 9);
  SettleCameras(engine.Core());
}

// A database that lacks what a project needs, or holds a fixed record of another size,
// is refused with the engine's text before anything of it is applied.
TEST(ProjectLoad, ProjectsLackingTablesOrWithShortRecordsAreRefusedUnapplied) {
  TempFolder folder;
  const std::string saved = folder.File("saved.lmp");
  {
    ProjectEngine engine;
    engine.AddCamera(6001);
    engine.Core().DisplaySettings().gridSize = 77.0;
    ASSERT_TRUE(SaveProjectFile(engine.Core(), saved));
  }
  struct Case {
    const char* sql;
    const char* text;
  };
  // Each entry damages one thing. Some sizes miss by a single byte, 263 for 264 and 281 for 280,
  // so a rough check would not do. For calibrationresult the text is cleared as well, because
  // "none" there means that the camera has no result.
  const Case cases[] = {
      {"drop table contents", "SQL Error-->no such table: contents"},
      {"drop table settings", "SQL Error-->no such table: settings"},
      {"update settings set binaryData = x'0102' where name='application'",
       "LoadProjectFile Error-->settings application has the wrong size"},
      {"update settings set binaryData = zeroblob(263) where name='display'",
       "LoadProjectFile Error-->settings display has the wrong size"},
      {"update settings set binaryData = x'01' where name='synchronization'",
       "LoadProjectFile Error-->settings synchronization has the wrong size"},
      {"update camera0 set binaryData = x'0102' where name='metrics'",
       "LoadProjectFile Error-->camera0 metrics has the wrong size"},
      {"update camera0 set data = null, binaryData = zeroblob(175) where name='calibrationresult'",
       "LoadProjectFile Error-->camera0 calibrationresult has the wrong size"},
      {"update group0 set binaryData = zeroblob(281) where name='settings'",
       "LoadProjectFile Error-->group0 settings has the wrong size"},
  };
  // One engine takes every case in turn, so each refusal must leave it fit for the next, and a
  // change that slipped through would keep showing.
  ProjectEngine engine;
  // The project holds 6001 and not this serial, so a load that got as far as the cameras would
  // have removed this one.
  TrackerCamera* camera = engine.AddCamera(6002);
  cCameraModel model;
  model.focalX = 500.0;
  camera->SetCameraModel(model);
  const cProjectCamera before = engine.Stored().at(6002);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::string path = folder.File("damaged.lmp");
    // Every case starts from the intact save, so damages do not add up.
    std::filesystem::copy_file(saved, path, std::filesystem::copy_options::overwrite_existing);
    // The temporary connection ends with this statement, before the load opens the file.
    RawDatabase(path).Exec(c.sql);
    EXPECT_EQ(ThrownText([&] { LoadProjectFile(engine.Core(), path); }), c.text);
    EXPECT_EQ(engine.Core().CameraCount(), 1);
    ASSERT_NE(engine.Core().CameraBySerial(6002), nullptr);
    EXPECT_EQ(engine.Stored().at(6002).metrics, before.metrics);
    // The project stores 77, so finding the default shows that the settings records were not
    // applied either.
    EXPECT_DOUBLE_EQ(engine.Core().DisplaySettings().gridSize, cDisplaySettings().gridSize);
  }
}

TEST(ProjectLoad, AMissingCameraTableFailsBeforeAnythingChanges) {
  TempFolder folder;
  const std::string path = folder.File("broken.lmp");
  {
    ProjectEngine engine;
    engine.AddCamera(7001);
    engine.AddCamera(7002);
    engine.Core().ApplicationSettings().playbackSpeed = 25.0;
    ASSERT_TRUE(SaveProjectFile(engine.Core(), path));
  }
  // The first camera's table stays intact. A load that applied each part as it read it would have
  // changed the engine before reaching this gap.
  RawDatabase(path).Exec("drop table camera1");

  ProjectEngine engine;
  engine.AddCamera(9999);
  EXPECT_EQ(ThrownText([&] { LoadProjectFile(engine.Core(), path); }), "SQL Error-->no such table: camera1");
  // The path is the one thing that does change, because it is stored before the file is read.
  EXPECT_EQ(engine.Core().ProjectPath(), path);
  EXPECT_EQ(engine.Core().CameraCount(), 1);
  EXPECT_NE(engine.Core().CameraBySerial(9999), nullptr);
  EXPECT_DOUBLE_EQ(engine.Core().ApplicationSettings().playbackSpeed, cApplicationSettings().playbackSpeed);
}

TEST(ProjectLoad, FilesThatAreNoProjectAreReportedAndNeverCreated) {
  TempFolder folder;
  ProjectEngine engine;
  const std::string missing = folder.File("missing.lmp");
  EXPECT_EQ(ThrownText([&] { LoadProjectFile(engine.Core(), missing); }),
            "LoadProjectFile Error-->unable to open database file");
  // SQLite creates a missing file when it is opened in the usual way, so the load has to open it
  // without that.
  EXPECT_FALSE(std::filesystem::exists(missing));

  const std::string text = folder.File("text.lmp");
  // The unnamed stream is closed at the end of the statement, so the text is on disk before the
  // load reads it.
  std::ofstream(text) << "not a database, just some words long enough to fill a header of a file";
  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // for the prefix; the rest is left to SQLite's wording.
  EXPECT_EQ(ThrownText([&] { LoadProjectFile(engine.Core(), text); }).rfind("SQL Error-->", 0), 0u);
}

// --- replacing a project ---

// A project of one camera saved in a fresh folder, its engine kept for the next save,
// and the file's bytes as first saved.
struct SavedProject {
  // GoogleTest's fatal assertions cannot be used in a constructor, so the result of the save is
  // kept in a member for each test to assert.
  SavedProject(const char* name, int serial) : path(folder.File(name)) {
    engine.AddCamera(serial);
    saved = SaveProjectFile(engine.Core(), path);
    before = FileBytes(path);
  }
  // Declared before path because members are initialised in order of declaration and path is made
  // from the folder.
  TempFolder folder;
  const std::string path;
  ProjectEngine engine;
  bool saved = false;
  std::vector<uint8_t> before;
};

TEST(ProjectSave, AnExistingProjectIsReplacedWhole) {
  SavedProject project("replace.lmp", 8001);
  ASSERT_TRUE(project.saved);
  project.engine.AddCamera(8002);
  ASSERT_TRUE(SaveProjectFile(project.engine.Core(), project.path));
  RawDatabase db(project.path);
  EXPECT_EQ(db.Value("select data from contents where name='camera count'"), "2");
  // A save that wrote into the old database would leave two rows of this name or fail; a single
  // row holding 2 shows that the file was made anew.
  EXPECT_EQ(db.Value("select count(*) from contents where name='camera count'"), "1");
  // Nothing is left beside it.
  int files = 0;
  // Adds one for each regular file, so a leftover temporary file or journal would raise the total.
  for (const auto& entry : std::filesystem::directory_iterator(project.folder.Path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(ProjectSave, AProjectLockedByAnotherUserIsReportedAndLeftAlone) {
  SavedProject project("locked.lmp", 8101);
  ASSERT_TRUE(project.saved);

  RawDatabase other(project.path);
  // An exclusive transaction shuts out other readers and writers alike from here until the
  // rollback.
  other.Exec("begin exclusive;");
  // The extra camera makes the state differ from the file, so unchanged bytes mean that the save
  // was really refused.
  project.engine.AddCamera(8102);
  // The lock is held throughout: the save's wait for it need not be the full one.
  const int wait = sProjectLockWaitMilliseconds;
  // The wait is a variable shared by the whole program, so the old value is put back once the
  // refusal has been checked.
  sProjectLockWaitMilliseconds = 50;
  EXPECT_EQ(ThrownText([&] { SaveProjectFile(project.engine.Core(), project.path); }),
            "SaveProjectFile Error-->database is locked");
  sProjectLockWaitMilliseconds = wait;
  other.Exec("rollback;");
  EXPECT_EQ(FileBytes(project.path), project.before);
}

// Another program reading the project holds the save back a short, bounded while: one
// that finishes within it lets the save through, one that goes on has it refused with
// the database's reason and the file left as it was.
TEST(ProjectSave, AReaderIsWaitedForBrieflyThenReportedWithItsReason) {
  SavedProject project("read.lmp", 8201);
  ASSERT_TRUE(project.saved);
  const int wait = sProjectLockWaitMilliseconds;
  sProjectLockWaitMilliseconds = 50;
  project.engine.AddCamera(8202);
  {
    RawDatabase reader(project.path);
    // A plain begin takes no lock yet; only the first read does, which is why a query follows.
    reader.Exec("begin;");
    reader.Value("select count(*) from header");   // holds its read lock until the commit
    EXPECT_EQ(ThrownText([&] { SaveProjectFile(project.engine.Core(), project.path); }),
              "SaveProjectFile Error-->database is locked");
    // Checked while the reader still holds its lock, so the refused save has left nothing half
    // done.
    EXPECT_EQ(FileBytes(project.path), project.before);
    reader.Exec("commit;");
  }
  // The wait is far longer than the 20 milliseconds the reader takes, so a slow machine does not
  // turn this into a refusal.
  sProjectLockWaitMilliseconds = 60000;
  {
    RawDatabase reader(project.path);
    reader.Exec("begin;");
    reader.Value("select count(*) from header");
    // The save blocks this thread while it waits, so another one has to end the read. It borrows
    // the reader by reference and is joined before the reader goes out of scope.
    std::thread done([&reader] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      reader.Exec("commit;");
    });
    EXPECT_TRUE(SaveProjectFile(project.engine.Core(), project.path));
    done.join();
  }
  sProjectLockWaitMilliseconds = wait;
  EXPECT_NE(FileBytes(project.path), project.before);
}

// A read-only project is refused with a clear reason and keeps its bytes and mode; a
// project behind a symbolic link is saved into the link's target, the link kept.
TEST(ProjectSave, ReadOnlyProjectsAreRefusedAndLinksWrittenThrough) {
  SavedProject project("kept.lmp", 8301);
  ASSERT_TRUE(project.saved);
  // Octal 0444 lets everyone read and nobody write.
  ASSERT_EQ(::chmod(project.path.c_str(), 0444), 0);
  project.engine.AddCamera(8302);
  EXPECT_EQ(ThrownText([&] { SaveProjectFile(project.engine.Core(), project.path); }),
            "SaveProjectFile Error-->The file is read-only");
  EXPECT_EQ(FileBytes(project.path), project.before);
  struct stat st {};
  ASSERT_EQ(::stat(project.path.c_str(), &st), 0);
  // The mask drops the file type that st_mode also carries and keeps the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0444u);

  // Writable again, with a mode unlike the usual default. A save puts a new file in the project's
  // place, so 0640 afterwards shows that the mode was carried over.
  ASSERT_EQ(::chmod(project.path.c_str(), 0640), 0);
  const std::string link = project.folder.File("link.lmp");
  std::filesystem::create_symlink(project.path, link);
  ASSERT_TRUE(SaveProjectFile(project.engine.Core(), link));
  // Renaming the new file onto the link's own path would have replaced the link and left its
  // target old; this check and the next rule that out.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_NE(FileBytes(project.path), project.before);
  ASSERT_EQ(::stat(project.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The engine now has three cameras but the project only 8301 and 8302, so loading through the
  // link must remove this one and leave two.
  project.engine.AddCamera(8303);
  ASSERT_TRUE(LoadProjectFile(project.engine.Core(), link));
  EXPECT_EQ(project.engine.Core().CameraCount(), 2);
}

}  // namespace
