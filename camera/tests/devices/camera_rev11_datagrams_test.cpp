// Ethernet camera datagrams: routing, reassembly, decoders and hostile input.
#include "camera/tests/devices/ethernet_datagram_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace Visorium::Testing {
namespace {

// Each word is put at the current end, which makes the buffer grow by two bytes. A word with
// 0x8000 set opens a row, and the words after it are start and end columns: 0x8005, 10, 20 is row
// 5 from column 10 to 20.
Bytes SegmentWords(const std::vector<int>& words) {
  Bytes b;
  for (int w : words) Put16(b, b.size(), w);
  return b;
}

TEST(EthernetReassembly, LostFragmentDropsTheFrameAndTheNextStartsClean) {
  Rev11 camera;
  camera.StoreVideoType(kVideoTypeSegment);
  const Bytes run = SegmentWords({0x8005, 10, 20});
  camera.Feed(Fragment(CameraRev11::kKindSegments, 0, 7, run));
  camera.Feed(Fragment(CameraRev11::kKindSegments, 1, 7, run));
  // Bit 0x8000 marks the last fragment and the low bits hold its index. Index 3 arrives where 2
  // was due, so the gap costs the whole frame, even though its end was received.
  camera.Feed(Fragment(CameraRev11::kKindSegments, 0x8003, 7, run));
  EXPECT_EQ(camera.Drain(), 0);
  EXPECT_EQ(camera.FrameBuffer().SequenceFailures(), 1);
  EXPECT_EQ(camera.FrameBuffer().Rejected(), 1);

  // A single-fragment frame (index 0, last) decodes from the whole datagram.
  camera.Feed(Fragment(CameraRev11::kKindSegments, 0x8000, 8, run));
  int frames = camera.Drain([](Frame* frame) {
    EXPECT_EQ(frame->FrameID(), 8);
    ASSERT_EQ(frame->SegmentCount(), 1);
    EXPECT_EQ(frame->Segment(0)->Row(), 5);
    EXPECT_EQ(frame->Segment(0)->Left(), 10);
    EXPECT_EQ(frame->Segment(0)->Right(), 20);
  });
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(camera.FrameBuffer().Completed(), 1);
}

TEST(EthernetReassembly, FragmentsJoinInOrderAndOverflowFails) {
  Rev11 camera;
  camera.StoreVideoType(kVideoTypeObject);
  // An object record takes 20 bytes, with x at offset 0, y at 4 and an integer area at 12. The
  // area counts in steps of 1/255, so 255 * 12 = 3060 reads back as 12.0.
  Bytes record(20, 0);
  PutF(record, 0, 100.5f);
  PutF(record, 4, 200.25f);
  PutF(record, 8, 0.9f);
  Put32(record, 12, 255 * 12);
  camera.Feed(Fragment(CameraRev11::kKindObjects, 0, 3, record));
  camera.Feed(Fragment(CameraRev11::kKindObjects, 0x8001, 3, record));
  camera.Drain([](Frame* frame) {
    // The count is asserted before Object(1) is used, because a lost second fragment would
    // otherwise make the test index past the objects.
    ASSERT_EQ(frame->ObjectCount(), 2);
    EXPECT_NEAR(frame->Object(1)->X(), 100.5f, 0.01f);
    EXPECT_NEAR(frame->Object(1)->Y(), 200.25f, 0.01f);
    EXPECT_NEAR(frame->Object(1)->Area(), 12.0f, 0.01f);
  });
  // More bytes than the 120000-byte buffer holds: the frame fails instead of overrunning.
  Bytes big(1448 * 20, 0);
  // Each fragment brings 1448 * 20 = 28960 bytes. Four of them make 115840 and still fit, and the
  // fifth would reach 144800. The rest of the frame keeps arriving after that and must be ignored
  // up to its last fragment.
  for (int i = 0; i < 100; ++i) camera.Feed(Fragment(CameraRev11::kKindObjects, i, 4, big));
  camera.Feed(Fragment(CameraRev11::kKindObjects, 0x8000 | 100, 4, big));
  EXPECT_EQ(camera.Drain(), 0);
  EXPECT_TRUE(camera.FrameBuffer().SequenceFailures() >= 1);
}

TEST(EthernetReassembly, LostGrayscaleRowsComeOutWhite) {
  Rev11 camera;
  camera.StoreVideoType(kVideoTypeGrayscale);
  const Bytes row(832, 7);
  camera.Feed(GrayFragment(0, row));
  camera.Feed(GrayFragment(1, row));
  // Each fragment holds one full row of 832 bytes, so its index is also the row number. Going from
  // 1 to 4 leaves rows 2 and 3 without data, yet the frame is delivered, unlike a segment frame
  // with a gap.
  camera.Feed(GrayFragment(0x8000 | 4, row));
  int frames = camera.Drain([](Frame* frame) {
    EXPECT_EQ(frame->FrameType(), kVideoTypeGrayscale);
    // The image has its full size although the last fragment came at row 4. The lost rows are 255
    // and the rows after the end are 0, so a reader can tell the two apart.
    ASSERT_EQ(frame->ImageSize(), 832 * 832);
    const uint8_t* image = frame->ImageBuffer();
    EXPECT_EQ(image[0 * 832 + 5], 7);    // fragment 0 carries row 0
    EXPECT_EQ(image[1 * 832 + 5], 7);
    EXPECT_EQ(image[2 * 832 + 5], 255);  // lost
    EXPECT_EQ(image[3 * 832 + 5], 255);  // lost
    EXPECT_EQ(image[4 * 832 + 5], 7);
    EXPECT_EQ(image[500 * 832 + 5], 0); // beyond the data received
  });
  EXPECT_EQ(frames, 1);
}

TEST(EthernetReassembly, HostileGrayscaleIndexFailsWithinTheBuffer) {
  Rev11 camera;
  camera.StoreVideoType(kVideoTypeGrayscale);
  camera.Feed(GrayFragment(0, Bytes(832, 1)));
  // The row would start at byte 32767 * 832 = 27262144. The bounds check has to come before both
  // the copy and the white filling of the gap, since either would write that far.
  camera.Feed(GrayFragment(0x8000 | 0x7FFF, Bytes(832, 1)));  // 32767 rows: far past 4 MiB
  EXPECT_EQ(camera.Drain(), 0);
  // A failed frame does not free the grayscale buffer; it stays until a frame fragment of another
  // kind arrives, as the end of this test shows.
  ASSERT_NE(camera.GrayscaleBuffer(), nullptr);
  EXPECT_EQ(camera.GrayscaleBuffer()->SequenceFailures(), 1);
  // A frame fragment of another kind ends the grayscale buffer.
  camera.Feed(Fragment(CameraRev11::kKindObjects, 0x8000, 1, {}));
  EXPECT_EQ(camera.GrayscaleBuffer(), nullptr);
}

TEST(EthernetDecoders, SegmentWordsRowsAndColumnLimit) {
  struct Case {
    const char* name;
    std::vector<int> words;
    int segments;
  };
  // A pair that leaves the 832 columns or runs backwards is dropped whole and not clipped, and a
  // start with no partner at the end of the data gives nothing. A new row word begins the next row
  // without any separator.
  const Case cases[] = {
      {"row then pair", {0x8005, 10, 20}, 1},
      {"end past 831", {0x8005, 10, 900}, 0},
      {"reversed pair", {0x8005, 30, 20}, 0},
      {"start without end", {0x8001, 5}, 0},
      {"two rows", {0x8001, 1, 2, 0x8002, 1, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rev11 camera;
    camera.StoreVideoType(kVideoTypeSegment);
    camera.Feed(Fragment(CameraRev11::kKindSegments, 0x8000, 1, SegmentWords(c.words)));
    camera.Drain([&](Frame* frame) { EXPECT_EQ(frame->SegmentCount(), c.segments); });
  }
}

TEST(EthernetDecoders, SegmentCountStopsAt4000) {
  Rev11 camera;
  camera.StoreVideoType(kVideoTypeSegment);
  std::vector<int> words;
  // Four runs in each of 1100 rows make 4400 segments, 400 more than a frame may hold. The excess
  // has to be cut off without losing the frame.
  for (int row = 0; row < 1100; ++row) {
    words.push_back(0x8000 | row);
    for (int s = 0; s < 4; ++s) {
      words.push_back(s * 10);
      words.push_back(s * 10 + 2);
    }
  }
  // Split over fragments of at most 1448 payload bytes.
  const Bytes all = SegmentWords(words);
  int index = 0;
  // A row takes 18 bytes and 1448 is not a multiple of 18, so rows are split between fragments and
  // decode correctly only once joined. As 1448 is even, no single word is split. The 19800 bytes
  // give 14 fragments.
  for (size_t at = 0; at < all.size(); at += 1448, ++index) {
    const Bytes part(all.begin() + at, all.begin() + std::min(all.size(), at + 1448));
    const bool last = at + 1448 >= all.size();
    camera.Feed(Fragment(CameraRev11::kKindSegments, index | (last ? 0x8000 : 0), 2, part));
  }
  EXPECT_EQ(camera.Drain([](Frame* frame) { EXPECT_EQ(frame->SegmentCount(), Frame::kMaxSegments); }), 1);
}

TEST(EthernetDecoders, ObjectRecordsAreCappedAndUnholdableOnesSkipped) {
  Rev11 camera;
  camera.StoreVideoType(kVideoTypeObject);
  Bytes records;
  for (int i = 0; i < 600; ++i) {
    Bytes r(20, 0);
    PutF(r, 0, 10.0f + i);
    PutF(r, 4, 20.0f);
    Put32(r, 12, 255 * 4);
    records.insert(records.end(), r.begin(), r.end());
  }
  // Record 0 is unholdable: NaN x; record 1 an area whose sums overflow.
  PutF(records, 0, std::nanf(""));
  Put32(records, 20 + 12, 0x7FFFFFFF);
  // The first fragment is sent on its own with index 0, which is why the loop starts at offset
  // 1448 with index 1. A record is 20 bytes, so some of them straddle two fragments.
  Bytes joined = Fragment(CameraRev11::kKindObjects, 0, 1, Bytes(records.begin(), records.begin() + 1448));
  camera.Feed(joined);
  int index = 1;
  for (size_t at = 1448; at < records.size(); at += 1448, ++index) {
    const Bytes part(records.begin() + at, records.begin() + std::min(records.size(), at + 1448));
    camera.Feed(Fragment(CameraRev11::kKindObjects, index | (at + 1448 >= records.size() ? 0x8000 : 0), 1, part));
  }
  // Skipped records count towards the cap: 500 of the 600 records are looked at, two of those
  // cannot be held, and 498 remain. The records beyond the cap do not fill the gaps.
  EXPECT_EQ(camera.Drain([](Frame* frame) { EXPECT_EQ(frame->ObjectCount(), 498); }), 1);
}

TEST(EthernetDecoders, PrecisionRunGivesSegmentAndPaintedRun) {
  Rev11 camera;
  camera.StoreVideoType(kVideoTypePrecision);
  // The run starts with the byte 128, then x = 100 and row 7 as 16-bit words, then one brightness
  // per column. Columns 101 and 102 hold 200 and 210, above 128, and become the segment. Columns
  // 100 and 103 hold 10 and 5 and stay out of it.
  Bytes payload = {128};
  Put16(payload, 1, 100);
  Put16(payload, 3, 7);
  for (int v : {10, 200, 210, 5, 0}) payload.push_back(static_cast<uint8_t>(v));
  camera.Feed(Fragment(CameraRev11::kKindPrecision, 0x8000, 9, payload));
  int frames = camera.Drain([](Frame* frame) {
    ASSERT_EQ(frame->SegmentCount(), 1);
    EXPECT_EQ(frame->Segment(0)->Left(), 101);
    EXPECT_EQ(frame->Segment(0)->Right(), 102);
    EXPECT_EQ(frame->Segment(0)->Row(), 7);
    ASSERT_EQ(frame->PaintedSegmentCount(), 1);
    EXPECT_EQ(frame->PaintedSegment(0)->Left(), 100);
    // The painted run is wider than the segment: it begins at the dim column 100 and its right end
    // is 104, the column where the closing zero falls.
    EXPECT_EQ(frame->PaintedSegment(0)->Right(), 104);
    EXPECT_EQ(frame->ImageBuffer()[7 * 832 + 101], 200);
    ASSERT_EQ(frame->ObjectCount(), 1);
    // The object's x must lie around the bright columns 101 and 102. Dim columns may pull it only
    // slightly.
    EXPECT_GT(frame->Object(0)->X(), 100.9f);
    EXPECT_LT(frame->Object(0)->X(), 102.1f);
  });
  EXPECT_EQ(frames, 1);
}

TEST(EthernetDecoders, PrecisionRunsOutsideTheWindowStopDecoding) {
  Rev11 camera;
  camera.StoreVideoType(kVideoTypePrecision);
  Bytes payload = {128};
  Put16(payload, 1, 5000);  // x past the window
  Put16(payload, 3, 7);
  for (int v : {200, 200, 0}) payload.push_back(static_cast<uint8_t>(v));
  camera.Feed(Fragment(CameraRev11::kKindPrecision, 0x8000, 9, payload));
  // A run running off the right edge stores only what lies inside.
  Bytes edge = {128};
  Put16(edge, 1, 829);
  Put16(edge, 3, 831);
  // The ten values cover columns 829 to 838, of which 829, 830 and 831 lie inside. There is no
  // closing zero, so the run ends with the payload.
  for (int i = 0; i < 10; ++i) edge.push_back(200);
  camera.Feed(Fragment(CameraRev11::kKindPrecision, 0x8000, 10, edge));
  std::vector<int> counts;
  camera.Drain([&](Frame* frame) { counts.push_back(frame->SegmentCount()); });
  // Both frames are delivered, in the order they were fed: the one starting at x = 5000 is empty,
  // and the edge run gives one segment.
  EXPECT_EQ(counts, (std::vector<int>{0, 1}));
}

TEST(EthernetDecoders, MJPEGQualityCodes) {
  struct Case {
    int code;
    int quality;
  };
  // The first payload byte is the code. Codes 0, 2 and 3 read as (code + 1) * 25, and 7, which is
  // out of that range, gives 0 instead of 200.
  for (const Case& c : {Case{0, 25}, Case{2, 75}, Case{3, 100}, Case{7, 0}}) {
    Rev11 camera;
    camera.StoreVideoType(kVideoTypeMJPEG);
    camera.SetSendInvalidFrames(true);  // the bytes are no image: delivered only as invalid
    camera.Feed(Fragment(CameraRev11::kKindMJPEG, 0x8000, 4, {static_cast<uint8_t>(c.code), 0xFF, 0xD8}));
    EXPECT_EQ(camera.Drain([&](Frame* frame) {
      EXPECT_TRUE(frame->IsInvalid());
      EXPECT_EQ(frame->FrameType(), kVideoTypeMJPEG);
      EXPECT_EQ(frame->MJPEGQuality(), c.quality);
      EXPECT_EQ(frame->FrameID(), 4);
    }), 1);
  }
}

TEST(EthernetDecoders, FramesOfAnotherModeAreDropped) {
  Rev11 camera;
  camera.StoreVideoType(kVideoTypeObject);
  camera.Feed(Fragment(CameraRev11::kKindSegments, 0x8000, 1, SegmentWords({0x8001, 1, 2})));
  camera.Feed(GrayFragment(0x8000, Bytes(832, 1)));
  Bytes single(64, 0);
  Put16(single, 0, CameraRev11::kKindSingle);
  camera.Feed(single);
  EXPECT_EQ(camera.Drain(), 0);
}

TEST(EthernetStatus, ReportsFillValuesAndAreAnswered) {
  Rev11 camera;
  FakeInput input;
  camera.Bind(&input);
  Bytes report(32, 0);
  Put16(report, 0, 7);
  // A temperature of exactly 0 counts as no reading, so HasTemperature stays false until a report
  // brings another value.
  PutF(report, 12, 0.0f);
  // The fan word is divided by 8 on the way in: 800 reads as 100.0.
  Put32(report, 16, 800);
  report[24] = 1, report[25] = 2, report[28] = 9;
  camera.Feed(report);
  EXPECT_FLOAT_EQ(camera.FanSpeed(), 100.0f);
  EXPECT_TRUE(camera.HasFanSpeed());
  EXPECT_FALSE(camera.HasTemperature());
  EXPECT_EQ(camera.FirmwareVersion()[1], 2);
  EXPECT_EQ(camera.FPGAVersion()[0], 9);

  PutF(report, 12, 41.5f);
  camera.Feed(report);
  EXPECT_TRUE(camera.HasTemperature());
  EXPECT_FLOAT_EQ(camera.Temperature(), 41.5f);

  // Shorter than its fields: ignored. Bit 0x80 set: not a status report.
  Bytes shortReport(report.begin(), report.begin() + 20);
  Put32(report, 16, 80);
  report[2] = 0x80;
  camera.Feed(shortReport);
  camera.Feed(report);
  // The final report carries 80, which would read as 10.0, so an unchanged 100.0 shows that it was
  // not taken.
  EXPECT_FLOAT_EQ(camera.FanSpeed(), 100.0f);
}

// The text ends at its terminator or with the datagram; nothing past the datagram is
// read into it (the datagrams are exact-size heap buffers, so ASan also sees a stray read).
TEST(EthernetStatus, MessagesWithoutTerminatorStayInTheDatagram) {
  struct Case {
    const char* name;
    Bytes datagram;
    const char* text;
  };
  // The text starts after a four-byte header whose first byte is the kind, 25. A datagram that
  // ends right after the header still yields a message, with empty text.
  const Case cases[] = {
      {"unterminated", {25, 0, 0, 0, 'h', 'i', '!'}, "m:message:hi!"},
      {"terminated early", {25, 0, 0, 0, 'o', 'k', 0, 'x', 'y'}, "m:message:ok"},
      {"header only", {25, 0, 0, 0}, "m:message:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rev11 camera;
    RecordingModule module;
    camera.AttachModule(&module);
    camera.Feed(c.datagram);
    // The module is declared after the camera and so is destroyed first. Detaching it here keeps
    // the camera from holding a pointer to a dead module.
    camera.DetachModule(&module);
    EXPECT_EQ(module.Count(c.text), 1);
  }
}

// What any decoded frame must hold, whatever bytes it came from.
void CheckFrame(Frame* frame) {
  // The counts are asserted fatally, so a wrong count ends the check before the loops use it to
  // index into the frame.
  ASSERT_GE(frame->ObjectCount(), 0);
  ASSERT_LE(frame->ObjectCount(), Frame::kMaxObjects);
  ASSERT_GE(frame->SegmentCount(), 0);
  ASSERT_LE(frame->SegmentCount(), Frame::kMaxSegments);
  ASSERT_GE(frame->ImageSize(), 0);
  for (int i = 0; i < frame->ObjectCount(); ++i) {
    EXPECT_TRUE(std::isfinite(frame->Object(i)->X()) && std::isfinite(frame->Object(i)->Y())) << "object " << i;
  }
  for (int i = 0; i < frame->SegmentCount(); ++i) {
    EXPECT_LE(frame->Segment(i)->Left(), frame->Segment(i)->Right()) << "segment " << i;
  }
}

TEST(EthernetHostileInput, RandomDatagramsNeverReadOrWriteOutOfBounds) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937 random(1234);
  const int kinds[] = {7, 25, 27, 0x1000, 0x1001, 0x1002, 0x1003, 0x1005, 0x2000, 0x3000, 3};
  for (int videoType : {kVideoTypeSegment, kVideoTypeGrayscale, kVideoTypeObject, kVideoTypePrecision,
                        kVideoTypeMJPEG}) {
    Rev11 camera;
    Rev23 sync;
    camera.StoreVideoType(videoType);
    for (int i = 0; i < 600; ++i) {
      Bytes datagram(random() % 1500);
      for (uint8_t& b : datagram) b = static_cast<uint8_t>(random());
      // A random 16-bit kind would rarely match a known one, and most datagrams would be dropped
      // at once. Picking from the list sends them on to the decoders, and the value 3 keeps an odd
      // kind in the mix.
      if (datagram.size() >= 2) Put16(datagram, 0, kinds[random() % std::size(kinds)]);
      // Half of the longer datagrams get a small index here, a third of those with the
      // last-fragment bit, so that some frames complete and reach the decoders.
      if (datagram.size() >= 20 && random() % 2) Put16(datagram, 18, random() % 4 | (random() % 3 == 0 ? 0x8000 : 0));
      // In the list above, only 0x1001 has 1 as its low byte, which is stored first. Its index
      // lies at offset 2, and it gets 0 to 7 with the last bit set so that images finish within
      // the buffer.
      if (datagram.size() >= 4 && datagram[0] == 1) Put16(datagram, 2, random() % 8 | 0x8000);
      camera.Feed(datagram);
      sync.Feed(datagram);
      // Draining after each datagram ties a bad frame to the bytes that caused it and keeps
      // waiting frames from piling up.
      camera.Drain(CheckFrame);
      sync.Drain(CheckFrame);
    }
    // The hostile stream leaves the camera able to decode a clean frame. A frame the
    // stream left unfinished swallows the next one (its tail counts as lost), so the
    // clean frame comes twice.
    Bytes record(20, 0);
    PutF(record, 0, 100.5f);
    PutF(record, 4, 200.25f);
    Put32(record, 12, 255 * 12);
    camera.StoreVideoType(kVideoTypeObject);
    for (int k = 0; k < 2; ++k) camera.Feed(Fragment(CameraRev11::kKindObjects, 0x8000, 0x4242, record));
    int clean = 0;
    camera.Drain([&](Frame* frame) {
      if (frame->ObjectCount() == 1 && std::fabs(frame->Object(0)->X() - 100.5f) < 0.01f) ++clean;
    });
    EXPECT_GE(clean, 1) << "video type " << videoType;
  }
}

}  // namespace
}  // namespace Visorium::Testing
