// The picture a tile shows for a frame: images by their size, runs of segment frames,
// and frames whose contents do not fit the sensor.
#include "render/testing/fake_camera_views.h"
#include "render/views/frame_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Visorium::Frame;
using ViewsTest::SensorCamera;

int Grey(cMonoSurface& s, int x, int y) { return s.Data()[static_cast<size_t>(y) * s.RowPixels() + x]; }

TEST(FrameImage, ImagesOfTheSensorOrWindowSizeAndNothingElse) {
  struct Case {
    const char* name;
    int revision;
    int window[4];  // left, top, right, bottom
    int imageW, imageH;
    bool painted;
    int at[2];       // a sensor pixel
    int grey;        // expected there (the image's grey is its row / 2 + 1)
  };
  const Case cases[] = {
      {"full sensor", 11, {0, 0, 63, 47}, 64, 48, true, {10, 20}, 11},
      {"decimated window fills the sensor", 11, {0, 0, 31, 23}, 32, 24, true, {10, 20}, 6},
      {"revision 21 keeps its window at the top left", 21, {16, 12, 47, 35}, 32, 24, true, {10, 20}, 11},
      {"revision 21 leaves the rest blank", 21, {16, 12, 47, 35}, 32, 24, true, {40, 30}, 0},
      {"an image of neither size", 11, {0, 0, 63, 47}, 50, 40, false, {10, 20}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SensorCamera camera(64, 48, c.revision);
    camera.Set(c.window[0], c.window[1], c.window[2], c.window[3]);
    Frame frame;
    frame.SetFrameType(Frame::kTypeGrayscale);
    frame.AllocateImage(c.imageW * c.imageH, true);
    for (int y = 0; y < c.imageH; ++y)
      for (int x = 0; x < c.imageW; ++x) frame.ImageBuffer()[y * c.imageW + x] = static_cast<uint8_t>(y / 2 + 1);
    cMonoSurface surface(64, 48, false);
    EXPECT_EQ(PaintFrameImage(frame, camera, surface), c.painted);
    EXPECT_EQ(Grey(surface, c.at[0], c.at[1]), c.grey);
  }
}

// Runs light their pixels; runs reaching past the sensor are cut, not written beyond.
TEST(FrameImage, SegmentRunsLightTheirPixelsWithinTheSensor) {
  SensorCamera camera(64, 48);
  Frame frame;
  frame.SetFrameType(Frame::kTypeSegment);
  frame.SetSegmentCount(4);
  frame.Segment(0)->Set(10, 5, 12);
  frame.Segment(1)->Set(60, 6, 200);   // past the right edge
  frame.Segment(2)->Set(-30, 7, 2);    // from left of the sensor
  frame.Segment(3)->Set(0, 400, 5);    // below the sensor
  cMonoSurface surface(64, 48, false);
  ASSERT_TRUE(PaintFrameImage(frame, camera, surface));
  EXPECT_EQ(Grey(surface, 9, 5), 0);
  EXPECT_EQ(Grey(surface, 10, 5), 255);
  EXPECT_EQ(Grey(surface, 12, 5), 255);
  EXPECT_EQ(Grey(surface, 13, 5), 0);
  EXPECT_EQ(Grey(surface, 63, 6), 255);
  EXPECT_EQ(Grey(surface, 0, 7), 255);
  EXPECT_EQ(Grey(surface, 3, 7), 0);
  frame.SetFrameType(Frame::kTypeObject);
  EXPECT_FALSE(PaintFrameImage(frame, camera, surface)) << "object frames have no picture";
}

}  // namespace
