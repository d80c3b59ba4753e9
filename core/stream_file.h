#pragma once

#include <string>

namespace Core {
class cSerializer;
}

// Whole files to and from the engine's byte streams, a 1 MiB chunk at a time. Failures
// are thrown as character strings.

// Block size of the engine's file streams.
constexpr int kStreamBlockBytes = 1 << 20;

// Appends the file's bytes to the stream; "Unable to open file" when it cannot be read,
// "File is too large" past what a stream counts (2 GiB).
void AppendFileToStream(const std::string& path, Core::cSerializer& stream);
// Replaces path with the stream's unread bytes through a temporary file beside it;
// "Unable to open file", "The file is read-only" or "Unable to write file", path left as it was.
void ReplaceFileWithStream(const std::string& path, Core::cSerializer& stream);
