#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace UsbSim {

// The device side of the frame packets of the USB camera lines with an 8-byte header:
// the 640 x 480 line (revisions 7, 8, 12, 14, 15, 25) and the 1280 x 1024 line
// (revisions 21, 27). Payloads are made from an 8-bit image of the scene (markers
// bright on black). Trailers and commands are big-endian; the 1280 x 1024 line's run
// headers and object records little-endian. The synchronisation hub (revisions 13 and
// 24) has no frames; like these lines it loads its image as the chunks arrive.
// The first USB cameras: revisions 4 and 5 stream 64-byte blocks of segment entries
// (formats A and B, 353 x 288), revisions 9 and 18 send framed packets (640 x 480).
enum class DeviceLine { kBase, k640, k1280, kHub, kStreamA, kStreamB, kFramed };

DeviceLine LineOfRevision(int revision);
int LineWidth(DeviceLine line);
int LineHeight(DeviceLine line);

// Hardware id, type byte, event bits, 0, 24-bit frame id, header check; payload; the
// packet length minus 4 in the 4-byte trailer.
std::vector<uint8_t> MakeLinePacket(uint8_t hardwareId, uint8_t typeByte, uint8_t eventBits, uint32_t frameId,
                                    const std::vector<uint8_t>& payload);
// The check value the line's device reports for an image it holds.
uint32_t LineImageChecksum(DeviceLine line, const uint8_t* data, size_t length);

// Segment records of the pixels above the threshold: half pixels (640 line) or whole
// pixels (1280 line).
std::vector<uint8_t> LineSegmentPayload(DeviceLine line, const std::vector<uint8_t>& image, int width,
                                        int height, int threshold);
// Threshold and 3 reserved bytes, then the runs of lit pixels: a 3-byte (640 line) or
// 4-byte (1280 line) header, the pixel bytes (1..255) and a 0 byte.
std::vector<uint8_t> LinePrecisionPayload(DeviceLine line, const std::vector<uint8_t>& image, int width,
                                          int height, int threshold);
// First row and 3 reserved bytes, then rows first, first + 8, ... (height / 8 of them,
// black past the image).
std::vector<uint8_t> InterlacedPayload(const std::vector<uint8_t>& image, int width, int height, int first);

}  // namespace UsbSim
