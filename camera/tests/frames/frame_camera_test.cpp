// Frame operations that read their camera: window, overlay settings, status texts.
#include "camera/core/camera.h"
#include "camera/frames/compressed_frame.h"
#include "camera/frames/bitmap.h"
#include "camera/frames/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Visorium::Bitmap;
using Visorium::Camera;
using Visorium::Frame;
using Visorium::Object;
using Visorium::Window;

// Holds a camera and pool frame 0 borrowed from it. The camera owns the frame, so the raw pointer
// is valid only while the camera lives and is never deleted here.
class FrameWithCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera = std::make_unique<Camera>();
    frame = camera->PoolFrame(0);
    frame->Reset();
  }
  // The cast selects the Set of the Window base. Both ends are inclusive: 0 to 39 makes a window
  // 40 pixels wide.
  void SetWindow(int left, int top, int right, int bottom) {
    static_cast<Window&>(*camera).Set(left, top, right, bottom);
  }
  // Stores the pixels row by row without padding, at y * width + x. Zeroing is not requested
  // because the loops overwrite every byte. Width and height have to match the window set before,
  // since the operations under test take their geometry from it.
  void FillImage(int width, int height, uint8_t (*pixel)(int x, int y)) {
    frame->AllocateImage(width * height, false);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) frame->ImageBuffer()[y * width + x] = pixel(x, y);
    }
  }

  std::unique_ptr<Camera> camera;
  Frame* frame = nullptr;
};

TEST_F(FrameWithCameraTest, PoolFramesBelongToTheirCamera) {
  EXPECT_EQ(frame->Camera(), camera.get());
}

// The pool holds 10 frames and the delivered one occupies one of them, hence 9 free. GetFrame
// hands out a frame that already carries one reference, so after the extra AddRef it takes two
// Release calls to bring the count to 0 and the free count back to 10.
TEST_F(FrameWithCameraTest, LastReleaseReturnsTheFrameToItsPool) {
  Frame delivered;
  delivered.Reset();
  delivered.SetFrameType(Frame::kTypeObject);
  camera->FrameReceived(&delivered);
  ASSERT_EQ(camera->FreeFrameCount(), 9);
  Frame* taken = camera->GetFrame();
  ASSERT_NE(taken, nullptr);
  taken->AddRef();   // a second user
  taken->Release();
  EXPECT_EQ(camera->FreeFrameCount(), 9);
  taken->Release();
  EXPECT_EQ(taken->RefCount(), 0);
  EXPECT_EQ(camera->FreeFrameCount(), 10);
}

// FocusMeasure blends 0.6 of the new edge sum with 0.4 of the previous value, stores the blend,
// which Focus reads, and returns its cube. The calls therefore build on each other and their order
// matters. Here 19000 / 100000 * 0.6 stores 0.114 and returns about 0.00148.
TEST_F(FrameWithCameraTest, FocusMeasureSmoothsTheEdgeSum) {
  SetWindow(0, 0, 39, 29);
  frame->SetFrameType(Frame::kTypeGrayscale);
  // Vertical stripes: every horizontal pair inside the border differs by 100.
  FillImage(40, 30, [](int x, int) -> uint8_t { return x % 2 ? 100 : 0; });
  // Rows 10..19 (10 rows) x pairs 10..28 (19 pairs) x 100; vertical pairs are all 0.
  const double sum = 10 * 19 * 100;
  const double first = sum / 100000.0 * 0.6;
  EXPECT_NEAR(frame->FocusMeasure(), first * first * first, 1e-12);
  EXPECT_NEAR(frame->Focus(), first, 1e-12);

  // A uniform image keeps 0.4 of the previous value.
  FillImage(40, 30, [](int, int) -> uint8_t { return 77; });
  // The edge sum is now 0, so only the old share remains: 0.114 * 0.4 = 0.0456.
  const double second = first * 0.4;
  EXPECT_NEAR(frame->FocusMeasure(), second * second * second, 1e-12);
  EXPECT_NEAR(frame->Focus(), second, 1e-12);

  // An image of the wrong size leaves the value alone.
  frame->AllocateImage(100, true);
  // The window needs 40 * 30 = 1200 bytes and the image has 100. The call returns 0 without
  // touching the stored value, unlike the change of type below, which resets it.
  EXPECT_EQ(frame->FocusMeasure(), 0.0);
  EXPECT_NEAR(frame->Focus(), second, 1e-12);

  // Any other frame type clears it.
  frame->SetFrameType(Frame::kTypeSegment);
  EXPECT_EQ(frame->FocusMeasure(), 0.0);
  EXPECT_EQ(frame->Focus(), 0.0);
}

