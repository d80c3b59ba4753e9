#pragma once

#include <cstdint>
#include <vector>

namespace UsbSim {

// The device side of the first USB cameras' frames, made from an 8-bit image of the
// scene: the streamed 64-byte blocks of revisions 4 (format A) and 5 (format B), and the
// framed packets of revisions 9 and 18 (frame id, 0, type, header check, payload, the
// length minus 8 big-endian).

struct ImageRun {
  int row = 0;
  int left = 0;
  int right = 0;  // inclusive
};
// Runs of pixels above the threshold, row by row.
std::vector<ImageRun> ImageRuns(const std::vector<uint8_t>& image, int width, int height, int threshold);

// One datagram: the runs' entries in blocks of at most 15, then the all-zero end entry.
std::vector<uint8_t> StreamedFrame(const std::vector<ImageRun>& runs, bool formatB);

// A framed packet of the type around the payload.
std::vector<uint8_t> FramedPacket(uint8_t frameId, uint8_t type, const std::vector<uint8_t>& payload);
// Type 0 entries (row, half-pixel start and end with their high bits in byte 3).
std::vector<uint8_t> FramedSegmentPayload(const std::vector<ImageRun>& runs);

}  // namespace UsbSim
