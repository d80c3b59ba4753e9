#pragma once

#include "camera/ethernet/device_announcement.h"
#include "camera/util/timer.h"

#include <cstdint>
#include <vector>

namespace Visorium {

// Counts the notices of devices that keep sending one: a device's first notice makes
// its record, notices closer than the minimum gap only restart its time, a pause longer
// than the reset gap starts the count again at 1, and the notice that brings the count
// to 3 is answered (the record goes with the answer). Times are seconds of the
// counter's own clock. Not locked: the listener's thread owns it.
class cNoticeCounter {
 public:
  cNoticeCounter(double minimumGap, double resetGap)
      : mMinimumGap(minimumGap), mResetGap(resetGap) {}
  virtual ~cNoticeCounter() = default;

  // True when this notice is to be answered.
  bool Notice(const uint8_t* identifier);
  int RecordCount() const { return static_cast<int>(mRecords.size()); }

 protected:
  virtual double Now() { return mTimer.Elapsed(); }  // seconds; tests substitute a clock

 private:
  struct Record {
    uint8_t identifier[kDeviceIdSize];
    double restarted;  // Now() when its time last restarted
    int32_t count;
  };

  std::vector<Record> mRecords;
  double mMinimumGap;
  double mResetGap;
  cTimer mTimer;
};

}  // namespace Visorium
