// Blocking masks: editing, the three upload forms and the host filter.
#include "camera/masks/block_control.h"

#include "camera/masks/camera_bridge.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Visorium {

namespace {

// The plain quotient, plus 1 when the exact quotient has a fraction (non-negative a).
int CeilDiv(int a, int b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

// Takes ownership of the bridge, which the destructor deletes, and makes its own when given null.
// The three masks share one zeroed allocation, so only mMasks is ever freed.
cBlockControlBase::cBlockControlBase(cCameraBridge* bridge, int width, int height, int blockSize)
    : mBridge(bridge ? bridge : new cCameraBridge()),
      mWidth(std::max(width, 0)),
      mHeight(std::max(height, 0)),
      mBlockSize(std::max(blockSize, 1)) {
  // Partial blocks and bytes are rounded up: 650 by 480 pixels in blocks of 16 give 41 by 30
  // blocks, 6 bytes per row and 180 bytes per mask.
  mBlocksWide = CeilDiv(mWidth, mBlockSize);
  mBlocksHigh = CeilDiv(mHeight, mBlockSize);
  mBytesPerRow = CeilDiv(mBlocksWide, 8);
  mMaskBytes = mBytesPerRow * mBlocksHigh;
  const size_t bytes = static_cast<size_t>(mMaskBytes);
  // The extra byte keeps the request above zero for an empty grid, where calloc may return null
  // and look like a failure.
  mMasks = static_cast<uint8_t*>(std::calloc(3 * bytes + 1, 1));
  if (!mMasks) {
    // The destructor does not run when a constructor throws, so the bridge must be released here.
    delete mBridge;
    throw std::bad_alloc();
  }
  mEditMask = mMasks;
  mSentMask = mMasks + bytes;
  mFilterMask = mMasks + 2 * bytes;
}

cBlockControlBase::~cBlockControlBase() {
  std::free(mMasks);
  delete mBridge;
}

// Ignores blocks outside the grid. Bits run from the lowest up, so x = 10 is bit 2 of the row's
// byte 1. The caller holds mLock.
void cBlockControlBase::SetBit(uint8_t* mask, int x, int y, bool on) {
  if (!InGrid(x, y)) return;
  uint8_t& byte = mask[static_cast<size_t>(y) * mBytesPerRow + x / 8];
  const uint8_t bit = static_cast<uint8_t>(1u << (x % 8));
  byte = on ? (byte | bit) : (byte & ~bit);
}

void cBlockControlBase::SetBlockBit(int x, int y, bool on) {
  cLockGuard guard(mLock);
  SetBit(mEditMask, x, y, on);
}

bool cBlockControlBase::EditBit(int x, int y) {
  cLockGuard guard(mLock);
  return EditBitLocked(x, y);
}

bool cBlockControlBase::SentBit(int x, int y) {
  cLockGuard guard(mLock);
  // The grid test comes first so that Bit is not asked for a block outside the mask; such blocks
  // read as false.
  return InGrid(x, y) && Bit(mSentMask, mBytesPerRow, x, y);
}

bool cBlockControlBase::FilterBit(int x, int y) {
  cLockGuard guard(mLock);
  return InGrid(x, y) && Bit(mFilterMask, mBytesPerRow, x, y);
}

// --- words of 18 blocks ---

int cBlockControlMask::Word(const uint8_t* mask, int bytesPerRow, int blocksWide, int y, int j) {
  // The leftmost block lands in the highest of the 18 bits: for j = 1, block 18 sets bit 17.
  // Columns past the grid stay 0, so in a grid 40 wide word 2 carries only blocks 36 to 39.
  int value = 0;
  for (int k = 0; k < kWordBlocks; ++k) {
    const int x = kWordBlocks * j + k;
    if (x < blocksWide && Bit(mask, bytesPerRow, x, y)) value |= 1 << (kWordBlocks - 1 - k);
  }
  return value;
}

void cBlockControlMask::EditRect(int x1, int y1, int x2, int y2, bool on) {
  // Needed before CeilDiv, which expects non-negative input: with blocks of 16, an x2 of -5 would
  // come out as 1 and edit the first two columns.
  if (x2 < 0 || y2 < 0) return;  // wholly left of or above the grid
  // Clamped to the grid, so a huge rectangle costs no more than the grid.
  const int bx1 = std::max(x1, 0) / BlockSize();
  const int by1 = std::max(y1, 0) / BlockSize();
  // The end index is rounded up and included, so with blocks of 16, x from 20 to 40 covers columns
  // 1 to 3.
  const int bx2 = std::min(CeilDiv(x2, BlockSize()), BlocksWide() - 1);
  const int by2 = std::min(CeilDiv(y2, BlockSize()), BlocksHigh() - 1);
  cLockGuard guard(mLock);
  for (int y = by1; y <= by2; ++y) {
    for (int x = bx1; x <= bx2; ++x) SetBit(mEditMask, x, y, on);
  }
}

// Tests a pixel against the filter mask, so edits have no effect here until SendMask commits them.
// Negative pixels are refused before the division, which would round -5 / 16 to column 0.
bool cBlockControlMask::IsBlocked(int px, int py) {
  if (!mEnabled || px < 0 || py < 0) return false;
  const int x = px / BlockSize();
  const int y = py / BlockSize();
  cLockGuard guard(mLock);
  return InGrid(x, y) && Bit(mFilterMask, BytesPerRow(), x, y);
}

// Runs under the caller's lock, after the upload. The run-based senders leave the filter as this
// exact copy, while cBlockControlMask::SendMask widens it afterwards.
void cBlockControlMask::CommitSent() {
  std::memcpy(mSentMask, mEditMask, static_cast<size_t>(MaskBytes()));
  std::memcpy(mFilterMask, mSentMask, static_cast<size_t>(MaskBytes()));
}

void cBlockControlMask::SendMask() {
  cLockGuard guard(mLock);
  const int words = WordsPerRow();
  for (int y = 0; y < BlocksHigh(); ++y) {
    for (int j = 0; j < words; ++j) {
      const int edit = Word(mEditMask, BytesPerRow(), BlocksWide(), y, j);
      // Only words that differ from the last upload are sent, so mSentMask has to mirror what the
      // bridge was given. Chunks are numbered row by row: with 3 words per row, word 1 of row 2 is
      // chunk 7.
      if (edit != Word(mSentMask, BytesPerRow(), BlocksWide(), y, j)) {
        mBridge->SetBlockingMaskChunk(y * words + j, edit);
      }
    }
  }
  CommitSent();
  // Grow the filter by one block around every interior block; the outermost rows and
  // columns are copied, not grown.
  for (int y = 1; y + 1 < BlocksHigh(); ++y) {
    for (int x = 1; x + 1 < BlocksWide(); ++x) {
      // Reads the sent mask while writing the filter; reading the filter would let freshly grown
      // bits grow again. A block at (1, 1) marks columns and rows 0 to 2. Being interior, its
      // neighbours lie inside the grid.
      if (!Bit(mSentMask, BytesPerRow(), x, y)) continue;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) SetBit(mFilterMask, x + dx, y + dy, true);
      }
    }
  }
}

