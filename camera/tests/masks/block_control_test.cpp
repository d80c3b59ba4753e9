// Blocking masks: geometry, edits, the three upload forms byte for byte, the host
// filter, and the camera's forwarders.
#include "camera/masks/block_control.h"
#include "camera/masks/camera_bridge.h"
#include "camera/masks/mask_runs.h"
#include "camera/tests/core/camera_test_support.h"
#include "camera/tests/devices/ethernet_datagram_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace Visorium;
using Visorium::Testing::Bytes;

// Every bridge call, as text, with the chunks' bytes kept.
struct RecordingBridge : cCameraBridge {
  // Both records belong to the test and are only pointed to, so they must outlive the bridge.
  std::vector<std::string>* calls;
  std::vector<Bytes>* chunks;
  RecordingBridge(std::vector<std::string>* c, std::vector<Bytes>* b) : calls(c), chunks(b) {}
  void SetBlockingMaskChunk(int position, int bits) override {
    calls->push_back("word " + std::to_string(position) + " " + std::to_string(bits));
  }
  void ClearBlockingMask() override { calls->push_back("clear"); }
  void EnableBlockingMask() override { calls->push_back("enable"); }
  void DisableBlockingMask() override { calls->push_back("disable"); }
  void SendBlockingUpdateChunk(int index, const uint8_t* data, int length, bool last) override {
    calls->push_back("chunk " + std::to_string(index) + " " + std::to_string(length) + (last ? " last" : ""));
    // Copies the bytes, so the record does not depend on the sender's buffer after the call. An
    // empty closing chunk adds an empty entry.
    chunks->emplace_back(data, data + length);
  }
};

// Holds a control together with the record of its bridge calls. The two vectors are declared
// before the control, so they exist before the bridge gets their addresses and are destroyed after
// the control. A copied or moved rig would still record into the old one.
template <class Control>
struct Rig {
  std::vector<std::string> calls;
  std::vector<Bytes> chunks;
  Control control;
  Rig(int width, int height, int block) : control(new RecordingBridge(&calls, &chunks), width, height, block) {}
};

TEST(BlockControl, GeometryOfEveryRevisionsGrid) {
  struct Case { int width, height, block, wide, high, bytes; };
  // Block counts round up, and each row is padded to whole bytes. For 353 x 288 with blocks of 3:
  // 353 / 3 gives 118 columns, 118 bits need 15 bytes, and 15 * 96 = 1440.
  const Case cases[] = {{353, 288, 3, 118, 96, 1440},
                        {640, 480, 3, 214, 160, 4320},
                        {832, 832, 1, 832, 832, 86528},
                        {1280, 1024, 1, 1280, 1024, 163840}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    cBlockControlMask control(nullptr, c.width, c.height, c.block);
    EXPECT_EQ(control.BlocksWide(), c.wide);
    EXPECT_EQ(control.BlocksHigh(), c.high);
    EXPECT_EQ(control.MaskBytes(), c.bytes);
    EXPECT_EQ(control.BlockSize(), c.block);
  }
}

