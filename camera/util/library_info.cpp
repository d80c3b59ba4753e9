/*
 * Supplies names and version details of the library, plus a CRC-8. The build time is formatted
 * once from the compiler's date and time macros, with the weekday computed from the calendar date.
 * Crc8 feeds its bytes one at a time through Crc8Update, carrying the register from call to call.
 */
#include "camera/util/library_info.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Visorium {

const char* CameraStateName(int state) {
  switch (state) {
    case kCameraUninitialized: return "Uninitialized";
    case kCameraInitializingFPGA: return "Initializing FPGA";
    case kCameraInitializingSettings: return "Initializing Settings";
    case kCameraInitialized: return "Initialized";
    case kCameraDisconnected: return "Disconnected";
    case kCameraShutdown: return "Shutdown";
    default: return "Unknown";
  }
}

float LibraryVersion() { return 1.16f; }

const char* LibraryVersionText() { return "1.1.6"; }

namespace {
// __DATE__ is "Mar  8 2013" and __TIME__ "17:30:20"; the weekday is worked out here.
std::string FormatBuildTime(const char* date, const char* time) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  unsigned month = 1;
  for (unsigned i = 0; i < 12; ++i) {
    if (std::strncmp(date, kMonths[i], 3) == 0) month = i + 1;
  }
  // The columns are fixed: in "Mar  8 2013" the day starts at offset 4 and the year at 7, and atoi
  // skips the padding blank.
  const int day = std::atoi(date + 4);
  const int year = std::atoi(date + 7);
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                                        std::chrono::day(static_cast<unsigned>(day))};
  const std::chrono::weekday weekday{std::chrono::sys_days(ymd)};
  char text[32];
  std::snprintf(text, sizeof text, "%s %s %2d %s %d", kWeekdays[weekday.c_encoding()],
                kMonths[month - 1], day, time, year);
  return text;
}
}  // namespace

const char* LibraryBuildTime() {
  // The static string keeps the returned pointer valid after the call.
  static const std::string text = FormatBuildTime(__DATE__, __TIME__);
  return text.c_str();
}

int Crc8Update(int crc, int byte) {
  for (int bit = 7; bit >= 0; --bit) {
    const bool top = (crc & 0x80) != 0;
    crc = ((crc << 1) | ((byte >> bit) & 1)) & 0xFF;
    if (top) crc ^= 0x85;
  }
  return crc;
}

int Crc8(const char* data, int size) {
  int crc = 0;
  for (int i = 0; data && i < size; ++i) crc = Crc8Update(crc, static_cast<unsigned char>(data[i]));
  // The closing zero byte pushes the data through: a single byte 1 leaves the register at 1, and
  // the eighth zero bit then shifts out the 0x80 and gives 0x85. Null data gives 0.
  return Crc8Update(crc, 0);
}

}  // namespace Visorium
