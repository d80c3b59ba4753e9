/*
 * Stores a whole cProjectContents in a project database and reads it back. Static lists pair each
 * row key with a pointer to the member it belongs to, and the writer and the reader loop over the
 * same lists, so the two directions agree on names and types. Item counts go in the "contents" and
 * "trackables" tables; modules, groups and cameras then get a numbered table each. The reader
 * takes each count first, holds it within its cap and asks for that many items by the same
 * generated names. Records of fixed size are checked as they are read, and a wrong size ends the
 * load with a cProjectFileError, except for trackables, which are skipped.
 */
#include "files/project/project_contents.h"

#include "files/project/project_database.h"

#include <algorithm>
#include <variant>

namespace {

// The camera table's keys in the order they are written; cameraid goes only where the
// camera has one and calibrationresult is the text "none" where it has none.
struct BlobKey {
  // Points at a blob member of the camera; the expected size has to travel with it, so blobs need
  // this wrapper where the plain fields use a bare member pointer.
  ProjectBlob cProjectCamera::*member;
  size_t size;  // 0: any size
};
using CameraMember = std::variant<int cProjectCamera::*, double cProjectCamera::*,
                                  std::optional<std::string> cProjectCamera::*, std::optional<int> cProjectCamera::*,
                                  BlobKey>;
// One row of a camera table. The type held in the variant decides which database call carries the
// value, so no separate type tag is needed.
struct CameraKey {
  const char* key;
  CameraMember member;
};

// A field added here is both written and read, since WriteCamera and ReadCamera walk this one
// list. The strings are the row names inside saved projects: renaming one leaves the rows of
// existing files unfound.
const CameraKey kCameraKeys[] = {
    {"serial", &cProjectCamera::serial},
    {"exposure", &cProjectCamera::exposure},
    {"threshold", &cProjectCamera::threshold},
    {"illumination", &cProjectCamera::illumination},
    {"videotype", &cProjectCamera::videoType},
    {"framerate", &cProjectCamera::frameRate},
    {"framedecimation", &cProjectCamera::frameDecimation},
    {"grayscaledecimation", &cProjectCamera::grayscaleDecimation},
    {"physicalpixelwidth", &cProjectCamera::physicalPixelWidth},
    {"physicalpixelheight", &cProjectCamera::physicalPixelHeight},
    {"mjpegquality", &cProjectCamera::mjpegQuality},
    {"model", &cProjectCamera::model},
    {"orientation", &cProjectCamera::orientation},
    {"revision", &cProjectCamera::revision},
    {"irfilter", &cProjectCamera::irFilter},
    {"continuousir", &cProjectCamera::continuousIR},
    {"quietmode", &cProjectCamera::quietMode},
    {"agc", &cProjectCamera::agc},
    {"aec", &cProjectCamera::aec},
    {"highpower", &cProjectCamera::highPower},
    {"imagergain", &cProjectCamera::imagerGain},
    {"nongrayscaleblocking", &cProjectCamera::nonGrayscaleBlocking},
    {"grayscaleblocking", &cProjectCamera::grayscaleBlocking},
    {"devicepath", &cProjectCamera::devicePath},
    {"name", &cProjectCamera::name},
    {"projectiondistance", &cProjectCamera::projectionDistance},
    {"projection", &cProjectCamera::projection},
    {"cameraid", &cProjectCamera::cameraId},
    {"connectiontype", &cProjectCamera::connectionType},
    {"hardwarebitmask", BlobKey{&cProjectCamera::hardwareBitmask, 0}},
    {"metrics", BlobKey{&cProjectCamera::metrics, cProjectContents::kCameraModelSize}},
    {"linearwandsettings", BlobKey{&cProjectCamera::linearWandSettings, cProjectContents::kLinearWandSize}},
    {"vectorsettings", BlobKey{&cProjectCamera::vectorSettings, cProjectContents::kVectorSize}},
    {"projectionsettings", BlobKey{&cProjectCamera::projectionSettings, cProjectContents::kProjectionSize}},
    {"calibrationresult", BlobKey{&cProjectCamera::calibrationResult, cProjectContents::kCalibrationResultSize}},
};

// One row of the "streaming" table. The members are all plain ints, so the only choice left is how
// wide the read is.
struct StreamingKey {
  const char* key;
  int cProjectStreaming::*member;
  bool address;   // read through 64 bits
};

const StreamingKey kStreamingKeys[] = {
    {"orbicaststreaming", &cProjectStreaming::orbicastStreaming, false},
    {"orbicastmarkers", &cProjectStreaming::orbicastMarkers, false},
    {"orbicastrigidbodies", &cProjectStreaming::orbicastRigidBodies, false},
    {"orbicastlabeledmarkers", &cProjectStreaming::orbicastLabeledMarkers, false},
    {"vrpnstreaming", &cProjectStreaming::vrpnStreaming, false},
    {"vrpnport", &cProjectStreaming::vrpnPort, false},
    {"trackdstreaming", &cProjectStreaming::trackdStreaming, false},
    {"orbicastinterface", &cProjectStreaming::orbicastInterface, true},
    {"orbicastmulticastaddr", &cProjectStreaming::orbicastMulticastAddr, true},
    {"orbicastcommandport", &cProjectStreaming::orbicastCommandPort, false},
    {"orbicastdataport", &cProjectStreaming::orbicastDataPort, false},
    {"orbicastmulticast", &cProjectStreaming::orbicastMulticast, false},
};

// One blob row of the "settings" table; size is the exact byte count the reader demands.
struct SettingsKey {
  const char* key;
  ProjectBlob cProjectContents::*member;
  size_t size;
};

// "synchronization" is written after the streaming rows; the others before.
const SettingsKey kSettingsKeys[] = {
    {"application", &cProjectContents::application, cProjectContents::kApplicationSize},
    {"display", &cProjectContents::display, cProjectContents::kDisplaySize},
    {"linearcalibration", &cProjectContents::linearCalibration, cProjectContents::kLinearCalibrationSize},
    {"standardcalibration", &cProjectContents::standardCalibration, cProjectContents::kStandardCalibrationSize},
};
const SettingsKey kSynchronizationKey = {"synchronization", &cProjectContents::synchronization,
                                         cProjectContents::kSynchronizationSize};

constexpr const char* kLoadError = "LoadProjectFile Error-->";

// A fixed record of another size is no record of this program's: the project is refused
// before anything of it is applied.
ProjectBlob SizedBlob(ProjectBlob blob, size_t size, const std::string& table, const char* key) {
  // An absent blob passes through untouched, so a missing row is not an error here, and size 0
  // turns the check off. A "display" row in "settings" of any size but kDisplaySize throws with
  // the text "settings display has the wrong size".
  if (blob && size != 0 && blob->size() != size) {
    throw cProjectFileError(kLoadError, (table + " " + key + " has the wrong size").c_str());
  }
  return blob;
}

// An absent blob leaves no row at all, which keeps it distinct from a present blob of zero bytes.
void WriteBlob(cProjectDatabase& db, const std::string& table, const char* key, const ProjectBlob& blob) {
  if (blob) db.ProjectInsertBlob(table, key, blob->data(), blob->size());
}

// Holds a count taken from the file within 0 and most: -5 gives 0, and a count above the cap gives
// the cap, so the items beyond it are left unread rather than the project refused.
int Bounded(int count, int most) { return std::clamp(count, 0, most); }

void WriteCamera(cProjectDatabase& db, const std::string& table, const cProjectCamera& camera) {
  for (const CameraKey& key : kCameraKeys) {
    // The lambda is compiled once for each alternative of the variant. The branches must be "if
    // constexpr", because camera.*member is not valid code when member is a BlobKey.
    std::visit(
        [&](auto member) {
          using Member = decltype(member);
          if constexpr (std::is_same_v<Member, int cProjectCamera::*>) {
            db.ProjectInsertInt(table, key.key, camera.*member);
          } else if constexpr (std::is_same_v<Member, double cProjectCamera::*>) {
            db.ProjectInsertReal(table, key.key, camera.*member);
          } else if constexpr (std::is_same_v<Member, std::optional<std::string> cProjectCamera::*>) {
            // A camera without this text still gets a row, holding an empty string.
            db.ProjectInsertText(table, key.key, (camera.*member).value_or(""));
          } else if constexpr (std::is_same_v<Member, std::optional<int> cProjectCamera::*>) {
            // No row is written for an empty value; ReadCamera takes the missing row to mean that
            // the camera has none.
            if (camera.*member) db.ProjectInsertInt(table, key.key, *(camera.*member));
          } else {
            const ProjectBlob& blob = camera.*(member.member);
            // The calibration result is recognised by its member pointer, not by its key. Other
            // absent blobs fall to WriteBlob and get no row.
            if (member.member == &cProjectCamera::calibrationResult && !blob) {
              db.ProjectInsertText(table, key.key, "none");
            } else {
              WriteBlob(db, table, key.key, blob);
            }
          }
        },
        key.member);
  }
}

// Starts from a default camera and fills it by the same key list that WriteCamera uses; a blob of
// the wrong size throws out of here and ends the whole load.
cProjectCamera ReadCamera(cProjectDatabase& db, const std::string& table) {
  cProjectCamera camera;
  for (const CameraKey& key : kCameraKeys) {
    std::visit(
        [&](auto member) {
          using Member = decltype(member);
          if constexpr (std::is_same_v<Member, int cProjectCamera::*>) {
            camera.*member = db.ProjectSelectInt(table, key.key);
          } else if constexpr (std::is_same_v<Member, double cProjectCamera::*>) {
            camera.*member = db.ProjectSelectReal(table, key.key);
          } else if constexpr (std::is_same_v<Member, std::optional<std::string> cProjectCamera::*>) {
            camera.*member = db.ProjectSelectText(table, key.key);
          } else if constexpr (std::is_same_v<Member, std::optional<int> cProjectCamera::*>) {
            // The text select serves only to test that the row exists. An int alone could not tell
            // a stored id of 0 from no id.
            if (db.ProjectSelectText(table, key.key)) camera.*member = db.ProjectSelectInt(table, key.key);
          } else {
            // For "hardwarebitmask" the size is 0, so whatever length is stored is accepted.
            camera.*(member.member) = SizedBlob(db.ProjectSelectBlob(table, key.key), member.size, table, key.key);
          }
        },
        key.member);
  }
  return camera;
}

}  // namespace

