#pragma once

#include "camera/util/lock.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Visorium {

class cCameraBridge;

// A camera's blocking mask: a grid of square blocks over the image, each blocked or
// clear, whose objects are ignored. The block control keeps three masks: the one being
// edited, the one last sent to the device and the one the host filters objects with.
// Edits touch the edit mask only; the device and the host filter see them after the
// next SendMask.
//
// Bit layout of every mask: block (x, y), counted from the top left at 0, is bit x % 8
// of byte y * BytesPerRow + x / 8 (bit 0 the least significant). Blocks outside the grid
// read as clear and cannot be set.
//
// Threads: edits and sends run on user threads, IsBlocked on the thread that finalises
// frames; one lock guards the masks so a send never tears the host filter under a
// frame. The commands a send queues carry their own copy of the data.
class cBlockControlBase {
 public:
  // Takes ownership of the bridge. A block size below 1 counts as 1.
  cBlockControlBase(cCameraBridge* bridge, int width, int height, int blockSize);
  virtual ~cBlockControlBase();
  cBlockControlBase(const cBlockControlBase&) = delete;
  cBlockControlBase& operator=(const cBlockControlBase&) = delete;

  // Pixel rectangles, both corners inclusive; a right or bottom edge inside a block
  // also covers the block after it.
  virtual void BlockRect(int x1, int y1, int x2, int y2) { (void)x1, (void)y1, (void)x2, (void)y2; }
  virtual void UnblockRect(int x1, int y1, int x2, int y2) { (void)x1, (void)y1, (void)x2, (void)y2; }
  // One block of the edit mask, in block coordinates.
  virtual void SetBlockBit(int x, int y, bool on);
  // Whether the pixel lies in a block the host filter blocks.
  virtual bool IsBlocked(int px, int py) { (void)px, (void)py; return false; }
  virtual void SendMask() {}
  virtual void ClearAll() {}
  virtual void Enable() { mEnabled = true; }
  virtual void Disable() { mEnabled = false; }
  // One byte per block, row by row (x + y * BlocksWide), 1 blocked and 0 clear, from
  // the edit mask. A buffer smaller than BlocksWide * BlocksHigh is refused: nothing is
  // read or written and 0 is returned; otherwise BlocksHigh.
  virtual int GetMask(uint8_t* buffer, int size) { (void)buffer, (void)size; return 0; }
  // Loads the edit mask from the same layout, any non-zero byte blocked.
  virtual int SetMask(const uint8_t* data, int size) { (void)data, (void)size; return 0; }

  int BlocksWide() const { return mBlocksWide; }
  int BlocksHigh() const { return mBlocksHigh; }
  int BlockSize() const { return mBlockSize; }
  int BytesPerRow() const { return mBytesPerRow; }
  int MaskBytes() const { return mMaskBytes; }
  bool Enabled() const { return mEnabled; }

  // The masks' bits, for tests and the device side of simulations.
  bool EditBit(int x, int y);
  bool SentBit(int x, int y);
  bool FilterBit(int x, int y);

 protected:
  bool InGrid(int x, int y) const { return x >= 0 && y >= 0 && x < mBlocksWide && y < mBlocksHigh; }
  static bool Bit(const uint8_t* mask, int bytesPerRow, int x, int y) {
    return (mask[static_cast<size_t>(y) * bytesPerRow + x / 8] >> (x % 8)) & 1;
  }
  void SetBit(uint8_t* mask, int x, int y, bool on);
  // Callers hold mLock.
  bool EditBitLocked(int x, int y) const { return InGrid(x, y) && Bit(mEditMask, mBytesPerRow, x, y); }

  cLock mLock;  // guards the three masks
  // MaskBytes each, in one zero-filled block of their own (mMasks): a large zeroed
  // allocation arrives as untouched pages, and most cameras never block anything.
  uint8_t* mSentMask = nullptr;
  uint8_t* mEditMask = nullptr;
  uint8_t* mFilterMask = nullptr;
  cCameraBridge* mBridge;  // owned
  int mWidth;
  int mHeight;
  int mBlockSize;
  std::atomic<bool> mEnabled{true};

 private:
  int mBlocksWide;
  int mBlocksHigh;
  int mBytesPerRow;
  int mMaskBytes;
  uint8_t* mMasks = nullptr;
};

// Uploads the changed words of 18 blocks each and filters objects on the host with the
// sent mask grown by one block around every interior block.
class cBlockControlMask : public cBlockControlBase {
 public:
  static constexpr int kWordBlocks = 18;

  using cBlockControlBase::cBlockControlBase;

  void BlockRect(int x1, int y1, int x2, int y2) override { EditRect(x1, y1, x2, y2, true); }
  void UnblockRect(int x1, int y1, int x2, int y2) override { EditRect(x1, y1, x2, y2, false); }
  bool IsBlocked(int px, int py) override;
  void SendMask() override;
  void ClearAll() override;
  void Enable() override;
  void Disable() override;
  int GetMask(uint8_t* buffer, int size) override;
  int SetMask(const uint8_t* data, int size) override;

  int WordsPerRow() const { return (BlocksWide() + kWordBlocks - 1) / kWordBlocks; }
  // The 18-bit word j of row y: bit 17 for column 18 j, down to bit 0 for 18 j + 17.
  static int Word(const uint8_t* mask, int bytesPerRow, int blocksWide, int y, int j);

 protected:
  void EditRect(int x1, int y1, int x2, int y2, bool on);
  // Sent mask = edit mask, filter mask = sent mask (callers hold mLock).
  void CommitSent();
};

// Uploads the whole mask as runs of blocked blocks in 16-bit little-endian words
// (0x8000 | row, first column, last column), chunks of at most 1434 bytes. No host
// filter.
class cBlockControlRLE : public cBlockControlMask {
 public:
  static constexpr int kChunkWords = 716;  // a chunk goes out once it holds this many

  using cBlockControlMask::cBlockControlMask;

  bool IsBlocked(int px, int py) override { (void)px, (void)py; return false; }
  void SendMask() override;
};

// Clears the device's mask, then uploads the runs packed in 32-bit big-endian words
// (row << 22 | first << 11 | last), 127 runs (508 bytes) per chunk. No host filter.
class cBlockControlUSBBurst : public cBlockControlMask {
 public:
  static constexpr int kChunkRuns = 127;

  using cBlockControlMask::cBlockControlMask;

  bool IsBlocked(int px, int py) override { (void)px, (void)py; return false; }
  void SendMask() override;
};

// Calls visit(row, first, last) for every maximal run of set blocks, rows from the top,
// columns from the left.
template <typename Visit>
void ForEachRun(const uint8_t* mask, int bytesPerRow, int blocksWide, int blocksHigh, Visit visit) {
  for (int y = 0; y < blocksHigh; ++y) {
    const uint8_t* row = mask + static_cast<size_t>(y) * bytesPerRow;
    int x = 0;
    while (x < blocksWide) {
      // Whole clear bytes are skipped at once.
      if (x % 8 == 0 && row[x / 8] == 0) {
        x += 8;
        continue;
      }
      if (!((row[x / 8] >> (x % 8)) & 1)) {
        ++x;
        continue;
      }
      const int first = x;
      while (x < blocksWide && ((row[x / 8] >> (x % 8)) & 1)) ++x;
      visit(y, first, x - 1);
    }
  }
}

}  // namespace Visorium
