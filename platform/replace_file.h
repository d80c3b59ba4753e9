#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace Platform {

// Writes the bytes to a fresh temporary file beside path, flushes it to the disk and
// renames it over path, so a failed save leaves the old file whole and a reader never
// sees half a file. The new file's mode is 0666 through the user's umask, or exactly
// mode when one is given. False (the temporary file removed) when any step fails.
bool ReplaceFile(const std::string& path, const void* data, size_t size,
                 std::optional<unsigned> mode = std::nullopt);

// The same, for output written piece by piece: Open creates the temporary file beside
// path, Write appends, Commit flushes and renames it over path. A file that is never
// committed (a failure, a cancel, destruction) is removed and path is left as it was.
class cReplacementFile {
 public:
  cReplacementFile() = default;
  ~cReplacementFile() { Discard(); }
  cReplacementFile(const cReplacementFile&) = delete;
  cReplacementFile& operator=(const cReplacementFile&) = delete;

  bool Open(const std::string& path);
  bool Write(const void* data, size_t size);   // false once any write failed
  bool Commit(std::optional<unsigned> mode = std::nullopt);
  void Discard();

 private:
  std::string mPath;
  std::string mTemporary;
  int mFd = -1;
  bool mFailed = false;
};

}  // namespace Platform
