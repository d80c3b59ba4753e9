// The Synchronization pane over simulated synchronisation devices of three capability
// profiles (none, a custom-sync hub, a stereo device): the grids follow the capabilities,
// the range clamps hold and Apply lands the right settings on the device.
#include "modules/sync/ui/synchronization_dialog.h"

#include "app/kit/markup_static.h"
#include "app/kit/property_grid.h"
#include "app/kit/property_grid_items.h"
#include "app/kit/theme.h"
#include "app/shell/message_box.h"
#include "app/testing/scripted_answers.h"
#include "app/testing/gui_test_support.h"
#include "camera/manager/camera_manager.h"
#include "camera/tests/manager/manager_test_support.h"
#include "core/app_core.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using Visorium::SyncCapabilities;
using Visorium::SyncSettings;

// kNone adds no device to the manager at all; the other two pick which capability fields the
// simulated device fills in.
enum class Profile { kNone, kHub, kStereo };

// A synchronisation device as the camera manager sees it: it reports its profile's
// capabilities and keeps every settings record applied to it.
class SimulatedSyncDevice : public Visorium::Testing::FakeCamera {
 public:
  // The flags and the serial are set here because Start passes the finished object straight to the
  // manager.
  explicit SimulatedSyncDevice(Profile profile) : mProfile(profile) {
    mFollower = true;
    mNetwork = true;
    SetSerial(900);
  }
  // Only supported features are written; the other fields keep what the caller put in the record.
  // The array indices are the same ids that the settings carry: input source 9 here is the "Lo-Z"
  // that later arrives as mInputSource 9.
  void GetSyncCapabilities(SyncCapabilities& c) override {
    if (mProfile == Profile::kHub) {
      c.mSyncControl = 1;
      c.mOutputs = 1;
      c.mGlobalOffset = 1;
      c.mInternalFrequency = 1;
      c.mWiredSync = 1;
      c.mOutputPolarity = 1;
      for (int s : {0, 2, 7, 9, 10, 11}) c.mInputSources[s] = 1;
      for (int t : {2, 3, 4}) c.mInputTriggers[t] = 1;
      // Seven ids, which is why the Pulse Type list is expected to have seven entries once an
      // external source is chosen.
      for (int p : {0, 1, 2, 3, 4, 5, 6}) c.mOutputPulseTypes[p] = 1;
    } else if (mProfile == Profile::kStereo) {
      c.mSyncControl = 1;
      c.mStereoGlasses = 1;
      c.mStereoInput = 1;
      c.mStereoFrameRate = 1;
      // Two outputs make the "Output 2" group appear in the custom grid, where the hub with one
      // output must not show it.
      c.mOutputs = 2;
      c.mInputMonitor = 1;
      // Index 0 gets no entry of its own in the glasses grid: the list there has only Lo-Z, Hi-Z
      // and Isolated, and a held source of 0 is shown as Isolated.
      for (int s : {0, 9, 10, 11}) c.mInputSources[s] = 1;
      for (int t : {2, 3}) c.mInputTriggers[t] = 1;
      for (int p = 0; p <= 12; ++p) c.mOutputPulseTypes[p] = 1;
    }
  }
  // The base class runs first, then the new record is appended, so back() is the latest Apply. The
  // previous record is only passed on.
  void ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) override {
    FakeCamera::ApplySyncSettings(next, previous);
    mReceived.push_back(next);
  }
  // A reference taken from back() is valid only until the next push_back, so a test must finish
  // reading it before it applies again.
  std::vector<SyncSettings> mReceived;

 private:
  Profile mProfile;
};

