// Tracker camera images: the current frame drawn into the image surface when a view used
// the last one, the focus meter over it, the surfaces following the camera's window, the
// mask on its surface, the label image and the textures the views fetch.
#include "camera/frames/bitmap.h"
#include "camera/frames/frame.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/groups/groups_test_support.h"
#include "render/context/gl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace CoreTesting;

constexpr uint8_t kOverlayGrey = 0xDC;  // the tracker's overlay colour on a grey image

uint8_t Pixel(::Surface& surface, int x, int y) {
  return surface.Data()[static_cast<size_t>(y) * static_cast<size_t>(surface.RowPixels()) + static_cast<size_t>(x)];
}

// Non-zero pixels of a grey or RGBA surface within (x0, y0)-(x1, y1), ends excluded.
int LitPixels(::Surface& surface, int x0, int y0, int x1, int y1) {
  int lit = 0;
  const int bytes = surface.BytesPerPixel();
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = surface.Data() + (static_cast<size_t>(y) * surface.RowPixels() + x) * bytes;
      lit += p[0] != 0 ? 1 : 0;
    }
  }
  return lit;
}

TEST(TrackerCameraImage, ANewFrameIsDrawnIntoTheImageSurfaceOnce) {
  ImagingCameraSet cameras;
  ImagingCamera* camera = cameras.Make(70);
  HeldFrame frame(camera, Visorium::Frame::kTypeObject);
  frame.AddBlob(100, 120, 314.16f);  // drawn with radius 9
  TrackerCamera tracker(camera);
  ASSERT_EQ(tracker.Surface()->Width(), 640);
  ASSERT_EQ(tracker.Surface()->Height(), 480);

  EXPECT_FALSE(tracker.RasterizeFrame());  // nothing came yet
  tracker.ProcessFrame(frame.Give());
  EXPECT_FALSE(tracker.ImagePending());  // no view used the image
  EXPECT_TRUE(tracker.RasterizeFrame());
  EXPECT_EQ(Pixel(*tracker.Surface(), 100, 120), kOverlayGrey);
  EXPECT_EQ(Pixel(*tracker.Surface(), 108, 120), kOverlayGrey);
  EXPECT_EQ(Pixel(*tracker.Surface(), 115, 120), 0);
  EXPECT_EQ(Pixel(*tracker.Surface(), 300, 300), 0);
  EXPECT_FALSE(tracker.FocusMode());
  EXPECT_EQ(Pixel(*tracker.Surface(), 640 - 70, 300), 0);  // no focus meter

  // Drawn once per new frame: the object moving is not seen without one.
  frame->Object(0)->SetCentroid(300, 300, 314.16f, 1);
  EXPECT_FALSE(tracker.RasterizeFrame());
  EXPECT_EQ(Pixel(*tracker.Surface(), 300, 300), 0);
  tracker.ProcessFrame(frame.Give());
  EXPECT_TRUE(tracker.RasterizeFrame());
  EXPECT_EQ(Pixel(*tracker.Surface(), 300, 300), kOverlayGrey);
  EXPECT_EQ(Pixel(*tracker.Surface(), 100, 120), 0);

  // A new-frame mark without a frame is used up and draws nothing.
  tracker.ProcessFrame(nullptr);
  EXPECT_TRUE(tracker.RasterizeFrame());
  EXPECT_EQ(Pixel(*tracker.Surface(), 300, 300), kOverlayGrey);
}

// The image surface has the size of the window the frame was taken in, and the frame is
// drawn relative to the window's corner.
TEST(TrackerCameraImage, TheImageSurfaceFollowsTheCamerasWindow) {
  struct Case {
    const char* name;
    int left, top, right, bottom;
    int width, height;
    int blobX, blobY;  // where the blob at (200, 150) lands
  };
  const Case cases[] = {
      {"unchanged", 0, 0, 639, 479, 640, 480, 200, 150},
      {"smaller, offset", 100, 50, 419, 289, 320, 240, 100, 100},
      {"no texture holds it: shown empty", 0, 0, 32767, 32767, 0, 0, -1, -1},
      {"back to the full window", 0, 0, 639, 479, 640, 480, 200, 150},
  };
  ImagingCameraSet cameras;
  ImagingCamera* camera = cameras.Make(71);
  HeldFrame frame(camera, Visorium::Frame::kTypeObject);
  frame.AddBlob(200, 150, 314.16f);
  TrackerCamera tracker(camera);
  const int maskWidth = tracker.MaskWidth();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    camera->Set(c.left, c.top, c.right, c.bottom);
    tracker.ProcessFrame(frame.Give());
    EXPECT_TRUE(tracker.RasterizeFrame());
    EXPECT_EQ(tracker.Surface()->Width(), c.width);
    EXPECT_EQ(tracker.Surface()->Height(), c.height);
    if (c.blobX >= 0) {
      EXPECT_EQ(Pixel(*tracker.Surface(), c.blobX, c.blobY), kOverlayGrey);
    }
    EXPECT_EQ(tracker.MaskWidth(), maskWidth);  // blocks are the imager's, not the window's
  }
}

