#include "files/calibration/calibration_file.h"

#include "camera/util/serializer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kChunk = 1 << 20;

}  // namespace

const char* CalibrationErrorText(int code) {
  switch (code) {
    case 1: return "Unsupported format";
    case 2: return "Unsupported file version";
    case 3: return "File corrupt";
    case 4: return "Not a calibration file";
    case 5: return "Compression Error";
    case 6: return "Out of memory";
    case 7: return "Unable to decompress file";
    case 8: return "Unable to parse file";
    default: return "Unable to load calibration file";
  }
}

void ThrowCalibrationError(int code) {
  if (code != 0) throw CalibrationErrorText(code);
}

void ReadWholeFile(const std::string& path, Core::cSerializer& out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw "Unable to open file";
  std::vector<uint8_t> chunk(kChunk);
  for (;;) {
    const size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    if (n > 0) out.WriteData(chunk.data(), static_cast<int>(n));
    if (n < chunk.size()) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw "Unable to open file";
}

bool WriteFileReplacing(const std::string& path, Core::cSerializer& data) {
  // O_EXCL with a fresh name per try; the mode goes through the user's umask like any
  // file the program writes.
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    temporary = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = true;
  std::vector<uint8_t> chunk(kChunk);
  for (int n; ok && (n = data.ReadData(chunk.data(), kChunk)) > 0;) {
    for (int at = 0; ok && at < n;) {
      const ssize_t written = ::write(fd, chunk.data() + at, static_cast<size_t>(n - at));
      ok = written > 0;
      at += ok ? static_cast<int>(written) : 0;
    }
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

void ReadCalibration(Core::cSerializer& in, cCalibrationProfile& profile) {
  if (!profile.Read(in)) ThrowCalibrationError(profile.ErrorCode() != 0 ? profile.ErrorCode() : -1);
}

void LoadCalibrationFile(const std::string& path, cCalibrationProfile& profile) {
  Core::cSerializer stream(kChunk);
  ReadWholeFile(path, stream);
  ReadCalibration(stream, profile);
}

void LoadCalibrationFromMemory(const uint8_t* buffer, int size, cCalibrationProfile& profile) {
  Core::cSerializer stream(std::clamp(size, 1, kChunk));
  if (buffer && size > 0) stream.WriteData(buffer, size);
  ReadCalibration(stream, profile);
}

bool SaveCalibrationFile(const std::string& path, cCalibrationProfile& profile) {
  Core::cSerializer stream(kChunk);
  try {
    if (!profile.Write(stream)) return false;
  } catch (const char*) {
    return false;
  }
  return WriteFileReplacing(path, stream);
}