// Drops edits not yet sent as well. Zeroing the sent mask along with the bridge's keeps the next
// SendMask comparison valid.
void cBlockControlMask::ClearAll() {
  mBridge->ClearBlockingMask();
  cLockGuard guard(mLock);
  for (uint8_t* mask : {mSentMask, mEditMask, mFilterMask}) std::memset(mask, 0, static_cast<size_t>(MaskBytes()));
}

void cBlockControlMask::Enable() {
  mEnabled = true;
  mBridge->EnableBlockingMask();
}

// Leaves the masks as they are, so Enable brings the same host filter back.
void cBlockControlMask::Disable() {
  mEnabled = false;
  mBridge->DisableBlockingMask();
}

// Writes the edit mask, sent or not, as one 0 or 1 byte per block, row by row; 41 by 30 blocks
// need 1230 bytes. Returns the row count, or 0 with the buffer untouched when it is null or too
// small.
int cBlockControlMask::GetMask(uint8_t* buffer, int size) {
  const int64_t needed = static_cast<int64_t>(BlocksWide()) * BlocksHigh();
  if (!buffer || size < needed) return 0;
  cLockGuard guard(mLock);
  const int wide = BlocksWide();
  for (int y = 0; y < BlocksHigh(); ++y) {
    const uint8_t* row = mEditMask + static_cast<size_t>(y) * BytesPerRow();
    uint8_t* to = buffer + static_cast<size_t>(y) * wide;
    for (int x = 0; x < wide; ++x) to[x] = (row[x / 8] >> (x % 8)) & 1;
  }
  return BlocksHigh();
}

