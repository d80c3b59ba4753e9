/*
 * Converts a camera calibration record to and from its fixed byte layout, and builds one from
 * plain camera values. The helpers read or write at a cursor and move it on, so the order of calls
 * in Read and Write is the layout. Both must list the fields in the same order with the same
 * widths, or everything after the difference shifts.
 */
#include "tracking/core/calibration_record.h"

#include <bit>
#include <cstring>

namespace {

// Built byte by byte, so the result does not depend on the host's byte order: 80 02 00 00 (hex)
// gives 640. The casts come before the shifts because a top byte of 128 or more shifted by 24
// would not fit an int.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

int32_t ReadI32(const uint8_t*& p) {
  int32_t v = static_cast<int32_t>(ReadU32(p));
  p += 4;
  return v;
}

float ReadF32(const uint8_t*& p) {
  float v = std::bit_cast<float>(ReadU32(p));
  p += 4;
  return v;
}

void WriteI32(uint8_t*& p, int32_t v) {
  WriteU32(p, static_cast<uint32_t>(v));
  p += 4;
}

void WriteF32(uint8_t*& p, float v) {
  WriteU32(p, std::bit_cast<uint32_t>(v));
  p += 4;
}

template <size_t N>
void ReadFloats(const uint8_t*& p, std::array<float, N>& out) {
  for (float& v : out) v = ReadF32(p);
}

template <size_t N>
void WriteFloats(uint8_t*& p, const std::array<float, N>& in) {
  for (float v : in) WriteF32(p, v);
}

template <size_t N>
void ReadBytes(const uint8_t*& p, std::array<uint8_t, N>& out) {
  std::memcpy(out.data(), p, N);
  p += N;
}

template <size_t N>
void WriteBytes(uint8_t*& p, const std::array<uint8_t, N>& in) {
  std::memcpy(p, in.data(), N);
  p += N;
}

}  // namespace

bool CameraCalibrationRecord::Read(const uint8_t* bytes, size_t size) {
  // Longer input is accepted and the bytes past kSize ignored; the values themselves are not
  // checked.
  if (!bytes || size < kSize) return false;
  const uint8_t* p = bytes;
  width = ReadI32(p);
  height = ReadI32(p);
  modelSelector = ReadF32(p);
  ReadBytes(p, unread12);
  ReadFloats(p, K);
  ReadFloats(p, R);
  ReadBytes(p, unread88);
  ReadFloats(p, position);
  ReadFloats(p, L);
  ReadFloats(p, D);
  ReadBytes(p, unread164);
  return true;
}

// The caller must provide room for kSize bytes, as no size is passed to check against.
void CameraCalibrationRecord::Write(uint8_t* bytes) const {
  uint8_t* p = bytes;
  WriteI32(p, width);
  WriteI32(p, height);
  WriteF32(p, modelSelector);
  WriteBytes(p, unread12);
  WriteFloats(p, K);
  WriteFloats(p, R);
  WriteBytes(p, unread88);
  WriteFloats(p, position);
  WriteFloats(p, L);
  WriteFloats(p, D);
  WriteBytes(p, unread164);
}

std::array<uint8_t, CameraCalibrationRecord::kSize> CameraCalibrationRecord::ToBytes() const {
  std::array<uint8_t, kSize> bytes{};
  Write(bytes.data());
  return bytes;
}

CameraCalibrationRecord CameraCalibrationRecord::FromCameraModel(int width, int height, float fx, float fy,
                                                                 float cx, float cy, float k1, float k2,
                                                                 float k3, const std::array<float, 9>& R,
                                                                 const std::array<float, 3>& position) {
  CameraCalibrationRecord record;
  record.width = width;
  record.height = height;
  record.modelSelector = 0.0f;
  // K carries negated values and L positive focal lengths: fx 800 and cx 320 give K0 = -800, K6 =
  // -320, L0 = 800, L2 = -320. CCameraParam's record constructor adds half the image size to K6
  // and K7, so their sign matters.
  record.K = {-fx, 0.0f, 0.0f, 0.0f, -fy, 0.0f, -cx, -cy, -1.0f};
  record.R = R;
  record.position = position;
  record.L = {fx, 0.0f, -cx, 0.0f, fy, -cy, 0.0f, 0.0f, -1.0f};
  record.D = {k1, k2, k3, 0.0f};
  return record;
}
