/*
 * Carries calibration profiles between a serializer stream and a file or memory buffer. Loading
 * first copies all the bytes into a stream, then both loaders meet in ReadCalibration, which
 * parses them and turns a failure into a thrown text. Saving runs the other way and serializes the
 * whole profile in memory before the target path is touched, so a profile that cannot be written
 * leaves the existing file alone.
 */
#include "files/calibration/calibration_file.h"

#include "camera/util/serializer.h"
#include "platform/replace_file.h"

#include <algorithm>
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
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) throw "Unable to open file";
  std::vector<uint8_t> chunk(kChunk);
  for (;;) {
    const size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    if (n > 0) out.WriteData(chunk.data(), static_cast<int>(n));
    // A short read means end of file or an error; ferror tells them apart after the loop.
    if (n < chunk.size()) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw "Unable to open file";
}

void ReadCalibration(Core::cSerializer& in, cCalibrationProfile& profile) {
  // A failed read with code 0 is passed on as -1, since ThrowCalibrationError would return
  // silently on 0.
  if (!profile.Read(in)) ThrowCalibrationError(profile.ErrorCode() != 0 ? profile.ErrorCode() : -1);
}

void LoadCalibrationFile(const std::string& path, cCalibrationProfile& profile) {
  Core::cSerializer stream(kChunk);
  ReadWholeFile(path, stream);
  ReadCalibration(stream, profile);
}

void LoadCalibrationFromMemory(const uint8_t* buffer, int size, cCalibrationProfile& profile) {
  // Keeps the stream's starting size between 1 byte and 1 MiB, even for a zero or negative size.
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
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Remaining()));
  if (!bytes.empty()) stream.ReadData(bytes.data(), static_cast<int>(bytes.size()));
  return Platform::ReplaceFile(path, bytes.data(), bytes.size());
}
