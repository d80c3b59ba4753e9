#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The project file's record of which pane sits in which slot of the main window's pane
// table: 132 bytes, little-endian: int32 pane count, then 32 int32 tags (slot i holds the
// tag of the pane in slot i, for i below the count; the rest unused). Tags are a built-in
// pane's slot number or 1000 + a module's ID.
struct PaneIdTable {
  static constexpr size_t kBytes = 132;
  static constexpr int kMaxPanes = 31;

  std::vector<int32_t> tags;   // one per slot in use

  std::array<uint8_t, kBytes> Encode() const;
  // Nothing when the bytes are too few or the count lies outside 0..31; bytes past the
  // record are ignored.
  static std::optional<PaneIdTable> Decode(const uint8_t* bytes, size_t size);
};
