// The camera information texts: when they show, their sizes on small sensors, their
// colours and the lines each frame kind and transport gets.
#include "render/tests/views/camera_views_test_support.h"

#include <string>

namespace {

using namespace ViewsTest;
using Visorium::Frame;

// Draws one fake camera and judges the overlay by the texts the view reports, with their position,
// size and colour, instead of by pixels. Camera adds the item, gives it a frame and turns the
// verbose switch on; cameraInfoOverlay keeps the source's default unless a test sets it. A test
// then changes the item or the settings, calls Draw and looks texts up with Drew or Find. Draw
// starts a new list, so a pointer from Find must be used before the next Draw.
class CameraInfoOverlayTest : public CameraViewsTest {
 protected:
  FakeItem& Camera(int width, int height, int type) {
    FakeItem& item = mSource.Add(width, height);
    item.MakeFrame(type);
    mSource.settings.verboseCameraInfo = true;
    return item;
  }
};

TEST(CameraInfoTexts, DataRatesAndScales) {
  // The unit changes at 1000000 bytes although a KB is 1024 bytes: 999999 / 1024 = 976.56, shown
  // as 976.6.
  EXPECT_EQ(DataRateText(999999), "976.6KB/s");
  EXPECT_EQ(DataRateText(1000000), "1.0MB/s");
  EXPECT_EQ(InformationScale(240), 0.5f);
  EXPECT_EQ(InformationScale(480), 1.0f);
  // The scale stops growing at 1: in proportion to 240 -> 0.5, a height of 832 would give 1.73.
  EXPECT_EQ(InformationScale(832), 1.0f);
}

TEST_F(CameraInfoOverlayTest, NothingShowsUnlessBothSwitchesAreOn) {
  Camera(640, 480, Frame::kTypeObject);
  for (bool info : {false, true}) {
    for (bool verbose : {false, true}) {
      // Overrides the verbose switch that Camera turned on, so all four combinations are drawn.
      mSource.settings.cameraInfoOverlay = info;
      mSource.settings.verboseCameraInfo = verbose;
      Draw(1);
      EXPECT_EQ(Drew("Object Mode"), info && verbose) << info << verbose;
      EXPECT_EQ(Drew("Frame Rate"), info && verbose) << info << verbose;
    }
  }
}

TEST_F(CameraInfoOverlayTest, ASmallSensorWritesAtHalfSize) {
  Camera(320, 240, Frame::kTypeObject);
  Draw(1);
  Save("info_small_sensor");
  const cDrawnText* mode = Find("Object Mode");
  ASSERT_TRUE(mode);
  EXPECT_FLOAT_EQ(mode->size, 16);  // 32 x 0.5
  EXPECT_FLOAT_EQ(mode->x, 5);
  const cDrawnText* time = Find("Time");
  ASSERT_TRUE(time);
  EXPECT_FLOAT_EQ(time->size, 8);
  // The first line lands at 17.5 and the next at 25: the pitch is 16 - 1 = 15 at full size, halved
  // here to 7.5.
  EXPECT_FLOAT_EQ(time->y, 2 + 16 - 0.5f);
  EXPECT_FLOAT_EQ(Find("Data Rate")->y, time->y + 7.5f);
  // The value column at 140 x 0.5 from the labels.
  EXPECT_FLOAT_EQ(Find("0.0KB/s")->x, 15 + 70);
}

TEST_F(CameraInfoOverlayTest, FrameLinesFollowTheFrameKind) {
  struct Case {
    const char* name;
    int type;
    int objects;
    bool objectsLine, emptyLine;
  };
  const Case cases[] = {
      {"objects", Frame::kTypeObject, 2, true, false},
      {"no objects", Frame::kTypeObject, 0, false, true},
      {"grayscale", Frame::kTypeGrayscale, 2, false, false},
      {"empty grayscale", Frame::kTypeGrayscale, 0, false, false},
  };
  FakeItem& item = Camera(640, 480, Frame::kTypeObject);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a frame without objects to start from: "no objects" follows a case that
    // added two.
    item.MakeFrame(c.type);
    for (int i = 0; i < c.objects; ++i) item.AddObject(100.0f + 50 * i, 100, 40);
    Draw(1);
    EXPECT_EQ(Drew("Objects"), c.objectsLine);
    if (c.objectsLine) {
      // Drew compares whole strings, so the padding before the count is part of what is checked.
      EXPECT_TRUE(Drew("  2"));
    }
    EXPECT_EQ(Drew("Empty Frame"), c.emptyLine);
    EXPECT_FALSE(Drew("Corrupt Frame"));
  }
  // The frame left by the last case is an empty grayscale one, so the corrupt line does not depend
  // on objects.
  item.frame->SetInvalid(true);
  Draw(1);
  EXPECT_TRUE(Drew("Corrupt Frame"));
}

