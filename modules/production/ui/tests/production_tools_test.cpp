// The production frame-rate test on a clock the test drives: the rate window, the end of
// the test, the tone sequences (written to WAV files beside the snapshots) and the
// project blob.
#include "modules/production/ui/production_tools.h"

#include "app/kit/property_grid.h"
#include "app/kit/property_grid_items.h"
#include "app/kit/theme.h"
#include "app/testing/gui_test_support.h"
#include "camera/util/serializer.h"
#include "platform/tones.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

using Platform::Tone;

class ProductionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KitTheme::Apply(*qApp); }
  void SetUp() override {
    mPrevious = Platform::SetToneSink([this](const Tone& tone) { mTones.push_back(tone); });
    mModule = std::make_unique<cModuleProductionTools>();
    mModule->SetClock([this] { return mNow; });
    mHost = std::make_unique<QWidget>();
    mHost->resize(300, 420);
    mPane = static_cast<cProductionToolsDialog*>(mModule->CreatePane(mHost.get()));
    ASSERT_EQ(mModule->CreatePane(mHost.get()), mPane);
    mPane->setGeometry(0, 0, 300, 420);
    mHost->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mHost.get()));
  }
  void TearDown() override {
    Platform::SetToneSink(mPrevious);
    mModule.reset();
    mHost.reset();
  }

  // Frames at `rate` fps until the test stops or `limit` frames passed; the first frame
  // comes at the current time.
  int RunAt(double rate, int limit = 100000) {
    int frames = 0;
    const double start = mNow;
    while (mModule->Running() && frames < limit) {
      mModule->FrameUpdate(0.0, 0, nullptr);
      ++frames;
      mNow = start + frames / rate;
    }
    return frames;
  }
  void Edit(const char* caption, const char* value) {
    PropertyGridItem* item = mPane->Grid()->FindItem(QString::fromLatin1(caption));
    ASSERT_NE(item, nullptr) << caption;
    ASSERT_TRUE(item->OnValueChanged(QString::fromLatin1(value)));
  }
  static std::string SnapshotFile(const char* name) { return std::string(LUMETRA_RENDER_SNAPSHOTS) + "/" + name; }

  Platform::ToneSink mPrevious;
  std::vector<Tone> mTones;
  double mNow = 1000.0;
  std::unique_ptr<cModuleProductionTools> mModule;
  std::unique_ptr<QWidget> mHost;
  cProductionToolsDialog* mPane = nullptr;
};

TEST_F(ProductionTest, ModuleContractAndIdleFrames) {
  EXPECT_STREQ(mModule->ModuleName(), "Production Tools");
  EXPECT_EQ(mModule->ModuleID(), 9);
  EXPECT_FALSE(mModule->PaneVisibleAtStart());
  EXPECT_EQ(mPane->StatusText()->text(), "Status: Ready");
  EXPECT_FALSE(mPane->ResetButton()->isVisible());
  for (int i = 0; i < 100; ++i) mModule->FrameUpdate(0.0, 0, nullptr);
  EXPECT_EQ(mModule->FrameCount(), 0) << "no test, no count";
  EXPECT_TRUE(mTones.empty());
}

