#pragma once

#include <cstdint>
#include <cstdio>

namespace Visorium {

// File helpers over C runtime streams. Paths are used as given.

// Opens a stream; *file is null on failure. mode as for fopen ("rb", "wb", ...).
void FileOpen(FILE** file, const char* name, const char* mode);
bool FileExists(const char* path);  // the file opens for reading
int32_t FileSize(const char* path);  // bytes; 0 when it cannot be opened

enum LoadFileResult { kLoadFileOk = 0, kLoadFileTooLarge = 1, kLoadFileCannotOpen = 2 };
// 0: loaded (bytes read stored in *size when given); 1: larger than capacity, nothing
// read; 2: cannot be opened.
int LoadFileToBuffer(const char* path, void* buffer, int32_t capacity, int32_t* size);

// (differing bytes within the common length + difference of the lengths) / common
// length. With no common length: 0 when both are empty, else 1.
float ByteMismatchRatio(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB);

}  // namespace Visorium