TEST_F(FrameWithCameraTest, PrecisionRoundnessWeighsTheImagePixels) {
  SetWindow(0, 0, 31, 31);
  frame->SetFrameType(Frame::kTypePrecision);
  struct Case {
    const char* name;
    uint8_t (*pixel)(int x, int y);
    float low, high;
  };
  // The disc has radius 4 around (16, 16) and must score near 1. The bar is one row of 13 pixels
  // with the same centre and must score near 0.
  const Case cases[] = {
      {"disc", [](int x, int y) -> uint8_t { return (x - 16) * (x - 16) + (y - 16) * (y - 16) <= 16 ? 200 : 0; },
       0.9f, 1.0f},
      {"bar", [](int x, int y) -> uint8_t { return (y == 16 && x >= 10 && x <= 22) ? 200 : 0; }, 0.0f, 0.15f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillImage(32, 32, c.pixel);
    // Sums from the image itself so the centroid is the blob's.
    double sx = 0, sy = 0, sw = 0;
    // The minima start at 99, beyond the largest coordinate of 31, so the first lit pixel replaces
    // them.
    int left = 99, right = 0, top = 99, bottom = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const int w = frame->ImageBuffer()[y * 32 + x];
        if (!w) continue;
        sx += w * x;
        sy += w * y;
        sw += w;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    // No runs are added to the object; it gets only sums and bounds. For the bar the weight is 13
    // * 200 = 2600 and the x sum 41600, which puts the centroid at x = 16.
    Object* o = frame->Object(0);
    o->Clear();
    o->SetWeightedSums(static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sw));
    o->mLeft = static_cast<int16_t>(left);
    o->mRight = static_cast<int16_t>(right);
    o->mTop = static_cast<int16_t>(top);
    o->mBottom = static_cast<int16_t>(bottom);
    const float r = o->Roundness();
    EXPECT_GE(r, c.low);
    EXPECT_LE(r, c.high);
  }
}

// A run is set as left, row, right with both ends included. Set(1, 2, 2) thus covers columns 1 and
// 2 of row 2, where the grey values 21 and 22 give way to 0xAA while 20 and 23 stay.
TEST_F(FrameWithCameraTest, RasterizeDrawsTheGreyImageAndTheRunsOnTop) {
  SetWindow(0, 0, 3, 2);
  frame->SetFrameType(Frame::kTypeGrayscale);
  FillImage(4, 3, [](int x, int y) -> uint8_t { return static_cast<uint8_t>(10 * y + x); });
  frame->Segment(0)->Set(1, 2, 2);
  frame->SetSegmentCount(1);
  camera->SetOverlayColor(0x0000AA);
  Bitmap b(4, 3, 0, 8);
  frame->Rasterize(b);
  const std::vector<uint8_t> expected = {0, 1, 2, 3, 10, 11, 12, 13, 20, 0xAA, 0xAA, 23};
  EXPECT_EQ(std::vector<uint8_t>(b.Pixels(), b.Pixels() + 12), expected);
}

// Runs carry sensor coordinates, and the window's corner is subtracted when drawing: row 51,
// columns 101 to 103 land on row 1, columns 1 to 3. The 0x33 fill proves the clearing, and 0x8C is
// what the overlay colour gives when no test has set one.
TEST_F(FrameWithCameraTest, RasterizeUsesWindowRelativeCoordinates) {
  SetWindow(100, 50, 109, 59);
  frame->SetFrameType(Frame::kTypeSegment);
  frame->Segment(0)->Set(101, 51, 103);
  frame->SetSegmentCount(1);
  Bitmap b(10, 10, 0, 8);
  b.Clear(0x33);
  frame->Rasterize(b);   // no image for a segment frame: cleared first
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_EQ(b.GetPixel(x, y), (y == 1 && x >= 1 && x <= 3) ? 0x8Cu : 0u);
    }
  }
}

// The radius follows from the area: sqrt(9.5) is about 3.08 and is drawn as 3. The 400 bytes
// compared are 20 * 20 pixels at one byte each.
TEST_F(FrameWithCameraTest, ObjectFramesDrawFilledCircles) {
  SetWindow(0, 0, 19, 19);
  frame->SetFrameType(Frame::kTypeObject);
  Object* o = frame->Object(0);
  o->Clear();
  o->SetCentroid(10.0f, 10.0f, 3.1415927f * 9.5f, 16);   // radius just above 3
  frame->SetObjectCount(1);
  Bitmap b(20, 20, 0, 8);
  frame->Rasterize(b);
  Bitmap expected(20, 20, 0, 8);
  expected.Clear(0);
  expected.DrawFilledCircle(10, 10, 3, 0xFF8C8C);
  EXPECT_EQ(std::memcmp(b.Pixels(), expected.Pixels(), 400), 0);
}

