// Fuzz target for the calibration file reader. Byte 0 picks the layer the rest lands
// in: even, a whole calibration file (header, zip container, cipher, records); odd, the
// deciphered profile stream, which the target wraps (enciphers, zips, heads with
// version byte0 / 2 % 8) so the records parser is reached. A file that reads must write
// again and read back to the same stream.
#include "files/calibration/calibration_file.h"
#include "files/calibration/calibration_profile.h"
#include "files/calibration/profile_cipher.h"

#include "camera/util/serializer.h"
#include "camera/util/zip_entries.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<uint8_t> Drain(Core::cSerializer& s) {
  std::vector<uint8_t> bytes(static_cast<size_t>(s.Remaining()));
  if (!bytes.empty()) s.ReadData(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

std::vector<uint8_t> Wrap(const uint8_t* data, size_t size, int version) {
  std::vector<uint8_t> item(data, data + size);
  item.resize((item.size() + 7) / 8 * 8, 0);
  if (item.empty()) return {};
  EncipherProfile(item.data(), static_cast<int>(item.size()));
  Core::cSerializer none(1), itemStream(1 << 16), archive(1 << 16), file(1 << 16);
  itemStream.WriteData(item.data(), static_cast<int>(item.size()));
  if (!Core::ZipReplaceEntry("caldata.dat", none, archive, itemStream)) return {};
  file.WriteInt(35071);
  file.WriteInt(version);
  const std::vector<uint8_t> zip = Drain(archive);
  file.WriteData(zip.data(), static_cast<int>(zip.size()));
  return Drain(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  std::vector<uint8_t> file;
  if (data[0] & 1) {
    file = Wrap(data + 1, size - 1, (data[0] >> 1) % 8);
  } else {
    file.assign(data + 1, data + size);
  }
  cCalibrationProfile profile;
  try {
    LoadCalibrationFromMemory(file.data(), static_cast<int>(file.size()), profile);
  } catch (const char*) {
    return 0;
  }
  if (profile.ErrorCode() != 0) std::abort();
  Core::cSerializer rewritten(1 << 16);
  if (!profile.Write(rewritten, profile.Version())) std::abort();
  const std::vector<uint8_t> bytes = Drain(rewritten);
  cCalibrationProfile again;
  LoadCalibrationFromMemory(bytes.data(), static_cast<int>(bytes.size()), again);   // throws: a fault
  if (again.mCameras.size() != profile.mCameras.size() || again.mGroups.size() != profile.mGroups.size()) {
    std::abort();
  }
  return 0;
}
