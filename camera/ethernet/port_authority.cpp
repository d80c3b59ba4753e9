/*
 * Gives each caller the next number of one counter, read and advanced under a lock.
 */
#include "camera/ethernet/port_authority.h"

#include "camera/ethernet/ethernet_settings.h"

namespace Visorium {

cPortAuthority::cPortAuthority() : mNextPort(kFirstLocalPort) {}

int cPortAuthority::NextPort() {
  cLockGuard guard(mLock);
  return mNextPort++;
}

}  // namespace Visorium
