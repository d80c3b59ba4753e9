/*
 * Checks that lists of trackables survive a trip through a stream or a file, and that damaged or
 * foreign input is refused with the expected text. The earlier tests work on serializers in
 * memory, the later ones on real files in temporary folders, where takes are tried as well.
 * Refusals arrive as thrown character strings, which the tests catch and compare. One test lowers
 * a limit of the whole process and has to put it back before it checks its results.
 */
#include "camera/util/serializer.h"
#include "core/stream_file.h"
#include "core/timeline/timeline.h"
#include "core/timeline/timeline_file.h"
#include "core/trackables_file.h"
#include "tracking/trackables/trackable_list.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The scale changes the marker positions, so bodies of different scale can be told apart after a
// round trip: at scale 2 the second marker lies at x 0.2.
cStreamableTrackable* Triangle(int id, float scale) {
  const Marker markers[3] = {{0, 0, 0, 0, 0, 0}, {0.1f * scale, 0, 0, 0, 0, 0}, {0, 0.07f * scale, 0, 0, 0, 0}};
  auto* trackable = new cStreamableTrackable(3, markers, true);
  // Starts from the trackable's own settings, so that only the name and id change.
  cTrackableSettings settings = trackable->Settings();
  std::snprintf(settings.name, sizeof(settings.name), "Body %d", id);
  settings.id = id;
  trackable->SetSettings(settings);
  return trackable;
}

// Turns a refusal into a value that can be compared. An empty result means the read went through;
// an exception of another type is not caught and fails the test.
std::string Refusal(Core::cSerializer& stream) {
  try {
    TrackablesFile::Read(stream);
  } catch (const char* text) {
    return text;
  }
  return "";
}

}  // namespace

TEST(TrackablesFile, SavedTrackablesReadBackWhole) {
  cTrackableList list;
  for (int i = 1; i <= 3; ++i) list.AddTrackable(Triangle(i, static_cast<float>(i)));
  Core::cSerializer stream(1048576);
  TrackablesFile::Write(list, stream);
  // The 12 bytes are three int32 words, two markers and the count, and each trackable adds an
  // image of fixed size.
  EXPECT_EQ(stream.Size(), static_cast<int>(12 + 3 * cTrackable::kImageSize));

  cTrackableList loaded;
  EXPECT_EQ(TrackablesFile::AddTo(loaded, TrackablesFile::Read(stream)), 3);
  ASSERT_EQ(loaded.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    const cTrackable* a = list.GetTrackable(i);
    const cTrackable* b = loaded.GetTrackable(i);
    EXPECT_STREQ(b->Settings().name, a->Settings().name);
    EXPECT_EQ(b->Settings().id, a->Settings().id);
    ASSERT_EQ(b->MarkerCount(), 3);
    for (int m = 0; m < 3; ++m) EXPECT_FLOAT_EQ(b->GetMarker(m)->x, a->GetMarker(m)->x);
  }
}

TEST(TrackablesFile, AFullListKeepsThirtyTwo) {
  cTrackableList list;
  for (int i = 0; i < 30; ++i) list.AddTrackable(Triangle(i, 1.0f));
  cTrackableList five;
  for (int i = 0; i < 5; ++i) five.AddTrackable(Triangle(40 + i, 1.0f));
  Core::cSerializer stream(1048576);
  TrackablesFile::Write(five, stream);
  // Two of the five fit beside the 30 already there. They are taken in stream order, so ids 40 and
  // 41 land at indices 30 and 31.
  EXPECT_EQ(TrackablesFile::AddTo(list, TrackablesFile::Read(stream)), 2);
  EXPECT_EQ(list.Count(), 32);
  EXPECT_EQ(list.GetTrackable(31)->Settings().id, 41);
}

