// MJPEG decompression: the rebuilt stream, decoding equal to the reference decoder,
// damaged and oversized data, and the Ethernet camera's MJPEG frames end to end.
#include "camera/decompress/mjpeg_decompressor.h"
#include "camera/tests/devices/ethernet_datagram_support.h"
#include "tools/ethernet_sim/frame_streamer.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Visorium;
using Visorium::Testing::Bytes;

// cModuleIPPDecompressor pads images of this size with zeros, so the decoding tests take that path
// too.
constexpr int kSize = 832;

// An Ethernet camera of hardware revision 11 (the tables depend on it).
class Rev11Camera : public Testing::Exposed<CameraRev11> {
 public:
  // With revision 11, qualities 25, 50 and 100 select tables of their own, while 75 keeps the
  // template's.
  Rev11Camera() { mRevision = 11; }
};

// The synthetic scene's image as a camera sees it: markers on black.
std::vector<uint8_t> SceneImage(int width, int height) {
  std::vector<EthernetSim::ImageMarker> markers;
  // The steps wrap at the size less 40, so centres stay at least 20 pixels from the edges: at
  // width 832, i = 9 gives 873 % 792 = 81 and x = 101. Width and height must therefore be above
  // 40.
  for (int i = 0; i < 40; ++i) {
    markers.push_back({static_cast<float>(20 + (i * 97) % (width - 40)),
                       static_cast<float>(20 + (i * 53) % (height - 40)), 2.0f + static_cast<float>(i % 7)});
  }
  std::vector<uint8_t> image;
  EthernetSim::RenderImage(markers, width, height, image);
  return image;
}

// djpeg's grayscale output of a JPEG file (PGM body), empty when it cannot run.
Bytes ReferenceDecode(const Bytes& jpeg) {
  char path[] = "/tmp/lumetra_mjpeg_XXXXXX";
  // mkstemp() creates the file and replaces the X's in path, so runs side by side do not share a
  // name.
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  // The temporary stream is closed at the end of this statement, so the data is written out before
  // djpeg opens the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                              static_cast<std::streamsize>(jpeg.size()));
  const std::string out = std::string(path) + ".pgm";
  const std::string command = "djpeg -pnm -outfile " + out + " " + path + " 2>/dev/null";
  const int status = std::system(command.c_str());
  Bytes body;
  if (status == 0) {
    std::ifstream in(out, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    // Skips the single whitespace byte that ends the PGM header. Left in, it would make the body
    // one byte too long for the size check; skipping more could eat pixels that look like
    // whitespace.
    in.get();
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Anything but a binary grey image of exactly the stated size becomes an empty body, which
    // fails the callers' size assertion before any pixels are compared.
    if (magic != "P5" || static_cast<int>(body.size()) != width * height) body.clear();
  }
  std::remove(path);
  std::remove(out.c_str());
  return body;
}

// A status message of the MJPEG path is showing.
bool HasMJPEGStatus(Camera& camera) {
  for (int i = 0; i < camera.Status().MessageCount(); ++i) {
    // Searching backwards from position 0 can match at the start only, which makes this a prefix
    // test.
    if (std::string(camera.Status().MessageText(i)).rfind("MJPEG", 0) == 0) return true;
  }
  return false;
}

// A frame with an image of imageSize bytes, all of them the fill byte.
std::unique_ptr<Frame> ImageFrame(int quality, int imageSize, uint8_t fill) {
  auto frame = std::make_unique<Frame>();
  frame->Reset();
  frame->SetFrameType(kVideoTypeMJPEG);
  frame->SetMJPEGQuality(quality);
  // The size may be less than the width times height given to the decoder; one of the damage cases
  // relies on that.
  frame->AllocateImage(imageSize, false);
  std::memset(frame->ImageBuffer(), fill, static_cast<size_t>(imageSize));
  return frame;
}

TEST(MJPEGTables, HeaderTemplateCarriesTheStandardTables) {
  uint8_t header[kMJPEGHeaderSize];
  BuildMJPEGHeader(header);
  EXPECT_EQ(header[0], 0xFF);
  EXPECT_EQ(header[1], 0xD8);
  EXPECT_EQ(header[20], 0xFF);
  EXPECT_EQ(header[21], 0xDB);
  EXPECT_EQ(header[89], 0xFF);
  EXPECT_EQ(header[90], 0xC0);
  // 640 x 480 in the template: lines 0x01E0, samples 0x0280.
  EXPECT_EQ((Bytes{header[94], header[95], header[96], header[97]}), (Bytes{0x01, 0xE0, 0x02, 0x80}));
  // The scan header starts at 318 and byte 327 ends the template, so image data follows at 328.
  EXPECT_EQ((Bytes{header[318], header[319], header[327]}), (Bytes{0xFF, 0xDA, 0x00}));

  // The zigzag table is the inverse of the scan order (walk the anti-diagonals).
  int position = 0;
  for (int s = 0; s < 15; ++s) {
    for (int i = 0; i <= s; ++i) {
      // Even diagonals run upwards from row s, odd ones downwards from row 0: s = 1 visits (0,1),
      // (1,0) and s = 2 visits (2,0), (1,1), (0,2). Cells outside the 8 x 8 block are skipped
      // before position advances, which keeps it within 0 to 63.
      const int row = (s % 2 == 0) ? s - i : i;
      const int column = s - row;
      if (row > 7 || column > 7) continue;
      EXPECT_EQ(JPEGZigzagTable[row * 8 + column], position++) << row << "," << column;
    }
  }
  // The template's quantisation values are the standard's example table halved.
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // libjpeg needs the error handler before jpeg_create_compress(), and the colour space before
  // jpeg_set_defaults(), which chooses its settings from it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  info.in_color_space = JCS_GRAYSCALE;
  info.input_components = 1;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 50, FALSE);  // quality 50 keeps the standard's table
  for (int n = 0; n < 64; ++n) {
    // quantval is in row order and the header in zigzag order, hence the lookup: n = 8, the start
    // of the second row, holds 12 and is found at position 2 as 6. Odd values round down, 11 to 5.
    EXPECT_EQ(header[kMJPEGQuantOffset + JPEGZigzagTable[n]], info.quant_tbl_ptrs[0]->quantval[n] / 2) << n;
  }
  // Both Huffman tables as libjpeg's standard ones.
  const JHUFF_TBL* dc = info.dc_huff_tbl_ptrs[0];
  const JHUFF_TBL* ac = info.ac_huff_tbl_ptrs[0];
  // libjpeg leaves bits[0] unused, so the 16 code counts start at bits + 1. The offsets follow on:
  // 107 + 16 counts = 123, + 12 symbols = 135, + 5 bytes of segment head = 140, + 16 counts = 156,
  // + 162 symbols = 318.
  EXPECT_EQ(Bytes(header + 107, header + 123), Bytes(dc->bits + 1, dc->bits + 17));
  EXPECT_EQ(Bytes(header + 123, header + 135), Bytes(dc->huffval, dc->huffval + 12));
  EXPECT_EQ(Bytes(header + 140, header + 156), Bytes(ac->bits + 1, ac->bits + 17));
  EXPECT_EQ(Bytes(header + 156, header + 318), Bytes(ac->huffval, ac->huffval + 162));
  // Frees the tables that dc and ac point to, so it has to come after the comparisons.
  jpeg_destroy_compress(&info);
}

