#pragma once

#include <cstdint>

namespace Visorium {

// The tables that turn a camera's MJPEG data (the entropy-coded data of a baseline,
// one-component, 8-bit JPEG frame with the standard luminance Huffman tables) back into
// a whole JPEG stream. Quantisation tables are in row-major order.

// Entry n (a coefficient's row-major position) is its position in the zigzag scan.
extern const uint8_t JPEGZigzagTable[64];
// For the highest quality, a middle one and the lowest quality.
extern const uint8_t MJPEGQuantTable0[64];
extern const uint8_t MJPEGQuantTable2[64];
extern const uint8_t MJPEGQuantTable3[64];
// The standard's example luminance table with every value halved (rounded down): the
// header template's own table.
extern const uint8_t MJPEGTemplateQuantTable[64];

// The standard luminance Huffman tables: code counts per length 1..16, then values.
extern const uint8_t kLuminanceDCBits[16];
extern const uint8_t kLuminanceDCValues[12];
extern const uint8_t kLuminanceACBits[16];
extern const uint8_t kLuminanceACValues[162];

// The 328-byte header template (start of image, JFIF, quantisation table at bytes 25 to
// 88 in zigzag order, baseline frame of 480 lines of 640 samples with the size at bytes
// 94 to 97 big-endian, both Huffman tables, start of scan). Multi-byte numbers are
// big-endian as in JPEG.
constexpr int kMJPEGHeaderSize = 328;
constexpr int kMJPEGQuantOffset = 25;
constexpr int kMJPEGHeightOffset = 94;
constexpr int kMJPEGWidthOffset = 96;
void BuildMJPEGHeader(uint8_t header[kMJPEGHeaderSize]);

// The quantisation table a frame of quality q from a camera of hardware revision r was
// compressed with; null for the template's own table.
const uint8_t* MJPEGQuantTableFor(int revision, int quality);

}  // namespace Visorium