// Each test calls Start itself with the profile it needs. TearDown must also work when Start never
// ran, as in ModuleContract.
class SynchronizationPane : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KitTheme::Apply(*qApp); }

  // The device has to be with the manager before the pane is created, since the tests expect the
  // grids to match it right after Start. An ASSERT failing in here leaves only Start, not the
  // calling test.
  void Start(Profile profile) {
    // A static member, so the value would leak into later tests; TearDown puts 1000 ms back.
    cSynchronizationDialog::sStatusInterval = std::chrono::milliseconds(0);
    mAnswers.emplace(QMessageBox::Ok);
    // Message boxes are collected instead of waiting for a user, so a test can check both that an
    // error came up and that none did.
    mAnswers->OnMessage([this](const ShellMessages::Message& m) { mMessages.push_back(m); });
    Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
    if (profile != Profile::kNone) {
      mDevice = new SimulatedSyncDevice(profile);
      manager->AddCamera(mDevice);
    }
    cAppCore::Instance()->SetLibraryMode(true);
    mHost = std::make_unique<QWidget>();
    mHost->resize(320, 640);
    mModule = std::make_unique<cModuleSynchronization>();
    // The cast is unchecked and relies on this module creating a cSynchronizationDialog. The
    // second CreatePane call below must hand back the same pane instead of building another.
    mPane = static_cast<cSynchronizationDialog*>(mModule->CreatePane(mHost.get()));
    ASSERT_EQ(mModule->CreatePane(mHost.get()), mPane) << "one window";
    mPane->setGeometry(0, 0, 320, 640);
    // isVisible() is true only when every ancestor is shown too, so without this the visibility
    // checks would fail for the right widget as well.
    mHost->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mHost.get()));
  }

  // Teardown runs from the user interface inwards: module and host first, then the core, then the
  // manager whose settings and devices they work with.
  void TearDown() override {
    mModule.reset();
    mHost.reset();
    if (cAppCore::Existing()) cAppCore::Destroy();
    // Existing() is asked instead of Instance() because a test may have run without a manager.
    if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
      manager->Shutdown();
      // The camera pointers are taken while the manager still exists and deleted after it is gone.
      // From here on mDevice dangles, which is harmless only because each test gets a new fixture
      // object.
      std::vector<Visorium::Camera*> cameras = manager->TakeCameras();
      Visorium::Singleton<Visorium::CameraManager>::Destroy();
      for (Visorium::Camera* camera : cameras) delete camera;
    }
    mAnswers.reset();
    cSynchronizationDialog::sStatusInterval = std::chrono::milliseconds(1000);
  }

  // Qt emits activated() for a user's choice but not for setCurrentIndex(), so the signal is sent
  // by hand to reach the pane's handler.
  void ChooseMode(int mode) {
    mPane->ModeCombo()->setCurrentIndex(mode);
    emit mPane->ModeCombo()->activated(mode);
  }
  // ASSERT macros need a void function, so a missing caption is recorded as a failure and null is
  // returned; callers have to check it before use.
  PropertyGridItem* Item(PropertyGrid* grid, const char* caption) {
    PropertyGridItem* item = grid->FindItem(QString::fromLatin1(caption));
    EXPECT_NE(item, nullptr) << caption;
    return item;
  }
  // Unlike Item, this records no failure, so it can also be used to check that a row is absent.
  bool Has(PropertyGrid* grid, const char* caption) { return grid->FindItem(QString::fromLatin1(caption)) != nullptr; }
  // Values go in as text through OnValueChanged; for a list item that is the entry's caption. A
  // refused value fails the test, while a clamped one is expected to be accepted.
  void Edit(PropertyGrid* grid, const char* caption, const char* value) {
    PropertyGridItem* item = Item(grid, caption);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->OnValueChanged(QString::fromLatin1(value))) << caption << " = " << value;
  }
  QString Value(PropertyGrid* grid, const char* caption) {
    PropertyGridItem* item = Item(grid, caption);
    return item ? item->GetValue() : QString();
  }
  QStringList Choices(PropertyGrid* grid, const char* caption) {
    PropertyGridItem* item = Item(grid, caption);
    return item ? item->Choices() : QStringList();
  }
  // Reads the manager's copy of the settings, as opposed to mReceived, which shows what reached
  // the device.
  SyncSettings Held() {
    SyncSettings settings;
    Visorium::CameraManager::Instance()->GetSyncSettings(settings);
    return settings;
  }

  // Optional, so that the scripted answers exist only between Start and TearDown.
  std::optional<GuiTesting::cScriptedAnswers> mAnswers;
  std::vector<ShellMessages::Message> mMessages;
  SimulatedSyncDevice* mDevice = nullptr;   // the manager owns it
  std::unique_ptr<QWidget> mHost;
  std::unique_ptr<cModuleSynchronization> mModule;
  // Borrowed from mModule and mHost; not to be used once either has been reset.
  cSynchronizationDialog* mPane = nullptr;
};