TEST(MJPEGTables, QuantisationTableByQualityAndRevision) {
  struct Case { int revision, quality; const uint8_t* table; };
  // A null table means that the template's own values stay. At revision 21, qualities 26 and 76
  // lie just past 25 and 75 and already pick the tables revision 11 has for 50 and 100.
  const Case cases[] = {{11, 25, MJPEGQuantTable3}, {11, 50, MJPEGQuantTable2}, {11, 75, nullptr},
                        {11, 100, MJPEGQuantTable0}, {21, 26, MJPEGQuantTable2}, {21, 76, MJPEGQuantTable0},
                        {7, 50, nullptr},           {7, 75, MJPEGQuantTable0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.revision) + "/" + std::to_string(c.quality));
    EXPECT_EQ(MJPEGQuantTableFor(c.revision, c.quality), c.table);
    cModuleIJGDecompressor module;
    const uint8_t data[] = {1, 2, 3};
    ASSERT_TRUE(module.BuildStream(c.revision, c.quality, data, 3, 640, 480));
    const uint8_t* expected = c.table ? c.table : MJPEGTemplateQuantTable;
    for (int n = 0; n < 64; ++n) EXPECT_EQ(module.Stream()[kMJPEGQuantOffset + JPEGZigzagTable[n]], expected[n]);
    // The 330 bytes are the 328-byte header and the two-byte end marker, 0xFF 0xD9.
    EXPECT_EQ(module.StreamSize(), 3 + 330);
    EXPECT_EQ(Bytes(module.Stream() + 328, module.Stream() + 333), (Bytes{1, 2, 3, 0xFF, 0xD9}));
  }
}

