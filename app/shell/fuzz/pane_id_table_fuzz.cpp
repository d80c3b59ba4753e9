// A project file's pane-table blob: decoded, and what decodes encodes back to the same
// record prefix.
#include "app/shell/pane_id_table.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto table = PaneIdTable::Decode(data, size);
  if (!table) return 0;
  const auto bytes = table->Encode();
  const size_t used = 4 + 4 * table->tags.size();
  if (std::memcmp(bytes.data(), data, used) != 0) std::abort();
  return 0;
}
