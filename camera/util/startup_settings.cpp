#include "camera/util/startup_settings.h"

#include "camera/devices/device_image.h"

namespace Visorium {

bool cVisoriumStartupSettings::ProbeAlternateFirmware() {
  // Only the firmware folder counts, as for every other firmware file: a stray file in
  // whatever folder the program was started from must not decide a camera's class.
  if (ReplacementImageExists(kAlternateFirmwareFile)) mAlternateFirmware = true;
  return mAlternateFirmware;
}

bool FilterSwitchEnabled() {
  return Singleton<cVisoriumStartupSettings>::Instance()->FilterSwitchEnabled();
}

}  // namespace Visorium
