/*
 * Checks the list of rigid bodies: creating, editing, selecting and removing them, and saving and
 * loading them as XML profiles. The list keeps its tracker in step, so several tests compare Count
 * with the tracker's BodyCount. Errors arrive as thrown texts, which Thrown turns into strings,
 * and a Recorder set as listener keeps the order of notifications. The profile tests build their
 * input from one good body with a single piece replaced, or write real files into a folder that
 * lives as long as the test.
 */
#include "tracking/rigidbodies/rigid_body_list.h"

#include "tracking/tests/rigidbodies/rigid_body_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using RigidBodyTesting::Thrown;

namespace {

// Logs notifications in the order they arrive, so a test can check their number and sequence as
// well as their kind.
class Recorder : public cRigidBodyListListener {
 public:
  void RigidBodiesChanged() override { events.push_back("bodies"); }
  void RigidBodySelectionChanged() override { events.push_back("selection"); }
  void RigidBodyProfileLoading() override { events.push_back("loading"); }
  std::vector<std::string> events;
};

// Adds nothing to the base; it only gives the model loader a non-null object to return.
struct FakeModel : cRigidBodyModel {};

// A folder of its own per test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    // The run of X characters is the part mkdtemp replaces in place, which is why it needs the
    // string's writable buffer and why each folder gets a name of its own.
    std::string pattern = (fs::temp_directory_path() / "rigid-bodies-XXXXXX").string();
    mPath = mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    // With an error code, remove_all reports a failed removal there instead of throwing a
    // filesystem error out of the destructor.
    std::error_code error;
    fs::remove_all(mPath, error);
  }
  fs::path operator/(const std::string& name) const { return mPath / name; }

 private:
  fs::path mPath;
};

// The temporary stream is closed at the end of the statement, so the text is on file before the
// caller goes on.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Gives an empty string for a file that cannot be opened, just as for an empty one.
std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Three bodies with markers and settings that differ from the defaults.
void FillList(cRigidBodyList& list) {
  const Vec3 markers[4] = {{0.0f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f}, {0.0f, 0.07f, 0.0f}, {0.02f, 0.03f, 0.09f}};
  // Both calls use the same corners, but the second takes only the first three, so the bodies have
  // 4 and 3 markers, and the third body has none.
  list.CreateRigidBody(markers, 4);
  list.CreateRigidBody(markers, 3);
  list.AddRigidBody("Empty one");
  list.SetRigidBodyColor(1, 200, 10, 5);
  list.SetRigidBodyEnabled(1, false);
  list.SetRigidBodyRotationConstraint(0, 30.0f);
  list.SetRigidBodyTranslationConstraint(1, 0.25f);
  list.SetRigidBodyFlexibility(2, 0.35f);
  list.SetRigidBodyModelScale(0, 3.0f);
  list.SetRigidBodyModelRotation(1, 2, 45.0f);
  list.SetRigidBodyModelTranslation(2, 0, -0.5f);
  // Leaves the IDs 1, 2 and 900, so a loader that merely numbered the bodies afresh would be
  // noticed.
  list.SetRigidBodyID(2, 900);
}

// A body with all its attributes and three markers that loads as it stands once %ID% is filled in.
// The bad cases search for its exact text, so a change of spelling, spacing or number here must be
// carried over to them.
const char* const kGoodBody =
    "<RigidBody Version=\"1.0\" Name=\"B\" ModelFilename=\"\" ID=\"%ID%\" Enabled=\"True\" ColorR=\"0\" "
    "ColorG=\"255\" ColorB=\"0\" ModelScale=\"1.0\" ModelRotX=\"0\" ModelRotY=\"0\" ModelRotZ=\"0\" ModelTransX=\"0\" "
    "ModelTransY=\"0\" ModelTransZ=\"0\" Flexibility=\"0.1\" RotationConst=\"-1\" TranslationConst=\"-1\">"
    "<Marker X=\"0.1\" Y=\"0\" Z=\"0\"/><Marker X=\"0\" Y=\"0.1\" Z=\"0\"/><Marker X=\"0\" Y=\"0\" Z=\"0.1\"/></RigidBody>";

