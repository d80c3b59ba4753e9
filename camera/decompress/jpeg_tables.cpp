/*
 * Holds constant JPEG tables and assembles from them the fixed header that goes in front of a
 * camera's entropy-coded data. The header is written front to back: each helper returns the
 * position just past its segment, so the order of the calls fixes the byte offsets that are
 * patched for each frame later. Quantisation tables are kept row by row and have to pass through
 * the zigzag table on their way into a stream. The table lookup answers null when the one already
 * in the header applies.
 */
#include "camera/decompress/jpeg_tables.h"

#include <cstring>
#include <initializer_list>

namespace Visorium {

// Used as a destination index: row 1, column 0 is n = 8 and holds 2, so that coefficient is
// written third. Reading a source through it instead would apply the inverse order.
const uint8_t JPEGZigzagTable[64] = {
    0,  1,  5,  6,  14, 15, 27, 28,  //
    2,  4,  7,  13, 16, 26, 29, 42,  //
    3,  8,  12, 17, 25, 30, 41, 43,  //
    9,  11, 18, 24, 31, 40, 44, 53,  //
    10, 19, 23, 32, 39, 45, 52, 54,  //
    20, 22, 33, 38, 46, 51, 55, 60,  //
    21, 34, 37, 47, 50, 56, 59, 61,  //
    35, 36, 48, 49, 57, 58, 62, 63,
};

const uint8_t MJPEGQuantTable0[64] = {
    6,  4,  4,  6,  8,  14, 18, 21,  //
    4,  4,  5,  7,  9,  20, 21, 19,  //
    5,  5,  6,  8,  14, 20, 24, 20,  //
    5,  6,  8,  10, 18, 30, 28, 22,  //
    6,  8,  13, 20, 24, 38, 36, 27,  //
    8,  12, 19, 22, 28, 36, 40, 32,  //
    17, 22, 27, 30, 36, 42, 42, 35,  //
    25, 32, 33, 34, 39, 35, 36, 35,
};

const uint8_t MJPEGQuantTable2[64] = {
    10, 7,  7,  10, 16, 26, 33, 40,  //
    8,  8,  9,  12, 17, 38, 39, 36,  //
    9,  8,  10, 16, 26, 37, 45, 36,  //
    9,  11, 14, 19, 33, 57, 52, 40,  //
    12, 14, 24, 36, 44, 71, 67, 50,  //
    16, 23, 36, 42, 53, 68, 73, 60,  //
    32, 42, 51, 57, 67, 79, 78, 66,  //
    47, 60, 62, 64, 73, 65, 67, 64,
};

const uint8_t MJPEGQuantTable3[64] = {
    12, 8,  8,  12, 18, 30, 38, 46,  //
    9,  9,  11, 14, 20, 44, 45, 41,  //
    11, 10, 12, 18, 30, 43, 52, 42,  //
    11, 13, 17, 22, 38, 65, 60, 47,  //
    14, 17, 28, 42, 51, 82, 77, 58,  //
    18, 26, 41, 48, 61, 78, 85, 69,  //
    37, 48, 59, 65, 77, 91, 90, 76,  //
    54, 69, 71, 74, 84, 75, 77, 74,
};

const uint8_t MJPEGTemplateQuantTable[64] = {
    8,  5,  5,  8,  12, 20, 25, 30,  //
    6,  6,  7,  9,  13, 29, 30, 27,  //
    7,  6,  8,  12, 20, 28, 34, 28,  //
    7,  8,  11, 14, 25, 43, 40, 31,  //
    9,  11, 18, 28, 34, 54, 51, 38,  //
    12, 17, 27, 32, 40, 52, 56, 46,  //
    24, 32, 39, 43, 51, 60, 60, 50,  //
    36, 46, 47, 49, 56, 50, 51, 49,
};

// The counts add up to 12, the size of the value list; the two must change together.
const uint8_t kLuminanceDCBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kLuminanceDCValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// These counts add up to 162, with 125 codes (0x7d) of the longest length, 16 bits.
const uint8_t kLuminanceACBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kLuminanceACValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa,
};

namespace {

// Appends a marker segment: 0xFF, marker, big-endian length (itself included), body.
uint8_t* Segment(uint8_t* at, uint8_t marker, std::initializer_list<uint8_t> head, const uint8_t* body,
                 int bodyLength) {
  // The length covers its own two bytes but not the two marker bytes: the quantisation segment has
  // 2 + 1 + 64 = 67 and takes 69 bytes.
  const int length = 2 + static_cast<int>(head.size()) + bodyLength;
  *at++ = 0xFF;
  *at++ = marker;
  *at++ = static_cast<uint8_t>(length >> 8);
  *at++ = static_cast<uint8_t>(length);
  for (uint8_t b : head) *at++ = b;
  // Segments without a body pass null, which memcpy must not be given even for zero bytes.
  if (bodyLength > 0) std::memcpy(at, body, static_cast<size_t>(bodyLength));
  return at + bodyLength;
}

uint8_t* HuffmanSegment(uint8_t* at, uint8_t tableClass, const uint8_t bits[16], const uint8_t* values,
                        int count) {
  // Sized for the larger (AC) table, so count must not exceed 162.
  uint8_t body[16 + 162];
  std::memcpy(body, bits, 16);
  std::memcpy(body + 16, values, static_cast<size_t>(count));
  // The high half of the class byte selects DC (0) or AC (1), the low half is the table number.
  return Segment(at, 0xC4, {tableClass}, body, 16 + count);
}

}  // namespace

// The segments take 2 + 18 + 69 + 13 + 33 + 183 + 10 = 328 bytes. Changing any one of them moves
// the patch offsets or breaks the size.
void BuildMJPEGHeader(uint8_t header[kMJPEGHeaderSize]) {
  uint8_t* at = header;
  *at++ = 0xFF;
  *at++ = 0xD8;
  static const uint8_t jfif[] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  at = Segment(at, 0xE0, {}, jfif, sizeof(jfif));
  uint8_t zigzag[64];
  for (int n = 0; n < 64; ++n) zigzag[JPEGZigzagTable[n]] = MJPEGTemplateQuantTable[n];
  at = Segment(at, 0xDB, {0}, zigzag, 64);
  // Sample precision, height, width, then one component with id 1, 1x1 sampling and quantisation
  // table 0. Height 480 is stored as 1, 224.
  at = Segment(at, 0xC0, {8, 480 >> 8, 480 & 0xFF, 640 >> 8, 640 & 0xFF, 1, 1, 0x11, 0}, nullptr, 0);
  at = HuffmanSegment(at, 0x00, kLuminanceDCBits, kLuminanceDCValues, 12);
  at = HuffmanSegment(at, 0x10, kLuminanceACBits, kLuminanceACValues, 162);
  // The entropy-coded data must follow the scan header directly, so this stays the last segment.
  Segment(at, 0xDA, {1, 1, 0x00, 0, 63, 0}, nullptr, 0);
}

// Quality 60 gives null for revision 11 but table 0 for revision 26. Null is a valid answer, not
// an error.
const uint8_t* MJPEGQuantTableFor(int revision, int quality) {
  if (revision == 11 || revision == 21) {
    if (quality <= 25) return MJPEGQuantTable3;
    if (quality <= 50) return MJPEGQuantTable2;
    if (quality <= 75) return nullptr;
    return MJPEGQuantTable0;
  }
  return quality <= 50 ? nullptr : MJPEGQuantTable0;
}

}  // namespace Visorium