void WriteProjectContents(cProjectDatabase& db, const cProjectContents& contents) {
  // One transaction spans all the tables and rows up to the commit at the end, so they take effect
  // together.
  db.ProjectExec("begin;");
  db.CreateTable("settings", true, false);
  db.CreateTable("header", false, false);
  db.CreateTable("contents", false, false);
  db.CreateTable("userinterface", true, false);
  db.CreateTable("trackables", true, false);
  db.CreateTable("streaming", true, false);
  db.CreateTable("modules", true, false);

  db.ProjectInsertText("header", "buildstamp", contents.buildStamp);
  db.ProjectInsertInt("header", "changelist", contents.changelist);
  for (const SettingsKey& key : kSettingsKeys) WriteBlob(db, "settings", key.key, contents.*(key.member));
  for (const StreamingKey& key : kStreamingKeys) db.ProjectInsertInt("streaming", key.key, contents.streaming.*(key.member));
  WriteBlob(db, "settings", kSynchronizationKey.key, contents.*(kSynchronizationKey.member));

  // These counts tell the reader how many numbered tables to ask for, so they must match the loops
  // below.
  db.ProjectInsertInt("contents", "camera group count", static_cast<int>(contents.groups.size()));
  db.ProjectInsertInt("contents", "camera count", static_cast<int>(contents.cameras.size()));
  db.ProjectInsertInt("contents", "module count", static_cast<int>(contents.modules.size()));

  for (size_t i = 0; i < contents.modules.size(); ++i) {
    const cProjectModule& module = contents.modules[i];
    const std::string table = ItemTableName("module", static_cast<int>(i));
    db.CreateTable(table, true, true);
    db.ProjectInsertInt(table, "settingsSize", module.settingsSize);
    db.ProjectInsertInt(table, "moduleUID", module.moduleUID);
    // The reader makes the same settingsSize test before it selects this row; change both
    // together.
    if (module.settingsSize > 0) WriteBlob(db, table, "settings", module.settings);
  }
  for (size_t j = 0; j < contents.groups.size(); ++j) {
    const cProjectGroup& group = contents.groups[j];
    const std::string table = ItemTableName("group", static_cast<int>(j));
    db.CreateTable(table, true, true);
    WriteBlob(db, table, "settings", group.settings);
    db.ProjectInsertInt(table, "camera count", static_cast<int>(group.cameraSerials.size()));
    for (size_t k = 0; k < group.cameraSerials.size(); ++k) {
      // Serials are numbered from 0 within the group's own table: "camera0serial", "camera1serial"
      // and so on, up to the group's "camera count".
      const std::string key = "camera" + std::to_string(k) + "serial";
      db.ProjectInsertInt(table, key.c_str(), group.cameraSerials[k]);
    }
  }
  db.ProjectInsertInt("contents", "timeline count", 0);
  for (size_t l = 0; l < contents.cameras.size(); ++l) {
    const std::string table = ItemTableName("camera", static_cast<int>(l));
    db.CreateTable(table, true, true);
    WriteCamera(db, table, contents.cameras[l]);
  }
  db.ProjectInsertInt("trackables", "trackablecount", static_cast<int>(contents.trackables.size()));
  for (size_t m = 0; m < contents.trackables.size(); ++m) {
    // Trackables have no table of their own: they share this one as rows "trackable0",
    // "trackable1" and so on.
    const std::string key = "trackable" + std::to_string(m);
    db.ProjectInsertBlob("trackables", key.c_str(), contents.trackables[m].data(), contents.trackables[m].size());
  }
  db.ProjectExec("commit;");
}

