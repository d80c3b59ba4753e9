/*
 * Issues ids under a lock, so two threads cannot receive the same one.
 */
#include "camera/input/uid_authority.h"

namespace Visorium {

int32_t UIDAuthority::NextUID() {
  cLockGuard guard(mLock);
  return mNextUID++;
}

}  // namespace Visorium