// A sharp picture raises the peak and puts the marker at the top of the scale; a flat one
// after it (focus measure 0.4 cubed of the last, by the frame's smoothing) lowers it.
TEST(TrackerCameraImage, FocusModeDrawsTheMeterAndKeepsThePeak) {
  ImagingCameraSet cameras;
  ImagingCamera* camera = cameras.Make(72);
  HeldFrame frame(camera, Visorium::Frame::kTypeGrayscale);
  TrackerCamera tracker(camera);
  tracker.StartFocusMode();
  ASSERT_TRUE(tracker.FocusMode());
  EXPECT_EQ(tracker.FocusPeak(), 1.0);

  const int x = 640 - 70, top = 170, bottom = 440;
  frame.Paint(640, 480, [](int px, int py) { return static_cast<uint8_t>((px + py) % 2 ? 255 : 0); });
  tracker.ProcessFrame(frame.Give());
  ASSERT_TRUE(tracker.RasterizeFrame());
  const double peak = tracker.FocusPeak();
  EXPECT_GT(peak, 1.0);
  cMonoSurface& image = *tracker.Surface();
  EXPECT_EQ(Pixel(image, x, top), 0x8C);       // marker at the top
  EXPECT_EQ(Pixel(image, x + 10, top), 0xFF);  // its outline

  frame.Paint(640, 480, [](int, int) { return uint8_t{0}; });
  tracker.ProcessFrame(frame.Give());
  ASSERT_TRUE(tracker.RasterizeFrame());
  EXPECT_EQ(tracker.FocusPeak(), peak);  // the peak stays
  const int markerY = static_cast<int>(bottom - 0.064 * (bottom - top));
  struct Probe {
    const char* name;
    int px, py;
    uint8_t grey;
  };
  const Probe probes[] = {
      {"scale line", x, 300, 0xB4},
      {"top tick, left end", x - 10, top, 0xB4},
      {"top tick, right end", x + 10, top, 0xB4},
      {"bottom tick", x - 10, bottom, 0xB4},
      {"marker", x, markerY, 0x8C},
      {"marker, inside its outline", x + 9, markerY, 0x8C},
      {"marker outline", x + 10, markerY, 0xFF},
      {"outside the meter", x - 30, 300, 0},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(Pixel(image, p.px, p.py), p.grey);
  }
  // "Focus Meter" centred over the scale, in white.
  EXPECT_GT(LitPixels(image, x - 44, 140, x + 44, 152), 20);

  // Another video type ends focus mode: no meter on the next image.
  tracker.SetVideoType(Visorium::kVideoTypeObject, 0);
  EXPECT_FALSE(tracker.FocusMode());
  tracker.ProcessFrame(frame.Give());
  ASSERT_TRUE(tracker.RasterizeFrame());
  EXPECT_EQ(Pixel(image, x, 300), 0);
}