TEST(TrackablesFile, RefusesStreamsThatAreNotWhole) {
  cTrackableList one;
  one.AddTrackable(Triangle(1, 1.0f));
  Core::cSerializer written(1048576);
  TrackablesFile::Write(one, written);
  std::vector<uint8_t> file(static_cast<size_t>(written.Size()));
  written.ReadData(file.data(), written.Size());

  // Takes the bytes by value, so each case damages its own copy and the original stays whole for
  // the last check.
  auto put = [](std::vector<uint8_t> bytes, size_t at, int32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);  // the test host is little-endian
    return bytes;
  };
  struct Case { const char* name; std::vector<uint8_t> bytes; const char* refusal; };
  // Each case departs from a good one-body file in one respect. The count sits at byte 8, so
  // writing 2 there promises an image that the file does not hold.
  const Case cases[] = {
      {"second word", put(file, 4, 8867), "Not a trackables file"},
      {"empty", {}, "Not a trackables file"},
      {"header only", std::vector<uint8_t>(file.begin(), file.begin() + 12), "Not a trackables file"},
      {"short image", std::vector<uint8_t>(file.begin(), file.end() - 1), "Not a trackables file"},
      {"count above the images", put(file, 8, 2), "Not a trackables file"},
      {"negative count", put(file, 8, -1), "Not a trackables file"},
      {"bytes past the images", [&] { auto b = file; b.push_back(0); return b; }(), "Not a trackables file"},
      {"image with 9 markers", put(file, 12 + 376, 9), "Not a trackables file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Core::cSerializer stream(1048576);
    stream.WriteData(c.bytes.data(), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(Refusal(stream), c.refusal);
  }
  // The untouched bytes must be accepted, which shows that the refusals above come from the damage
  // and not from copying the file through a vector.
  Core::cSerializer whole(1048576);
  whole.WriteData(file.data(), static_cast<int>(file.size()));
  EXPECT_EQ(Refusal(whole), "");
}

TEST(TrackablesFile, SavesThroughAReplacement) {
  // mkdtemp writes the folder's name over the X characters, so this must be a writable array and
  // not a pointer to a literal.
  char folder[] = "/tmp/trackables_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/bodies.tra";
  cTrackableList list;
  list.AddTrackable(Triangle(5, 1.0f));
  TrackablesFile::Save(list, path);
  auto loaded = TrackablesFile::Load(path);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->Settings().id, 5);
  EXPECT_EQ(loaded[0]->TrackdSensor(), -1);
  // The parent folder does not exist, so neither a save nor a load can open anything there.
  for (const std::string& bad : {std::string(folder) + "/none/bodies.tra"}) {
    try {
      TrackablesFile::Save(list, bad);
      FAIL();
    } catch (const char* text) {
      EXPECT_STREQ(text, "Unable to open file");
    }
    EXPECT_THROW(TrackablesFile::Load(bad), const char*);
  }

  // A disk that fills up mid-save (a file size limit of 1 MiB against a 4 MiB image) is
  // reported, and the saved file stays as it was.
  list.AddTrackable(Triangle(6, 1.0f));
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error that Save can report.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = limit;
  // Only the soft limit is lowered, since an unprivileged process can raise that back up to the
  // hard one.
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The text is kept and compared later, once the limit and the signal handler are restored, so
  // that the test's own output is not held to the limit.
  std::string refusal;
  try {
    TrackablesFile::Save(list, path);
  } catch (const char* text) {
    refusal = text;
  }
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(refusal, "Unable to write file");
  // The list now has two bodies and the earlier save had one, so a count of 1 shows that the old
  // file is still in place.
  EXPECT_EQ(TrackablesFile::Load(path).size(), 1u);
  std::remove(path.c_str());
  // A folder can be removed only when empty, so the file goes first.
  std::remove(folder);
}

// Files that cannot be trackables or takes by their first bytes and size are refused
// before the rest is read: the stream holds no more than the bytes looked at.
TEST(FileStartChecks, WrongFilesAreRefusedBeforeTheyAreRead) {
  const std::string path = std::string(::testing::TempDir()) + "lumetra_start_" + std::to_string(::getpid());
  // Writes the leading words, then stretches the file to its size with zeros. The ASSERT macros
  // return from this lambda alone, which is why it returns nothing.
  auto write = [&](const std::vector<int32_t>& words, off_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!words.empty()) std::fwrite(words.data(), sizeof(int32_t), words.size(), f);
    std::fclose(f);
    ASSERT_EQ(::truncate(path.c_str(), size), 0);   // sparse: no disk is used
  };
  constexpr off_t kGiB = off_t{1} << 30;
  struct Case {
    const char* name;
    std::vector<int32_t> words;
    off_t size;
    bool trackables;
    const char* refusal;
  };
  // The sizes stand in for large files of another kind. 17 tracks is one above the limit, and 3
  // GiB is more bytes than a 32-bit int can count.
  const Case cases[] = {
      {"a gigabyte of zeros as trackables", {}, kGiB, true, TrackablesFile::kNotTrackables},
      {"trackables markers, a size no count fits", {TrackablesFile::kMarker1, TrackablesFile::kMarker2, 1}, kGiB,
       true, TrackablesFile::kNotTrackables},
      {"a gigabyte of zeros as a take", {}, kGiB, false, TimelineFile::kNotSupported},
      {"a take of too many tracks", {TimelineFile::kMarker1Version2, TimelineFile::kMarker2Version2, 17}, kGiB, false,
       TimelineFile::kTooManyTracks},
      {"past what a stream holds", {TimelineFile::kMarker1Version2, TimelineFile::kMarker2Version2, 1}, 3 * kGiB,
       false, "File is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.words, c.size);
    std::string thrown;
    Core::cSerializer stream(kStreamBlockBytes);
    try {
      if (c.trackables) {
        // ReadFile fills the stream measured below, while cTimeline::Load parses through a stream
        // of its own and leaves this one empty.
        TrackablesFile::ReadFile(path, stream);
      } else {
        cTimeline::Load(path);
      }
    } catch (const char* text) {
      thrown = text;
    }
    EXPECT_EQ(thrown, c.refusal);
    // 12 bytes cover the two markers and the count, all that is needed to refuse these files.
    EXPECT_LE(stream.Size(), 12);
  }
  std::remove(path.c_str());
}