// Puts in the ID first, so the piece to replace can name the finished attribute: Body(3,
// "ID=\"3\"", "") drops the ID altogether. Only the first occurrence is replaced. The piece must
// occur in the text, since replace throws std::out_of_range when find comes back with npos.
std::string Body(int id, const std::string& from = "", const std::string& to = "") {
  std::string text = kGoodBody;
  text.replace(text.find("%ID%"), 4, std::to_string(id));
  if (!from.empty()) text.replace(text.find(from), from.size(), to);
  return text;
}

std::string Profile(const std::string& bodies) { return "<RigidBodyProfile Version=\"1.0\">" + bodies + "</RigidBodyProfile>"; }

}  // namespace

TEST(RigidBodyList, CreateRigidBodyMakesAMatchedBodyAtTheSelectionsCentroid) {
  cRigidBodyList list;
  Recorder recorder;
  list.SetListener(&recorder);
  const Vec3 markers[3] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
  list.CreateRigidBody(markers, 3);
  ASSERT_EQ(list.Count(), 1);
  const cRigidBody* body = list.RigidBody(0);
  EXPECT_EQ(body->GetName(), "Rigid Body 1");
  EXPECT_EQ(body->ID(), 1);
  EXPECT_EQ(body->GetConfidence(), 1);
  EXPECT_EQ(body->GetMatchedCount(), 3);
  // The centroid of the three corners is (1/3, 1/3, 0), and that becomes the body's position.
  EXPECT_NEAR(body->GetPosition().x, 1.0f / 3.0f, 1e-6f);
  EXPECT_NEAR(body->GetPosition().y, 1.0f / 3.0f, 1e-6f);
  // Sorted by distance from the centroid: the two far corners first, the origin last.
  EXPECT_EQ(body->ModelPoint(2)->GetNumber(), 1);
  EXPECT_NEAR(body->ModelPoint(2)->GetWorking().x, -1.0f / 3.0f, 1e-6f);
  // The two far corners tie at about 0.745 from the centroid, so their order is left open and each
  // marker is looked up by the point's number, which counts from 1.
  for (int i = 0; i < 3; ++i) {
    const CControlPoint* p = body->ModelPoint(i);
    EXPECT_EQ(p->GetLabel(), p->GetNumber());
    // The pose puts each model point on its marker.
    EXPECT_LT(p->GetPosition().Distance(markers[p->GetNumber() - 1]), 1e-6f);
  }
  EXPECT_EQ(list.Tracker().BodyCount(), 1);
  EXPECT_EQ(recorder.events, std::vector<std::string>{"bodies"});

  // A zero count and a null pointer are refused alike, before a body is added.
  EXPECT_EQ(Thrown([&] { list.CreateRigidBody(markers, 0); }), "No markers selected");
  EXPECT_EQ(Thrown([&] { list.CreateRigidBody(nullptr, 3); }), "No markers selected");
  EXPECT_EQ(list.Count(), 1);
}

TEST(RigidBodyList, NewBodiesTakeTheLowestFreeID) {
  struct Case { std::vector<int> ids; int expected; };
  const Case cases[] = {{{1, 3}, 2}, {{2, 1}, 3}, {{}, 1}};
  for (const Case& c : cases) {
    cRigidBodyList list;
    for (size_t i = 0; i < c.ids.size(); ++i) {
      list.AddRigidBody("b");
      // Parks the bodies on high IDs first. For {2, 1} the fresh bodies hold 1 and 2, and giving 2
      // to the first at once would fail with "ID in use".
      list.SetRigidBodyID(static_cast<int>(i), 1000 + static_cast<int>(i));
    }
    for (size_t i = 0; i < c.ids.size(); ++i) list.SetRigidBodyID(static_cast<int>(i), c.ids[i]);
    list.AddRigidBody("new");
    // The first gap counts, not the highest ID plus one: 1 and 3 give 2, while 2 and 1 leave no
    // gap and give 3.
    EXPECT_EQ(list.RigidBody(list.Count() - 1)->ID(), c.expected);
  }

  cRigidBodyList full;
  // Takes every ID from 1 to kMaxID, so the next body finds none free and must not be added.
  for (int i = 0; i < cRigidBodyList::kMaxID; ++i) full.AddRigidBody("b");
  EXPECT_EQ(Thrown([&] { full.AddRigidBody("one too many"); }), "No free rigid-body ID");
  EXPECT_EQ(full.Count(), cRigidBodyList::kMaxID);
}

