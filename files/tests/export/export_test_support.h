/*
 * Gives export tests a private folder to write into and a small take whose values they can
 * predict. The fixture empties the folder before and after each test, and ReadText and Listing
 * inspect what an export left there.
 */
#pragma once

#include "files/testing/fake_take.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

// A fresh folder per test for export targets.
class ExportFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs in parallel processes apart; the removal below clears
    // leftovers of an earlier run that had the same id.
    dir = (std::filesystem::temp_directory_path() / ("lm_export_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name()))
              .string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  static std::string ReadText(const std::string& path) {
    // Binary mode keeps CR LF as written. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every file in the folder: a failed export must leave no temporary behind either.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    // The iterator's order is unspecified, so a test expecting several names must sort them first.
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
  }

  std::string dir;
};

// Two trackables and three frames: the first trackable tracked in frame 0 only, the
// second never; frame 1 sees no marker.
inline FakeTake SmallTake() {
  FakeTake take;
  ExportTrackable wand;
  wand.name = "Wand";
  wand.id = 7;
  wand.modelMarkers = {{0.5f, 0.25f, 0.125f, 0}, {-0.5f, 0, 1, 0}};
  ExportTrackable bob;
  // The quote in the name makes the export double it.
  bob.name = "Bo\"b";
  bob.id = 3;
  bob.modelMarkers = {{0, 0, 0, 0}};
  take.definitions = {wand, bob};

  FakeTake::Frame f0;
  f0.t = 0.01;
  f0.markers = {{0.1f, 0.2f, 0.375f, 1}, {1.5f, -2, 0.25f, 2}};
  // Name and id stay unset here; frame trackables follow the order of take.definitions.
  ExportTrackable solved;
  solved.tracked = true;
  solved.x = 1;
  solved.y = 2;
  solved.z = 3;
  solved.qx = 0.125f;
  solved.qy = 0.25f;
  solved.qz = 0.5f;
  solved.qw = 0.75f;
  solved.yaw = 10;
  solved.pitch = 20;
  solved.roll = 30;
  solved.markers = {{0.1f, 0.2f, 0.375f, 1, true, 0.1f, 0.2f, 0.375f, 1.0f}, {1, 1, 1, 2, false, 0, 0, 0, 0.5f}};
  solved.meanError = 0.25f;
  ExportTrackable untracked;
  untracked.framesSinceLastTracked = 4;
  untracked.markers = {{0, 0, 0, 1, false, 0, 0, 0, 0}};
  f0.trackables = {solved, untracked};

  // Wand keeps its pose and markers from frame 0, so only the cleared flag marks it as untracked.
  FakeTake::Frame f1 = f0;
  f1.t = 0.02;
  f1.markers = {};
  f1.trackables[0].tracked = false;
  f1.trackables[0].framesSinceLastTracked = 1;

  FakeTake::Frame f2 = f1;
  f2.t = 0.03;
  f2.markers = {{0.5f, 0.5f, 0.5f, 1000}};
  take.frames = {f0, f1, f2};
  return take;
}
