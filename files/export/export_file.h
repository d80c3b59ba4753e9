#pragma once

#include "platform/replace_file.h"

#include <string>

// Output of an export, written beside the target and renamed over it only by Commit, so
// a failed or cancelled export leaves no partial file under the target's name. Buffers
// in memory and writes in large pieces.
class cExportFile {
 public:
  bool Open(const std::string& path) { return mFile.Open(path); }
  void Append(const void* data, size_t size);
  void Append(const std::string& text) { Append(text.data(), text.size()); }
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool Commit();   // false when any write failed; the target is then untouched
  void Discard() { mFile.Discard(); }

 private:
  void Flush();

  Platform::cReplacementFile mFile;
  std::string mBuffer;
};