TEST(RigidBodyList, SettersRefuseBadValuesWithTheirTexts) {
  cRigidBodyList list;
  list.AddRigidBody("a");
  list.AddRigidBody("b");
  struct Case { const char* name; std::function<void()> call; const char* text; };
  const Case cases[] = {
      {"id 0", [&] { list.SetRigidBodyID(0, 0); }, "Out of range"},
      {"id 1025", [&] { list.SetRigidBodyID(0, 1025); }, "Out of range"},
      {"id of the other body", [&] { list.SetRigidBodyID(0, 2); }, "ID in use"},
      {"own id again", [&] { list.SetRigidBodyID(0, 1); }, ""},
      {"index past the end", [&] { list.SetRigidBodyID(2, 5); }, "Index out of range"},
      {"negative index", [&] { list.RigidBody(-1); }, "Index out of range"},
      {"flexibility above 1", [&] { list.SetRigidBodyFlexibility(0, 1.5f); }, "Invalid flexibility value."},
      {"flexibility NaN", [&] { list.SetRigidBodyFlexibility(0, std::nanf("")); }, "Invalid flexibility value."},
      {"200 degrees", [&] { list.SetRigidBodyRotationConstraint(0, 200.0f); },
       "Invalid rotational constraint. Values range from 0 to 180 degrees. A value of 0 disables constraint"},
      {"-1 degree", [&] { list.SetRigidBodyRotationConstraint(0, -1.0f); },
       "Invalid rotational constraint. Values range from 0 to 180 degrees. A value of 0 disables constraint"},
      {"marker past the end", [&] { list.RemoveRigidBodyMarker(0, 0); }, "Index out of range"},
      {"model axis 3", [&] { list.SetRigidBodyModelRotation(0, 3, 1.0f); }, "Index out of range"},
  };
  // The cases share one list, so each must leave it as it was. Setting a body's own ID again is
  // the one call that succeeds, and it changes nothing either.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Thrown(c.call), c.text);
    EXPECT_EQ(list.RigidBody(0)->ID(), 1);
    EXPECT_FLOAT_EQ(list.RigidBodyFlexibility(0), 0.1f);
    // The stored -1 means no constraint, the state of a new body.
    EXPECT_EQ(list.RigidBody(0)->GetRotationConstraint(), -1.0f);
  }
}

TEST(RigidBodyList, ConstraintsConvertBetweenSettingsAndStoredForms) {
  cRigidBodyList list;
  list.AddRigidBody("a");
  struct Case { float degrees; float stored; float read; };
  // The stored form is close to one minus the cosine of the angle. The exact value for 30 degrees,
  // 0.133975, lies outside the tolerance of 1e-5 around 0.133955, so the test also pins the
  // rounding of the conversion factor. Zero degrees is stored as -1 and reads back as 0.
  for (const Case& c : {Case{30.0f, 0.133955f, 30.0f}, Case{90.0f, 0.999884f, 90.0f}, Case{0.0f, -1.0f, 0.0f}}) {
    SCOPED_TRACE(c.degrees);
    list.SetRigidBodyRotationConstraint(0, c.degrees);
    EXPECT_NEAR(list.RigidBody(0)->GetRotationConstraint(), c.stored, 1e-5f);
    EXPECT_NEAR(list.RigidBodyRotationConstraint(0), c.read, 1e-3f);
  }
  // A negative distance is not refused as a negative angle is; it turns the constraint off, stored
  // as -1 and read as 0.
  list.SetRigidBodyTranslationConstraint(0, -5.0f);
  EXPECT_EQ(list.RigidBody(0)->GetTranslationConstraint(), -1.0f);
  EXPECT_EQ(list.RigidBodyTranslationConstraint(0), 0.0f);
  list.SetRigidBodyTranslationConstraint(0, 0.3f);
  EXPECT_FLOAT_EQ(list.RigidBodyTranslationConstraint(0), 0.3f);
}

