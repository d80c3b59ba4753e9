/*
 * Checks a trackable as an object and as a fixed-size byte image. The object tests build one from
 * the fixture's marker pattern and look at derived minimums, pair tables, pose transforms and the
 * history ring. The image tests start from SolvedList, write the solved trackable out with
 * WriteImage, then compare single fields by byte offset, read the bytes back by stream and by
 * buffer, or spoil one field and expect a refusal. Offsets are written as plain numbers, so a
 * change of layout has to be made here as well.
 */
#include "tracking/trackables/trackable.h"

#include "camera/util/serializer.h"
#include "tracking/tests/trackables/trackable_fixture.h"
#include "tracking/trackables/image_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace TrackableTesting;
using namespace TrackableImage;

namespace {

// Start of the settings block in the image. Settings fields below are addressed relative to it:
// name at +0 (32 bytes), model file at +32 (256 bytes), history length at +436, acquisition delay
// at +448.
constexpr size_t kSettingsAt = 4194720;

std::vector<uint8_t> ImageOf(const cTrackable& t) {
  std::vector<uint8_t> image(cTrackable::kImageSize);
  t.WriteImage(image.data());
  return image;
}

// A five-marker trackable with history on, solved over a few frames so that both solve
// states, the matched points and the history ring hold values. The clock is held: a search
// put off past its deadline on a busy machine would leave a frame unsolved.
std::unique_ptr<HeldClockList> SolvedList(int markers = 5) {
  // Settings go in before the first frame because a changed history length empties the ring. Six
  // frames into a ring of four leave a count of 4 and a total of 6, so the two counters can be
  // told apart.
  auto list = std::make_unique<HeldClockList>();
  auto* t = new cTrackable(markers, Pattern(markers).data(), true);
  cTrackableSettings s = t->Settings();
  s.positionHistory = true;
  s.historyLength = 4;
  s.acquisitionDelay = 2;
  std::strcpy(s.name, "Wand");
  std::strcpy(s.modelFile, "wand.3ds");
  t->SetSettings(s);
  list->AddTrackable(t);
  // Yaw advances 10 degrees and x by 0.1 each frame, which lets a history entry be matched to its
  // frame: the last, f = 5, has yaw 50 and x 0.5.
  for (int f = 0; f < 6; ++f) Frame(*list, PlaceAll(Pattern(markers), Pose{10.0 * f, 5.0, -3.0, 0.1 * f, 1.0, 0.5}));
  return list;
}

}  // namespace

TEST(Trackable, DefaultConstruction) {
  cTrackable t;
  EXPECT_STREQ(t.Settings().name, "Trackable");
  EXPECT_EQ(t.Settings().id, 1);
  EXPECT_EQ(t.Settings().color[0], 0.0f);
  EXPECT_EQ(t.Settings().color[1], 1.0f);
  EXPECT_EQ(t.MarkerCount(), 0);
  EXPECT_EQ(t.Settings().acquisitionDelay, 1);  // four markers or fewer
  EXPECT_FALSE(t.State().tracked);
  // A new trackable already counts one untracked frame, not zero.
  EXPECT_EQ(t.State().framesUntracked, 1);
  EXPECT_EQ(t.HistoryCount(), 0);
  EXPECT_EQ(t.GetMarker(0), nullptr);
  EXPECT_EQ(t.SearchRadiusSquared(), 0.0f);
}

