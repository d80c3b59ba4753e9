// The module framework: registration, broadcasts, pane contract and project blobs.
#include "camera/util/serializer.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/modules/application_module.h"
#include "core/modules/module_factory.h"
#include "core/tests/core_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace CoreTesting;

// Saves its text; remembers what it loaded and the hooks it saw.
class TextModule : public cApplicationModule {
 public:
  // The factory test gets its module through this constructor, so the module there reports the 77
  // that mId starts with.
  TextModule() = default;
  TextModule(int id, std::string text) : mId(id), mText(std::move(text)) {}
  int ModuleID() override { return mId; }
  void SaveSettings(Core::cSerializer& stream) override {
    // A module without text leaves the stream untouched, which gives the zero-sized blob the round
    // trip test needs.
    if (!mText.empty()) stream.WriteData(mText.data(), static_cast<int>(mText.size()));
  }
  void LoadSettings(Core::cSerializer& stream) override {
    // Takes whatever the stream still holds rather than an expected length, so `loaded` shows
    // exactly which bytes the engine passed on.
    loaded.assign(static_cast<size_t>(stream.Remaining()), '\0');
    stream.ReadData(loaded.data(), static_cast<int>(loaded.size()));
    ++loads;
  }
  void ProcessFrameGroup(double, int groupIndex, int, Visorium::Frame**) override { lastGroup = groupIndex; }

  int mId = 77;
  std::string mText;
  std::string loaded;
  int loads = 0;
  // Neither a group index nor the -1 for an unknown group, so both expected values prove that the
  // broadcast arrived.
  int lastGroup = -99;
};

TEST(ModuleFramework, SourcesRegisterInOrderAndTheFactoryCreatesNothingPastThem) {
  cModuleFactory* factory = cModuleFactory::Instance();
  // Other sources may already be registered in the shared factory, so every count and index here
  // is relative to this one.
  const int before = factory->Count();
  EXPECT_EQ(factory->CreateModule(before), nullptr);
  EXPECT_EQ(factory->CreateModule(-1), nullptr);
  {
    // Constructing the source registers it at the end of the list, which makes `before` its index.
    cModuleSource<TextModule> source;
    ASSERT_EQ(factory->Count(), before + 1);
    std::unique_ptr<cApplicationModule> made(factory->CreateModule(before));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ModuleID(), 77);
    EXPECT_STREQ(made->ModuleName(), "Base Application Module");
    EXPECT_STREQ(made->ModuleVersion(), "1.00");
    factory->Unregister(&source);
  }
  EXPECT_EQ(factory->Count(), before);
}

// The program's order wins over the order of registration; unlisted sources keep theirs
// after the listed ones.
TEST(ModuleFramework, ArrangePutsTheListedModulesFirstInTheirOrder) {
  // Three distinct types with the same behaviour, so that typeid alone tells which source made a
  // module.
  struct First : TextModule {};
  struct Second : TextModule {};
  struct Third : TextModule {};
  cModuleFactory* factory = cModuleFactory::Instance();
  const int before = factory->Count();
  cModuleSource<First> first;
  cModuleSource<Second> second;
  cModuleSource<Third> third;
  // No source makes a double; that entry must be passed over without taking up a place in the
  // list.
  factory->Arrange({typeid(Third), typeid(First), typeid(double)});
  ASSERT_EQ(factory->Count(), before + 3);
  // The typeid of the dereferenced pointer gives the module's dynamic type; void stands for an
  // index that created nothing.
  const auto typeAt = [factory](int index) {
    std::unique_ptr<cApplicationModule> module(factory->CreateModule(index));
    return module ? std::type_index(typeid(*module)) : std::type_index(typeid(void));
  };
  EXPECT_TRUE(typeAt(0) == typeid(Third));
  EXPECT_TRUE(typeAt(1) == typeid(First));
  // Third and First take places 0 and 1, the sources from before the test follow at 2 to before +
  // 1, and Second comes at before + 2.
  EXPECT_TRUE(typeAt(before + 2) == typeid(Second)) << "after the ones registered before it";
  // The list type is spelled out because the three sources have different types and only share the
  // base pointer.
  for (cModuleSource<>* source : std::initializer_list<cModuleSource<>*>{&first, &second, &third}) factory->Unregister(source);
  ASSERT_EQ(factory->Count(), before);
}

