#pragma once

#include "camera/util/lock.h"
#include "camera/util/singleton.h"

#include <cstdint>

namespace Visorium {

// Hands out the process-wide unique ids of camera objects: 1, 2, 3, ... for the life
// of the process. Safe from any thread.
class UIDAuthority : public Singleton<UIDAuthority> {
 public:
  UIDAuthority() = default;
  virtual ~UIDAuthority() = default;

  // The next id; each call returns one more than the last.
  int32_t NextUID();

 private:
  cLock mLock;          // guards mNextUID
  int32_t mNextUID = 1;
};

}  // namespace Visorium