TEST(MJPEGStream, WorkBufferGrowsInStepsAndPaddingStaysInside) {
  cModuleIJGDecompressor module;
  EXPECT_EQ(module.Capacity(), 65536);
  Bytes data(65207, 0x11);
  // 65206 + 330 = 65536 fills the buffer exactly and must not grow it; one byte more needs 65537
  // and doubles it.
  ASSERT_TRUE(module.BuildStream(11, 100, data.data(), 65206, 640, 480));
  EXPECT_EQ(module.Capacity(), 65536);
  ASSERT_TRUE(module.BuildStream(11, 100, data.data(), 65207, 640, 480));
  EXPECT_EQ(module.Capacity(), 131072);
  // Data as large as the cap leaves no room for the 330 added bytes, so the build is refused.
  Bytes huge(cModuleMJPEGDecompressor::kMaxCapacity, 0);
  EXPECT_FALSE(module.BuildStream(11, 100, huge.data(), static_cast<int>(huge.size()), 640, 480));

  // The engine's module pads an 832-wide image with zeros in its own buffer.
  cModuleIPPDecompressor padded;
  const uint8_t bytes[] = {7, 7, 7};
  ASSERT_TRUE(padded.BuildStream(11, 100, bytes, 3, 832, 832));
  EXPECT_EQ(padded.StreamSize(), 3 + 8 + 330);
  EXPECT_EQ(Bytes(padded.Stream() + 328, padded.Stream() + padded.StreamSize()),
            (Bytes{7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xD9}));
  ASSERT_TRUE(padded.BuildStream(11, 100, bytes, 3, 640, 480));
  EXPECT_EQ(padded.StreamSize(), 3 + 330);
}

TEST(MJPEGDecoding, EveryLevelDecodesEqualToTheReferenceDecoder) {
  const std::vector<uint8_t> image = SceneImage(kSize, kSize);
  Rev11Camera camera;
  cModuleIJGDecompressor ijg;
  cModuleIPPDecompressor turbo;
  for (int level = 0; level < 4; ++level) {
    SCOPED_TRACE(level);
    // djpeg gets the whole file, the modules just its entropy-coded part. They rebuild the header
    // from revision and quality, so a wrong table would show up as different pixels.
    const Bytes jpeg = EthernetSim::EncodeMJPEGImage(image, kSize, kSize, level);
    const Bytes data = EthernetSim::EntropyCodedData(jpeg);
    ASSERT_FALSE(data.empty());
    const Bytes reference = ReferenceDecode(jpeg);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kSize * kSize)) << "djpeg did not run";
    for (cModuleMJPEGDecompressor* module : {static_cast<cModuleMJPEGDecompressor*>(&ijg),
                                             static_cast<cModuleMJPEGDecompressor*>(&turbo)}) {
      // Levels 0 to 3 correspond to qualities 25, 50, 75 and 100.
      auto frame = ImageFrame(25 * (level + 1), kSize * kSize, 0xAB);
      EXPECT_TRUE(module->ProcessPacket(&camera, data.data(), static_cast<int>(data.size()), frame.get(), kSize,
                                        kSize));
      EXPECT_FALSE(frame->IsInvalid()) << module->LastMessage();
      EXPECT_EQ(module->LastRows(), kSize);
      EXPECT_TRUE(Bytes(frame->ImageBuffer(), frame->ImageBuffer() + kSize * kSize) == reference);
    }
  }
  // Both modules are reused through the four levels, so their counts add up.
  EXPECT_EQ(ijg.DecodedCount(), 4);
  EXPECT_EQ(turbo.DecodedCount(), 4);
}