TEST_F(SynchronizationPane, ModuleContract) {
  // Uses a module of its own without Start: these values have to be available before any pane or
  // device exists.
  cModuleSynchronization module;
  EXPECT_STREQ(module.ModuleName(), "Synchronization");
  EXPECT_EQ(module.ModuleID(), 6);
  EXPECT_TRUE(module.HasPane());
  EXPECT_FALSE(module.PaneVisibleAtStart());
  EXPECT_EQ(module.PaneWidth(), 240);
}

// Without a device: the assumed capabilities give two outputs, record triggering and the
// monitor; the glasses grid only asks for a device; only free run can be applied.
TEST_F(SynchronizationPane, WithoutDeviceOnlyFreeRunApplies) {
  Start(Profile::kNone);
  EXPECT_TRUE(mPane->FreeRunText()->isVisible());
  EXPECT_FALSE(mPane->CustomGrid()->isVisible());
  EXPECT_FALSE(mPane->ApplyButton()->isEnabled());

  // The custom grid is hidden in free run but already filled, so its rows can be checked without
  // switching the mode.
  PropertyGrid* custom = mPane->CustomGrid();
  EXPECT_TRUE(Has(custom, "Output 1"));
  EXPECT_TRUE(Has(custom, "Output 2"));
  EXPECT_TRUE(Has(custom, "Record Triggering"));
  EXPECT_TRUE(Has(custom, "Final Frame Rate"));
  EXPECT_TRUE(Has(custom, "Sync Offset (us)"));
  EXPECT_FALSE(Has(custom, "Global Sync Offset (us)"));
  EXPECT_TRUE(Has(mPane->GlassesGrid(), "Connect Helivex sync device"));
  EXPECT_EQ(mPane->GlassesGrid()->CategoryCount(), 1);
  EXPECT_DOUBLE_EQ(mPane->GlassesGrid()->ViewDivider(), 0.65);
  EXPECT_DOUBLE_EQ(custom->ViewDivider(), 0.6);

  ChooseMode(cSynchronizationDialog::kGlasses);
  EXPECT_TRUE(mPane->GlassesGrid()->isVisible());
  EXPECT_FALSE(mPane->CustomGrid()->isVisible());
  EXPECT_FALSE(mPane->SnapshotButton()->isVisible());
  EXPECT_TRUE(mPane->ApplyButton()->isEnabled()) << "a mode change is a change";
  GuiTesting::SaveSnapshot(mHost.get(), "sync_pane_no_device_glasses");
  // Without a device Apply must report the error and leave the manager's record alone, so the held
  // mode stays 0 although the combo shows glasses.
  mPane->ApplyButton()->click();
  ASSERT_EQ(mMessages.size(), 1u);
  EXPECT_EQ(mMessages[0].caption, "Synchronization Error");
  EXPECT_TRUE(mMessages[0].text.contains("requires an Helivex"));
  EXPECT_EQ(Held().mMode, 0) << "nothing sent";

  mModule->UpdatePane();
  EXPECT_EQ(mPane->StatusBox()->title(), "Synchronization: No sync device connected");
  EXPECT_EQ(Value(mPane->GlassesGrid(), "Connect Helivex sync device"), "");
}