TEST(ModuleFramework, PaneContractClampsSizes) {
  struct Pane : cApplicationModule {
    int w, h, mw;
    Pane(int w, int h, int mw) : w(w), h(h), mw(mw) {}
    int ModuleID() override { return 5; }
    int PaneWidth() override { return w; }
    int PaneHeight() override { return h; }
    int MaxPaneWidth() override { return mw; }
  };
  // Zero width and height stand for a pane that asks for no size and gets 260 by 400, while the
  // maximum of 100000 is cut to 10000.
  Pane base(0, 0, 100000);
  const ModulePaneLayout a = PaneLayoutOf(base);
  EXPECT_EQ(a.id, 1005);
  EXPECT_EQ(a.width, 260);
  EXPECT_EQ(a.height, 400);
  EXPECT_EQ(a.minWidth, 220);
  EXPECT_EQ(a.minHeight, 250);
  EXPECT_EQ(a.maxWidth, 10000);
  EXPECT_EQ(a.maxHeight, 10000);
  EXPECT_FALSE(a.visible);
  Pane sized(300, 500, 800);
  const ModulePaneLayout b = PaneLayoutOf(sized);
  EXPECT_EQ(b.width, 300);
  EXPECT_EQ(b.height, 500);
  // The minimum rises to the 300 the pane asked for, whereas the pane without a size may shrink
  // from 260 to 220.
  EXPECT_EQ(b.minWidth, 300);
  EXPECT_EQ(b.maxWidth, 800);
}

TEST(ModuleFramework, BlobsRoundTripByIdAndDuplicateIdsByOrder) {
  OfflineEngine engine;
  auto* first13 = new TextModule(13, "coordinate tools");
  auto* second13 = new TextModule(13, "ethernet tools");
  auto* silent = new TextModule(40, "");
  engine->AddModule(first13);
  engine->AddModule(second13);
  engine->AddModule(silent);

  const auto blobs = engine->SaveModuleSettings();
  // A new engine brings three modules of its own, so the added ones sit at 3, 4 and 5.
  ASSERT_EQ(blobs.size(), 6u);
  EXPECT_EQ(blobs[0].moduleUID, 2);
  EXPECT_EQ(blobs[0].settingsSize, 0) << "the engine modules write nothing";
  EXPECT_EQ(blobs[3].moduleUID, 13);
  EXPECT_EQ(blobs[3].settingsSize, 16);
  EXPECT_EQ(blobs[5].settingsSize, 0);
  EXPECT_TRUE(blobs[5].bytes.empty());

  // Two blobs carry ID 13; the first goes to the module added first and the second to the next
  // one.
  engine->LoadModuleSettings(blobs);
  EXPECT_EQ(first13->loaded, "coordinate tools");
  EXPECT_EQ(second13->loaded, "ethernet tools");
  EXPECT_EQ(silent->loads, 0) << "an empty blob was loaded";

  // Blobs of a program with other modules: unknown IDs are skipped, and a stored size
  // larger than the bytes present never reads past them.
  std::vector<cModuleSettingsBlob> foreign(2);
  foreign[0].moduleUID = 99;
  foreign[0].settingsSize = 3;
  foreign[0].bytes = {'x', 'y', 'z'};
  foreign[1].moduleUID = 13;
  // The size claims a million bytes but only two are there, and the module must be offered just
  // those two.
  foreign[1].settingsSize = 1000000;
  foreign[1].bytes = {'o', 'k'};
  engine->LoadModuleSettings(foreign);
  EXPECT_EQ(first13->loaded, "ok");
  // The single blob for 13 went to the first module, so the second still counts only its earlier
  // load.
  EXPECT_EQ(second13->loads, 1);
}

TEST(ModuleFramework, FrameGroupBroadcastNamesTheGroupByItsIndex) {
  OfflineEngine engine;
  auto* module = new TextModule(50, "");
  engine->AddModule(module);
  engine->NotifyModulesFrameGroup(engine->SyncGroupByIndex(1), 0.0, 0, nullptr);
  EXPECT_EQ(module->lastGroup, 1);
  // Built on the same core but never put in its list of groups, so it has no index and is
  // announced as -1.
  SyncGroup stranger(engine.core);
  engine->NotifyModulesFrameGroup(&stranger, 0.0, 0, nullptr);
  EXPECT_EQ(module->lastGroup, -1);
}

TEST(ModuleFramework, EmptyModuleListMakesBroadcastsHarmless) {
  OfflineEngine engine;
  // The engine starts with modules of its own, so the list has to be emptied before the broadcasts
  // can meet an empty one.
  engine->DeleteModules();
  EXPECT_EQ(engine->ModuleCount(), 0);
  Marker m{};
  engine->NotifyModulesPreTracking(1, &m);
  engine->NotifyModulesFrameUpdate(0.0, 1, &m);
  engine->NotifyModulesGroupsChanged();
  EXPECT_TRUE(engine->SaveModuleSettings().empty());
}

}  // namespace
