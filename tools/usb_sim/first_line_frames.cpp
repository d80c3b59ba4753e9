/*
 * Turns a grayscale image into runs of bright pixels and encodes such runs for two kinds of
 * stream. ImageRuns yields inclusive pixel runs in row order; StreamedFrame packs them into
 * 64-byte blocks, while FramedSegmentPayload makes a payload that FramedPacket can wrap with a
 * header and trailer. The functions keep no state between calls.
 */
#include "tools/usb_sim/first_line_frames.h"

#include <algorithm>

namespace UsbSim {

namespace {

constexpr int kBlockBytes = 64;
// Two leading bytes and 15 entries of four make 62, so the last two bytes of a block stay zero.
constexpr int kEntriesPerBlock = 15;

int Bit(int value, int bit) { return (value >> bit) & 1; }

// Works in whole pixels and keeps nine bits per value. Row 250, pixels 10..220 become 262, 52 and
// 262; bit 8 of row and end give f = 0x20 | 0x40, so the entry is 06 34 06 60.
std::vector<uint8_t> EntryA(const ImageRun& run) {
  const int r = run.row + 12, s = run.left + 42, e = run.right + 42;
  const int f = (Bit(r, 8) << 5) | (Bit(s, 8) << 7) | (Bit(e, 8) << 6);
  return {static_cast<uint8_t>(r), static_cast<uint8_t>(s), static_cast<uint8_t>(e), static_cast<uint8_t>(f)};
}

// Columns are doubled here and need up to 11 bits. Both ends use the same formula, so a one-pixel
// run has equal start and end.
std::vector<uint8_t> EntryB(const ImageRun& run) {
  const int r = run.row + 11, s = 2 * run.left + 74, e = 2 * run.right + 74;
  const int f = (Bit(r, 9) << 2) | (Bit(r, 8) << 5) | (Bit(s, 10) << 1) | (Bit(s, 9) << 4) | (Bit(s, 8) << 7) |
                Bit(e, 10) | (Bit(e, 9) << 3) | (Bit(e, 8) << 6);
  return {static_cast<uint8_t>(r), static_cast<uint8_t>(s), static_cast<uint8_t>(e), static_cast<uint8_t>(f)};
}

}  // namespace

std::vector<ImageRun> ImageRuns(const std::vector<uint8_t>& image, int width, int height, int threshold) {
  std::vector<ImageRun> runs;
  // An image shorter than width * height gives no runs; extra bytes are ignored.
  if (image.size() < static_cast<size_t>(width) * height) return runs;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = image.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width;) {
      if (row[x] <= threshold) {
        ++x;
        continue;
      }
      // A pixel equal to the threshold is dark. With threshold 150 the row 10, 200, 210, 10 gives
      // left 1 and right 2; a run also ends at the row's edge.
      const int left = x;
      while (x < width && row[x] > threshold) ++x;
      runs.push_back({y, left, x - 1});
    }
  }
  return runs;
}

std::vector<uint8_t> StreamedFrame(const std::vector<ImageRun>& runs, bool formatB) {
  std::vector<std::vector<uint8_t>> entries;
  for (const ImageRun& run : runs) entries.push_back(formatB ? EntryB(run) : EntryA(run));
  // The zero entry closes the list, so a frame without runs still takes one block, and 15 runs
  // take a second block just for this entry.
  entries.push_back({0, 0, 0, 0});
  std::vector<uint8_t> datagram;
  for (size_t first = 0; first < entries.size(); first += kEntriesPerBlock) {
    const size_t count = std::min<size_t>(kEntriesPerBlock, entries.size() - first);
    std::vector<uint8_t> block(kBlockBytes, 0);
    // Counts the bytes used, itself and the next one included: 14 for three entries, 62 for a full
    // block.
    block[0] = static_cast<uint8_t>(2 + 4 * count);
    for (size_t k = 0; k < count; ++k) std::copy_n(entries[first + k].begin(), 4, block.begin() + 2 + 4 * k);
    datagram.insert(datagram.end(), block.begin(), block.end());
  }
  return datagram;
}

std::vector<uint8_t> FramedPacket(uint8_t frameId, uint8_t type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> packet{frameId, 0, type, static_cast<uint8_t>(frameId ^ 0 ^ type ^ 0xAA)};
  packet.insert(packet.end(), payload.begin(), payload.end());
  // Equals the payload length: 8 payload bytes give 12 + 4 - 8 = 8. It is fixed before the loop,
  // because appending changes packet.size().
  const uint32_t trailer = static_cast<uint32_t>(packet.size() + 4 - 8);
  for (int shift = 24; shift >= 0; shift -= 8) packet.push_back(static_cast<uint8_t>(trailer >> shift));
  return packet;
}

std::vector<uint8_t> FramedSegmentPayload(const std::vector<ImageRun>& runs) {
  std::vector<uint8_t> payload;
  for (const ImageRun& run : runs) {
    const int s = 2 * run.left, e = 2 * run.right;
    // Same bit positions as EntryB, but without its offsets and with only bit 8 of the row, so
    // rows must stay below 512.
    const int f = (Bit(run.row, 8) << 2) | (Bit(s, 10) << 1) | (Bit(s, 9) << 4) | (Bit(s, 8) << 7) | Bit(e, 10) |
                  (Bit(e, 9) << 3) | (Bit(e, 8) << 6);
    payload.insert(payload.end(), {static_cast<uint8_t>(run.row), static_cast<uint8_t>(s), static_cast<uint8_t>(e),
                                   static_cast<uint8_t>(f)});
  }
  return payload;
}

}  // namespace UsbSim