// The top texts take the sync colour: white without a sync status, yellow when it is
// valid and not recording, red otherwise; a valid status adds its lines.
TEST_F(CameraInfoOverlayTest, TopTextsTakeTheSyncColour) {
  Camera(640, 480, Frame::kTypeObject);
  struct Case {
    const char* name;
    bool has, valid, recording;
    // Red is 1 in every case, so only green and blue are listed: 1, 1 is white, 1, 0 yellow and 0,
    // 0 red.
    float g, b;
  };
  const Case cases[] = {
      {"no status", false, false, false, 1, 1},
      {"valid", true, true, false, 1, 0},
      {"recording", true, true, true, 0, 0},
      {"invalid", true, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mSource.hasSync = c.has;
    mSource.sync.valid = c.valid;
    mSource.sync.recording = c.recording;
    // The timecode is filled in for every case, even without a status, so its absence below comes
    // from has and valid alone.
    mSource.sync.timecodePresent = true;
    // One byte per field, highest first: 01, 02, 03, 04, with the subframe after the dot.
    mSource.sync.timecode = 0x01020304;
    mSource.sync.subframe = 1;
    Draw(1);
    const cDrawnText* mode = Find("Object Mode");
    ASSERT_TRUE(mode);
    EXPECT_FLOAT_EQ(mode->colour[0], 1);
    EXPECT_FLOAT_EQ(mode->colour[1], c.g);
    EXPECT_FLOAT_EQ(mode->colour[2], c.b);
    EXPECT_EQ(Drew("Valid"), c.has && c.valid);
    EXPECT_EQ(Drew("Missing"), !(c.has && c.valid));
    // This text is a line's label: the "valid" case expects it too, though recording is false
    // there.
    EXPECT_EQ(Drew("Recording"), c.has && c.valid);
    EXPECT_EQ(Drew("01:02:03:04.1"), c.has && c.valid);
  }
}

TEST_F(CameraInfoOverlayTest, VersionLinesByTransportAndRevision) {
  FakeItem& item = Camera(640, 480, Frame::kTypeObject);
  TransportOnly usb(Visorium::kInputTypeUSB), ethernet(Visorium::kInputTypeEthernet);
  const uint8_t fpga[4] = {1, 2, 3, 4}, firmware[4] = {5, 6, 7, 8};
  item.camera.SetVersions(fpga, firmware);
  struct Case {
    const char* name;
    Visorium::cInputBase* input;
    // USB needs revision 21 for these lines while Ethernet has them at 11; without an input even
    // 21 gives none.
    int revision;
    bool versions;
  };
  const Case cases[] = {
      {"USB revision 20", &usb, 20, false},
      {"USB revision 21", &usb, 21, true},
      {"network", &ethernet, 11, true},
      {"no input", nullptr, 21, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    item.camera.SetInput(c.input);
    item.camera.SetRevisionValue(c.revision);
    Draw(1);
    EXPECT_EQ(Drew("FPGA Version"), c.versions);
    EXPECT_EQ(Drew("1.2.3.4"), c.versions);
    EXPECT_EQ(Drew("5.6.7.8"), c.versions);
  }
  // The inputs are locals of this test but the camera belongs to the fixture's source, so it must
  // let go of them before they are destroyed.
  item.camera.SetInput(nullptr);
}

TEST_F(CameraInfoOverlayTest, StatusMessagesWithoutTextTakeNoLine) {
  FakeItem& item = Camera(640, 480, Frame::kTypeObject);
  // Messages that never expire: a slow machine must not see them go before the draw.
  item.camera.Status().Post(5, 0, "");
  item.camera.Status().Post(6, 0, "Overheating");
  item.camera.Status().Post(7, 0, "Fan stalled");
  Draw(1);
  const cDrawnText* first = Find("Overheating");
  const cDrawnText* second = Find("Fan stalled");
  ASSERT_TRUE(first && second);
  const float line = 16 - 1;
  // Lines stack upwards from the bottom: 480 - 2 - 22.5 = 455.5, then 440.5. Had the empty
  // message, posted first, taken a line, "Overheating" would be at 440.5 instead.
  EXPECT_FLOAT_EQ(first->y, 480 - 2 - 1.5f * line);
  EXPECT_FLOAT_EQ(second->y, first->y - line);
  EXPECT_FLOAT_EQ(first->colour[1], 0.3f);
  mSource.settings.cameraHealthInfo = false;
  Draw(1);
  EXPECT_FALSE(Drew("Overheating"));
}

TEST_F(CameraInfoOverlayTest, GroupSynchronisationLines) {
  FakeItem& item = Camera(640, 480, Frame::kTypeObject);
  // Times are in seconds: 0.0015 prints as 1.50ms and 0.0005 as +0.500ms. The leading 2 selects
  // the hardware text, 1 the software one.
  item.groupSync = {2, 0.0015, 12.25, 0.0005};
  Draw(1);
  EXPECT_TRUE(Drew("Sync: Hardware"));
  EXPECT_TRUE(Drew("Frame Stamp : 12.250s"));
  EXPECT_TRUE(Drew("Frame Spread: 1.50ms (+0.500ms)"));
  item.groupSync = {1, 0.002, 1, 0};
  Draw(1);
  EXPECT_TRUE(Drew("Sync: Software"));
  // A zero difference is written without a plus sign.
  EXPECT_TRUE(Drew("Frame Spread: 2.00ms (0.000ms)"));
  EXPECT_FLOAT_EQ(Find("Sync: Software")->colour[1], 0.3f);
}

}  // namespace
