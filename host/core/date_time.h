// The stand-in's calendar clock for the host's date and time operations:
// fixed in tests (so log files come out the same every run) or the real
// local time for velarion-host. Values are seconds since 1904-01-01 00:00
// (a 32-bit count: it reaches to 2040-02-06).
#pragma once
#include <cstdint>

namespace vyhost {

// The date and time the host reports from now on (a reset restores
// 2001-02-03 04:05:06).
void SetCurrentDateTime(int year, int month, int day, int hour, int minute, int second);
// Real local time instead of the fixed value.
void UseRealDateTime(bool real);
// 0 short ("02/03/2001", "04:05:06"), 1 long ("Saturday, February 3, 2001",
// "4:05:06 AM"); the style HostGetDateTimeStyle answers.
void SetDateTimeStyle(int32_t style);

uint32_t DateTimeSeconds(int year, int month, int day, int hour, int minute, int second);

}  // namespace vyhost