// A custom-sync hub: one output captioned "External Sync Output", a global offset, the
// clamps, and Apply records the custom settings on the device.
TEST_F(SynchronizationPane, HubCustomSettingsClampAndApply) {
  Start(Profile::kHub);
  PropertyGrid* custom = mPane->CustomGrid();
  EXPECT_TRUE(Has(custom, "External Sync Output"));
  EXPECT_FALSE(Has(custom, "Output 2"));
  EXPECT_FALSE(Has(custom, "Record Triggering"));
  EXPECT_FALSE(Has(custom, "Input Monitor"));
  EXPECT_TRUE(Has(custom, "Global Sync Offset (us)"));
  EXPECT_FALSE(Has(custom, "Sync Offset (us)"));
  // The position in this list is what gets sent: "Wired-Sync" is entry 1 and arrives as mSyncMode
  // 1.
  EXPECT_EQ(Choices(custom, "Sync Mode"), (QStringList{"Quavix", "Wired-Sync"}));
  EXPECT_EQ(Choices(custom, "Source").first(), "Internal/Wired");

  ChooseMode(cSynchronizationDialog::kCustom);
  EXPECT_TRUE(custom->isVisible());
  EXPECT_TRUE(mPane->SnapshotButton()->isVisible());

  struct Case { const char* caption; const char* entered; QString kept; };
  // Each item is pushed past both ends of its range: 150 Hz comes down to 120 and 5 Hz goes up to
  // 8, while an offset of 70000 is cut to 65862 and -3 becomes 0.
  const Case cases[] = {{"Internal Sync Freq (Hz)", "150", "120"}, {"Internal Sync Freq (Hz)", "5", "8"},
                        {"Global Sync Offset (us)", "70000", "65862"}, {"Global Sync Offset (us)", "-3", "0"}};
  for (const Case& c : cases) {
    // Cleared for each case, so the count of 1 below belongs to this edit alone.
    mMessages.clear();
    Edit(custom, c.caption, c.entered);
    // Compares the number and not the displayed text, so the item's number format does not matter.
    EXPECT_EQ(static_cast<PropertyGridItemDouble*>(Item(custom, c.caption))->GetDouble(), c.kept.toDouble())
        << c.caption << " " << c.entered;
    ASSERT_EQ(mMessages.size(), 1u) << c.caption << " " << c.entered;
    EXPECT_EQ(mMessages[0].caption, "Synchronization Error");
  }
  // Values inside the ranges must pass without a message. Both turn up again in the record checked
  // after Apply.
  mMessages.clear();
  Edit(custom, "Internal Sync Freq (Hz)", "90");
  Edit(custom, "Global Sync Offset (us)", "250");
  EXPECT_TRUE(mMessages.empty());

  // Internal sync: only the internal pulse types; Lo-Z opens trigger and divider.
  EXPECT_EQ(Choices(custom, "Pulse Type"),
            (QStringList{"Exposure Time", "Recording Level", "Recording Pulse", "Exposure Time"}));
  EXPECT_TRUE(Item(custom, "Input Divider")->IsReadOnly());
  // The source has to change before the pulse type: "Pass-Through" is not among the entries
  // offered for internal sync.
  Edit(custom, "Source", "Lo-Z");
  EXPECT_FALSE(Item(custom, "Input Divider")->IsReadOnly());
  EXPECT_FALSE(Item(custom, "Input Trigger")->IsReadOnly());
  EXPECT_TRUE(Item(custom, "Internal Sync Freq (Hz)")->IsReadOnly());
  EXPECT_EQ(Choices(custom, "Pulse Type").size(), 7);
  Edit(custom, "Input Trigger", "Either Edge");
  Edit(custom, "Input Divider", "2");
  Edit(custom, "Pulse Type", "Pass-Through");
  Edit(custom, "Polarity", "Inverted");
  Edit(custom, "Sync Mode", "Wired-Sync");
  GuiTesting::SaveSnapshot(mHost.get(), "sync_pane_hub_custom");

  mMessages.clear();
  mPane->ApplyButton()->click();
  // The streamed text is evaluated only when the check fails, that is when there is a message, so
  // front() is never called on an empty list.
  EXPECT_TRUE(mMessages.empty()) << mMessages.front().text.toStdString();
  ASSERT_FALSE(mDevice->mReceived.empty());
  // Captions have become ids: Lo-Z is 9, Either Edge 2, Pass-Through 1, Inverted 1. The frequency
  // is still sent as 90 although its row is read-only with an external source.
  const SyncSettings& sent = mDevice->mReceived.back();
  EXPECT_EQ(sent.mMode, 1);
  EXPECT_EQ(sent.mSyncMode, 1);
  EXPECT_EQ(sent.mInputSource, 9);
  EXPECT_EQ(sent.mInputTrigger, 2);
  EXPECT_EQ(sent.mInputDivider, 2);
  EXPECT_EQ(sent.mInputMultiplier, 0) << "no multiplier item";
  EXPECT_EQ(sent.mOutput1PulseType, 1);
  EXPECT_EQ(sent.mOutput1Polarity, 1);
  EXPECT_EQ(sent.mOutput2PulseType, 0);
  EXPECT_FLOAT_EQ(sent.mInternalSyncFrequency, 90.0f);
  EXPECT_FLOAT_EQ(sent.mSyncOffset, 250.0f);
  EXPECT_EQ(sent.mRecordTriggerSource, 0);
  EXPECT_EQ(Held().mInputSource, 9) << "the manager holds what was applied";
  EXPECT_FALSE(mPane->ApplyButton()->isEnabled());

  // A refresh reads the settings back from the manager.
  mModule->RefreshSettings();
  EXPECT_EQ(mPane->ModeCombo()->currentIndex(), 1);
  EXPECT_EQ(Value(custom, "Source"), "Lo-Z");
  EXPECT_EQ(Value(custom, "Pulse Type"), "Pass-Through");

  // USB sync: the sync-in gate opens and Take Snapshot reaches the device.
  EXPECT_FALSE(mPane->SnapshotButton()->isEnabled());
  // No Apply in between: the edit alone has to enable the snapshot button.
  Edit(custom, "Source", "USB Sync");
  EXPECT_FALSE(Item(custom, "USB Sync-In Control")->IsReadOnly());
  ASSERT_TRUE(mPane->SnapshotButton()->isEnabled());
  mPane->SnapshotButton()->click();
  EXPECT_EQ(mDevice->mSnapshots, 1);

  // Back to internal sync: an external pulse type falls back to 4.
  Edit(custom, "Pulse Type", "Selected Sync");
  Edit(custom, "Source", "Internal/Wired");
  // GetEnum returns the pulse type's id and not its row; the internal list has four rows, 0 to 3,
  // so 4 could not be a row.
  EXPECT_EQ(static_cast<PropertyGridItemEnum*>(Item(custom, "Pulse Type"))->GetEnum(), 4);

  // Free run sends the default record.
  ChooseMode(cSynchronizationDialog::kFreeRun);
  mPane->ApplyButton()->click();
  EXPECT_EQ(mDevice->mReceived.back().mMode, 0);
  EXPECT_FALSE(mPane->DefaultsButton()->isEnabled());

  mModule->UpdatePane();
  // Only the prefix is fixed here, and the full title is streamed to help when it fails.
  EXPECT_TRUE(mPane->StatusBox()->title().startsWith("Synchronization: ")) << mPane->StatusBox()->title().toStdString();
}

