// The final phase's measurement log: the per-user setting names the file, an empty
// setting writes nothing, lines are "seconds,wand error" on one process-wide clock, and a
// file that cannot be written is reported once, not at every line.
#include "app/kit/app_profile.h"
#include "core/engine_messages.h"
#include "modules/spanrigcalibration/ui/spanrig_status.h"

#include <QtCore/QSettings>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void SetLogSetting(const std::string& path) {
  const std::unique_ptr<QSettings> profile = OpenApplicationProfile();
  if (path.empty()) {
    profile->remove(QString::fromLatin1(SpanrigStatus::kMeasurementLogKey));
  } else {
    profile->setValue(QString::fromLatin1(SpanrigStatus::kMeasurementLogKey), QString::fromStdString(path));
  }
  profile->sync();
}

std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class MeasurementLog : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("lumetra-measure-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    SetEngineMessageSink([this](const std::string& caption, const std::string& text) {
      reports.push_back(caption + ": " + text);
    });
  }
  void TearDown() override {
    SetEngineMessageSink({});
    SetLogSetting("");
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  std::vector<std::string> reports;
};

TEST_F(MeasurementLog, SettingNamesTheFileAndAnUnwritableOneIsReportedOnce) {
  const std::filesystem::path file = folder / "measure.csv";
  // No setting: nothing is written anywhere, nothing reported.
  SetLogSetting("");
  EXPECT_EQ(SpanrigStatus::MeasurementLogPath(), "");
  SpanrigStatus::LogMeasurement(1.0, 0.0);
  EXPECT_TRUE(reports.empty());

  // The setting names the file: each step appends one line on the process-wide clock.
  SetLogSetting(file.string());
  EXPECT_EQ(SpanrigStatus::MeasurementLogPath(), file.string());
  SpanrigStatus::LogMeasurement(1.5, 0.0);
  SpanrigStatus::LogMeasurement(2.25, 0.0);
  const std::vector<std::string> lines = Lines(file);
  ASSERT_EQ(lines.size(), 2u);
  double t0 = -1, t1 = -1, e0 = 0, e1 = 0;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "%lf,%lf", &t0, &e0), 2) << lines[0];
  ASSERT_EQ(std::sscanf(lines[1].c_str(), "%lf,%lf", &t1, &e1), 2) << lines[1];
  EXPECT_EQ(lines[0].substr(lines[0].find(',')), ",1.500");
  EXPECT_EQ(lines[1].substr(lines[1].find(',')), ",2.250");
  EXPECT_GE(t1, t0);
  // Within the interval nothing more is written.
  SpanrigStatus::LogMeasurement(3.0, 3600.0);
  EXPECT_EQ(Lines(file).size(), 2u);

  // A file in a folder that does not exist: one report for any number of steps.
  const std::string bad = (folder / "missing" / "measure.csv").string();
  SetLogSetting(bad);
  for (int i = 0; i < 3; ++i) SpanrigStatus::LogMeasurement(1.0, 0.0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(bad), std::string::npos) << reports[0];
  // Once a write succeeds, a later failure is news again.
  SetLogSetting(file.string());
  SpanrigStatus::LogMeasurement(1.0, 0.0);
  EXPECT_EQ(Lines(file).size(), 3u);
  SetLogSetting(bad);
  SpanrigStatus::LogMeasurement(1.0, 0.0);
  EXPECT_EQ(reports.size(), 2u);
}

}  // namespace
