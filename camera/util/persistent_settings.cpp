#include "camera/util/persistent_settings.h"

#include "camera/util/string_util.h"
#include "platform/app_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Core {

void cPersistentValueInt::Read(cSerializer& stream) {
  if (stream.Remaining() < 8 || stream.ReadUInt() != kTypeTag) return;
  mValue = stream.ReadInt();
  mFound = true;
}

void cPersistentValueInt::Write(cSerializer& stream) {
  stream.WriteUInt(kTypeTag);
  stream.WriteInt(mValue);
}

void cPersistentValueDouble::Read(cSerializer& stream) {
  if (stream.Remaining() < 12 || stream.ReadUInt() != kTypeTag) return;
  mValue = stream.ReadDouble();
  mFound = true;
}

void cPersistentValueDouble::Write(cSerializer& stream) {
  stream.WriteUInt(kTypeTag);
  stream.WriteDouble(mValue);
}

namespace {

// In-memory streams chain blocks of this size: the file is a few records, and a 1 MiB
// block per stream cost more than the whole load.
constexpr int kStreamBlockSize = 4096;

struct Record {
  char name[cPersistentSettings::kMaxNameBytes];
  std::vector<uint8_t> payload;
};

// Reads the next record. False, with the stream left wherever it stopped, when the
// record is incomplete or malformed: a name without its zero within 64 bytes, a size
// below 0 or above 16384, or a size beyond the bytes the stream still holds.
bool ReadRecord(cSerializer& stream, Record& record) {
  const int before = stream.Remaining();
  const int nameBytes = stream.ReadString(record.name, cPersistentSettings::kMaxNameBytes);
  // Past the end ReadString stores zeros, so also check the bytes were really there.
  if (nameBytes < 1 || nameBytes > before || record.name[nameBytes - 1] != 0) return false;
  if (stream.Remaining() < 4) return false;
  const int32_t size = stream.ReadInt();
  if (size < 0 || size > cPersistentSettings::kMaxValueBytes || size > stream.Remaining())
    return false;
  record.payload.resize(static_cast<size_t>(size));
  return stream.ReadData(record.payload.data(), size) == size;
}

void WriteRecord(cSerializer& stream, const char* name, const uint8_t* payload, int32_t size) {
  stream.WriteString(name, cPersistentSettings::kMaxNameBytes);
  stream.WriteInt(size);
  stream.WriteData(payload, size);
}

bool IsStorableName(const char* name) {
  return name && std::strlen(name) < static_cast<size_t>(cPersistentSettings::kMaxNameBytes);
}

// True when both streams hold the same bytes; both are left read to where they differ.
bool SameBytes(cSerializer& a, cSerializer& b) {
  if (a.Size() != b.Size()) return false;
  a.Rewind();
  b.Rewind();
  uint8_t left[4096];
  uint8_t right[4096];
  for (;;) {
    const int n = a.ReadData(left, sizeof(left));
    if (n != b.ReadData(right, sizeof(right))) return false;
    if (n <= 0) return true;
    if (std::memcmp(left, right, static_cast<size_t>(n)) != 0) return false;
  }
}

}  // namespace

cPersistentSettings::cPersistentSettings() {
  const std::string appData = Platform::LocalAppDataFolder(true);
  // Without a per-user folder there is nowhere safe to keep the file: stay empty
  // rather than write next to the file-system root.
  if (appData.empty()) return;
  mFolderPath = appData + "/" + kFolderName;
  mFilePath = mFolderPath + "/" + kFileName;
}

bool cPersistentSettings::ReadInt(const char* name, int32_t& value) {
  if (!IsStorableName(name)) return false;
  cSerializer stream(kStreamBlockSize);
  LoadFile(stream);
  cPersistentValueInt found;
  if (!FindValue(stream, name, found) || !found.IsFound()) return false;
  value = found.Value();
  return true;
}

bool cPersistentSettings::ReadDouble(const char* name, double& value) {
  if (!IsStorableName(name)) return false;
  cSerializer stream(kStreamBlockSize);
  LoadFile(stream);
  cPersistentValueDouble found;
  if (!FindValue(stream, name, found) || !found.IsFound()) return false;
  value = found.Value();
  return true;
}

void cPersistentSettings::WriteInt(const char* name, int32_t value) {
  cPersistentValueInt stored(value);
  WriteValue(name, stored);
}

void cPersistentSettings::WriteDouble(const char* name, double value) {
  cPersistentValueDouble stored(value);
  WriteValue(name, stored);
}

void cPersistentSettings::ClearFile() {
  cSerializer empty(kStreamBlockSize);
  SaveFile(empty);
}

void cPersistentSettings::LoadFile(cSerializer& stream) {
  if (mFilePath.empty()) return;
  FILE* file = std::fopen(mFilePath.c_str(), "rbe");
  if (!file) return;
  // Chunks of up to 1 MiB; a small file needs no more than its own size.
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  const long chunkSize = (size > 0 && size < kBlockSize) ? size : kBlockSize;
  std::vector<uint8_t> chunk(static_cast<size_t>(chunkSize));
  size_t read = 0;
  while ((read = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
    stream.WriteData(chunk.data(), static_cast<int>(read));
  std::fclose(file);
}

bool cPersistentSettings::FindValue(cSerializer& stream, const char* name,
                                    cPersistentValue& value) {
  Record record;
  while (!stream.AtEnd()) {
    if (!ReadRecord(stream, record)) return false;
    if (!Visorium::StringEqualNoCase(record.name, name)) continue;
    cSerializer payload(kStreamBlockSize);
    payload.WriteData(record.payload.data(), static_cast<int>(record.payload.size()));
    value.Read(payload);
    return true;  // the first record of the name wins, whatever its type
  }
  return false;
}

void cPersistentSettings::WriteValue(const char* name, cPersistentValue& value) {
  if (!IsStorableName(name) || mFilePath.empty()) return;
  cSerializer existing(kStreamBlockSize);
  LoadFile(existing);
  cSerializer rewritten(kStreamBlockSize);
  Record record;
  // Copy the good records before any damage; what follows a bad record is dropped.
  while (!existing.AtEnd() && ReadRecord(existing, record)) {
    if (Visorium::StringEqualNoCase(record.name, name)) continue;
    WriteRecord(rewritten, record.name, record.payload.data(),
                static_cast<int32_t>(record.payload.size()));
  }
  cSerializer serialised(kStreamBlockSize);
  value.Write(serialised);
  std::vector<uint8_t> payload(static_cast<size_t>(serialised.Size()));
  serialised.ReadData(payload.data(), static_cast<int>(payload.size()));
  WriteRecord(rewritten, name, payload.data(), static_cast<int32_t>(payload.size()));
  // The engine writes its value back on every shutdown: a file that would come out the
  // same is left as it is.
  if (SameBytes(existing, rewritten)) return;
  rewritten.Rewind();
  SaveFile(rewritten);
}

void cPersistentSettings::SaveFile(cSerializer& stream) {
  if (mFilePath.empty()) return;
  FILE* file = std::fopen(mFilePath.c_str(), "wbe");
  if (!file) {
    Platform::MakeFolders(mFolderPath, 0700);
    file = std::fopen(mFilePath.c_str(), "wbe");
    if (!file) return;  // no message: the values of this write are lost
  }
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min(stream.Remaining(), kBlockSize)));
  while (!chunk.empty() && !stream.AtEnd()) {
    const int n = stream.ReadData(chunk.data(), static_cast<int>(chunk.size()));
    if (n <= 0) break;
    if (std::fwrite(chunk.data(), 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) break;
  }
  std::fclose(file);
}

}  // namespace Core