// The mask lives on the mask surface, whose rows are texture-wide: the camera's mask
// bytes, which are not, must come and go block for block.
TEST(TrackerCameraImage, TheMaskSurfaceHoldsTheCamerasMaskBlockForBlock) {
  ImagingCameraSet cameras;
  ImagingCamera* camera = cameras.Make(73);
  TrackerCamera tracker(camera);
  cMonoSurface& surface = *tracker.MaskSurface();
  ASSERT_EQ(surface.Width(), 80);
  ASSERT_EQ(surface.Height(), 60);
  ASSERT_NE(surface.RowPixels(), 80);
  EXPECT_EQ(LitPixels(surface, 0, 0, 80, 60), 0);

  // Edits paint white; the upload sends what was edited, the refresh shows what the
  // camera holds.
  const std::pair<int, int> blocks[] = {{0, 0}, {79, 0}, {40, 30}, {0, 59}, {79, 59}};
  for (auto [column, row] : blocks) {
    tracker.EditMaskAt((column * 8 + 4) / 640.0f, (row * 8 + 4) / 480.0f, true);
  }
  for (auto [column, row] : blocks) EXPECT_EQ(Pixel(surface, column, row), 0xFF);
  EXPECT_EQ(LitPixels(surface, 0, 0, 80, 60), 5);
  camera->ClearBlockingMask();
  tracker.UploadMaskBitmap();
  std::vector<uint8_t> sent(80 * 60);
  camera->GetBlockingMask(sent.data(), static_cast<int>(sent.size()));
  std::vector<uint8_t> expected(80 * 60, 0);
  for (auto [column, row] : blocks) expected[static_cast<size_t>(row * 80 + column)] = 0xFF;
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = sent[i] ? 0xFF : 0;
  EXPECT_EQ(sent, expected);

  camera->SetBlockingMaskBlock(10, 20, true);
  tracker.RefreshMaskBitmap();
  EXPECT_EQ(Pixel(surface, 10, 20), 0xFF);
  EXPECT_EQ(LitPixels(surface, 0, 0, 80, 60), 6);
  EXPECT_TRUE(tracker.IsMaskedAt((10 * 8 + 1) / 640.0f, (20 * 8 + 7) / 480.0f));
  tracker.ClearMask();
  EXPECT_EQ(LitPixels(surface, 0, 0, 80, 60), 0);
  // The padding beyond the mask's width is never written.
  EXPECT_EQ(LitPixels(surface, 80, 0, surface.RowPixels(), 60), 0);
}

// A camera that reports a hardware number, for the label's number and sync role.
class NumberedCamera : public ImagingCamera {
 public:
  NumberedCamera(int serial, bool network) : ImagingCamera(serial, network) { AddUser(); }
  int HardwareID() override { return number; }
  bool HasHardwareID() override { return number >= 0; }
  int number = -1;
};

TEST(TrackerCameraImage, TheLabelShowsNameNumberAndSyncRole) {
  NumberedCamera camera(74, true);
  camera.SetName("Cam 7");
  HeldFrame frame(&camera, Visorium::Frame::kTypeObject);
  auto tracker = std::make_unique<TrackerCamera>(&camera);
  ::Surface& label = *tracker->LabelSurface();
  ASSERT_EQ(label.Width(), 512);
  ASSERT_EQ(label.Height(), 64);
  // Built with the tracker: the name, no number, "No Sync".
  EXPECT_GT(LitPixels(label, 0, 0, 50, 15), 0);
  EXPECT_EQ(LitPixels(label, 64, 32, 128, 47), 0);
  EXPECT_GT(LitPixels(label, 128, 32, 198, 47), 0);
  EXPECT_EQ(tracker->NameWidth(), 50);
  EXPECT_EQ(tracker->NumberWidth(), 0);
  EXPECT_EQ(tracker->SyncTextWidth(), 70);

  // The number is taken from the 50th frame on and the label drawn again.
  camera.number = 3;
  for (int i = 0; i < TrackerCamera::kFramesBeforeNumber - 1; ++i) tracker->ProcessFrame(frame.Give());
  EXPECT_EQ(tracker->DisplayNumber(), -1);
  tracker->ProcessFrame(frame.Give());
  ASSERT_EQ(tracker->DisplayNumber(), 3);
  EXPECT_GT(LitPixels(label, 64, 32, 74, 47), 0);
  EXPECT_EQ(tracker->NumberWidth(), 10);
  EXPECT_EQ(tracker->SyncTextWidth(), 20);  // "#3"
  EXPECT_GT(LitPixels(label, 128, 32, 148, 47), 0);
  EXPECT_EQ(LitPixels(label, 150, 32, 198, 47), 0);  // the longer old text is gone
  // White text, opaque.
  bool opaque = false;
  for (int x = 0; x < 50 && !opaque; ++x) {
    for (int y = 0; y < 15 && !opaque; ++y) {
      const uint8_t* p = label.Data() + (static_cast<size_t>(y) * label.RowPixels() + x) * 4;
      opaque = p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF;
    }
  }
  EXPECT_TRUE(opaque);
  tracker.reset();
}

