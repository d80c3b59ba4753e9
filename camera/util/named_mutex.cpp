/*
 * Forwards creation to the platform mutex, which keeps the outcome for LastError.
 */
#include "camera/util/named_mutex.h"

namespace Visorium {

bool NamedMutex::Create(const std::string& name) { return mMutex.Create(name); }

}  // namespace Visorium
