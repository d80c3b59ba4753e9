// Fuzz target for the C3D reader: the input is a whole C3D file, read the way the
// timeline panel reads it (header, parameters, frames). Whatever loads must hold
// NUL-terminated labels and arrays of exactly the frame count for every point.
#include "files/c3d_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;   // fmemopen refuses empty buffers
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  cC3DReader reader(file);
  if (reader.ReadHeader() == 0 && reader.ReadParameters() == 0) {
    for (int i = 0; i < cC3DReader::kLabelSlots; ++i) {
      if (std::strlen(reader.Label(i)) >= cC3DReader::kLabelSlotSize) std::abort();
    }
    if (reader.ReadFrames() == 0) {
      for (int p = 0; p < reader.PointCount(); ++p) {
        if (reader.X(p).size() != static_cast<size_t>(reader.FrameCount()) ||
            reader.ZSingle(p).size() != static_cast<size_t>(reader.FrameCount())) {
          std::abort();
        }
      }
    } else if (reader.Error().empty()) {
      std::abort();
    }
  }
  reader.Close();
  std::fclose(file);
  return 0;
}