TEST(Trackable, MarkerCountSetsMinimumsAndDelay) {
  struct Case {
    int given, kept, minMarkers, minHits, delay;
  };
  // The last row gives nine markers and keeps seven, so PairCount must be 7 * 6 / 2 = 21. The
  // delay goes from 1 to 5 once there are more than four markers, and two markers are the one row
  // where a single hit is enough.
  const Case cases[] = {{0, 0, 0, 2, 1}, {1, 1, 1, 2, 1}, {2, 2, 2, 1, 1}, {3, 3, 3, 2, 1},
                        {4, 4, 3, 2, 1}, {6, 6, 4, 2, 5}, {9, 7, 4, 2, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::vector<Marker> markers = Pattern(7);
    // Brings the array to nine real markers, so the row that passes 9 points at nine valid
    // entries.
    markers.push_back(MakeMarker(1, 1, 1));
    markers.push_back(MakeMarker(2, 2, 2));
    cTrackable t(c.given, markers.data(), false);
    EXPECT_EQ(t.MarkerCount(), c.kept);
    EXPECT_EQ(t.Settings().minMarkerCount, c.minMarkers);
    EXPECT_EQ(t.Settings().minHitCount, c.minHits);
    EXPECT_EQ(t.Settings().acquisitionDelay, c.delay);
    EXPECT_EQ(t.PairCount(), c.kept * (c.kept - 1) / 2);
  }
}

TEST(Trackable, CentringAndModelEditsKeepThePairTables) {
  std::vector<Marker> markers = Pattern(5);
  // Shifts the pattern off the origin so that centring, asked for by the third constructor
  // argument, has something to remove.
  for (Marker& m : markers) m.x += 3.0f;
  cTrackable t(5, markers.data(), true);
  double mean[3] = {0, 0, 0};
  for (int j = 0; j < 5; ++j) {
    mean[0] += t.GetMarker(j)->x;
    mean[1] += t.GetMarker(j)->y;
    mean[2] += t.GetMarker(j)->z;
  }
  for (double v : mean) EXPECT_NEAR(v / 5, 0.0, 1e-6);

  const float d01 = t.PairDistance(0);
  const float radius = t.SearchRadiusSquared();
  // A rotation and a translation are rigid, so pair distances and the search radius must come out
  // as they were. Only the marker positions may differ.
  t.RotateMarkers(40.0f, -20.0f, 75.0f);
  t.TranslateMarkers(0.2f, -0.1f, 0.3f);
  EXPECT_NEAR(t.PairDistance(0), d01, 1e-6);
  EXPECT_NEAR(t.SearchRadiusSquared(), radius, 1e-6);
  EXPECT_NEAR(t.GetMarker(0)->x - t.GetMarker(1)->x, 0.0f, 0.2f);  // moved, not collapsed
  // The largest (d + tolerance)^2 bounds every pair.
  for (int p = 0; p < t.PairCount(); ++p) {
    // 0.009 is the default tolerance added to a pair's distance. The factor 1.000001 leaves room
    // for float rounding on the pair that sets the radius, where both sides are nearly equal.
    EXPECT_LE((t.PairDistance(p) + 0.009f) * (t.PairDistance(p) + 0.009f), radius * 1.000001f);
  }
}

TEST(Trackable, WorldAndLocalAreInverse) {
  CSolveState state;
  state.yaw = 30.0f;
  state.pitch = -50.0f;
  state.roll = 120.0f;
  state.x = 1.0f;
  state.y = 2.0f;
  state.z = -0.5f;
  float x = 0.3f, y = -0.2f, z = 0.1f;
  state.LocalToWorld(&x, &y, &z);
  // Compares with the fixture's Place for the same pose. The round trip below would still pass if
  // both directions shared the same wrong axis order or sign, and this comparison would not.
  const Marker placed = Place(MakeMarker(0.3, -0.2, 0.1), Pose{30, -50, 120, 1, 2, -0.5});
  EXPECT_NEAR(x, placed.x, 1e-6);
  EXPECT_NEAR(y, placed.y, 1e-6);
  EXPECT_NEAR(z, placed.z, 1e-6);
  state.WorldToLocal(&x, &y, &z);
  EXPECT_NEAR(x, 0.3f, 1e-6);
  EXPECT_NEAR(y, -0.2f, 1e-6);
  EXPECT_NEAR(z, 0.1f, 1e-6);
}

TEST(Trackable, HistoryRingAndLengthChanges) {
  cTrackable t(5, Pattern(5).data(), true);
  t.RecordHistory();
  EXPECT_EQ(t.HistoryCount(), 0);  // both history switches off
  cTrackableSettings s = t.Settings();
  s.orientationHistory = true;
  s.historyLength = 3;
  t.SetSettings(s);
  // Fills the ring exactly: index 0 is the newest entry, index 2 the oldest, and 3 or -1 gives
  // null.
  for (int i = 0; i < 3; ++i) t.RecordHistory();
  EXPECT_EQ(t.HistoryCount(), 3);
  EXPECT_EQ(t.HistoryTotal(), 3);
  EXPECT_NE(t.GetHistoryPose(2), nullptr);
  EXPECT_EQ(t.GetHistoryPose(3), nullptr);
  EXPECT_EQ(t.GetHistoryPose(-1), nullptr);
  // The newest and the oldest of three are the third and first slots written.
  EXPECT_NE(t.GetHistoryPose(0), t.GetHistoryPose(2));
  // A fourth record overwrites the oldest entry, so the count stays at the length while the total
  // goes on rising.
  t.RecordHistory();
  EXPECT_EQ(t.HistoryCount(), 3);
  EXPECT_EQ(t.HistoryTotal(), 4);

  t.SetSettings(s);  // same length keeps the history
  EXPECT_EQ(t.HistoryCount(), 3);
  s.historyLength = 10;
  t.SetSettings(s);
  EXPECT_EQ(t.HistoryCount(), 0);

  // A length beyond the ring's 1000 entries is held at 1000, so recording never leaves it.
  s.historyLength = 5000;
  t.SetSettings(s);
  EXPECT_EQ(t.Settings().historyLength, 1000);
  // 2500 records pass the end of a 1000-entry ring twice, which would show a write index that
  // fails to wrap.
  for (int i = 0; i < 2500; ++i) t.RecordHistory();
  EXPECT_EQ(t.HistoryCount(), 1000);
  EXPECT_NE(t.GetHistoryPose(999), nullptr);
  // A length below one is raised to 1, so the ring has a slot to write even then.
  s.historyLength = -4;
  t.SetSettings(s);
  EXPECT_EQ(t.Settings().historyLength, 1);
  t.RecordHistory();
  EXPECT_EQ(t.HistoryCount(), 1);
}

TEST(Trackable, SettingsTextsEndWithinTheirFields) {
  cTrackable t;
  cTrackableSettings s = t.Settings();
  // Fills both fields to the last byte with no terminator. SetSettings must give up the last byte
  // of each for one, leaving 31 and 255 characters.
  std::memset(s.name, 'N', sizeof(s.name));
  std::memset(s.modelFile, 'M', sizeof(s.modelFile));
  t.SetSettings(s);
  EXPECT_EQ(std::strlen(t.Settings().name), 31u);
  EXPECT_EQ(std::strlen(t.Settings().modelFile), 255u);
  // And the image it writes is one a reader takes.
  const std::vector<uint8_t> image = ImageOf(t);
  EXPECT_EQ(cTrackable::ValidateImage(image.data(), image.size()), nullptr);
}

TEST(Trackable, HistoryEntriesHoldTheReportedPoses) {
  auto list = SolvedList();
  const cTrackable* t = list->GetTrackable(0);
  ASSERT_TRUE(t->State().tracked);
  EXPECT_EQ(t->HistoryCount(), 4);
  EXPECT_EQ(t->HistoryTotal(), 6);
  // Index 0 is frame 5 with yaw 50. Index 3 lies three frames back, at frame 2 with yaw 20, and is
  // the oldest the ring of four still holds.
  EXPECT_NEAR(t->GetHistoryPose(0)->yaw, 50.0f, 0.05f);
  EXPECT_NEAR(t->GetHistoryPose(3)->yaw, 20.0f, 0.05f);
    // The model's origin is the pattern's centroid.
  Marker centroid = MakeMarker(0, 0, 0);
  for (const Marker& m : Pattern(5)) centroid.x += m.x / 5, centroid.y += m.y / 5, centroid.z += m.z / 5;
  // Index 1 is frame 4, hence yaw 40 and x 0.4. The trackable was centred when built, so its
  // reported position is where the pattern's centroid lands, not the pose's own translation.
  EXPECT_NEAR(t->GetHistoryPose(1)->x, Place(centroid, Pose{40.0, 5.0, -3.0, 0.4, 1.0, 0.5}).x, 1e-4f);
}

TEST(TrackableImage, FieldsLieAtTheirOffsets) {
  auto list = SolvedList();
  const cTrackable* t = list->GetTrackable(0);
  const std::vector<uint8_t> image = ImageOf(*t);
  ASSERT_EQ(image.size(), 4224216u);
  // The marker count follows the model markers: seven slots of 24 bytes from offset 208 end at
  // 376.
  EXPECT_EQ(I32(image.data() + 376), 5);
  EXPECT_EQ(image[204], 1);  // solved
  EXPECT_EQ(I32(image.data() + 380), t->MatchedIndex(0));
  EXPECT_FLOAT_EQ(F32(image.data() + 208), t->GetMarker(0)->x);
  // Two tables are kept per pair, squared distances from 412 and plain distances from 3146140,
  // both in the same pair order.
  EXPECT_FLOAT_EQ(F32(image.data() + 412), t->PairDistance(0) * t->PairDistance(0));
  EXPECT_FLOAT_EQ(F32(image.data() + 3146140), t->PairDistance(0));
  // Five markers make 5 * 4 / 2 = 10 pairs, so index 9 is the last one in use and index 10 must be
  // zero.
  EXPECT_FLOAT_EQ(F32(image.data() + 3146140 + 4 * 9), t->PairDistance(9));
  EXPECT_EQ(F32(image.data() + 3146140 + 4 * 10), 0.0f);  // beyond the trackable's pairs
  EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + kSettingsAt), "Wand");
  EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + kSettingsAt + 32), "wand.3ds");
  EXPECT_FLOAT_EQ(F32(image.data() + kSettingsAt + 304), 0.009f);
  EXPECT_EQ(I32(image.data() + kSettingsAt + 436), 4);
  EXPECT_DOUBLE_EQ(F64(image.data() + kSettingsAt + 456), 5.0);
  EXPECT_EQ(image[kSettingsAt + 465], 1);
  EXPECT_EQ(image[4195192 + 175], 1);  // current state tracked
  EXPECT_FLOAT_EQ(F32(image.data() + 4195192 + 232), t->Yaw());
  EXPECT_FLOAT_EQ(F32(image.data() + 4195192 + 244), t->X());
  EXPECT_EQ(I32(image.data() + 4224192), 4);
  EXPECT_EQ(I32(image.data() + 4224200), 6);
  // History entries are 28 bytes each from 4196192, and 1000 of them end at 4224192 where the
  // count lies. The index at 4224196 names the newest entry itself, not the next free slot, so its
  // yaw at +4 equals the current yaw.
  EXPECT_FLOAT_EQ(F32(image.data() + 4196192 + 28 * I32(image.data() + 4224196) + 4), t->Yaw());
  // Reserved fields that held in-memory references are zero.
  for (size_t at : {0u, 4196136u, 4224208u}) {
    for (size_t i = 0; i < (at == 4196136u ? 48u : 8u); ++i) EXPECT_EQ(image[at + i], 0) << at + i;
  }
}

