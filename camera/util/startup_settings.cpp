#include "camera/util/startup_settings.h"

#include <cstdio>

namespace Visorium {

bool cVisoriumStartupSettings::ProbeAlternateFirmware() {
  if (FILE* file = std::fopen(kAlternateFirmwareFile, "rb")) {
    mAlternateFirmware = true;
    std::fclose(file);
  }
  return mAlternateFirmware;
}

bool FilterSwitchEnabled() {
  return Singleton<cVisoriumStartupSettings>::Instance()->FilterSwitchEnabled();
}

}  // namespace Visorium
