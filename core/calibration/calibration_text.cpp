/*
 * Writes one camera's lens model and pose as text lines at the end of a caller's string. Text
 * already there is kept, so one call per imager builds up a whole device.
 */
#include "core/calibration/calibration_text.h"

#include <cstdarg>
#include <cstdio>

namespace {

// A line longer than the usual 128 bytes (a value of 1e120 and more) is written whole,
// not cut or overrun.
void AppendLine(std::string& text, const char* format, ...) {
  char line[128];
  va_list args;
  va_start(args, format);
  // The first vsnprintf consumes args, so the second pass for a long line needs its own copy,
  // taken beforehand.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  // The returned length leaves out the terminator: 127 still fits the buffer, 128 takes the long
  // path. A negative length, a formatting error, appends nothing.
  if (length >= static_cast<int>(sizeof(line))) {
    std::string longLine(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(longLine.data(), longLine.size(), format, again);
    longLine.resize(static_cast<size_t>(length));
    text += longLine;
  } else if (length > 0) {
    text.append(line, static_cast<size_t>(length));
  }
  va_end(again);
}

}  // namespace

void AppendCalibrationText(std::string& text, uint32_t serial, const cCameraModel& model) {
  // The unsigned shift and the mask give 0 to 3; serial 0x80000005 gives 2.
  AppendLine(text, "Imager,%d\n", static_cast<int>((serial >> 30) & 3));
  AppendLine(text, "PrinX,%f\n", model.principalX);
  AppendLine(text, "PrinY,%f\n", model.principalY);
  AppendLine(text, "FocalX,%f\n", model.focalX);
  AppendLine(text, "FocalY,%f\n", model.focalY);
  AppendLine(text, "Coef0,%f\n", model.k1);
  AppendLine(text, "Coef1,%f\n", model.k2);
  AppendLine(text, "Coef2,%f\n", model.k3);
  AppendLine(text, "Tang0,%f\n", model.p1);
  AppendLine(text, "Tang1,%f\n", model.p2);
  AppendLine(text, "PosX,%f\n", static_cast<double>(model.position[0]));
  AppendLine(text, "PosY,%f\n", static_cast<double>(model.position[1]));
  AppendLine(text, "PosZ,%f\n", static_cast<double>(model.position[2]));
  for (int i = 0; i < 9; ++i) AppendLine(text, "Orient,%d,%f\n", i, static_cast<double>(model.orientation[i]));
  text += '\n';
}
