// Trackables files: any bytes either give every announced trackable or are refused with
// the file's refusal text; what is given fits a full list.
#include "camera/util/serializer.h"
#include "core/trackables_file.h"
#include "tracking/trackables/trackable_list.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (16u << 20)) return 0;
  Core::cSerializer stream(65536);
  stream.WriteData(data, static_cast<int>(size));
  int32_t count = 0;
  if (size >= 12) std::memcpy(&count, data + 8, 4);
  try {
    auto trackables = TrackablesFile::Read(stream);
    if (static_cast<int32_t>(trackables.size()) != count) std::abort();
    cTrackableList list;
    TrackablesFile::AddTo(list, std::move(trackables));
    if (list.Count() > cTrackableList::kMaxTrackables) std::abort();
  } catch (const char* text) {
    if (std::strcmp(text, TrackablesFile::kNotTrackables) != 0) std::abort();
  }
  return 0;
}