// Builds the contents in a local object and returns it only when everything has been read, so a
// throw part way hands the caller nothing.
cProjectContents ReadProjectContents(cProjectDatabase& db) {
  cProjectContents contents;
  // A database without these tables is no project; its counts would read as 0 and the
  // load would remove every camera. The text selects throw for a missing table.
  db.ProjectSelectText("contents", "camera count");
  // The selected text is dropped; the call is made for its throw.
  db.ProjectSelectText("settings", "application");
  contents.changelist = db.ProjectSelectInt("header", "changelist");
  const int cameraCount = Bounded(db.ProjectSelectInt("contents", "camera count"), cProjectContents::kMaxCameras);
  const int groupCount = Bounded(db.ProjectSelectInt("contents", "camera group count"), cProjectContents::kMaxGroups);
  // Not held to a cap, since no loop here runs on it.
  contents.timelineCount = db.ProjectSelectInt("contents", "timeline count");
  const int moduleCount = Bounded(db.ProjectSelectInt("contents", "module count"), cProjectContents::kMaxModules);

  for (const SettingsKey& key : kSettingsKeys) {
    contents.*(key.member) = SizedBlob(db.ProjectSelectBlob("settings", key.key), key.size, "settings", key.key);
  }
  contents.synchronization =
      SizedBlob(db.ProjectSelectBlob("settings", kSynchronizationKey.key), kSynchronizationKey.size, "settings",
                kSynchronizationKey.key);
  for (const StreamingKey& key : kStreamingKeys) {
    // Both arms widen to 64 bits and the result is narrowed to the int member. An address stored
    // as 3758096385 is too large for a signed 32-bit int; narrowed, it keeps the same 32 bits as
    // -536870911.
    contents.streaming.*(key.member) =
        key.address ? db.ProjectSelectInt64("streaming", key.key) : db.ProjectSelectInt("streaming", key.key);
  }

  for (int j = 0; j < moduleCount; ++j) {
    const std::string table = ItemTableName("module", j);
    cProjectModule module;
    module.settingsSize = db.ProjectSelectInt(table, "settingsSize");
    module.moduleUID = db.ProjectSelectInt(table, "moduleUID");
    // With settingsSize at 0 or below the module keeps no settings, as the writer stores none for
    // it.
    if (module.settingsSize > 0) module.settings = db.ProjectSelectBlob(table, "settings");
    contents.modules.push_back(std::move(module));
  }
  for (int n = 0; n < cameraCount; ++n) contents.cameras.push_back(ReadCamera(db, ItemTableName("camera", n)));
  for (int e = 0; e < groupCount; ++e) {
    const std::string table = ItemTableName("group", e);
    cProjectGroup group;
    group.settings = SizedBlob(db.ProjectSelectBlob(table, "settings"), cProjectContents::kGroupSettingsSize, table,
                               "settings");
    // A group's serial count has the same cap as the project's camera count.
    const int count = Bounded(db.ProjectSelectInt(table, "camera count"), cProjectContents::kMaxCameras);
    for (int k = 0; k < count; ++k) {
      const std::string key = "camera" + std::to_string(k) + "serial";
      group.cameraSerials.push_back(db.ProjectSelectInt(table, key.c_str()));
    }
    contents.groups.push_back(std::move(group));
  }
  const int trackableCount = Bounded(db.ProjectSelectInt("trackables", "trackablecount"), cProjectContents::kMaxTrackables);
  for (int m = 0; m < trackableCount; ++m) {
    const std::string key = "trackable" + std::to_string(m);
    // A trackable of the wrong size is skipped, as one the list would refuse.
    ProjectBlob image = db.ProjectSelectBlob("trackables", key.c_str());
    // A missing row is skipped too. Later trackables then move up: if "trackable1" is dropped,
    // "trackable2" lands at index 1, so an index in the list need not be the number in the file.
    if (image && image->size() == cProjectContents::kTrackableSize) contents.trackables.push_back(std::move(*image));
  }
  return contents;
}
