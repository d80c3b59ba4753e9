#include "camera/util/serializer.h"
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

namespace {

cStreamableTrackable* Triangle(int id, float scale) {
  const Marker markers[3] = {{0, 0, 0, 0, 0, 0}, {0.1f * scale, 0, 0, 0, 0, 0}, {0, 0.07f * scale, 0, 0, 0, 0}};
  auto* trackable = new cStreamableTrackable(3, markers, true);
  cTrackableSettings settings = trackable->Settings();
  std::snprintf(settings.name, sizeof(settings.name), "Body %d", id);
  settings.id = id;
  trackable->SetSettings(settings);
  return trackable;
}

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

  auto put = [](std::vector<uint8_t> bytes, size_t at, int32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);  // the test host is little-endian
    return bytes;
  };
  struct Case { const char* name; std::vector<uint8_t> bytes; const char* refusal; };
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
  Core::cSerializer whole(1048576);
  whole.WriteData(file.data(), static_cast<int>(file.size()));
  EXPECT_EQ(Refusal(whole), "");
}

TEST(TrackablesFile, SavesThroughAReplacement) {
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
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = limit;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string refusal;
  try {
    TrackablesFile::Save(list, path);
  } catch (const char* text) {
    refusal = text;
  }
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(refusal, "Unable to write file");
  EXPECT_EQ(TrackablesFile::Load(path).size(), 1u);
  std::remove(path.c_str());
  std::remove(folder);
}
