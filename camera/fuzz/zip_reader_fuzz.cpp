// Fuzz target for zip archives held in serializers: arbitrary bytes as an archive.
// Byte 0 picks the entry name; an entry is extracted (ignoring case) and the archive is
// rebuilt with that entry replaced. Whatever comes out of a rebuild must hold an entry
// of that name (compared ignoring case: an entry differing only in case is kept).
#include "camera/util/serializer.h"
#include "camera/util/zip_entries.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  static const char* const kNames[] = {"caldata.dat", "calibration.cal", "a", "CALDATA.DAT"};
  const char* name = kNames[data[0] & 3];
  const int length = static_cast<int>(size - 1);

  Core::cSerializer archive(1 << 12), out(1 << 12);
  if (length > 0) archive.WriteData(data + 1, length);
  Core::UnzipToSerializer(name, archive, out);

  Core::cSerializer existing(1 << 12), rebuilt(1 << 12), entry(1 << 12);
  if (length > 0) existing.WriteData(data + 1, length);
  entry.WriteData("new", 3);
  if (Core::ZipReplaceEntry(name, existing, rebuilt, entry)) {
    Core::cSerializer back(1 << 12);
    if (!Core::UnzipToSerializer(name, rebuilt, back)) std::abort();
  }
  return 0;
}
