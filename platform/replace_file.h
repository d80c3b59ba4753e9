#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace Platform {

// Refusal texts of a replacement, for the callers' messages.
inline constexpr const char* kReadOnlyFile = "The file is read-only";
inline constexpr const char* kNotAFile = "The path is not a file";
inline constexpr const char* kCannotCreate = "Unable to create a file in the folder";
inline constexpr const char* kCannotWrite = "Unable to write file";

// Writes the bytes to a fresh temporary file beside path, flushes it to the disk and
// renames it over path, so a failed save leaves the old file whole and a reader never
// sees half a file. A symbolic link is written through: its final target is replaced
// and the link stays. An existing target keeps its permission bits; a new file gets
// 0666 through the user's umask; mode, when given, is set exactly. A target the user
// may not write is refused (kReadOnlyFile), never replaced. Temporary files that an
// earlier, killed save of the same file left behind are removed. False (the temporary
// file removed) when any step fails; why, when given, receives one of the texts above.
bool ReplaceFile(const std::string& path, const void* data, size_t size,
                 std::optional<unsigned> mode = std::nullopt, const char** why = nullptr);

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
  // Why the last Open, Write or Commit failed; null while nothing failed.
  const char* Refusal() const { return mRefusal; }

 private:
  std::string mPath;        // the file replaced: the link's final target for a link
  std::string mTemporary;
  std::optional<unsigned> mKeptMode;   // the replaced file's permission bits
  int mFd = -1;
  bool mFailed = false;
  const char* mRefusal = nullptr;
};

}  // namespace Platform