TEST(RigidBodyList, MarkersAreEditedInTheBodyFrame) {
  cRigidBodyList list;
  const Vec3 markers[2] = {{1.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}};
  list.CreateRigidBody(markers, 2);
  // The return value is the index of the new marker; its position in the body frame is (2, 1, 0)
  // less (2, 0, 0), that is (0, 1, 0).
  EXPECT_EQ(list.AddRigidBodyMarker(0, 2.0f, 1.0f, 0.0f), 2);  // world point, body at (2, 0, 0)
  float x, y, z;
  list.RigidBodyMarker(0, 2, x, y, z);
  EXPECT_FLOAT_EQ(x, 0.0f);
  EXPECT_FLOAT_EQ(y, 1.0f);
  // The shift is taken away from the markers, so y goes from 1 to 0; the return value is the
  // number of markers.
  EXPECT_EQ(list.TranslateRigidBodyMarkers(0, 0.0f, 1.0f, 0.0f), 3);
  list.RigidBodyMarker(0, 2, x, y, z);
  EXPECT_FLOAT_EQ(y, 0.0f);
  list.RemoveRigidBodyMarker(0, 0);
  EXPECT_EQ(list.RigidBodyMarkerCount(0), 2);
  // The two markers from the creation were matched and the one added later was not, so removing a
  // matched one leaves 1 of 2.
  EXPECT_EQ(list.RigidBody(0)->GetMatchedCount(), 1);
  EXPECT_EQ(Thrown([&] { list.RigidBodyMarker(0, 2, x, y, z); }), "Index out of range");
}

TEST(RigidBodyList, SelectionAndRemovalNotifyInOrder) {
  cRigidBodyList list;
  Recorder recorder;
  list.SetListener(&recorder);
  list.AddRigidBody("a");
  list.AddRigidBody("b");
  // Unlike CreateRigidBody, AddRigidBody sends no notification.
  EXPECT_TRUE(recorder.events.empty());
  list.SelectRigidBody(1);
  // Selecting the same body again notifies again.
  list.SelectRigidBody(1);
  EXPECT_EQ(list.CurrentRigidBody(), list.RigidBody(1));
  list.RemoveRigidBody(1);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"selection", "selection", "bodies"}));
  // Removing the selected body clears the selection, but only the "bodies" event tells of it.
  EXPECT_EQ(list.CurrentRigidBody(), nullptr);
  EXPECT_EQ(list.Tracker().BodyCount(), 1);
  EXPECT_EQ(list.RigidBodyByID(2), nullptr);
  EXPECT_EQ(list.RigidBodyByID(1), list.RigidBody(0));
  list.ResetRigidBodies();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Tracker().BodyCount(), 0);
}

