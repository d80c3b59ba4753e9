#pragma once

#include "platform/named_mutex.h"

#include <string>

namespace Visorium {

// A named mutex used as a single-instance guard: created not owned, it only tells
// whether the name was already held (last error 183) when it was created. The name is
// released when the object is destroyed.
class NamedMutex {
 public:
  static constexpr int kAlreadyExists = Platform::NamedMutex::kAlreadyExists;

  NamedMutex() = default;
  ~NamedMutex() = default;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // False only when no mutex of the name could be made; LastError says why.
  bool Create(const std::string& name);
  int LastError() const { return mMutex.LastError(); }
  bool AlreadyExisted() const { return mMutex.LastError() == kAlreadyExists; }
  bool IsOpen() const { return mMutex.IsOpen(); }

 private:
  Platform::NamedMutex mMutex;
};

}  // namespace Visorium
