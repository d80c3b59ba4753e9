// defaults.xml as an installation may write it: any bytes must parse or be refused
// without harm, and every entry must answer.
#include "core/engine_messages.h"
#include "core/settings/default_settings.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Loads the input into a fresh settings object as text, then reads the value of each listed entry
// that reports itself as specified. Nothing is compared with an expected value, so a failure shows
// as a crash or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    SetEngineMessageSink([](const std::string&, const std::string&) {});
    return true;
  }();
  (void)quiet;
  // The input has no terminator of its own, hence the copy. Parsing through c_str() stops at the
  // first zero byte: 'a', 0, 'b' loads as "a".
  const std::string text(reinterpret_cast<const char*>(data), size);
  cDefaultSettings settings("");
  settings.LoadText(text.c_str());
  DefaultSettingInt* ints[] = {&settings.Exposure,  &settings.Threshold,          &settings.Intensity,
                               &settings.FrameRate, &settings.VideoType,          &settings.PrecisionPacketCap,
                               &settings.DisablePipeReset, &settings.CameraLayout};
  for (DefaultSettingInt* entry : ints) {
    if (entry->IsSpecified()) (void)entry->Value();
  }
  if (settings.VerboseCameraInfo.IsSpecified()) (void)settings.VerboseCameraInfo.Value();
  if (settings.ObjectFilterInfo.IsSpecified()) (void)settings.ObjectFilterInfo.Value();
  return 0;
}