TEST(TrackableImage, RoundTripThroughTheSerializer) {
  for (int markers : {5, 4}) {
    SCOPED_TRACE(markers);
    auto list = SolvedList(markers);
    const cTrackable* original = list->GetTrackable(0);
    Core::cSerializer stream(1048576);
    original->Serialize(stream);
    ASSERT_EQ(stream.Size(), 4224216);
    cTrackable copy(stream);
    std::vector<uint8_t> expected = ImageOf(*original);
    // SolvedList asks for a delay of 2, but a trackable with four markers or fewer comes back with
    // 1. The expected bytes are patched to match; with five markers the 2 survives.
    if (markers <= 4) PutI32(expected.data() + kSettingsAt + 448, 1);  // small trackables search every frame
    EXPECT_EQ(ImageOf(copy), expected);
    EXPECT_FALSE(copy.IsLoaded());
    EXPECT_EQ(copy.Settings().acquisitionDelay, markers <= 4 ? 1 : 2);

    const std::vector<uint8_t> image = ImageOf(*original);
    // Reading from a buffer marks the trackable as loaded, while the stream constructor above
    // leaves that flag false.
    cTrackable fromImage(image.data(), image.size());
    EXPECT_TRUE(fromImage.IsLoaded());
    EXPECT_EQ(fromImage.HistoryCount(), original->HistoryCount());
    EXPECT_EQ(fromImage.State().yaw, original->State().yaw);
    EXPECT_EQ(fromImage.PreviousState().x, original->PreviousState().x);
  }
}

