/*
 * Drives a notice counter with a clock that the tests move by hand, so the gaps between notices
 * are exact and no test sleeps. One test plays rows of gaps for a single device, each row on a
 * fresh counter; the other mixes three devices and checks how many records are kept.
 */
#include "camera/ethernet/notice_counter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Visorium;

namespace {

class SteppedCounter : public cNoticeCounter {
 public:
  SteppedCounter() : cNoticeCounter(0.25, 5.0) {}
  double mNow = 100.0;

 protected:
  double Now() override { return mNow; }
};

struct Sequence {
  const char* name;
  std::vector<double> gaps;    // seconds before each notice of one device
  std::vector<bool> answered;  // which notices are answered
};

TEST(NoticeCounter, AnswersTheNoticeThatBringsTheCountToThree) {
  // In the close-notice row the counted notices are the second, fifth and sixth. The two at 0.2 s
  // each restart the time; were it kept from the last counted notice, the fourth would be 0.4 s
  // away and count, and the answer would come one notice early.
  const Sequence cases[] = {
      {"one second apart: the first makes the record, the fourth is answered",
       {0, 1, 1, 1},
       {false, false, false, true}},
      {"0.1 s apart never counts", {0, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, std::vector<bool>(7, false)},
      {"exactly the minimum gap does not count",
       {0, 0.25, 0.25, 0.25},
       {false, false, false, false}},
      {"a close notice restarts the time without counting",
       {0, 1, 0.2, 0.2, 1, 1},
       {false, false, false, false, false, true}},
      {"a pause of 6 s sets the count to 1; the second notice after it is answered",
       {0, 1, 1, 6, 1, 1},
       {false, false, false, false, false, true}},
      {"the record goes with the answer; a new one counts from nothing",
       {0, 1, 1, 1, 1, 1, 1, 1},
       {false, false, false, true, false, false, false, true}},
  };
  const uint8_t id[kDeviceIdSize] = {'N', 'O', 'T', 'E'};
  for (const Sequence& sequence : cases) {
    SCOPED_TRACE(sequence.name);
    SteppedCounter counter;
    for (size_t i = 0; i < sequence.gaps.size(); ++i) {
      counter.mNow += sequence.gaps[i];
      EXPECT_EQ(counter.Notice(id), sequence.answered[i]) << "notice " << i;
    }
  }
}

TEST(NoticeCounter, DevicesCountApartAndOneStaleRecordMakesRoomForANewOne) {
  SteppedCounter counter;
  const uint8_t a[kDeviceIdSize] = {'A'};
  const uint8_t b[kDeviceIdSize] = {'B'};
  const uint8_t c[kDeviceIdSize] = {'C'};
  EXPECT_FALSE(counter.Notice(a));
  counter.mNow += 1;
  EXPECT_FALSE(counter.Notice(b));
  counter.mNow += 1;
  EXPECT_FALSE(counter.Notice(a));  // a: 1; b's notice did not count for a
  counter.mNow += 1;
  EXPECT_FALSE(counter.Notice(a));  // a: 2
  counter.mNow += 1;
  EXPECT_TRUE(counter.Notice(a));  // a: 3
  EXPECT_EQ(counter.RecordCount(), 1);

  // The clock goes from 104 to 110, so b, last heard at 101, is 9 s old and past the 5 s limit.
  counter.mNow += 6;  // b is stale now
  EXPECT_FALSE(counter.Notice(c));
  EXPECT_EQ(counter.RecordCount(), 1) << "b made room for c";
  counter.mNow += 1;
  EXPECT_FALSE(counter.Notice(b));  // a new record for b
  EXPECT_EQ(counter.RecordCount(), 2);
}

}  // namespace
