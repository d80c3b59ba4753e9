/*
 * Decides which repeated notices to answer by keeping, per device identifier, a time and a count
 * in one list that is searched linearly on every call.
 */
#include "camera/ethernet/notice_counter.h"

#include <cstring>

namespace Visorium {

bool cNoticeCounter::Notice(const uint8_t* identifier) {
  const double now = Now();
  bool found = false;
  for (auto it = mRecords.begin(); it != mRecords.end(); ++it) {
    if (std::memcmp(it->identifier, identifier, kDeviceIdSize) != 0) continue;
    found = true;
    const double age = now - it->restarted;
    if (age > mResetGap) {
      // The count resumes at 1, while a new record starts at 0, so it then takes two more spaced
      // notices instead of three.
      it->count = 1;
    } else if (age > mMinimumGap && ++it->count >= 3) {
      mRecords.erase(it);
      return true;
    }
    it->restarted = now;
  }
  if (found) return false;
  // One stale record makes room for each new one.
  for (auto it = mRecords.begin(); it != mRecords.end(); ++it) {
    if (now - it->restarted > mResetGap) {
      mRecords.erase(it);
      break;
    }
  }
  Record record{};
  std::memcpy(record.identifier, identifier, kDeviceIdSize);
  record.restarted = now;
  record.count = 0;
  mRecords.push_back(record);
  return false;
}

}  // namespace Visorium