// A stereo device: the glasses grid with source, fine tune, type and the advanced
// options; Apply records stereo settings.
TEST_F(SynchronizationPane, StereoDeviceAppliesGlassesSettings) {
  Start(Profile::kStereo);
  PropertyGrid* glasses = mPane->GlassesGrid();
  EXPECT_EQ(Choices(glasses, "Source"), (QStringList{"Lo-Z", "Hi-Z", "Isolated"}));
  EXPECT_EQ(Value(glasses, "Source"), "Isolated") << "input 0 shows as Isolated";
  // The stereo monitor rows: the chosen input's row stands out, the others are grey.
  const QColor grey(140, 140, 140);
  EXPECT_NE(Item(glasses, "Isolated")->TextColor(), grey);
  EXPECT_EQ(Item(glasses, "Lo-Z")->TextColor(), grey);
  EXPECT_TRUE(Has(glasses, "Rate25 ParamC"));
  EXPECT_TRUE(Item(glasses, "Sync Mode")->IsReadOnly());
  EXPECT_TRUE(Has(mPane->CustomGrid(), "Output 2"));

  ChooseMode(cSynchronizationDialog::kGlasses);
  // Hi-Z is the second entry of the list but must be sent as source id 10, so the row number
  // cannot simply be passed on.
  Edit(glasses, "Source", "Hi-Z");
  Edit(glasses, "Type", "NuVision 60GX");
  Edit(glasses, "Fine Tune (us)", "12.5");
  Edit(glasses, "offs", "0.25");
  // Needed for the picture only: nested rows would otherwise stay folded in the snapshot.
  glasses->View()->expandAll();
  GuiTesting::SaveSnapshot(mHost.get(), "sync_pane_stereo_glasses");
  mPane->ApplyButton()->click();
  EXPECT_TRUE(mMessages.empty()) << mMessages.front().text.toStdString();
  ASSERT_FALSE(mDevice->mReceived.empty());
  const SyncSettings& sent = mDevice->mReceived.back();
  EXPECT_EQ(sent.mMode, 2);
  EXPECT_EQ(sent.mInputSource, 10);
  EXPECT_EQ(sent.mGlassesType, 2);
  EXPECT_DOUBLE_EQ(sent.mFineTune, 12.5);
  EXPECT_FLOAT_EQ(sent.mStereoOffset, 0.25f);
  // Not edited by this test, so 100 has to come from the pane's own settings.
  EXPECT_EQ(sent.mVideoFrameRate, 100);

  mModule->RefreshSettings();
  EXPECT_EQ(mPane->ModeCombo()->currentIndex(), 2);
  EXPECT_EQ(Value(glasses, "Type"), "NuVision 60GX");
}

