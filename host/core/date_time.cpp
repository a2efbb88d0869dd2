// The host's current date and time and its date and time texts, over a
// clock that tests fix and velarion-host runs in real time.
#include "host/core/date_time.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"

namespace vyhost {
namespace {

// Days from 1904-01-01 to 1970-01-01.
constexpr int64_t kDaysTo1970 = 24107;

// Answered by Now while gRealTime is false. It is 0, midnight of 1904-01-01, until
// SetCurrentDateTime or a reset fills it.
uint32_t gFixedSeconds = 0;
bool gRealTime = false;
// Only reported by HostGetDateTimeStyle; the format functions go by their own style argument.
int32_t gStyle = 0;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so a leap day comes last and January and February belong to the
  // year before.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // The 153 / 5 formula gives the days before a month counted from March: 0 for March, 31 for
  // April.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int year, month, day, hour, minute, second, weekday;  // weekday 0 = Sunday
};

Civil CivilFromSeconds(uint32_t seconds) {
  int64_t days = (int64_t)(seconds / 86400) - kDaysTo1970;
  uint32_t inDay = seconds % 86400;
  Civil c{};
  // The remainder can be negative before 1970, so 11 is added: 4 for Thursday plus 7. 1904-01-01
  // is day -24107, which gives -6 + 11 = 5, a Friday.
  c.weekday = (int)(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters only on the final day of
  // a 400-year span: for 2000-02-29, day 146096, (146096 - 100 + 4 - 1) / 365 is 399, and without
  // it 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  c.day = (int)(doy - (153 * mp + 2) / 5 + 1);
  c.month = (int)(mp < 10 ? mp + 3 : mp - 9);
  c.year = (int)(yoe + era * 400 + (c.month <= 2));
  c.hour = (int)(inDay / 3600);
  c.minute = (int)(inDay / 60 % 60);
  c.second = (int)(inDay % 60);
  return c;
}

uint32_t Now() {
  if (!gRealTime) return gFixedSeconds;
  time_t t = time(nullptr);
  struct tm local {};
  localtime_r(&t, &local);
  return DateTimeSeconds(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                         local.tm_min, local.tm_sec);
}

// Widens each char to one UTF-16 unit, which is enough for the ASCII texts built here. The caller
// disposes of the string.
OSErr ReturnText(const std::string& text, HostString* out, const char* operation) {
  if (!out) {
    RecordMisuse(std::string(operation) + " without a place for its text");
    return kParamErr;
  }
  *out = MakeString(std::u16string(text.begin(), text.end()));
  return 0;
}

const char* const kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

}  // namespace

// Fields are not range-checked, and the cast keeps the low 32 bits, so a date outside the count's
// range wraps around.
uint32_t DateTimeSeconds(int year, int month, int day, int hour, int minute, int second) {
  int64_t days = DaysFromCivil(year, month, day) + kDaysTo1970;
  return (uint32_t)(days * 86400 + hour * 3600 + minute * 60 + second);
}

void SetCurrentDateTime(int year, int month, int day, int hour, int minute, int second) {
  gFixedSeconds = DateTimeSeconds(year, month, day, hour, minute, second);
  gRealTime = false;
}

// The fixed value is kept, so turning real time off brings it back.
void UseRealDateTime(bool real) { gRealTime = real; }
void SetDateTimeStyle(int32_t style) { gStyle = style; }

// Setting the date also ends real time, so no separate call is needed.
void ResetDateTime() {
  SetCurrentDateTime(2001, 2, 3, 4, 5, 6);
  gStyle = 0;
}

OSErr HostGetCurrentDateTime(uint32_t* outSeconds) {
  if (!outSeconds) {
    RecordMisuse("HostGetCurrentDateTime without a place for its value");
    return kParamErr;
  }
  *outSeconds = Now();
  return 0;
}

int32_t HostGetDateTimeStyle() { return gStyle; }

// Style 1 gives the long text, any other value the short one.
OSErr HostFormatDateText(uint32_t seconds, int32_t style, HostString* outText) {
  Civil c = CivilFromSeconds(seconds);
  char text[64];
  if (style == 1) {
    snprintf(text, sizeof text, "%s, %s %d, %d", kWeekdays[c.weekday], kMonths[c.month - 1], c.day,
             c.year);
  } else {
    snprintf(text, sizeof text, "%02d/%02d/%04d", c.month, c.day, c.year);
  }
  return ReturnText(text, outText, "HostFormatDateText");
}

OSErr HostFormatTimeText(uint32_t seconds, int32_t style, HostString* outText) {
  Civil c = CivilFromSeconds(seconds);
  char text[32];
  if (style == 1) {
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    int hour12 = c.hour % 12 ? c.hour % 12 : 12;
    snprintf(text, sizeof text, "%d:%02d:%02d %s", hour12, c.minute, c.second,
             c.hour < 12 ? "AM" : "PM");
  } else {
    snprintf(text, sizeof text, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  }
  return ReturnText(text, outText, "HostFormatTimeText");
}

}  // namespace vyhost
