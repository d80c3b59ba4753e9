// The engine core's rigid bodies: made from the marker selection, selected, removed,
// saved and loaded as profiles (which replace the trackables), and their 3D models and
// the trackables' ones shared through the model registry.
#include "core/app_core.h"
#include "core/devices/model_loader.h"
#include "core/devices/model_manager.h"
#include "core/devices/streamable_trackable.h"
#include "core/engine_messages.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/core_test_support.h"
#include "core/tests/engine_on_simulated_ring.h"
#include "core/tests/simulated_views.h"
#include "tracking/rigidbodies/rigid_body_list.h"
#include "tracking/trackables/trackable_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace CoreTesting;
namespace fs = std::filesystem;

const std::string kFixtures = LUMETRA_MODEL_FIXTURES;

// Notifications in order, with the current body the listener saw.
class RigidBodyEvents : public cAppCoreListener {
 public:
  explicit RigidBodyEvents(cAppCore* core) : mCore(core) {}
  void RigidBodiesChanged() override {
    events.push_back("list");
    // Taken at the moment of the call, so a test can tell whether the selection was emptied before
    // the listener was told or after.
    selectionSizeWhenTold.push_back(mCore->SelectedMarkerCount());
  }
  void RigidBodySelectionChanged() override { events.push_back("selection"); }
  std::vector<std::string> events;
  std::vector<int> selectionSizeWhenTold;

 private:
  // Not owned; the core must outlive this listener's last notification.
  cAppCore* mCore;
};

// The engine's reports, caught for the test's life.
class CaughtMessages {
 public:
  CaughtMessages() {
    // The sink holds a pointer to this object, so the object must stay where it is while the sink
    // is installed.
    SetEngineMessageSink([this](const std::string& caption, const std::string& text) {
      texts.push_back(caption + ": " + text);
    });
  }
  // An empty sink replaces the one above before `texts` is destroyed, so no later message can
  // reach a dead object.
  ~CaughtMessages() { SetEngineMessageSink({}); }
  std::vector<std::string> texts;
};

// A folder of the test's own, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    // Shared by all folders of the process. Together with the process ID it keeps apart the
    // folders of one run and those of test programs running side by side.
    static int counter = 0;
    mPath = fs::path(::testing::TempDir()) / ("lumetra_rigid_" + std::to_string(::getpid()) + "_" +
                                              std::to_string(counter++));
    fs::create_directories(mPath);
  }
  ~TempFolder() {
    // With an error code the removal reports a failure instead of throwing, which a destructor
    // must not do.
    std::error_code error;
    fs::remove_all(mPath, error);
  }
  std::string File(const std::string& name) const { return (mPath / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned. Binary mode keeps the bytes as given on every platform.
    std::ofstream(File(name), std::ios::binary) << text;
    return File(name);
  }
  std::string CopyFixture(const std::string& fixture, const std::string& name) const {
    // Throws if the target already exists or the fixture is absent, so a test cannot go on with
    // the wrong file.
    fs::copy_file(kFixtures + "/" + fixture, File(name));
    return File(name);
  }

 private:
  fs::path mPath;
};

// Makes the given markers the current frame and selects each of them. The frame comes first
// because SelectMarker takes an index into it, and the old selection is cleared so that only these
// markers count.
void SelectAll(cAppCore* core, const std::vector<Marker>& markers) {
  core->SetFrameMarkers(markers.data(), static_cast<int>(markers.size()));
  core->ClearSelection();
  for (int i = 0; i < static_cast<int>(markers.size()); ++i) core->SelectMarker(i);
}

// A right triangle with legs of length 1, moved along x by dx. Its centre is at (dx + 1/3, 1/3,
// 0), which is what the position checks expect.
std::vector<Marker> Triangle(float dx = 0.0f) {
  return {{dx, 0, 0, 0.01f, 11, 0}, {dx + 1, 0, 0, 0.01f, 12, 0}, {dx, 1, 0, 0.01f, 13, 0}};
}

