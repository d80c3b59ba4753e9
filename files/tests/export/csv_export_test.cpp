/*
 * Exports small fake takes with ExportCSV and checks the text that lands on disk. Rows cuts the
 * file at CR LF and DataRows drops the comment rows, so expected rows are indexed from the
 * handedness row at 0. The fake take counts camera stops and starts and records the frames
 * visited, which lets the tests check that stopped cameras are started again. The folder listing
 * shows that no other file stays beside the target.
 */
#include "files/export/csv_export.h"

#include "files/tests/export/export_test_support.h"

#include <sstream>

namespace {

// A final CR LF adds no empty row, while a last row without one gets a marker: "a\r\nb" gives "a"
// and "b<no CR LF>", so a missing row end fails the comparison.
std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      rows.push_back(text.substr(at) + "<no CR LF>");
      break;
    }
    rows.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return rows;
}

std::vector<std::string> DataRows(const std::vector<std::string>& rows) {
  std::vector<std::string> data;
  for (const std::string& r : rows) {
    // With position 0 rfind can match only at the start, so "comment," further into a row does not
    // drop it.
    if (r.rfind("comment,", 0) != 0) data.push_back(r);
  }
  return data;
}

class CsvExport : public ExportFolderTest {};

TEST_F(CsvExport, WritesTheTakeRowByRowWithZNegatedForRightHandedAxes) {
  FakeTake take = SmallTake();
  const std::string path = dir + "/take.csv";
  std::vector<std::pair<int, int>> progress;
  ASSERT_TRUE(ExportCSV(take, path.c_str(), [&](int done, int total) {
    progress.emplace_back(done, total);
    return true;
  }));
  const std::vector<std::string> rows = Rows(ReadText(path));
  // 40 comment rows, the handedness, two info rows, two trackable definitions, then a frame row
  // and two trackable rows for each of 3 frames: 54.
  ASSERT_EQ(rows.size(), 40u + 1 + 2 + 2 + 3 * 3);
  EXPECT_EQ(rows[0], "comment,\"Quorvane Trackable Export Data\"");
  EXPECT_EQ(rows[23], "comment,\"==    -- Marker Count (integer) Count of all visible markers in frame\"");
  EXPECT_EQ(rows[39], "comment,\"== \"");

  // In frame 0 only Wand is tracked, so its row holds a count of 1, id 7 and the pose, then the 2
  // markers. z 3 is written as -3, qz 0.5 as -0.5, and a zero z as -0.00000000. A trackable's
  // marker with a false flag gets NAN for its second position.
  const std::vector<std::string> expected = {
      "righthanded",
      "info,framecount,3",
      "info,trackablecount,2",
      "trackable,\"Wand\",7,2,0.50000000,0.25000000,-0.12500000,-0.50000000,0.00000000,-1.00000000",
      "trackable,\"Bo\"\"b\",3,1,0.00000000,0.00000000,-0.00000000",
      "frame,0,0.01000000,1,7,1.00000000,2.00000000,-3.00000000,0.12500000,0.25000000,-0.50000000,0.75000000,"
      "10.00000000,20.00000000,30.00000000,2,0.10000000,0.20000000,-0.37500000,1,1.50000000,-2.00000000,"
      "-0.25000000,2",
      "trackable,0,0.01000000,\"Wand\",7,0,2,0.10000000,0.20000000,-0.37500000,1,1.00000000,1.00000000,"
      "-1.00000000,2,0.10000000,0.20000000,-0.37500000,NAN,NAN,NAN,1,0,1.00000000,0.50000000,0.25000000",
      "trackable,0,0.01000000,\"Bo\"\"b\",3,4,1,0.00000000,0.00000000,-0.00000000,1,NAN,NAN,NAN,0,0.00000000,"
      "0.00000000",
      "frame,1,0.02000000,0,0",
  };
  const std::vector<std::string> data = DataRows(rows);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(data[i], expected[i]) << "row " << i;
  // Data rows 9 and 10 are the trackables of frame 1, so frame 2 starts at 11.
  EXPECT_EQ(data[11], "frame,2,0.03000000,0,1,0.50000000,0.50000000,-0.50000000,1000");
  EXPECT_EQ(data[12].rfind("trackable,2,0.03000000,\"Wand\",7,1,2,", 0), 0u) << data[12];

  EXPECT_EQ(take.stops, 1);
  EXPECT_EQ(take.starts, 1);
  EXPECT_EQ(take.settles, 1);
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(Listing(), std::vector<std::string>{"take.csv"});
}

