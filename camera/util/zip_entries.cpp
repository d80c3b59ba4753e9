// Zip entries in serializers: minizip over memory buffers.
#include "camera/util/zip_entries.h"

#include "camera/util/serializer.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace Core {

namespace {

// One archive in memory as minizip's file functions see it: read from a fixed buffer,
// or written into a growable one with a cap.
struct MemoryFile {
  // On the write side this grows as output arrives and holds the finished archive only after
  // zipClose has returned.
  std::vector<uint8_t> bytes;
  // Stays at or below bytes.size(): reads stop at the end, seeks past it are refused, and a write
  // leaves it at the end of what was written.
  size_t position = 0;
  size_t limit = 0;  // largest size a write may grow the buffer to
  // Set by a refused write and never cleared, so a single overflow still shows after the archive
  // is closed.
  bool failed = false;
};

// No path is involved: the MemoryFile given as opaque is itself the stream. The position is not
// rewound, so each open needs a fresh MemoryFile.
voidpf ZCALLBACK MemoryOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK MemoryRead(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* file = static_cast<MemoryFile*>(stream);
  const size_t available = file->bytes.size() - std::min(file->position, file->bytes.size());
  const size_t n = std::min<size_t>(size, available);
  // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
  if (n > 0) std::memcpy(buffer, file->bytes.data() + file->position, n);
  file->position += n;
  return static_cast<uLong>(n);
}

uLong ZCALLBACK MemoryWrite(voidpf, voidpf stream, const void* buffer, uLong size) {
  auto* file = static_cast<MemoryFile*>(stream);
  const size_t end = file->position + size;
  // The second test catches a sum that wrapped around, which would otherwise look like a small,
  // acceptable end.
  if (end > file->limit || end < file->position) {
    file->failed = true;
    return 0;
  }
  // Grows only when the write passes the end. minizip seeks back to fill in an entry's header
  // after its data, and that must overwrite in place without cutting off what follows.
  if (end > file->bytes.size()) file->bytes.resize(end);
  if (size > 0) std::memcpy(file->bytes.data() + file->position, buffer, size);
  file->position = end;
  return size;
}

ZPOS64_T ZCALLBACK MemoryTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->position; }

// Offsets are unsigned, so a negative one arrives as a huge value. From base 10, an offset of -5
// wraps to target 5, which is below the base and is refused, as is a target past the end.
long ZCALLBACK MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* file = static_cast<MemoryFile*>(stream);
  ZPOS64_T base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = file->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = file->bytes.size(); break;
    default: return -1;
  }
  const ZPOS64_T target = base + offset;
  if (target < base || target > file->bytes.size()) return -1;
  file->position = static_cast<size_t>(target);
  return 0;
}

// The buffer belongs to the caller's MemoryFile, which is why its bytes can still be read once the
// archive is closed.
int ZCALLBACK MemoryClose(voidpf, voidpf) { return 0; }

int ZCALLBACK MemoryError(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->failed ? 1 : 0; }

// The table keeps a bare pointer to file, so file must stay in place until the archive opened with
// it has been closed.
zlib_filefunc64_def MemoryFunctions(MemoryFile* file) {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = MemoryOpen;
  functions.zread_file = MemoryRead;
  functions.zwrite_file = MemoryWrite;
  functions.ztell64_file = MemoryTell;
  functions.zseek64_file = MemorySeek;
  functions.zclose_file = MemoryClose;
  functions.zerror_file = MemoryError;
  functions.opaque = file;
  return functions;
}

std::vector<uint8_t> TakeAll(cSerializer& serializer) {
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(serializer.Remaining(), 0)));
  // Trimmed to the count ReadData reports, so a short read leaves no zero padding at the end.
  if (!bytes.empty()) bytes.resize(static_cast<size_t>(serializer.ReadData(bytes.data(), static_cast<int>(bytes.size()))));
  return bytes;
}