// The pass sequence for a rate inside the window, with the bounds inclusive; the
// failure sequence (48 falling tones, then 50 Hz) outside it.
TEST_F(ProductionTest, PassAndFailToneSequences) {
  Edit("Test Length (sec)", "1");
  struct Case { double rate; bool passes; };
  const Case cases[] = {{100.0, true}, {99.95, true}, {100.05, true}, {99.9, false}, {120.0, false}};
  for (const Case& c : cases) {
    mTones.clear();
    mPane->StartButton()->click();
    EXPECT_EQ(mPane->StatusText()->text(), "Status: Testing Metronel");
    // (n - 1) frames over the elapsed time: frame k arrives at k / rate.
    RunAt(c.rate);
    EXPECT_FALSE(mModule->Running());
    const QString status = mPane->StatusText()->text();
    if (c.passes) {
      ASSERT_EQ(mTones.size(), 3u) << c.rate;
      EXPECT_EQ(mTones[0].frequency, 1000);
      EXPECT_EQ(mTones[0].milliseconds, 100);
      EXPECT_EQ(mTones[1].frequency, 1200);
      EXPECT_EQ(mTones[1].milliseconds, 50);
      EXPECT_EQ(mTones[2].frequency, 1000);
      EXPECT_TRUE(status.endsWith("--> Success")) << status.toStdString();
    } else {
      ASSERT_EQ(mTones.size(), 49u) << c.rate;
      EXPECT_EQ(mTones.front().frequency, 1000);
      EXPECT_EQ(mTones[47].frequency, 60);
      EXPECT_EQ(mTones[47].milliseconds, 10);
      EXPECT_EQ(mTones.back().frequency, 50);
      EXPECT_EQ(mTones.back().milliseconds, 500);
      EXPECT_TRUE(status.endsWith("--> Failure")) << status.toStdString();
    }
    EXPECT_TRUE(status.startsWith("Results: ")) << status.toStdString();
    const std::string name = std::string(c.passes ? "production_pass_" : "production_fail_") +
                             std::to_string(static_cast<int>(c.rate * 100)) + ".wav";
    EXPECT_TRUE(Platform::WriteToneWav(SnapshotFile(name.c_str()), mTones));
  }
  GuiTesting::SaveSnapshot(mHost.get(), "production_tools_failure");
}

// With a 1 s test the test ends on the first 20th frame at which 0.9 s have passed; a
// length of 0 ends it on the 20th frame.
TEST_F(ProductionTest, EndsOnTheTwentiethFrameNearTheLength) {
  Edit("Test Length (sec)", "1");
  mPane->StartButton()->click();
  EXPECT_EQ(RunAt(100.0), 100) << "frame 100 arrives at 0.99 s; frame 80 at 0.79 s";
  Edit("Test Length (sec)", "0");
  mPane->StartButton()->click();
  EXPECT_EQ(RunAt(100.0), 20);
  mPane->StartButton()->click();
  EXPECT_EQ(mModule->FrameCount(), 0) << "every start counts afresh";
  mModule->FrameUpdate(0.0, 0, nullptr);
  mNow += 0.5;
  mPane->ResetButton()->click();
  EXPECT_FALSE(mModule->Running());
  EXPECT_EQ(mPane->StatusText()->text(), "Status: Ready");
}

TEST_F(ProductionTest, SettingsRoundTripThroughTheProjectBlob) {
  Edit("Test Length (sec)", "30");
  Edit("Low Rate (fps)", "119.9");
  Edit("High Rate (fps)", "120.1");
  Core::cSerializer blob(1024);
  mModule->SaveSettings(blob);
  EXPECT_EQ(blob.Size(), 24);

  cModuleProductionTools other;
  QWidget host;
  auto* pane = static_cast<cProductionToolsDialog*>(other.CreatePane(&host));
  blob.Rewind();
  other.LoadSettings(blob);
  EXPECT_DOUBLE_EQ(other.Settings().testLength, 30.0);
  EXPECT_DOUBLE_EQ(other.Settings().lowRate, 119.9);
  EXPECT_DOUBLE_EQ(other.Settings().highRate, 120.1);
  EXPECT_EQ(pane->Grid()->FindItem("High Rate (fps)")->GetValue(), mPane->Grid()->FindItem("High Rate (fps)")->GetValue());

  // A damaged blob keeps the settings in force.
  Core::cSerializer bad(1024);
  bad.WriteDouble(std::numeric_limits<double>::quiet_NaN());
  bad.WriteDouble(1.0);
  bad.WriteDouble(2.0);
  bad.Rewind();
  other.LoadSettings(bad);
  EXPECT_DOUBLE_EQ(other.Settings().testLength, 30.0);
}

TEST(ToneWav, HeaderAndLength) {
  const std::vector<uint8_t> wav = Platform::ToneWav({{1000, 100}, {50, 500}}, 8000);
  ASSERT_EQ(wav.size(), 44u + 2u * (800u + 4000u));
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
}

}  // namespace