TEST_F(CsvExport, LeftHandedWritesValuesAsTheyAre) {
  FakeTake take = SmallTake();
  take.settings.rightHandedSystem = false;
  const std::string path = dir + "/take.csv";
  ASSERT_TRUE(ExportCSV(take, path.c_str()));
  const std::vector<std::string> data = DataRows(Rows(ReadText(path)));
  EXPECT_EQ(data[0], "lefthanded");
  EXPECT_EQ(data[5].rfind("frame,0,0.01000000,1,7,1.00000000,2.00000000,3.00000000,0.12500000,0.25000000,"
                          "0.50000000,0.75000000,",
                          0),
            0u)
      << data[5];
}

// Takes with nothing to replay still give a complete file of their kind.
TEST_F(CsvExport, TakesWithoutFramesWriteTheHeadRowsOnly) {
  struct Case {
    const char* name;
    bool hasTrack;
    double duration;
    std::vector<std::string> tail;
    // Expected stops and also starts, since each stop must be paired with a restart.
    int stops;
  };
  // Without a first track the file ends at the frame count. With duration 0 the head still
  // announces 3 frames, though none is visited.
  const Case cases[] = {
      {"no first track", false, -1, {"righthanded", "info,framecount,0"}, 0},
      {"end not after start", true, 0,
       {"righthanded", "info,framecount,3", "info,trackablecount,2",
        "trackable,\"Wand\",7,2,0.50000000,0.25000000,-0.12500000,-0.50000000,0.00000000,-1.00000000",
        "trackable,\"Bo\"\"b\",3,1,0.00000000,0.00000000,-0.00000000"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTake take = SmallTake();
    take.hasTrack = c.hasTrack;
    take.duration = c.duration;
    const std::string path = dir + "/empty.csv";
    ASSERT_TRUE(ExportCSV(take, path.c_str()));
    EXPECT_EQ(DataRows(Rows(ReadText(path))), c.tail);
    EXPECT_TRUE(take.visits.empty());
    EXPECT_EQ(take.stops, c.stops);
    EXPECT_EQ(take.starts, c.stops);
  }
}

// A failed or cancelled export leaves the earlier file whole and restarts the cameras.
TEST_F(CsvExport, FailureOrCancelKeepsTheEarlierFileAndRestartsTheCameras) {
  struct Case {
    const char* name;
    int failAtVisit;
    // The callback cancels when done equals this; done counts finished frames from 1, so -1 never
    // cancels.
    int cancelAfter;
  };
  const Case cases[] = {{"engine error in frame 1", 1, -1}, {"cancelled after frame 1", -1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/take.csv";
    { std::ofstream(path) << "earlier export"; }
    FakeTake take = SmallTake();
    take.failAtVisit = c.failAtVisit;
    EXPECT_FALSE(ExportCSV(take, path.c_str(), [&](int done, int) { return done != c.cancelAfter; }));
    EXPECT_EQ(ReadText(path), "earlier export");
    EXPECT_EQ(Listing(), std::vector<std::string>{"take.csv"});
    EXPECT_EQ(take.stops, 1);
    EXPECT_EQ(take.starts, 1);
  }
}

TEST_F(CsvExport, AFileThatCannotBeCreatedStopsNoCamera) {
  FakeTake take = SmallTake();
  // The folder "missing" does not exist, so opening the target fails, and that must happen before
  // the cameras are stopped.
  EXPECT_FALSE(ExportCSV(take, (dir + "/missing/take.csv").c_str()));
  EXPECT_EQ(take.stops, 0);
}

// Interleaved groups replay by time: every distinct timestamp over all tracks from the
// first track's first one on.
TEST_F(CsvExport, InterleavedGroupsReplayEveryDistinctTimestamp) {
  FakeTake take = SmallTake();
  take.interleaved = true;
  // 0.005 lies before the first track's start at 0.01 and is dropped, 0.02 is on both tracks and
  // counts once, and 0.04 is kept although the first track ends at 0.03.
  take.otherTrackTimes = {0.005, 0.015, 0.02, 0.04};
  const std::string path = dir + "/take.csv";
  ASSERT_TRUE(ExportCSV(take, path.c_str()));
  const std::vector<std::string> data = DataRows(Rows(ReadText(path)));
  EXPECT_EQ(data[1], "info,framecount,5");
  const std::vector<std::pair<int, double>> visits = {{0, 0.01}, {1, 0.015}, {2, 0.02}, {3, 0.03}, {4, 0.04}};
  EXPECT_EQ(take.visits, visits);
}

}  // namespace
