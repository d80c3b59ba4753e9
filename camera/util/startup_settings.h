#pragma once

#include "camera/util/singleton.h"

namespace Visorium {

// The camera library's start-up switches. The camera manager reads the input switches
// once, while it is constructed; changing them later has no effect.
class cVisoriumStartupSettings : public Singleton<cVisoriumStartupSettings> {
 public:
  // Looked for in the firmware folder only (never the working folder); only opened to
  // see that it is there.
  static constexpr const char* kAlternateFirmwareFile = "camerarev15.bit";

  cVisoriumStartupSettings() = default;

  // Sets the flag when the file opens for reading; a flag set earlier stays set.
  bool ProbeAlternateFirmware();
  bool AlternateFirmwarePresent() const { return mAlternateFirmware; }

  void SetEthernetEnabled(bool enabled) { mEthernetEnabled = enabled; }
  bool EthernetEnabled() const { return mEthernetEnabled; }
  void SetUSBEnabled(bool enabled) { mUSBEnabled = enabled; }
  bool USBEnabled() const { return mUSBEnabled; }
  void SetNetworkStartOption() { mNetworkStartOption = true; }
  bool NetworkStartOption() const { return mNetworkStartOption; }
  void SetFilterSwitchEnabled(bool enabled) { mFilterSwitchEnabled = enabled; }
  bool FilterSwitchEnabled() const { return mFilterSwitchEnabled; }

 private:
  bool mAlternateFirmware = false;
  bool mEthernetEnabled = true;
  bool mUSBEnabled = true;
  bool mNetworkStartOption = false;
  bool mFilterSwitchEnabled = true;
};

// The filter-switch flag of the process-wide start-up settings.
bool FilterSwitchEnabled();

}  // namespace Visorium
