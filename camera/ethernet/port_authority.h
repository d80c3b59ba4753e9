#pragma once

#include "camera/util/lock.h"
#include "camera/util/singleton.h"

namespace Visorium {

// Hands out the local UDP ports of Ethernet inputs, process-wide: 13100, 13101, ...
// Ports are never given back. Any discovery listener thread may ask at once.
class cPortAuthority : public Singleton<cPortAuthority> {
 public:
  cPortAuthority();
  int NextPort();

 private:
  cLock mLock;
  int mNextPort;
};

}  // namespace Visorium