TEST(AppCoreRigidBodies, CreateFromTheSelectionSelectAndRemoveWithTheirNotifications) {
  OfflineEngine engine;
  RigidBodyEvents events(engine.core);
  engine->SetListener(&events);

  // The engine reports refusals by throwing plain text, hence the const char* in this and the
  // later checks.
  EXPECT_THROW(engine->CreateRigidBody(), const char*) << "an empty selection made a body";
  EXPECT_EQ(engine->RigidBodyCount(), 0);

  SelectAll(engine.core, Triangle());
  engine->CreateRigidBody();
  ASSERT_EQ(engine->RigidBodyCount(), 1);
  cRigidBody* body = engine->RigidBodyByIndex(0);
  EXPECT_EQ(body->GetName(), "Rigid Body 1");
  EXPECT_EQ(body->ID(), 1);
  EXPECT_EQ(body->GetConfidence(), 1);
  // The body sits at the mean of its markers: (0 + 1 + 0) / 3 in x, and the same in y.
  EXPECT_NEAR(body->GetPosition().x, 1.0 / 3, 1e-6);
  EXPECT_NEAR(body->GetPosition().y, 1.0 / 3, 1e-6);
  EXPECT_EQ(engine->RigidBodyMarkerCount(0), 3);
  EXPECT_EQ(engine->SelectedMarkerCount(), 0);
  // Comparing the whole vector checks two things: the listener was told once, and the selection
  // was already empty then.
  EXPECT_EQ(events.selectionSizeWhenTold, std::vector<int>{0}) << "the listener saw the old selection";
  // The list and the tracker inside it must hold the same number of bodies; this is checked again
  // after the removal.
  EXPECT_EQ(engine->RigidBodies().Tracker().BodyCount(), 1);

  SelectAll(engine.core, Triangle(5));
  engine->CreateRigidBody();
  EXPECT_EQ(engine->RigidBodyByIndex(1)->GetName(), "Rigid Body 2");
  // IDs start at 1 and indices at 0, so the second body has ID 2 and index 1.
  EXPECT_EQ(engine->RigidBodyByID(2), engine->RigidBodyByIndex(1));
  EXPECT_EQ(engine->RigidBodyByID(7), nullptr);

  // Drops what the two creations raised, so that only the calls below are compared.
  events.events.clear();
  engine->SelectRigidBody(1);
  // Choosing the body that is already current raises the notification again, so two are expected.
  engine->SelectRigidBody(1);
  EXPECT_EQ(engine->CurrentRigidBody(), engine->RigidBodyByIndex(1));
  // Removing the current body leaves no current one, but it is announced only as a change of the
  // list and not as a new selection.
  engine->RemoveRigidBody(1);
  EXPECT_EQ(events.events, (std::vector<std::string>{"selection", "selection", "list"}));
  EXPECT_EQ(engine->CurrentRigidBody(), nullptr);
  EXPECT_EQ(engine->RigidBodyCount(), 1);
  EXPECT_EQ(engine->RigidBodies().Tracker().BodyCount(), 1);

  // Every index-taking operation refuses outside the list.
  for (int index : {-1, 1}) {
    // One body is left, so 1 is the first index past the end.
    EXPECT_THROW(engine->RigidBodyByIndex(index), const char*);
    EXPECT_THROW(engine->RemoveRigidBody(index), const char*);
    EXPECT_THROW(engine->SetRigidBodyModel(index, kFixtures + "/cube.3ds"), const char*);
  }
  // The body has markers 0 to 2, so 3 is the first one that does not exist.
  EXPECT_THROW(engine->RemoveRigidBodyMarker(0, 3), const char*);
  EXPECT_THROW(engine->SetRigidBodyRotationConstraint(0, 200), const char*);
  engine->SetRigidBodyRotationConstraint(0, 30);
  EXPECT_NEAR(engine->RigidBodyRotationConstraint(0), 30.0f, 1e-3);

  // A refused body keeps the selection it was to be made of.
  for (int id = 2; id <= cRigidBodyList::kMaxID; ++id) engine->AddRigidBody("Filler");
  // One body was left and the loop has added kMaxID - 1 more, so no ID is free for the body this
  // selection asks for.
  SelectAll(engine.core, Triangle());
  EXPECT_THROW(engine->CreateRigidBody(), const char*) << "a body without a free ID";
  EXPECT_EQ(engine->RigidBodyCount(), cRigidBodyList::kMaxID);
  EXPECT_EQ(engine->SelectedMarkerCount(), 3);
  // The listener is declared after the engine and would be destroyed first, so it is detached
  // here.
  engine->SetListener(nullptr);
}

