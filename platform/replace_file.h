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

}  // namespace Platform
