/*
 * Turns the pane table into its fixed little-endian record and back. Encode cuts the list at
 * kMaxPanes and leaves unused slots zero, while Decode refuses a short buffer or an impossible
 * count before it reads a tag.
 */
#include "app/shell/pane_id_table.h"

namespace {

void PutInt(uint8_t* at, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

int32_t GetInt(const uint8_t* at) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(bits);
}

}  // namespace

std::array<uint8_t, PaneIdTable::kBytes> PaneIdTable::Encode() const {
  std::array<uint8_t, kBytes> bytes{};
  const size_t count = tags.size() > static_cast<size_t>(kMaxPanes) ? static_cast<size_t>(kMaxPanes) : tags.size();
  PutInt(bytes.data(), static_cast<int32_t>(count));
  // Tag i starts at byte 4 + 4 * i, so the last possible one, i = 30, fills bytes 124 to 127.
  for (size_t i = 0; i < count; ++i) PutInt(bytes.data() + 4 + 4 * i, tags[i]);
  return bytes;
}

std::optional<PaneIdTable> PaneIdTable::Decode(const uint8_t* bytes, size_t size) {
  if (!bytes || size < kBytes) return std::nullopt;
  const int32_t count = GetInt(bytes);
  if (count < 0 || count > kMaxPanes) return std::nullopt;
  PaneIdTable table;
  table.tags.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) table.tags.push_back(GetInt(bytes + 4 + 4 * static_cast<size_t>(i)));
  return table;
}
