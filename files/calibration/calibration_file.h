#pragma once

#include "files/calibration/calibration_profile.h"

#include <string>

namespace Core {
class cSerializer;
}

// Calibration files on disk and in memory.
//
// Error codes of cCalibrationProfile and their texts:
//   1 "Unsupported format", 2 "Unsupported file version", 3 "File corrupt",
//   4 "Not a calibration file", 5 "Compression Error", 6 "Out of memory",
//   7 "Unable to decompress file", 8 "Unable to parse file",
//   any other "Unable to load calibration file".
// Failures are thrown as the text itself (const char*).

const char* CalibrationErrorText(int code);
// Throws the text of a nonzero code; nothing for 0.
void ThrowCalibrationError(int code);

// Reads a whole file into out in 1 MiB chunks; throws "Unable to open file".
void ReadWholeFile(const std::string& path, Core::cSerializer& out);

// Reads a calibration from a stream at the file's start; throws the error's text.
void ReadCalibration(Core::cSerializer& in, cCalibrationProfile& profile);
// The same from a file or a buffer held in memory.
void LoadCalibrationFile(const std::string& path, cCalibrationProfile& profile);
void LoadCalibrationFromMemory(const uint8_t* buffer, int size, cCalibrationProfile& profile);

// Writes the profile as a calibration file, replacing path whole (Platform::ReplaceFile).
// False when the profile cannot be written (its error code or thrown text is lost, as
// the engine's save reports only success) or the file cannot be written.
bool SaveCalibrationFile(const std::string& path, cCalibrationProfile& profile);