TEST(SynchronizationMonitor, FinalFrameRate) {
  // One rate per input. The cases show which one is read: source 0 takes rates[0], 8 takes
  // rates[1], 9 takes rates[2] and 11 takes rates[4].
  const float rates[6] = {30.0f, 50.0f, 60.0f, 70.0f, 80.0f, 90.0f};
  struct Case { int source, trigger, divider, multiplier; float rate; };
  // The rate is doubled for trigger 2 on sources 9 and 11, then divided and multiplied. Isolated:
  // 80 * 2 / 4 * 3 = 120. Genlock is not doubled: 50 / 1 * 2 = 100.
  const Case cases[] = {{9, 2, 2, 1, 60.0f},     // Lo-Z, either edge, halved
                        {9, 3, 1, 1, 60.0f},     // rising edge only
                        {8, 2, 1, 2, 100.0f},    // genlock counts no edges twice
                        {11, 2, 4, 3, 120.0f},   // isolated
                        {0, 2, 1, 1, 30.0f},     // internal reads the first input
                        {12, 3, 0, 1, 0.0f}};    // a zero divider gives no rate
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(cSynchronizationDialog::FinalFrameRate(c.source, c.trigger, c.divider, c.multiplier, rates), c.rate)
        << c.source << " " << c.trigger << " " << c.divider << " " << c.multiplier;
  }
  EXPECT_EQ(cSynchronizationDialog::InputMonitorText(
                cSynchronizationDialog::FinalFrameRate(9, 2, 2, 1, rates), false, false, true, false, false),
            "60.000 Hz");
}

TEST(SynchronizationMonitor, TextsByFirstRule) {
  struct Case { float f; bool idle, range, available, paused, playback; const char* text; };
  // Several rows set two flags to fix which rule wins: paused beats playback, and idle beats out
  // of range. With no flag in the way the value picks the unit: 2500000 is 2.500 MHz, 1500 is
  // 1.500 kHz, and 0 shows dashes.
  const Case cases[] = {
      {60, false, false, false, false, false, "No Monitor"}, {60, false, false, true, true, true, "Paused"},
      {60, false, false, true, false, true, "Playback"},     {60, true, true, true, false, false, "----"},
      {60, false, true, true, false, false, "Out Of Range"}, {2500000, false, false, true, false, false, "2.500 MHz"},
      {1500, false, false, true, false, false, "1.500 kHz"}, {60, false, false, true, false, false, "60.000 Hz"},
      {0, false, false, true, false, false, "----"}};
  for (const Case& c : cases) {
    EXPECT_EQ(cSynchronizationDialog::InputMonitorText(c.f, c.idle, c.range, c.available, c.paused, c.playback),
              QString::fromLatin1(c.text));
  }
}

}  // namespace
