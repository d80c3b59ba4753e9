#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One camera's stored calibration: 176 bytes, little-endian, 32-bit IEEE floats. It is
// carried inside the calibration block, the calibration file and the project file, and
// is the input of CCameraParam's record constructor. The three stretches the
// reconstruction does not read (offsets 12, 88, 164) are kept byte for byte so that a
// record read and written again is unchanged; a new record has them zeroed.
struct CameraCalibrationRecord {
  static constexpr size_t kSize = 176;

  int32_t width = 0;                      // 0: image width, pixels
  int32_t height = 0;                     // 4: image height, pixels
  float modelSelector = 0.0f;             // 8: 0 selects the lens model, else projective
  std::array<uint8_t, 4> unread12{};      // 12
  std::array<float, 9> K{};               // 16: projective intrinsics, row-major
  std::array<float, 9> R{};               // 52: orientation, row-major
  std::array<uint8_t, 12> unread88{};     // 88
  std::array<float, 3> position{};        // 100: camera position, metres
  std::array<float, 9> L{};               // 112: lens matrix (L0 fx, L2 cx, L4 fy, L5 cy)
  std::array<float, 4> D{};               // 148: k1, k2, k3 and an unused fourth term
  std::array<uint8_t, 12> unread164{};    // 164

  bool UsesLensModel() const { return modelSelector == 0.0f; }

  // Field-by-field codec. Read needs kSize bytes and returns false (record untouched)
  // when fewer are given.
  bool Read(const uint8_t* bytes, size_t size);
  void Write(uint8_t* bytes) const;
  std::array<uint8_t, kSize> ToBytes() const;

  // The record of a camera model: fx, fy focal lengths and cx, cy principal point in
  // pixels, k1..k3 radial terms, R row-major, position in metres. Model selector 0,
  // K = (-fx, 0, 0, 0, -fy, 0, -cx, -cy, -1), L = (fx, 0, -cx, 0, fy, -cy, 0, 0, -1).
  static CameraCalibrationRecord FromCameraModel(int width, int height, float fx, float fy, float cx,
                                                 float cy, float k1, float k2, float k3,
                                                 const std::array<float, 9>& R,
                                                 const std::array<float, 3>& position);
};