TEST(BlockControl, RectanglesCoverTheBlockAfterAnEdgeInsideABlock) {
  cBlockControlMask control(nullptr, 640, 480, 3);
  // The far edge is rounded up: 5 / 3 becomes 2, so column 2 is set although its pixels 6..8 lie
  // beyond the rectangle.
  control.BlockRect(0, 0, 5, 0);  // 0..5 pixels: columns 0, 1 and 2
  EXPECT_TRUE(control.EditBit(0, 0));
  EXPECT_TRUE(control.EditBit(1, 0));
  EXPECT_TRUE(control.EditBit(2, 0));
  EXPECT_FALSE(control.EditBit(3, 0));
  control.UnblockRect(3, 0, 3, 0);  // an edge on a block's first pixel: column 1 only
  EXPECT_TRUE(control.EditBit(0, 0));
  EXPECT_FALSE(control.EditBit(1, 0));
  EXPECT_TRUE(control.EditBit(2, 0));

  // Outside the grid nothing is set and reads are clear; huge rectangles are clamped.
  control.SetBlockBit(-1, 0, true);
  // 214 and 160 are the grid's width and height, each one past the last valid index.
  control.SetBlockBit(214, 0, true);
  control.SetBlockBit(0, 160, true);
  EXPECT_FALSE(control.EditBit(-1, 0));
  EXPECT_FALSE(control.EditBit(214, 0));
  // The far corner is close to the int limit of 2147483647, so the test also covers coordinates
  // far beyond the grid in both directions.
  control.BlockRect(-1000, -1000, 2000000000, 2000000000);
  EXPECT_TRUE(control.EditBit(213, 159));
  // Must be dropped rather than clamped to the border; clamping would clear block (0, 0), which
  // the huge rectangle has just set.
  control.UnblockRect(-5, -5, -1, -1);  // wholly outside: nothing clears
  EXPECT_TRUE(control.EditBit(0, 0));
}

TEST(BlockControl, WordFormSendsOnlyChangedWordsOfEighteenBlocks) {
  Rig<cBlockControlMask> rig(640, 480, 3);  // 214 blocks across: 12 words per row
  EXPECT_EQ(rig.control.WordsPerRow(), 12);
  // A word's first block is its highest bit: block 0 is bit 17 (131072) and block 17 is bit 0 (1),
  // together 131073. Positions count words across rows, so block 18 of row 1 starts word 12 + 1 =
  // 13, and row 2's last word is 2 * 12 + 11 = 35.
  rig.control.SetBlockBit(0, 0, true);
  rig.control.SetBlockBit(17, 0, true);
  rig.control.SetBlockBit(18, 1, true);
  rig.control.SetBlockBit(213, 2, true);  // the last word covers 198..215: bit 17 - 15 = 2
  rig.control.SendMask();
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"word 0 131073", "word 13 131072", "word 35 4"}));
  // The two lowest bits of a row's last word stand for blocks beyond the grid.
  EXPECT_EQ(cBlockControlMask::Word(std::vector<uint8_t>(4320, 0xFF).data(), 27, 214, 0, 11) & 3, 0);

  rig.calls.clear();
  rig.control.SendMask();  // unchanged: nothing queued
  EXPECT_TRUE(rig.calls.empty());
  // A changed word is sent whole, with the bits that stay set: block 17 remains, so the value is 1
  // and not 0.
  rig.control.SetBlockBit(0, 0, false);
  rig.control.SendMask();
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"word 0 1"}));
}

TEST(BlockControl, HostFilterGrowsSentInteriorBlocksAndHonoursTheSwitch) {
  Rig<cBlockControlMask> rig(640, 480, 3);
  rig.control.SetBlockBit(5, 5, true);
  rig.control.SetBlockBit(0, 0, true);  // on the edge: copied, not grown
  EXPECT_FALSE(rig.control.IsBlocked(15, 15));  // edits reach the filter only when sent
  rig.control.SendMask();
  // Sending grows block (5, 5) by one block on every side, to 4..6 in both axes or pixels 12..20.
  // Block (0, 0) stays alone, so its neighbours must read clear.
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool ring = x >= 4 && x <= 6 && y >= 4 && y <= 6;
      EXPECT_EQ(rig.control.FilterBit(x, y), ring || (x == 0 && y == 0)) << x << "," << y;
    }
  }
  EXPECT_TRUE(rig.control.IsBlocked(12, 12));   // block (4, 4)
  EXPECT_TRUE(rig.control.IsBlocked(20, 20));   // block (6, 6)
  EXPECT_FALSE(rig.control.IsBlocked(21, 21));  // block (7, 7)
  // Integer division turns -1 / 3 into 0, and block (0, 0) is blocked, so a negative pixel has to
  // be rejected before it is converted to a block.
  EXPECT_FALSE(rig.control.IsBlocked(-1, 0));
  // The switch hides the filter without erasing it, which is why Enable brings the block back with
  // no new SendMask.
  rig.control.Disable();
  EXPECT_FALSE(rig.control.IsBlocked(15, 15));
  rig.control.Enable();
  EXPECT_TRUE(rig.control.IsBlocked(15, 15));
  EXPECT_EQ(rig.calls.back(), "enable");
  // Clearing empties the edit mask, the sent mask and the host filter together; each is checked
  // below.
  rig.control.ClearAll();
  EXPECT_EQ(rig.calls.back(), "clear");
  EXPECT_FALSE(rig.control.IsBlocked(15, 15));
  EXPECT_FALSE(rig.control.EditBit(5, 5));
  EXPECT_FALSE(rig.control.SentBit(5, 5));
}