// An engine set to unbranded names renames each camera it adopts; the label, drawn when
// the tracker was made, must show the new name.
TEST(TrackerCameraImage, TheLabelCarriesTheNameTheEngineGaveTheCamera) {
  struct Unbranded {
    Unbranded() { Core::cPersistentSettings::Instance()->WriteInt("OptionUnbranded", 1); }
    ~Unbranded() { Core::cPersistentSettings::Instance()->WriteInt("OptionUnbranded", 0); }
  } unbranded;
  ImagingCameraSet cameras;
  OfflineEngine engine;
  ImagingCamera* camera = cameras.Make(76);
  camera->SetName("Cam");
  auto* tracker = new TrackerCamera(camera);
  EXPECT_EQ(tracker->NameWidth(), 30);
  ASSERT_TRUE(engine->AddCamera(tracker));
  ASSERT_EQ(camera->Name(), "Camera #76");
  EXPECT_EQ(tracker->NameWidth(), 100);
  EXPECT_GT(LitPixels(*tracker->LabelSurface(), 90, 0, 100, 15), 0);
}

std::vector<uint8_t> ReadTexture(uint32_t name, int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// The views fetch the image texture (a use) and the mask texture (no use); each holds
// its surface's pixels, uploaded again after they changed.
TEST(TrackerCameraImage, TexturesCountUsesAndCarryTheSurfaces) {
  auto context = MakeViewContext();
  ASSERT_NE(context, nullptr);
  ImagingCameraSet cameras;
  ImagingCamera* camera = cameras.Make(75);
  HeldFrame frame(camera, Visorium::Frame::kTypeObject);
  frame.AddBlob(30, 40, 314.16f);
  TrackerCamera tracker(camera);

  const uint32_t image = tracker.ImageTexture();
  EXPECT_NE(image, 0u);
  EXPECT_EQ(tracker.ImageTexture(), image);
  const uint32_t mask = tracker.MaskTexture();
  EXPECT_NE(mask, 0u);
  EXPECT_NE(mask, image);
  EXPECT_EQ(tracker.ImageUseCount(), 2);
  EXPECT_FALSE(tracker.ImagePending());  // used, but no new frame
  EXPECT_FALSE(tracker.Surface()->Changed());

  tracker.ProcessFrame(frame.Give());
  EXPECT_TRUE(tracker.ImagePending());
  EXPECT_TRUE(tracker.RasterizeFrame());
  EXPECT_EQ(tracker.ImageUseCount(), 0);
  EXPECT_FALSE(tracker.ImagePending());
  EXPECT_TRUE(tracker.Surface()->Changed());

  EXPECT_EQ(tracker.ImageTexture(), image);
  EXPECT_FALSE(tracker.Surface()->Changed());
  cMonoSurface& surface = *tracker.Surface();
  const std::vector<uint8_t> uploaded = ReadTexture(image, surface.TexWidth(), surface.TexHeight());
  EXPECT_EQ(uploaded[static_cast<size_t>(40 * surface.TexWidth() + 30)], kOverlayGrey);
  EXPECT_EQ(std::memcmp(uploaded.data(), surface.Data(), uploaded.size()), 0);

  tracker.EditMaskAt(0.5f, 0.5f, true);
  EXPECT_TRUE(tracker.MaskSurface()->Changed());
  tracker.MaskTexture();
  const int maskRow = tracker.MaskSurface()->TexWidth();
  const std::vector<uint8_t> maskPixels = ReadTexture(mask, maskRow, tracker.MaskSurface()->TexHeight());
  EXPECT_EQ(maskPixels[static_cast<size_t>(30 * maskRow + 40)], 0xFF);
  EXPECT_EQ(tracker.ImageUseCount(), 1);

  // A new window gives a new image texture; the old one goes with the next fetch.
  camera->Set(0, 0, 319, 239);
  tracker.ProcessFrame(frame.Give());
  EXPECT_TRUE(tracker.RasterizeFrame());
  const uint32_t smaller = tracker.ImageTexture();
  EXPECT_EQ(tracker.Surface()->Width(), 320);
  EXPECT_NE(smaller, 0u);
  EXPECT_FALSE(glIsTexture(image) && image != smaller);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
