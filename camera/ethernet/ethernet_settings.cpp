/*
 * Keeps one process-wide settings object behind a lock and hands out whole copies, so a later
 * change never alters values a thread has already taken.
 */
#include "camera/ethernet/ethernet_settings.h"

#include "camera/util/lock.h"

namespace Visorium {

namespace {

cLock& SettingsLock() {
  static cLock lock;
  return lock;
}

EthernetSettings& Stored() {
  static EthernetSettings settings;
  return settings;
}

}  // namespace

EthernetSettings GetEthernetSettings() {
  cLockGuard guard(SettingsLock());
  return Stored();
}

void SetEthernetSettings(const EthernetSettings& settings) {
  cLockGuard guard(SettingsLock());
  Stored() = settings;
}

}  // namespace Visorium
