// A project file from anywhere: any bytes must be read into a project or refused with a
// thrown text, never read out of bounds, and every record read must have its size.
#include "files/project/project_contents.h"
#include "files/project/project_database.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder ? folder : "/tmp") + "/lumetra_project_fuzz_" + std::to_string(::getpid()) + ".lmp";
  }();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  try {
    cProjectDatabase db = cProjectDatabase::OpenForReading(path, "LoadProjectFile Error-->");
    const cProjectContents contents = ReadProjectContents(db);
    if (contents.cameras.size() > static_cast<size_t>(cProjectContents::kMaxCameras) ||
        contents.groups.size() > static_cast<size_t>(cProjectContents::kMaxGroups) ||
        contents.trackables.size() > static_cast<size_t>(cProjectContents::kMaxTrackables)) {
      std::abort();
    }
    for (const cProjectCamera& camera : contents.cameras) {
      if (camera.metrics && camera.metrics->size() != cProjectContents::kCameraModelSize) std::abort();
      if (camera.calibrationResult && camera.calibrationResult->size() != cProjectContents::kCalibrationResultSize) {
        std::abort();
      }
    }
    if (contents.display && contents.display->size() != cProjectContents::kDisplaySize) std::abort();
  } catch (const cProjectFileError&) {
  }
  std::remove(path.c_str());
  return 0;
}