// The overlay's left column, region by region, against the same texts drawn directly.
TEST_F(FrameWithCameraTest, TextOverlayShowsModeAndZeroPaddedCounters) {
  SetWindow(0, 0, 319, 239);
  camera->SetTextOverlay(true);
  // No objects, runs or merges are counted after the reset, so those counters read zero. The
  // invalid flag and the lack of objects bring up the two status lines at the end.
  frame->SetFrameType(Frame::kTypeSegment);
  frame->SetFrameID(5);
  frame->SetInvalid(true);
  Bitmap b(320, 240, 0, 24);
  frame->Rasterize(b);

  struct Line {
    int x, y;
    const char* text;
    uint32_t colour;
    bool large;
  };
  const Line lines[] = {
      {5, 5, "Segment Mode", 0xFFFFFF, true},
      {16, 48, "FrameID 005", 0xFFBEBE, false},
      {16, 59, "Objects 000", 0xFFBEBE, false},
      {16, 70, "Segment 0000", 0xFFBEBE, false},
      {16, 81, "Merge   0000", 0xFFBEBE, false},
      {16, 103, "Empty Frame", 0xFF8C8C, false},
      {16, 114, "Corrupt Frame", 0xFF8C8C, false},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.text);
    Bitmap expected(320, 240, 0, 24);
    expected.Clear(0);
    // Character cells are 10 x 15 for large and 8 x 12 for small text. Small lines sit 11 rows
    // apart, so neighbouring regions share a row that has to match for both texts.
    const int height = line.large ? 15 : 12;
    const int width = (line.large ? 10 : 8) * static_cast<int>(std::strlen(line.text));
    if (line.large) {
      expected.DrawLargeText(line.x, line.y, line.text, line.colour);
    } else {
      expected.DrawText(line.x, line.y, line.text, line.colour);
    }
    // Only the text's own rectangle is compared, at 3 bytes per pixel, so other overlay parts
    // don't matter. "FrameID 005" spans 11 * 8 = 88 pixels, or 264 bytes per row.
    for (int y = line.y; y < line.y + height; ++y) {
      ASSERT_EQ(std::memcmp(b.Pixels() + y * b.Stride() + line.x * 3,
                            expected.Pixels() + y * expected.Stride() + line.x * 3,
                            static_cast<size_t>(width) * 3),
                0)
          << "row " << y;
    }
  }
}

TEST_F(FrameWithCameraTest, RasterizeIntoAcceptsOnlyKnownDepths) {
  SetWindow(0, 0, 3, 3);
  frame->SetFrameType(Frame::kTypeSegment);
  frame->Segment(0)->Set(0, 0, 3);
  frame->SetSegmentCount(1);
  for (int bits : {8, 16, 24, 32, 12}) {
    SCOPED_TRACE(bits);
    // 64 bytes fit 4 x 4 pixels at 32 bits, the largest depth tried. An unknown depth must leave
    // the 0x11 fill in place.
    std::vector<uint8_t> pixels(64, 0x11);
    frame->RasterizeInto(4, 4, 0, bits, pixels.data());
    const bool drawn = bits != 12;
    EXPECT_EQ(pixels[0] != 0x11, drawn);
  }
}

// A revision that carries its hardware id on the device.
class NumberedCamera : public Camera {
 public:
  // Differs from the 5 in the device information, so the test can tell which of the two was
  // recorded.
  int HardwareID() override { return 77; }
};

// The device's id only decides whether an id is recorded; the value comes from the virtual
// HardwareID. With 5 on the device the record holds 77, with 0 it holds 0.
TEST(CompressedFrameFromCamera, RecordsTheCameraIdentity) {
  struct Case {
    const char* name;
    int deviceHardwareId;
    int recorded;
  };
  const Case cases[] = {{"device carries an id", 5, 77}, {"no id on the device", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NumberedCamera camera;
    Visorium::DeviceInformation info;
    info.mName = "bar";
    info.mWidth = 640;
    info.mHeight = 480;
    info.mRevision = 21;
    info.mSerial = 0x123456;
    info.mHardwareID = c.deviceHardwareId;
    camera.SetDeviceInfo(info);
    Frame* frame = camera.PoolFrame(3);
    frame->Reset();
    Visorium::CompressedFrame record(frame, nullptr);
    EXPECT_EQ(record.Serial(), 0x123456);
    EXPECT_EQ(record.Revision(), 21);
    EXPECT_EQ(record.HardwareID(), c.recorded);
  }
}

}  // namespace
