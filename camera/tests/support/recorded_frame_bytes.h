#pragma once

#include <cstdint>
#include <vector>

// Version 3 recorded camera frame records built byte by byte, with every field distinct
// and every reference null, so a record read and written again must give the same bytes.
// For the tests of records and of the takes that hold them.
namespace RecordedFrameBytes {

using Bytes = std::vector<uint8_t>;

struct Shape {
  int serial = 1;
  int frameId = 0;
  bool sync = false;       // timecode, subframe and the six sync values
  int dataSize = 0;
  int objects = 0;         // a content kind 1 record when any
  int segments = 0;
  int hardwareId = 0;
};

inline void PutU16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutZeros(Bytes& b, int count) { b.insert(b.end(), static_cast<size_t>(count), 0); }

inline Bytes Record(const Shape& shape) {
  Bytes b = {0x03, static_cast<uint8_t>(shape.sync ? 0x03 : 0x00)};
  if (shape.sync) {
    for (uint32_t i = 0; i < 10; ++i) PutU32(b, 0x01020304u + i * 0x11u + static_cast<uint32_t>(shape.serial));
    b.push_back(1);
  }
  PutU32(b, static_cast<uint32_t>(shape.frameId));
  b.push_back(0);                                  // invalid
  PutU16(b, 1);                                    // type
  PutU16(b, 21);                                   // revision
  PutU32(b, 0);                                    // timestamp 0.5
  PutU32(b, 0x3FE00000);
  PutU32(b, static_cast<uint32_t>(shape.serial));
  PutU32(b, shape.objects > 0 ? 1 : 2);             // content kind
  PutU32(b, static_cast<uint32_t>(shape.dataSize));
  for (int i = 0; i < shape.dataSize; ++i) b.push_back(static_cast<uint8_t>(i * 7 + shape.serial));
  PutU16(b, static_cast<uint32_t>(shape.objects));
  PutU16(b, static_cast<uint32_t>(shape.hardwareId));
  for (int i = 0; i < shape.objects; ++i) {
    PutZeros(b, 32);                               // references
    b.insert(b.end(), {static_cast<uint8_t>(i & 1), 1, 1, 0});
    PutU32(b, 0x3F000000u + static_cast<uint32_t>(i));  // roundness
    PutU32(b, static_cast<uint32_t>(1000 + i));    // y sum
    PutU32(b, static_cast<uint32_t>(2000 + i));    // x sum
    PutU32(b, static_cast<uint32_t>(100 + i));     // area sum
    PutU16(b, 4);                                  // weight scale
    PutU16(b, static_cast<uint32_t>(i));           // left
    PutU16(b, static_cast<uint32_t>(i + 5));       // right
    PutU16(b, static_cast<uint32_t>(i + 1));       // top
    PutU16(b, static_cast<uint32_t>(i + 9));       // bottom
    PutU16(b, 0);
    PutU32(b, static_cast<uint32_t>(-1 - i));      // label
    PutU32(b, 0);
  }
  PutU32(b, static_cast<uint32_t>(shape.segments));
  for (int i = 0; i < shape.segments; ++i) {
    PutU16(b, static_cast<uint32_t>(i % 1024));    // row
    PutU16(b, static_cast<uint32_t>(i % 1280));    // left
    PutU16(b, static_cast<uint32_t>(1 + i % 9));   // length
    PutU16(b, 0);
    PutU32(b, static_cast<uint32_t>(i * 3));       // weighted x
    PutU32(b, static_cast<uint32_t>(i + 1));       // weight
    PutZeros(b, 16);                               // references
  }
  return b;
}

}  // namespace RecordedFrameBytes
