// The calendar clock: fixed dates come back as the texts of both styles,
// across leap days and the ends of centuries, and a reset restores the
// default date.
#include <gtest/gtest.h>

#include <string>

#include "host/core/date_time.h"
#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"

using namespace vyhost;

namespace {

std::u16string TakeText(HostString s) {
  std::u16string text;
  EXPECT_TRUE(StringText(s, &text));
  HostDisposeString(s);
  return text;
}

struct DateCase {
  int year, month, day, hour, minute, second;
  const char16_t* shortDate;
  const char16_t* shortTime;
  const char16_t* longDate;
  const char16_t* longTime;
};

class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStandIn(); }
  void TearDown() override { ResetStandIn(); }
};

TEST_F(DateTimeTest, FixedDatesFormatInBothStyles) {
  // The year 2000 ends a century and still has a leap day. Midnight and half past noon must both
  // show 12 in the long style, with AM and PM telling them apart.
  const DateCase cases[] = {
      {1904, 1, 1, 0, 0, 0, u"01/01/1904", u"00:00:00", u"Friday, January 1, 1904", u"12:00:00 AM"},
      {2000, 2, 29, 12, 30, 5, u"02/29/2000", u"12:30:05", u"Tuesday, February 29, 2000",
       u"12:30:05 PM"},
      {2026, 12, 18, 22, 58, 59, u"12/18/2026", u"22:58:59", u"Friday, December 18, 2026",
       u"10:58:59 PM"},
      // The last day the 32-bit count of seconds reaches in full.
      {2040, 2, 5, 9, 7, 0, u"02/05/2040", u"09:07:00", u"Sunday, February 5, 2040", u"9:07:00 AM"},
  };
  for (const DateCase& c : cases) {
    SetCurrentDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
    uint32_t now = 0;
    ASSERT_EQ(0, HostGetCurrentDateTime(&now));
    HostString s = 0;
    ASSERT_EQ(0, HostFormatDateText(now, 0, &s));
    EXPECT_EQ(c.shortDate, TakeText(s));
    ASSERT_EQ(0, HostFormatTimeText(now, 0, &s));
    EXPECT_EQ(c.shortTime, TakeText(s));
    ASSERT_EQ(0, HostFormatDateText(now, 1, &s));
    EXPECT_EQ(c.longDate, TakeText(s));
    ASSERT_EQ(0, HostFormatTimeText(now, 1, &s));
    EXPECT_EQ(c.longTime, TakeText(s));
  }
}

TEST_F(DateTimeTest, ResetRestoresTheDefaultDateAndStyle) {
  // Date and style are both moved off their defaults, so the checks below fail unless the reset
  // restores them.
  SetCurrentDateTime(2030, 1, 1, 0, 0, 0);
  SetDateTimeStyle(1);
  ResetStandIn();
  uint32_t now = 0;
  HostGetCurrentDateTime(&now);
  EXPECT_EQ(DateTimeSeconds(2001, 2, 3, 4, 5, 6), now);
  EXPECT_EQ(0, HostGetDateTimeStyle());
  // With nowhere to put the answer, the call fails and records the one misuse counted next.
  EXPECT_EQ(kParamErr, HostGetCurrentDateTime(nullptr));
  EXPECT_EQ(1u, Misuses().size());
  ClearMisuses();
}

}  // namespace
