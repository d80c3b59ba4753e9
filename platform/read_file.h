#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

// The whole file as text, read through a descriptor that is close-on-exec (a child
// process started meanwhile inherits nothing of it). False when it cannot be opened or
// read, or holds more than limit bytes.
bool ReadFileText(const std::string& path, std::string& text, size_t limit = SIZE_MAX);

}  // namespace Platform