// Replaces the whole edit mask from one byte per block, where nonzero means blocked. Nothing
// reaches the bridge or the host filter until SendMask.
int cBlockControlMask::SetMask(const uint8_t* data, int size) {
  const int64_t needed = static_cast<int64_t>(BlocksWide()) * BlocksHigh();
  if (!data || size < needed) return 0;
  cLockGuard guard(mLock);
  // Whole bytes at a time: the bits past the grid's last column stay clear.
  const int wide = BlocksWide();
  for (int y = 0; y < BlocksHigh(); ++y) {
    uint8_t* row = mEditMask + static_cast<size_t>(y) * BytesPerRow();
    const uint8_t* from = data + static_cast<size_t>(y) * wide;
    for (int byte = 0; byte < BytesPerRow(); ++byte) {
      const int first = byte * 8;
      const int last = std::min(first + 8, wide);
      uint8_t bits = 0;
      for (int x = first; x < last; ++x) bits |= static_cast<uint8_t>((from[x] != 0 ? 1u : 0u) << (x - first));
      row[byte] = bits;
    }
  }
  return BlocksHigh();
}

// --- runs in 16-bit words ---

void cBlockControlRLE::SendMask() {
  cLockGuard guard(mLock);
  std::vector<uint8_t> buffer;
  buffer.reserve(2 * (kChunkWords + 3));
  int index = 0;
  bool anyRun = false;
  auto put = [&buffer](int word) {
    buffer.push_back(static_cast<uint8_t>(word));
    buffer.push_back(static_cast<uint8_t>(word >> 8));
  };
  ForEachRun(mEditMask, BytesPerRow(), BlocksWide(), BlocksHigh(), [&](int y, int first, int last) {
    anyRun = true;
    // The top bit marks the word that opens a run and carries its row. Words go low byte first, so
    // row 5 becomes 0x8005, sent as 05 80.
    put(0x8000 | y);
    put(first);
    put(last);
    // Checked only after a complete run, so a run is not split between chunks. A chunk can exceed
    // kChunkWords by up to two words, which the reserve allows for.
    if (static_cast<int>(buffer.size()) / 2 >= kChunkWords) {
      mBridge->SendBlockingUpdateChunk(index++, buffer.data(), static_cast<int>(buffer.size()), false);
      buffer.clear();
    }
  });
  if (anyRun) {
    // The final chunk may be empty when the runs filled the last one exactly.
    mBridge->SendBlockingUpdateChunk(index, buffer.data(), static_cast<int>(buffer.size()), true);
  } else {
    mBridge->ClearBlockingMask();
  }
  CommitSent();
}

// --- runs in 32-bit words ---

void cBlockControlUSBBurst::SendMask() {
  // Clearing first means an empty mask needs no chunk at all.
  mBridge->ClearBlockingMask();
  cLockGuard guard(mLock);
  std::vector<uint8_t> buffer;
  buffer.reserve(4 * kChunkRuns);
  int index = 0;
  bool anyRun = false;
  ForEachRun(mEditMask, BytesPerRow(), BlocksWide(), BlocksHigh(), [&](int y, int first, int last) {
    anyRun = true;
    // Row, first and last are packed with 11 bits for each of the last two, so those must stay
    // below 2048 and the row below 1024. Row 1 with 2 and 3 gives 0x00401003, sent high byte first
    // as 00 40 10 03.
    const uint32_t word = (static_cast<uint32_t>(y) << 22) | (static_cast<uint32_t>(first) << 11) |
                          static_cast<uint32_t>(last);
    for (int shift = 24; shift >= 0; shift -= 8) buffer.push_back(static_cast<uint8_t>(word >> shift));
    if (static_cast<int>(buffer.size()) / 4 >= kChunkRuns) {
      mBridge->SendBlockingUpdateChunk(index++, buffer.data(), static_cast<int>(buffer.size()), false);
      buffer.clear();
    }
  });
  // Full chunks went out with false, so this closing one, possibly empty, is what carries the true
  // flag.
  if (anyRun) mBridge->SendBlockingUpdateChunk(index, buffer.data(), static_cast<int>(buffer.size()), true);
  CommitSent();
}

}  // namespace Visorium