TEST(RigidBodyList, ColorRampRunsFromRedToMagenta) {
  struct Case { float v; int colour; };
  // Red sits in the low byte and blue in the high one, so 0x0000FF is red. At 0.3 green is full
  // and red is down to 0x7F; at 0.4 red is gone. Values below 0 count as 0.
  const Case cases[] = {{0.0f, 0x0000FF}, {-1.0f, 0x0000FF}, {0.3f, 0x00FF7F}, {1.0f, 0xFF00FF}, {0.4f, 0x00FF00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(cRigidBodyList::ColorRamp(c.v), c.colour);
  }
}

// A saved profile is well-formed XML and loads into the same bodies.
TEST(RigidBodyProfile, SavedProfileLoadsBackEqual) {
  ScratchFolder folder;
  cRigidBodyList list;
  FillList(list);
  const fs::path path = folder / "profile.xml";
  list.SaveRigidBodyProfile(path.string());
  const std::string command = "xmllint --noout '" + path.string() + "' 2>/dev/null";
  // The check for well-formed XML runs only where xmllint is installed; the rest of the test does
  // not depend on it.
  if (std::system("command -v xmllint >/dev/null") == 0) {
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  cRigidBodyList loaded;
  Recorder recorder;
  loaded.SetListener(&recorder);
  loaded.LoadRigidBodyProfile(path.string());
  // One "loading" event stands for the whole load; no "bodies" event follows for the three bodies
  // added.
  EXPECT_EQ(recorder.events, std::vector<std::string>{"loading"});
  ASSERT_EQ(loaded.Count(), 3);
  EXPECT_EQ(loaded.Tracker().BodyCount(), 3);
  EXPECT_EQ(loaded.RigidBody(2)->ID(), 900);
  EXPECT_EQ(loaded.RigidBody(1)->GetName(), "Rigid Body 2");
  EXPECT_EQ(loaded.RigidBodyMarkerCount(0), 4);
  // Loaded bodies have not been seen yet, so they start at confidence 0, whereas a body made from
  // selected markers starts at 1.
  EXPECT_EQ(loaded.RigidBody(0)->GetConfidence(), 0);
  const fs::path again = folder / "again.xml";
  loaded.SaveRigidBodyProfile(again.string());
  // Comparing the two files covers every setting the profile holds, including those not checked
  // one by one above.
  EXPECT_EQ(Read(again), Read(path));

  // Loading the same bodies again would repeat their IDs.
  EXPECT_EQ(Thrown([&] { loaded.LoadRigidBodyProfile(path.string()); }),
            "Profile has a rigid-body ID that is already in use");
  EXPECT_EQ(loaded.Count(), 3);
}

// Hostile or broken profiles are refused whole: nothing is added and the engine core is
// not told to drop its trackables.
TEST(RigidBodyProfile, BadProfilesAreRefusedAndChangeNothing) {
  const std::string malformed = "Profile has a rigid body with a missing or malformed attribute";
  std::string manyMarkers;
  // Together with the three markers of the good body this makes 260.
  for (int i = 0; i < 257; ++i) manyMarkers += "<Marker X=\"0\" Y=\"0\" Z=\"0\"/>";
  struct Case { const char* name; std::string text; std::string error; };
  const Case cases[] = {
      {"not XML", "<RigidBodyProfile><RigidBody", "Unable to load profile"},
      {"empty", "", "Unable to load profile"},
      {"other root", "<Profile>" + Body(3) + "</Profile>", "Unable to load profile"},
      {"missing ID", Profile(Body(3, "ID=\"3\"", "")), malformed},
      {"missing colour", Profile(Body(3, "ColorG=\"255\"", "")), malformed},
      {"ID not a number", Profile(Body(3, "ID=\"3\"", "ID=\"three\"")), malformed},
      {"ID with junk", Profile(Body(3, "ID=\"3\"", "ID=\"3x\"")), malformed},
      {"scale not finite", Profile(Body(3, "ModelScale=\"1.0\"", "ModelScale=\"nan\"")), malformed},
      {"flexibility above 1", Profile(Body(3, "Flexibility=\"0.1\"", "Flexibility=\"7\"")), malformed},
      {"enabled in lower case", Profile(Body(3, "\"True\"", "\"true\"")), malformed},
      {"name too long", Profile(Body(3, "Name=\"B\"", "Name=\"" + std::string(21, 'n') + "\"")), malformed},
      {"marker without Z", Profile(Body(3, " Z=\"0.1\"", "")), malformed},
      {"child not a marker", Profile(Body(3, "<Marker X=\"0.1\"", "<Point X=\"0.1\"")), malformed},
      {"stranger in the root", Profile(Body(3) + "<Trackable/>"), malformed},
      {"ID 0", Profile(Body(0)), "Profile has a rigid-body ID out of range"},
      {"ID 1025", Profile(Body(1025)), "Profile has a rigid-body ID out of range"},
      {"duplicate IDs", Profile(Body(3) + Body(3)), "Profile has a rigid-body ID that is already in use"},
      {"ID of a listed body", Profile(Body(1)), "Profile has a rigid-body ID that is already in use"},
      {"too many markers", Profile(Body(3, "<Marker", manyMarkers + "<Marker")),
       "Profile has a rigid body with too many markers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new list for each case keeps an earlier one from hiding what a later one changes. The
    // listed body takes ID 1, which the case "ID of a listed body" collides with.
    cRigidBodyList list;
    Recorder recorder;
    list.SetListener(&recorder);
    list.AddRigidBody("listed");  // ID 1
    EXPECT_EQ(Thrown([&] { list.LoadRigidBodyProfileText(c.text, "."); }), c.error);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Tracker().BodyCount(), 1);
    // The "loading" event may come only after the whole text has passed the checks; sent earlier,
    // it would show up here.
    EXPECT_TRUE(recorder.events.empty());
  }
  // A well-formed profile with comments between its bodies loads.
  cRigidBodyList list;
  // Comments and loose text between bodies are skipped, whereas an unknown element such as
  // Trackable is refused.
  list.LoadRigidBodyProfileText(Profile(Body(3) + "<!-- c -->text" + Body(4)), ".");
  EXPECT_EQ(list.Count(), 2);
}

TEST(RigidBodyProfile, UnreadableFilesAndFailedWritesAreReported) {
  ScratchFolder folder;
  cRigidBodyList list;
  EXPECT_EQ(Thrown([&] { list.LoadRigidBodyProfile((folder / "missing.xml").string()); }), "Unable to load profile");
  // A folder exists and on Linux may even open as a stream, so the failure shows only on reading;
  // it must give the same text as a file that is not there.
  fs::create_directory(folder / "a-folder");
  EXPECT_EQ(Thrown([&] { list.LoadRigidBodyProfile((folder / "a-folder").string()); }), "Unable to load profile");
  list.AddRigidBody("a");
  EXPECT_EQ(Thrown([&] { list.SaveRigidBodyProfile((folder / "no-such-folder" / "p.xml").string()); }),
            "Unable to save profile");
  EXPECT_EQ(Thrown([&] { list.SaveRigidBodyProfile((folder / "a-folder").string()); }), "Unable to save profile");
  // A failed save must leave what stands at the target path alone.
  EXPECT_TRUE(fs::is_directory(folder / "a-folder"));
  // Nothing half-written is left behind.
  int entries = 0;
  // Counts everything except the folder made above, so a leftover temporary file of any name would
  // be found.
  for (const auto& entry : fs::directory_iterator(folder / "")) entries += entry.path().filename() != "a-folder";
  EXPECT_EQ(entries, 0);
}

// Model files named in a profile are found beside the profile; only regular files load,
// and a model that does not load leaves its body without one.
TEST(RigidBodyProfile, ModelPathsResolveFromTheProfilesFolder) {
  ScratchFolder folder;
  Write(folder / "wand.3ds", "model");
  fs::create_directory(folder / "folder.3ds");
  std::vector<std::string> asked;
  cRigidBodyList list;
  // The loader records each path it is asked for, which shows what was filtered out before it was
  // called.
  list.SetModelLoader([&](const std::string& path) -> std::unique_ptr<cRigidBodyModel> {
    asked.push_back(path);
    return std::make_unique<FakeModel>();
  });
  Write(folder / "p.xml", Profile(Body(3, "ModelFilename=\"\"", "ModelFilename=\"wand.3ds\"") +
                                  Body(4, "ModelFilename=\"\"", "ModelFilename=\"folder.3ds\"") +
                                  Body(5, "ModelFilename=\"\"", "ModelFilename=\"gone.3ds\"")));
  list.LoadRigidBodyProfile((folder / "p.xml").string());
  ASSERT_EQ(list.Count(), 3);
  // The folder and the absent file never reach the loader, and the relative name arrives joined to
  // the profile's folder.
  EXPECT_EQ(asked, std::vector<std::string>{(folder / "wand.3ds").string()});
  EXPECT_TRUE(list.RigidBody(0)->HasModelObject());
  EXPECT_FALSE(list.RigidBody(1)->HasModelObject());
  EXPECT_FALSE(list.RigidBody(2)->HasModelObject());
  // The profile's references are kept, so saving again loses none.
  EXPECT_EQ(list.RigidBodyModelFilename(0), "wand.3ds");
  EXPECT_EQ(list.RigidBodyModelFilename(2), "gone.3ds");

  list.SetRigidBodyModelScale(0, 4.0f);
  list.SetRigidBodyModel(0, (folder / "wand.3ds").string());
  // Setting a model starts it at scale 1 again, dropping the 4 set just before.
  EXPECT_FLOAT_EQ(list.RigidBodyModelScale(0), 1.0f);
  EXPECT_EQ(Thrown([&] { list.SetRigidBodyModel(0, (folder / "folder.3ds").string()); }), "Unable to load 3D model");
  // The failed call also takes away the model that was loaded before it, so the body ends up with
  // none.
  EXPECT_FALSE(list.RigidBodyHasModel(0));
  EXPECT_FALSE(list.RigidBody(0)->HasModelObject());
}