// The run-length form on its 832 x 832 grid, or the burst form on 1280 x 1024.
std::unique_ptr<cBlockControlBase> RunControl(bool burst, std::vector<std::string>* calls,
                                              std::vector<Bytes>* chunks) {
  // The bridge keeps pointers to the caller's vectors, so callers declare those before the
  // returned control.
  if (burst) return std::make_unique<cBlockControlUSBBurst>(new RecordingBridge(calls, chunks), 1280, 1024, 1);
  return std::make_unique<cBlockControlRLE>(new RecordingBridge(calls, chunks), 832, 832, 1);
}

TEST(BlockControl, RunChunksAreByteExact) {
  struct Case {
    std::string name;
    bool burst;
    int row1;                    // of the first run, columns 3..5
    int lastColumn, lastRow;     // a one-block run at the grid's edge
    std::vector<std::string> calls;
    Bytes golden;
  };
  // Column 831 is 0x033F, stored as 3F 03. The lone block in the last column checks that a run is
  // closed at the end of its row, with no clear block after it.
  const Case cases[] = {
      // 0x8000 | row, first, last as 16-bit little-endian words.
      {"run length", false, 0, 831, 2, {"chunk 0 12 last"},
       {0x00, 0x80, 3, 0, 5, 0, 0x02, 0x80, 0x3F, 0x03, 0x3F, 0x03}},
      // 1 << 22 | 3 << 11 | 5 and 1023 << 22 | 1279 << 11 | 1279, most significant first,
      // after clearing the device's mask.
      {"burst", true, 1, 1279, 1023, {"clear", "chunk 0 8 last"},
       {0x00, 0x40, 0x18, 0x05, 0xFF, 0xE7, 0xFC, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    std::vector<Bytes> chunks;
    auto control = RunControl(c.burst, &calls, &chunks);
    // Blocks are one pixel here, so the edges need no rounding and the run is exactly columns
    // 3..5.
    control->BlockRect(3, c.row1, 5, c.row1);
    control->SetBlockBit(c.lastColumn, c.lastRow, true);
    control->SendMask();
    EXPECT_EQ(calls, c.calls);
    // Uses at(), so a missing chunk throws instead of reading past the end of an empty vector.
    EXPECT_EQ(chunks.at(0), c.golden);
    // The mask has been sent, yet the host reports nothing blocked; SentBit still shows what was
    // uploaded.
    EXPECT_FALSE(control->IsBlocked(4, c.row1));  // no host filter in these forms
    EXPECT_TRUE(control->SentBit(c.lastColumn, c.lastRow));
  }
}

TEST(BlockControl, ChunkBoundariesAndEmptyMasks) {
  struct Case {
    std::string name;
    bool burst;
    int runs;
    std::vector<std::string> calls;
  };
  // A run takes 6 bytes in the run-length form and 4 in the burst form, so 239 * 6 = 1434 and 127
  // * 4 = 508 fill a chunk. A full chunk goes out without the last mark, so when the runs end
  // exactly there an empty chunk has to close the upload. An empty mask sends no chunk at all,
  // only a clear.
  const Case cases[] = {
      {"run length, empty", false, 0, {"clear"}},
      {"run length, 239 runs fill a chunk", false, 239, {"chunk 0 1434", "chunk 1 0 last"}},
      {"run length, 240 runs", false, 240, {"chunk 0 1434", "chunk 1 6 last"}},
      {"burst, empty", true, 0, {"clear"}},
      {"burst, 127 runs fill a chunk", true, 127, {"clear", "chunk 0 508", "chunk 1 0 last"}},
      {"burst, 128 runs", true, 128, {"clear", "chunk 0 508", "chunk 1 4 last"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    std::vector<Bytes> chunks;
    auto control = RunControl(c.burst, &calls, &chunks);
    // Uses every second column, because neighbouring blocks would merge into one run and spoil the
    // count.
    for (int i = 0; i < c.runs; ++i) control->SetBlockBit(2 * (i % 300), i / 300, true);  // single-block runs
    control->SendMask();
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(BlockControl, UploadedRunsDecodeBackToTheMask) {
  // The fixed seed gives the same rectangles on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (bool burst : {false, true}) {
    SCOPED_TRACE(burst ? "burst" : "run length");
    std::vector<std::string> calls;
    std::vector<Bytes> chunks;
    auto control = RunControl(burst, &calls, &chunks);
    const int width = control->BlocksWide(), height = control->BlocksHigh();
    // A set, since the random rectangles may overlap and a block covered twice must count once.
    std::set<std::pair<int, int>> blocked;
    for (int i = 0; i < 400; ++i) {
      // The start is at most width - 41 and the run at most 30 blocks long, so it ends by width -
      // 12. No rectangle is clipped, and the last column is reached only by the extra block added
      // below.
      const int x = static_cast<int>(random() % (width - 40)), y = static_cast<int>(random() % height);
      const int w = 1 + static_cast<int>(random() % 30);
      control->BlockRect(x, y, x + w - 1, y);
      for (int k = 0; k < w; ++k) blocked.insert({x + k, y});
    }
    blocked.insert({width - 1, height - 1});  // a run that reaches the row's end
    control->SetBlockBit(width - 1, height - 1, true);
    control->SendMask();
    std::set<std::pair<int, int>> decoded;
    auto visit = [&](int row, int first, int last) {
      for (int x = first; x <= last; ++x) decoded.insert({x, row});
    };
    // Each chunk is decoded on its own, which works only if no run is split between two chunks. An
    // empty closing chunk adds nothing.
    for (const Bytes& chunk : chunks) {
      if (burst) {
        DecodeMaskRuns32(chunk.data(), static_cast<int>(chunk.size()), visit);
      } else {
        DecodeMaskRuns16(chunk.data(), static_cast<int>(chunk.size()), visit);
      }
    }
    EXPECT_EQ(decoded, blocked);
  }
}

TEST(BlockControl, GetAndSetCheckTheCallersBufferSize) {
  cBlockControlMask control(nullptr, 353, 288, 3);  // 118 x 96 blocks
  const int size = 118 * 96;
  Bytes mask(size, 0);
  // The caller's buffer has one byte per block, row by row: index = x + y * 118.
  mask[5 + 7 * 118] = 1;
  mask[117 + 95 * 118] = 200;  // any non-zero byte blocks
  // One byte short is refused: the result is 0 and the edit mask stays as it was. Success returns
  // the number of rows, 96.
  EXPECT_EQ(control.SetMask(mask.data(), size - 1), 0);
  EXPECT_FALSE(control.EditBit(5, 7));
  EXPECT_EQ(control.SetMask(mask.data(), size), 96);
  EXPECT_TRUE(control.EditBit(5, 7));
  EXPECT_TRUE(control.EditBit(117, 95));

  // The filler 9 is neither 0 nor 1, so a write by the refused call would show.
  Bytes out(size, 9);
  EXPECT_EQ(control.GetMask(out.data(), size - 1), 0);
  EXPECT_EQ(out, Bytes(size, 9));  // untouched
  EXPECT_EQ(control.GetMask(out.data(), size), 96);
  // Reading back gives 1 for a blocked block, whatever non-zero value was loaded.
  mask[117 + 95 * 118] = 1;
  EXPECT_EQ(out, mask);

  // A mask loaded again replaces the whole edit mask, the last byte of a row included.
  Bytes next(size, 0);
  // Columns 116 and 117 share the last byte of a packed row, so this checks that loading replaces
  // that byte instead of adding bits to it.
  next[116 + 95 * 118] = 1;
  next[8 + 7 * 118] = 1;
  EXPECT_EQ(control.SetMask(next.data(), size), 96);
  EXPECT_FALSE(control.EditBit(5, 7));
  EXPECT_FALSE(control.EditBit(117, 95));
  EXPECT_EQ(control.GetMask(out.data(), size), 96);
  EXPECT_EQ(out, next);
}

// --- the camera's side ---

class MaskedCamera : public Testing::TestCamera {
 public:
  // With a null bridge the masks work on the host alone, which is enough to test the forwarders
  // and the filter.
  MaskedCamera() { mBlockControl = new cBlockControlMask(nullptr, 640, 480, 3); }
};

TEST(CameraBlockingMask, ForwardersWithAndWithoutBlockControl) {
  Testing::TestCamera plain;
  Bytes buffer(16, 0);
  // Without a block control the edits and the send do nothing, and the queries below return 0.
  plain.AddBlockingRectangle(0, 0, 10, 10);
  plain.SendBlockingMask();
  EXPECT_EQ(plain.BlockingMaskWidth(), 0);
  EXPECT_EQ(plain.BlockingMaskHeight(), 0);
  EXPECT_EQ(plain.BlockingGrid(), 0);
  EXPECT_EQ(plain.GetBlockingMask(buffer.data(), 16), 0);
  EXPECT_EQ(plain.SetBlockingMask(buffer.data(), 16), 0);

  MaskedCamera camera;
  EXPECT_EQ(camera.BlockingMaskWidth(), 214);
  EXPECT_EQ(camera.BlockingMaskHeight(), 160);
  EXPECT_EQ(camera.BlockingGrid(), 3);
  // Pixels 30..32 cover blocks 10 and 11 in both axes, as 32 / 3 rounds up to 11. The removal at
  // pixel 30 takes away block (10, 10) only, so (11, 11) remains.
  camera.AddBlockingRectangle(30, 30, 32, 32);
  camera.SetBlockingMaskBlock(50, 50, true);
  camera.RemoveBlockingRectangle(30, 30, 30, 30);
  Bytes mask(214 * 160);
  ASSERT_EQ(camera.GetBlockingMask(mask.data(), static_cast<int>(mask.size())), 160);
  EXPECT_EQ(mask[10 + 10 * 214], 0);
  EXPECT_EQ(mask[11 + 11 * 214], 1);
  EXPECT_EQ(mask[50 + 50 * 214], 1);
  EXPECT_EQ(camera.GetBlockingMask(mask.data(), 100), 0);
}

TEST(CameraBlockingMask, FinaliseDropsObjectsUnderTheSentMask) {
  MaskedCamera camera;
  camera.SetBlockingMaskBlock(10, 10, true);  // pixels 30..32, filter grown to 27..35
  Frame* frame = camera.PoolFrame(0);
  // Finalize removes objects from the frame, so each check needs the frame filled afresh.
  auto fill = [&] {
    frame->Reset();
    // The grown filter covers blocks 9..11. (31.5, 31.5) and (27, 35.9) fall inside it, the second
    // at its very corner, block (9, 11). 36 / 3 = 12 is just outside, and (100, 100) is far away.
    const float positions[][2] = {{31.5f, 31.5f}, {100.0f, 100.0f}, {27.0f, 35.9f}, {36.0f, 31.0f}};
    for (int i = 0; i < 4; ++i) frame->Object(i)->SetCentroid(positions[i][0], positions[i][1], 4.0f, 1);
    frame->SetObjectCount(4);
  };
  fill();
  frame->Finalize();
  EXPECT_EQ(frame->ObjectCount(), 4);  // edits alone filter nothing
  camera.SendBlockingMask();
  fill();
  frame->Finalize();
  ASSERT_EQ(frame->ObjectCount(), 2);
  // Compared as a set, so the order in which the remaining objects are stored does not matter.
  std::set<float> xs = {frame->Object(0)->X(), frame->Object(1)->X()};
  EXPECT_EQ(xs, (std::set<float>{100.0f, 36.0f}));
  camera.SetBlockingMaskEnabled(false);
  fill();
  frame->Finalize();
  EXPECT_EQ(frame->ObjectCount(), 4);
}

using Rev11 = Testing::Exposed<CameraRev11>;

// Tells whether a write starting with the bytes 16, 0 carries the given 32-bit word at offset 4.
// The size is tested first, so shorter writes are never read past their end.
bool Wrote16(Testing::FakeInput& input, uint32_t word) {
  for (const Bytes& w : input.Writes()) {
    if (w.size() >= 8 && w[0] == 16 && w[1] == 0 && Testing::Get32(w, 4) == word) return true;
  }
  return false;
}

TEST(CameraBlockingMask, EthernetCameraUploadsRunsAndClearsOnRelease) {
  // Declared before the camera, so it is destroyed after the camera that is bound to it.
  Testing::FakeInput input;
  Rev11 camera;
  camera.Bind(&input);
  EXPECT_EQ(camera.BlockingMaskWidth(), 832);
  EXPECT_EQ(camera.BlockingGrid(), 1);
  camera.AddBlockingRectangle(10, 20, 12, 20);  // row 20, columns 10..12
  camera.SendBlockingMask();
  // The writes show up some time after SendBlockingMask returns, so the test polls for word 3
  // before it looks at the data.
  ASSERT_TRUE(Testing::WaitFor([&] { return Wrote16(input, 3); }, 5000));
  Bytes data;
  for (const Bytes& w : input.Writes()) {
    // The mask data follows the first 8 bytes of the write; the test keeps what comes after them.
    if (w.size() > 8 && w[0] == 16 && Testing::Get32(w, 4) == 2) data.assign(w.begin() + 8, w.end());
  }
  EXPECT_TRUE(Wrote16(input, 1));
  // One run: row 20 with the 0x8000 mark gives 20, 0x80, followed by columns 10 and 12 as
  // little-endian words.
  EXPECT_EQ(data, (Bytes{20, 0x80, 10, 0, 12, 0}));

  // Toggling the switch reaches the device; the same value twice sends nothing more.
  camera.SetBlockingMaskEnabled(false);
  camera.SetBlockingMaskEnabled(false);
  ASSERT_TRUE(Testing::WaitFor([&] { return Wrote16(input, 5); }, 5000));

  // The last user's release clears the mask here and in the device.
  camera.AddUser();
  camera.Release();
  ASSERT_TRUE(Testing::WaitFor([&] { return Wrote16(input, 6); }, 5000));
  EXPECT_FALSE(camera.BlockControl()->EditBit(10, 20));
  EXPECT_FALSE(camera.BlockControl()->SentBit(10, 20));
  // Ends the command thread while the camera and the input still exist.
  camera.StopCommandThread();
}

TEST(CameraBlockingMask, EthernetCameraInGrayscaleClearsTheMaskBeforeSending) {
  Testing::FakeInput input;
  Rev11 camera;
  camera.Bind(&input);
  // The type has to be stored before the send, since it decides that the mask is cleared instead
  // of uploaded.
  camera.StoreVideoType(kVideoTypeGrayscale);
  camera.AddBlockingRectangle(10, 20, 12, 20);
  camera.SendBlockingMask();
  ASSERT_TRUE(Testing::WaitFor([&] { return Wrote16(input, 6); }, 5000));
  EXPECT_FALSE(camera.BlockControl()->EditBit(10, 20));
  // Checked only after word 6 has arrived; right after the send, a missing word 1 would prove
  // nothing.
  EXPECT_FALSE(Wrote16(input, 1));  // nothing to upload
  camera.StopCommandThread();
}

}  // namespace