// The current entry's bytes, checked: declared size within the cap, exactly that many
// bytes inflated, CRC equal. False on any mismatch. Memory grows with what actually
// inflates, never ahead of it on the declared size's word.
bool ReadCurrentEntry(unzFile archive, std::vector<uint8_t>& out, unz_file_info64* info) {
  if (unzGetCurrentFileInfo64(archive, info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  // Checked before anything is inflated, so an oversized entry costs no memory.
  if (info->uncompressed_size > static_cast<ZPOS64_T>(kMaxZipEntryBytes)) return false;
  if (unzOpenCurrentFile(archive) != UNZ_OK) return false;
  const size_t declared = static_cast<size_t>(info->uncompressed_size);
  constexpr size_t kPiece = 1 << 16;
  out.clear();
  bool ok = true;
  for (;;) {
    // Never above declared here, because the loop stops as soon as it is exceeded; the subtraction
    // below therefore cannot wrap. With 10 bytes declared, the first pass offers 11: a correct
    // entry fills 10 and the next pass reads 0, while a longer one fills 11 and fails.
    const size_t filled = out.size();
    // One byte of room beyond the declared size shows an entry that inflates further.
    const size_t room = std::min(kPiece, declared - filled + 1);
    out.resize(filled + room);
    const int n = unzReadCurrentFile(archive, out.data() + filled, static_cast<unsigned>(room));
    // Drops the part of the room that was not filled; a negative n is an error code and counts as
    // no bytes.
    out.resize(filled + static_cast<size_t>(std::max(n, 0)));
    if (n < 0 || out.size() > declared) {
      ok = false;
      break;
    }
    if (n == 0) break;
  }
  // Catches an entry that ended early, since the loop itself rejects only errors and excess.
  if (out.size() != declared) ok = false;
  // Closing checks the CRC once the whole entry was read.
  if (unzCloseCurrentFile(archive) != UNZ_OK) ok = false;
  return ok;
}

bool CurrentName(unzFile archive, std::string& name) {
  unz_file_info64 info;
  char text[1024];
  if (unzGetCurrentFileInfo64(archive, &info, text, sizeof(text), nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  // A longer name would have been cut to fit the buffer and could then match or be stored wrongly.
  // The longest accepted is 1023 bytes.
  if (info.size_filename >= sizeof(text)) return false;
  name.assign(text, info.size_filename);
  return true;
}

// Deflates the data afresh as one entry. A non-zero dosDate is passed through, so a copied entry
// keeps its time stamp; zero means the current local time. No extra fields or comment are written.
bool AddEntry(zipFile zip, const std::string& name, const uint8_t* data, size_t size, uLong dosDate) {
  zip_fileinfo fileInfo{};
  fileInfo.dosDate = dosDate;
  if (dosDate == 0) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    fileInfo.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    fileInfo.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    fileInfo.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    fileInfo.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    fileInfo.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    // tm_year counts from 1900 while minizip is given the full year: 124 becomes 2024. The month
    // stays zero-based in both.
    fileInfo.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  }
  if (zipOpenNewFileInZip64(zip, name.c_str(), &fileInfo, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION, 0) != ZIP_OK) {
    return false;
  }
  bool ok = true;
  // Fed in pieces of at most 1 MiB, because minizip takes the length as an unsigned int. Empty
  // data skips the loop and still yields a valid empty entry.
  for (size_t at = 0; at < size && ok;) {
    const unsigned n = static_cast<unsigned>(std::min<size_t>(size - at, 1 << 20));
    ok = zipWriteInFileInZip(zip, data + at, n) == ZIP_OK;
    at += n;
  }
  // The close comes first in the expression so that it runs even after a failed write.
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

}  // namespace

bool UnzipToSerializer(const char* entryName, cSerializer& archive, cSerializer& output) {
  if (!entryName) return false;
  // Declared before the archive handle, which reads from it until unzClose.
  MemoryFile file;
  file.bytes = TakeAll(archive);
  zlib_filefunc64_def functions = MemoryFunctions(&file);
  unzFile zip = unzOpen2_64(nullptr, &functions);
  if (!zip) return false;
  std::vector<uint8_t> bytes;
  unz_file_info64 info;
  const bool found = unzLocateFile(zip, entryName, 2) == UNZ_OK;  // 2: ignoring case
  const bool ok = found && ReadCurrentEntry(zip, bytes, &info);
  // Closed before the result is looked at, so a missing or refused entry releases the handle too.
  unzClose(zip);
  if (!ok) return false;
  // An empty entry is a success with nothing written. The cast to int is in range because
  // ReadCurrentEntry caps the size at 64 MiB.
  if (!bytes.empty()) output.WriteData(bytes.data(), static_cast<int>(bytes.size()));
  return true;
}

// Rebuilds the archive instead of editing it: each kept entry is inflated, checked and deflated
// again into result, and output is touched only once that is complete. Both input serializers are
// consumed even when the call fails.
bool ZipReplaceEntry(const char* entryName, cSerializer& existing, cSerializer& output, cSerializer& data) {
  if (!entryName) return false;
  const std::string name = entryName;
  MemoryFile old;
  old.bytes = TakeAll(existing);
  const std::vector<uint8_t> added = TakeAll(data);
  MemoryFile result;
  result.limit = static_cast<size_t>(kMaxZipArchiveBytes);
  // The usual archive fits the first area; a larger one grows up to the limit.
  result.bytes.reserve(std::min<size_t>(kZipArchiveArea, old.bytes.size() + added.size() + 4096));
  zlib_filefunc64_def resultFunctions = MemoryFunctions(&result);
  zipFile zip = zipOpen2_64(nullptr, APPEND_STATUS_CREATE, nullptr, &resultFunctions);
  if (!zip) return false;
  bool ok = true;

  if (!old.bytes.empty()) {
    zlib_filefunc64_def oldFunctions = MemoryFunctions(&old);
    // Bytes that do not open as an archive are passed over, leaving just the new entry in the
    // result.
    if (unzFile archive = unzOpen2_64(nullptr, &oldFunctions)) {
      for (int status = unzGoToFirstFile(archive); ok && status == UNZ_OK; status = unzGoToNextFile(archive)) {
        std::string entry;
        ok = CurrentName(archive, entry);
        // Skips every entry of that name, duplicates included, so the one added at the end is the
        // only one left. After a failed name read, the loop condition ends the walk.
        if (!ok || entry == name) continue;
        std::vector<uint8_t> bytes;
        unz_file_info64 info;
        ok = ReadCurrentEntry(archive, bytes, &info) &&
             AddEntry(zip, entry, bytes.data(), bytes.size(), info.dosDate);
      }
      unzClose(archive);
    }
  }
  if (ok) ok = AddEntry(zip, name, added.data(), added.size(), 0);
  // zipClose writes the central directory, without which the bytes are no archive, and frees the
  // handle, so it runs whatever ok says. A write refused during that last step shows in failed.
  ok = zipClose(zip, nullptr) == ZIP_OK && ok && !result.failed;
  if (!ok || result.bytes.size() > static_cast<size_t>(kMaxZipArchiveBytes)) return false;
  output.WriteData(result.bytes.data(), static_cast<int>(result.bytes.size()));
  return true;
}

}  // namespace Core