TEST(MJPEGDecoding, DamagedDataLeavesNoUndecodedBytesAndDropsTheFrame) {
  const std::vector<uint8_t> image = SceneImage(kSize, kSize);
  const Bytes data = EthernetSim::EntropyCodedData(EthernetSim::EncodeMJPEGImage(image, kSize, kSize, 3));
  struct Case { std::string name; Bytes bytes; int width, height, imageSize; };
  const Case cases[] = {
      {"cut in the middle", Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2)),
       kSize, kSize, kSize * kSize},
      {"noise", Bytes(5000, 0x5A), kSize, kSize, kSize * kSize},
      {"a marker inside", Bytes{0x12, 0xFF, 0xC0, 0x00, 0x11, 0x08}, kSize, kSize, kSize * kSize},
      {"image smaller than the size", data, kSize, kSize, kSize * 100},
      {"no data", Bytes{}, kSize, kSize, kSize * kSize},
  };
  for (bool turbo : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (turbo ? " (turbo)" : ""));
      // A new camera and module for each case keep an earlier status message or failure count from
      // satisfying the checks below.
      Rev11Camera camera;
      std::unique_ptr<cModuleMJPEGDecompressor> module;
      if (turbo) {
        module = std::make_unique<cModuleIPPDecompressor>();
      } else {
        module = std::make_unique<cModuleIJGDecompressor>();
      }
      auto frame = ImageFrame(100, c.imageSize, 0xAB);
      // True means that the module took the packet, even when decoding fails; the failure shows in
      // IsInvalid().
      EXPECT_TRUE(module->ProcessPacket(&camera, c.bytes.data(), static_cast<int>(c.bytes.size()), frame.get(),
                                        c.width, c.height));
      EXPECT_TRUE(frame->IsInvalid());
      EXPECT_LT(module->LastRows(), c.height);
      EXPECT_FALSE(module->LastMessage().empty());
      EXPECT_EQ(module->FailedCount(), 1);
      // Rows below those decoded are zero; none keeps the fill.
      const uint8_t* pixels = frame->ImageBuffer();
      // The scan starts at the first row not decoded and ends at the buffer's own size, which for
      // the small image is 832 * 100 = 83200 bytes, not 692224.
      const int from = module->LastRows() * c.width;
      bool zeros = true;
      for (int i = from; i < c.imageSize; ++i) zeros = zeros && pixels[i] == 0;
      EXPECT_TRUE(zeros);
      EXPECT_TRUE(HasMJPEGStatus(camera));
    }
  }
}

// --- the Ethernet camera's frames ---

std::vector<Bytes> MJPEGDatagrams(const std::vector<uint8_t>& payload, uint32_t frameNumber) {
  std::vector<Bytes> out;
  for (const auto& d : EthernetSim::FragmentFrame(CameraRev11::kKindMJPEG, frameNumber, payload)) out.push_back(d);
  return out;
}

TEST(EthernetMJPEG, FramesAreDeliveredDecodedOrDroppedWithAStatus) {
  const std::vector<uint8_t> image = SceneImage(kSize, kSize);
  const Bytes good = EthernetSim::MJPEGPayload(image, kSize, kSize, 2);
  Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 3));
  const Bytes reference = ReferenceDecode(EthernetSim::EncodeMJPEGImage(image, kSize, kSize, 2));
  ASSERT_EQ(reference.size(), static_cast<size_t>(kSize * kSize));

  struct Case { std::string name; bool deferred; bool decompressor; };
  for (const Case& c : {Case{"on arrival", false, true}, Case{"deferred", true, true},
                        Case{"no decoder at all", false, false}}) {
    SCOPED_TRACE(c.name);
    Rev11Camera camera;
    camera.StoreVideoType(kVideoTypeMJPEG);
    camera.SetDeferredDecompression(c.deferred);
    if (!c.decompressor) camera.SetDecompressor(nullptr);
    for (const Bytes& d : MJPEGDatagrams(good, 1)) camera.Feed(d);
    std::vector<Bytes> images;
    camera.Drain([&](Frame* frame) {
      EXPECT_FALSE(frame->IsInvalid());
      const uint8_t* pixels = frame->ImageData();
      // Copied, so that the comparison after Drain() does not depend on the frame still holding
      // its pixels.
      images.emplace_back(pixels, pixels + frame->ImageSize());
    });
    if (c.decompressor) {
      ASSERT_EQ(images.size(), 1u);
      EXPECT_TRUE(images[0] == reference);
    } else {
      EXPECT_TRUE(images.empty());
      EXPECT_TRUE(HasMJPEGStatus(camera));
    }

    // A damaged frame: dropped on arrival; a deferred one was delivered already and
    // shows zeros where nothing was decoded.
    for (const Bytes& d : MJPEGDatagrams(cut, 2)) camera.Feed(d);
    int delivered = camera.Drain([&](Frame* frame) {
      // The pixels are fetched before IsInvalid() is asked, as a deferred frame is delivered
      // before its damage is known.
      const uint8_t* pixels = frame->ImageData();
      EXPECT_TRUE(frame->IsInvalid());
      // The payload was cut to a third, so the last pixel lies beyond the decoded rows.
      EXPECT_EQ(pixels[frame->ImageSize() - 1], 0);
    });
    // The checks in the lambda do not run when nothing is delivered, so this count is what tests
    // the dropped cases.
    EXPECT_EQ(delivered, c.deferred ? 1 : 0);
    EXPECT_TRUE(HasMJPEGStatus(camera));
  }
}

}  // namespace