TEST(TrackableImage, HostileImagesAreRefusedAndChangeNothing) {
  auto list = SolvedList();
  const std::vector<uint8_t> good = ImageOf(*list->GetTrackable(0));
  struct Case {
    const char* name;
    size_t at;  // field to spoil, or a length to cut to
    int value;
    bool cut;
  };
  // Each row breaks one rule of an image that is otherwise good, whose history length is 4. A
  // count of 5 is therefore too many and an index of 4 is one past the last slot; 4224215 is a
  // single byte short.
  const Case cases[] = {
      {"short", 4224215, 0, true},
      {"empty", 0, 0, true},
      {"history length 5000", kSettingsAt + 436, 5000, false},
      {"history length 0", kSettingsAt + 436, 0, false},
      {"marker count 9", 376, 9, false},
      {"marker count -1", 376, -1, false},
      {"matched index 600", 380 + 8, 600, false},
      {"matched index -2", 380, -2, false},
      {"history count above length", 4224192, 5, false},
      {"history index past length", 4224196, 4, false},
      {"history index negative", 4224196, -1, false},
      {"frames untracked negative", 4195664 + 176, -3, false},
  };
  // The target has three markers and the good image five, so a read that stored some fields before
  // refusing would show up in the byte comparison.
  cTrackable target(3, Pattern(3).data(), true);
  const std::vector<uint8_t> before = ImageOf(target);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    if (c.cut) {
      bad.resize(c.at);
    } else {
      PutI32(bad.data() + c.at, c.value);
    }
    EXPECT_NE(target.ReadImage(bad.data(), bad.size(), true), nullptr);
    EXPECT_EQ(ImageOf(target), before);
    EXPECT_THROW(cTrackable(bad.data(), bad.size()), const char*);
  }
  // Names that fill their fields with no terminator.
  for (size_t at : {kSettingsAt, kSettingsAt + 32}) {
    std::vector<uint8_t> bad = good;
    // Overwrites the whole field, terminator included: 32 bytes for the name, 256 for the model
    // file.
    std::memset(bad.data() + at, 'A', at == kSettingsAt ? 32 : 256);
    EXPECT_NE(target.ReadImage(bad.data(), bad.size(), true), nullptr) << at;
    EXPECT_EQ(ImageOf(target), before);
  }
  // A stream that ends early.
  Core::cSerializer stream(1048576);
  stream.WriteData(good.data(), 1000);
  EXPECT_STREQ(target.Read(stream), "Trackable image is short");
  EXPECT_EQ(ImageOf(target), before);
  // The good image is taken.
  EXPECT_EQ(target.ReadImage(good.data(), good.size(), false), nullptr);
  EXPECT_STREQ(target.Settings().name, "Wand");
}
