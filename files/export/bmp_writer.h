#pragma once

#include <cstdint>

// Writes an uncompressed 24-bit bitmap from three planes of width x height bytes (rows
// top first): the engine's frame snapshots pass one grey plane as all three. True on a
// failure (the file cannot be opened or written, a plane is missing, a size is
// negative), false on success; a file that cannot be opened is also reported on the
// standard output.
bool BMP_24_WRITE(const char* fileName, int width, int height, const uint8_t* red, const uint8_t* green,
                  const uint8_t* blue);