TEST(AppCoreRigidBodies, AProfileRoundTripsReplacesTheTrackablesAndIsRefusedWhole) {
  TempFolder folder;
  const std::string model = folder.CopyFixture("cube.3ds", "body.3ds");
  const std::string profile = folder.File("bodies.xml");
  {
    // The first engine lives only in this block, so whatever the second one knows of these bodies
    // must come from the file.
    OfflineEngine engine;
    SelectAll(engine.core, Triangle());
    engine->CreateRigidBody();
    SelectAll(engine.core, Triangle(3));
    engine->CreateRigidBody();
    engine->SetRigidBodyModel(0, model);
    engine->SetRigidBodyModelScale(0, 2.5f);
    engine->SetRigidBodyColor(1, 10, 20, 30);
    // Unlike the 2 the body got when it was made, 9 shows that the ID is read from the file and
    // not handed out again.
    engine->SetRigidBodyID(1, 9);
    engine->SaveRigidBodyProfile(profile);
  }

  OfflineEngine engine;
  RigidBodyEvents events(engine.core);
  const std::vector<Marker> body = BodyInEngine();
  // Something for the profile to replace, and for the refused files to leave in place.
  ASSERT_TRUE(engine->AddTrackable(std::make_unique<cStreamableTrackable>(static_cast<int>(body.size()), body.data(), true)));
  // Made current so that the null CurrentTrackable after loading shows that the choice was dropped
  // together with the list.
  engine->SelectTrackable(0);

  // Refused whole: an unreadable file, another root, one bad body among good ones.
  std::string text;
  {
    std::ifstream in(profile);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The last ID="9" belongs to the second body; its six characters are exchanged for an ID that is
  // refused. The first body stays valid, so a loader that added bodies as it read them would leave
  // one behind.
  const std::string badID = text.substr(0, text.rfind("ID=\"9\"")) + "ID=\"2000\"" +
                            text.substr(text.rfind("ID=\"9\"") + 6);
  for (const std::string& bad : {folder.File("missing.xml"), folder.Write("other.xml", "<Other/>"),
                                 folder.Write("notxml.xml", "<RigidBodyProfile><RigidBody"),
                                 folder.Write("badid.xml", badID)}) {
    SCOPED_TRACE(bad);
    // The files are, in order, an absent one, well-formed XML with another root, XML cut off in
    // the middle of a tag, and the profile with the bad ID.
    EXPECT_THROW(engine->LoadRigidBodyProfile(bad), const char*);
    EXPECT_EQ(engine->RigidBodyCount(), 0);
    EXPECT_EQ(engine->TrackableCount(), 1) << "a refused profile removed the trackables";
  }

  // Attached only around the load, so every recorded event would come from it.
  engine->SetListener(&events);
  engine->LoadRigidBodyProfile(profile);
  engine->SetListener(nullptr);
  EXPECT_TRUE(events.events.empty()) << "loading a profile raised a notification";
  EXPECT_EQ(engine->TrackableCount(), 0);
  EXPECT_EQ(engine->CurrentTrackable(), nullptr);
  ASSERT_EQ(engine->RigidBodyCount(), 2);
  EXPECT_EQ(engine->RigidBodies().Tracker().BodyCount(), 2);
  const cRigidBody* first = engine->RigidBodyByIndex(0);
  const cRigidBody* second = engine->RigidBodyByIndex(1);
  EXPECT_EQ(first->GetName(), "Rigid Body 1");
  EXPECT_EQ(second->ID(), 9);
  // The last of the three components 10, 20, 30 set before saving, so a mixed-up order would show.
  EXPECT_EQ(engine->RigidBodyColorB(1), 30);
  EXPECT_EQ(engine->RigidBodyMarkerCount(0), 3);
  EXPECT_EQ(engine->RigidBodyMarkerCount(1), 3);
  EXPECT_FLOAT_EQ(engine->RigidBodyModelScale(0), 2.5f);
  // A body made from markers in view starts with confidence 1, but one read from a file has not
  // been seen yet and starts with 0.
  EXPECT_EQ(first->GetConfidence(), 0);
  ASSERT_TRUE(first->HasModelObject()) << "the profile's model did not load";
  auto* shared = dynamic_cast<cSharedRigidBodyModel*>(first->Model());
  ASSERT_NE(shared, nullptr);
  // The registry must hand back the very entry the body holds, which shows that the profile loaded
  // its model through the registry and not as a private copy.
  EXPECT_EQ(shared->Entry(), ModelManager::Instance()->FindOrLoad(model.c_str()));
  EXPECT_FALSE(second->HasModelObject());

  // The frame step leaves rigid bodies alone: only trackables are solved.
  SelectAll(engine.core, Triangle());
  // The markers lie exactly where the first body was made, so a frame step that solved rigid
  // bodies would raise its confidence.
  engine->Update(true);
  EXPECT_EQ(engine->RigidBodyByIndex(0)->GetConfidence(), 0);
}

TEST(AppCoreRigidBodies, AModelLoadsOnceThroughTheRegistryAndFailuresAreReportedByName) {
  TempFolder folder;
  CaughtMessages messages;
  OfflineEngine engine;
  const std::string cube = folder.CopyFixture("cube.3ds", "cube.3ds");
  const std::string malformed = folder.Write("broken.3ds", "this is not a 3D Studio file");
  const std::string missing = folder.File("gone.3ds");

  // A trackable naming the cube, and one naming each bad file.
  const std::vector<Marker> markers = BodyInEngine();
  // The order fixes the indices used below: trackable 0 has the cube, 1 the malformed file and 2
  // the missing one.
  for (const std::string& file : {cube, malformed, missing}) {
    auto trackable = std::make_unique<cStreamableTrackable>(static_cast<int>(markers.size()), markers.data(), true);
    cTrackableSettings settings = trackable->Settings();
    // The setting is a fixed array; snprintf cuts a path that is too long and still ends it with a
    // zero.
    std::snprintf(settings.modelFile, sizeof(settings.modelFile), "%s", file.c_str());
    trackable->SetSettings(settings);
    ASSERT_TRUE(engine->AddTrackable(std::move(trackable)));
  }
  // The registry is shared by the whole process, so the counts are relative. It is read before the
  // first TrackableModel call, as the model is loaded when it is asked for.
  const int before = ModelManager::Instance()->Count();
  cLoadedModel* loaded = engine->TrackableModel(0);
  ASSERT_NE(loaded, nullptr);
  ModelEntry* entry = ModelManager::Instance()->FindOrLoad(cube.c_str());
  EXPECT_EQ(entry->Model(), loaded);
  auto* model = dynamic_cast<cModel3DS*>(loaded);
  ASSERT_NE(model, nullptr);
  // Checks the parsed content, so an empty mesh cannot pass for a loaded one.
  EXPECT_EQ(model->Mesh().TotalFaces(), 13) << "the cube fixture's faces";
  EXPECT_EQ(engine->TrackableModel(0), loaded);
  // There are three trackables, so index 5 names none; the answer is null and not an exception.
  EXPECT_EQ(engine->TrackableModel(5), nullptr);

  // A rigid body naming the same file in other letter case shares the entry.
  SelectAll(engine.core, Triangle());
  engine->CreateRigidBody();
  std::string upper = cube;
  // Replaces the last eight characters, the file name, and leaves the folder's path as it is.
  upper.replace(upper.size() - 8, 8, "cube.3DS");
  engine->SetRigidBodyModel(0, cube);
  EXPECT_EQ(static_cast<cSharedRigidBodyModel*>(engine->RigidBodyByIndex(0)->Model())->Entry(), entry);
  EXPECT_EQ(ModelManager::Instance()->FindOrLoad(upper.c_str()), entry);
  // The trackable, the rigid body and both spellings together have added a single entry.
  EXPECT_EQ(ModelManager::Instance()->Count(), before + 1);
  EXPECT_TRUE(messages.texts.empty());

  // Bad files: null, reported once each by name however often the drawing asks.
  for (int frame = 0; frame < 3; ++frame) {
    // Three rounds over two bad files make six requests, of which only the first for each file may
    // produce a message.
    EXPECT_EQ(engine->TrackableModel(1), nullptr);
    EXPECT_EQ(engine->TrackableModel(2), nullptr);
  }
  // A file that failed to load does not count as an entry.
  EXPECT_EQ(ModelManager::Instance()->Count(), before + 1);
  ASSERT_EQ(messages.texts.size(), 2u);
  // The messages come in the order of the first requests, malformed before missing, and each has
  // the path in quotes.
  EXPECT_NE(messages.texts[0].find("\"" + malformed + "\""), std::string::npos) << messages.texts[0];
  EXPECT_NE(messages.texts[1].find("\"" + missing + "\""), std::string::npos) << messages.texts[1];

  // A body given a bad file keeps no model; the caller hears the engine's text.
  for (const std::string& bad : {malformed, missing}) {
    // The body still holds the cube when the first bad file is set, so the checks below also show
    // that a failed load takes the earlier model away.
    try {
      engine->SetRigidBodyModel(0, bad);
      ADD_FAILURE() << bad << " loaded";
    } catch (const char* text) {
      EXPECT_STREQ(text, "Unable to load 3D model");
    }
    EXPECT_FALSE(engine->RigidBodyByIndex(0)->HasModelObject());
    EXPECT_FALSE(engine->RigidBodyHasModel(0));
  }
  // The trackables had both files reported already, so the body's failures reach the caller only
  // as the thrown text.
  EXPECT_EQ(messages.texts.size(), 2u) << "a file already reported was reported again";

  // A profile naming a model that is not there loads the body without it and says so.
  const std::string profile = folder.File("profile.xml");
  // The failed loads above left the body without a model, so the cube is set again to get its path
  // into the profile.
  engine->SetRigidBodyModel(0, cube);
  engine->SaveRigidBodyProfile(profile);
  engine->RemoveRigidBody(0);
  fs::remove(cube);
  fs::copy_file(kFixtures + "/cube.3ds", folder.File("elsewhere.3ds"));
  std::string text;
  {
    std::ifstream in(profile);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string lost = folder.File("lost.3ds");
  // Puts a path that was never on disk in place of the cube's. This relies on the profile holding
  // the path letter for letter; otherwise find fails and replace throws.
  text.replace(text.find(cube), cube.size(), lost);
  folder.Write("profile.xml", text);
  engine->LoadRigidBodyProfile(profile);
  ASSERT_EQ(engine->RigidBodyCount(), 1);
  EXPECT_FALSE(engine->RigidBodyByIndex(0)->HasModelObject());
  // The body keeps the file name although nothing was loaded from it, so saving it again would not
  // lose the reference.
  EXPECT_EQ(engine->RigidBodyModelFilename(0), lost) << "the profile's reference was lost";
  // The path was not reported before, so it adds one message to the two from above.
  ASSERT_EQ(messages.texts.size(), 3u);
  EXPECT_NE(messages.texts[2].find(lost), std::string::npos) << messages.texts[2];
}

// On simulated cameras: the markers of the frame step become a rigid body, its profile
// goes to disk and back, and the trackables keep being solved by the frame step.
class RigidBodiesOnEthernetCameras : public EngineOnSimulatedRing {
 protected:
  static constexpr int kCameras = 4;
  static constexpr int kFirstSerial = 461;
  void SetUp() override {
    EngineOnSimulatedRing::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be asked for here
    // before the engine is started.
    if (IsSkipped()) return;
    StartCalibratedEngine(StillBodyScene(), kCameras, kFirstSerial);
  }
};

TEST_F(RigidBodiesOnEthernetCameras, MarkersInViewBecomeARigidBodyThatAProfileBringsBack) {
  TempFolder folder;
  const std::vector<Marker> body = BodyInEngine();
  // The scene shows five markers, the body's four and a static one; selecting earlier could miss
  // some of them.
  ASSERT_TRUE(StepUntil(mCore, [&] { return mCore->MarkerCount() == 5; }, 20.0));

  // Select the four markers of the body (not the static one) by their place.
  for (int i = 0; i < mCore->MarkerCount(); ++i) {
    const Marker& m = *mCore->Marker(i);
    for (const Marker& b : body) {
      // The engine computes these positions from camera images, so they match the scene only
      // within a tolerance, here 0.005 on each axis.
      if (std::fabs(m.x - b.x) < 0.005f && std::fabs(m.y - b.y) < 0.005f && std::fabs(m.z - b.z) < 0.005f) {
        mCore->SelectMarker(i);
      }
    }
  }
  // Four matches mean that each body marker was found and the static one was left out.
  ASSERT_EQ(mCore->SelectedMarkerCount(), 4);
  mCore->CreateRigidBody();
  ASSERT_EQ(mCore->RigidBodyCount(), 1);
  // The expected position is the mean of the scene's four markers, added up a quarter at a time.
  float centre[3] = {};
  for (const Marker& m : body) {
    centre[0] += m.x / 4;
    centre[1] += m.y / 4;
    centre[2] += m.z / 4;
  }
  const Vec3 position = mCore->RigidBodyByIndex(0)->GetPosition();
  EXPECT_NEAR(position.x, centre[0], 0.003);
  EXPECT_NEAR(position.y, centre[1], 0.003);
  EXPECT_NEAR(position.z, centre[2], 0.003);
  std::vector<float> radii;
  for (int k = 0; k < 4; ++k) {
    float x, y, z;
    // The coordinates are relative to the body's centre, so their length is the marker's distance
    // from it.
    mCore->RigidBodyMarker(0, k, x, y, z);
    radii.push_back(std::sqrt(x * x + y * y + z * z));
  }
  // Read from back to front the distances must rise, which means that the farthest marker comes
  // first.
  EXPECT_TRUE(std::is_sorted(radii.rbegin(), radii.rend())) << "model points not sorted by distance";

  const std::string model = folder.CopyFixture("quad.3ds", "quad.3ds");
  mCore->SetRigidBodyModel(0, model);
  const std::string profile = folder.File("ring.xml");
  mCore->SaveRigidBodyProfile(profile);

  // A trackable of the same markers is solved by the frame step; the profile removes it.
  ASSERT_TRUE(mCore->Trackables()->AddTrackable(BodyTrackable("Body", 1)));
  // Waits until the trackable is really being solved; otherwise the zero at the end of the test
  // would prove nothing.
  ASSERT_TRUE(StepUntil(mCore, [&] { return mCore->Statistics().trackedTrackables == 1; }, 20.0));
  // With the body gone, the one found after loading can only have come from the profile.
  mCore->RemoveRigidBody(0);
  mCore->LoadRigidBodyProfile(profile);
  EXPECT_EQ(mCore->TrackableCount(), 0);
  ASSERT_EQ(mCore->RigidBodyCount(), 1);
  EXPECT_EQ(mCore->RigidBodyMarkerCount(0), 4);
  EXPECT_TRUE(mCore->RigidBodyByIndex(0)->HasModelObject());
  for (int k = 0; k < 4; ++k) {
    float x, y, z;
    mCore->RigidBodyMarker(0, k, x, y, z);
    // The distances are compared index by index, so the order must survive as well. The tolerance
    // is far tighter than for the position because only the trip through the file lies between the
    // values.
    EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), radii[k], 1e-5);
  }
  // The condition is never met, so this runs for its full time and gives the frame step a chance
  // to solve something after the load.
  StepUntil(mCore, [] { return false; }, 0.2);
  EXPECT_EQ(mCore->Statistics().trackedTrackables, 0);
  EXPECT_EQ(mCore->RigidBodyByIndex(0)->GetConfidence(), 0) << "the frame step tracked a rigid body";
}

}  // namespace
