/*
 * Checks a flex object, its fixed-size byte image and the list that holds flexes and a frame's
 * markers. The image is the common measure: two flexes count as equal when their images match,
 * which serves both the serializer round trip and the proof that a refused image changes nothing.
 * The offsets used here are the stored layout, so moving a field breaks these tests.
 */
#include "tracking/trackables/flex.h"

#include "camera/util/serializer.h"
#include "tracking/tests/trackables/trackable_fixture.h"
#include "tracking/trackables/image_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace TrackableTesting;
using namespace TrackableImage;

namespace {

std::vector<uint8_t> ImageOf(const cFlex& flex) {
  std::vector<uint8_t> image(cFlex::kImageSize);
  flex.WriteImage(image.data());
  return image;
}

}  // namespace

TEST(Flex, ConstructionSettingsAndImage) {
  cFlex plain;
  EXPECT_STREQ(plain.Settings().name, "Flex");
  EXPECT_TRUE(plain.Settings().enabled);
  EXPECT_EQ(plain.MarkerCount(), 0);
  EXPECT_EQ(plain.State().framesUntracked, 1);

  const std::vector<Marker> markers = Pattern(4);
  // Four markers are offered but a flex keeps only the first two.
  cFlex flex(4, markers.data());
  EXPECT_EQ(flex.MarkerCount(), 2);
  EXPECT_EQ(flex.GetMarker(1)->x, markers[1].x);
  EXPECT_EQ(flex.GetMarker(2), nullptr);
  cFlexSettings settings = flex.Settings();
  std::strcpy(settings.name, "Elbow");
  settings.historyLength = 30;
  flex.SetSettings(settings);

  const std::vector<uint8_t> image = ImageOf(flex);
  // The image has room for two markers of 24 bytes starting at 68, so the count follows at 68 + 2
  // * 24 = 116.
  EXPECT_EQ(I32(image.data() + 116), 2);
  EXPECT_FLOAT_EQ(F32(image.data() + 68 + 24), markers[1].x);
  EXPECT_EQ(image[132], 1);
  // The name starts at the odd offset 133, right after the one-byte enabled flag, so the image is
  // packed without alignment padding there.
  EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + 133), "Elbow");
  EXPECT_EQ(I32(image.data() + 172), 30);
  EXPECT_EQ(I32(image.data() + 176 + 52), 1);  // frames untracked of the current state
  for (int i = 0; i < 8; ++i) EXPECT_EQ(image[704 + i], 0);

  Core::cSerializer stream(1048576);
  flex.Serialize(stream);
  // The copy reads from the same stream that was just written, and its whole image must match.
  cFlex copy(stream);
  EXPECT_EQ(ImageOf(copy), image);
}

TEST(Flex, MalformedImagesAreRefused) {
  const std::vector<uint8_t> good = ImageOf(cFlex(2, Pattern(2).data()));
  cFlex target;
  const std::vector<uint8_t> before = ImageOf(target);
  // Each bad image differs from a good one in a single respect: one byte too short, a count above
  // the two marker slots, or a 32-byte name field with no terminating zero.
  std::vector<uint8_t> shortImage(good.begin(), good.end() - 1);
  std::vector<uint8_t> threeMarkers = good;
  PutI32(threeMarkers.data() + 116, 3);
  std::vector<uint8_t> unterminated = good;
  std::memset(unterminated.data() + 133, 'x', 32);
  for (const auto* bad : {&shortImage, &threeMarkers, &unterminated}) {
    // ReadImage reports a refusal by returning a non-null pointer and leaves the target as it was;
    // the constructor throws for the same images.
    EXPECT_NE(target.ReadImage(bad->data(), bad->size()), nullptr);
    EXPECT_EQ(ImageOf(target), before);
    EXPECT_THROW(cFlex(bad->data(), bad->size()), const char*);
  }
}

TEST(FlexList, HoldsSixtyFourAndVisitsFreeMarkers) {
  cFlexList list;
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(list.AddFlex(new cFlex()));
  cFlex extra;
  // The list is full at 64. The refused flex is a local variable, so a list that kept it would be
  // left with a dangling pointer.
  EXPECT_FALSE(list.AddFlex(&extra));
  cFlex* second = list.GetFlex(1);
  // Removal closes the gap and keeps the order, so the second flex moves to index 0. Index 64 is
  // out of range and is ignored, leaving 63.
  list.RemoveFlex(0);
  list.RemoveFlex(64);
  EXPECT_EQ(list.Count(), 63);
  EXPECT_EQ(list.GetFlex(0), second);
  EXPECT_EQ(list.GetFlex(63), nullptr);

  list.ClearMarkers();
  // The list takes 256 markers per frame, so the last 44 of these are dropped. The flexes have no
  // markers of their own, and all 256 remain unassigned.
  for (int i = 0; i < 300; ++i) list.AddMarker(MakeMarker(i, 0, 0));
  list.Solve();
  int visited = 0;
  Marker m;
  while (list.NextUnassignedMarker(m)) ++visited;
  EXPECT_EQ(visited, 256);
  EXPECT_GE(list.SolveTime(), 0.0f);
  list.RemoveAll();
  EXPECT_EQ(list.Count(), 0);
}
