// Local time, broken down and as an OLE Automation date (days since 30 December 1899 00:00,
// the fraction being the time of day; before that day the integer part counts backwards and the
// fraction still counts forwards, as OLE defines it: -1.25 is 29 December 1899 06:00).
#pragma once

#include <ctime>
#include <functional>

namespace clk {

struct SystemTime {
  int year = 0;          // e.g. 2024
  int month = 0;         // 1..12
  int dayOfWeek = 0;     // 0 = Sunday
  int day = 0;           // 1..31
  int hour = 0;          // 0..23
  int minute = 0;        // 0..59
  int second = 0;        // 0..59
  int milliseconds = 0;  // 0..999
};

// Reads the local clock (or the clock set by SetClockForTesting). Safe from any thread.
SystemTime GetLocalTime();
// A test replaces the clock for the whole process; an empty function restores the real one.
void SetClockForTesting(std::function<SystemTime()> clock);

// Exact to the millisecond. False for fields out of range (or a date outside years 100..9999).
bool SystemTimeToOleDate(const SystemTime& st, double* date);
bool OleDateToSystemTime(double date, SystemTime* st);

// A file's last-write time (seconds since the epoch, UTC) as a local OLE date; 0.0 when the
// local calendar cannot hold it.
double FileTimeToLocalOleDate(std::time_t t);
// A local broken-down time as a time_t (for the run-at-time service); milliseconds are dropped,
// out-of-range fields carry over as mktime does, (time_t)-1 when it cannot be represented.
// A time the clock shows twice (the autumn's repeated hour) is its first pass; a time the clock
// skips (the spring's missing hour) moves on by the length of the gap (02:10 becomes 03:10).
std::time_t SystemTimeToTimeT(const SystemTime& st);

// The process-wide current time snapshot: the local time last read, broken down and as an OLE
// date. Safe from any thread; each call returns a consistent copy.
struct TimeSnapshot {
  SystemTime local;
  double date = 0.0;
};
TimeSnapshot CurrentTime();
// Reads the clock into both parts of the snapshot and returns it.
TimeSnapshot RefreshCurrentTime();
// Reads the clock into the broken-down part only (its date stays as last refreshed).
TimeSnapshot RefreshBrokenDownTime();

}  // namespace clk
