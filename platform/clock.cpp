#include "platform/clock.h"

#include <cmath>
#include <cstdint>
#include <mutex>

#include <sys/time.h>

namespace clk {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr int kFirstYear = 100;
constexpr int kLastYear = 9999;

// Days from 1 January 1970 to a date of the proleptic Gregorian calendar.
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, SystemTime* st) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  st->year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
  st->month = static_cast<int>(m);
  st->day = static_cast<int>(d);
}

// The day the OLE Automation date counts from: 30 December 1899.
constexpr std::int64_t kOleEpochDays = DaysFromCivil(1899, 12, 30);
constexpr double kFirstOleDate = static_cast<double>(DaysFromCivil(kFirstYear, 1, 1) - kOleEpochDays);
constexpr double kLastOleDateDay = static_cast<double>(DaysFromCivil(kLastYear, 12, 31) - kOleEpochDays);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Fills the calendar fields and the weekday from days since 1 January 1970.
void SetDay(std::int64_t days, SystemTime* st) {
  CivilFromDays(days, st);
  st->dayOfWeek = static_cast<int>(((days % 7) + 11) % 7);  // 1 January 1970 was a Thursday
}

SystemTime FromTm(const std::tm& tm, int milliseconds) {
  SystemTime st;
  st.year = tm.tm_year + 1900;
  st.month = tm.tm_mon + 1;
  st.dayOfWeek = tm.tm_wday;
  st.day = tm.tm_mday;
  st.hour = tm.tm_hour;
  st.minute = tm.tm_min;
  st.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second reads as the second before it
  st.milliseconds = milliseconds;
  return st;
}

struct ClockState {
  std::mutex mutex;
  std::function<SystemTime()> testClock;
  TimeSnapshot snapshot;
};

ClockState& State() {
  static ClockState state;
  return state;
}

SystemTime RealLocalTime() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm{};
  const std::time_t seconds = tv.tv_sec;
  if (!localtime_r(&seconds, &tm)) return SystemTime{};
  return FromTm(tm, static_cast<int>(tv.tv_usec / 1000));
}

}  // namespace

SystemTime GetLocalTime() {
  std::function<SystemTime()> clock;
  {
    std::lock_guard lock(State().mutex);
    clock = State().testClock;
  }
  return clock ? clock() : RealLocalTime();
}

void SetClockForTesting(std::function<SystemTime()> clock) {
  std::lock_guard lock(State().mutex);
  State().testClock = std::move(clock);
}

bool SystemTimeToOleDate(const SystemTime& st, double* date) {
  if (!date) return false;
  if (st.year < kFirstYear || st.year > kLastYear || st.month < 1 || st.month > 12 || st.day < 1 ||
      st.day > DaysInMonth(st.year, st.month) || st.hour < 0 || st.hour > 23 || st.minute < 0 ||
      st.minute > 59 || st.second < 0 || st.second > 59 || st.milliseconds < 0 || st.milliseconds > 999) {
    return false;
  }
  const std::int64_t days = DaysFromCivil(st.year, st.month, st.day) - kOleEpochDays;
  const std::int64_t ms = ((st.hour * 60LL + st.minute) * 60 + st.second) * 1000 + st.milliseconds;
  const double fraction = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
  // Before the epoch the whole days count backwards while the time of day still counts forwards.
  *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return true;
}

bool OleDateToSystemTime(double date, SystemTime* st) {
  if (!st || !std::isfinite(date) || date <= kFirstOleDate - 1.0 || date >= kLastOleDateDay + 1.0) {
    return false;
  }
  const double whole = std::trunc(date);
  auto days = static_cast<std::int64_t>(whole);
  auto ms = static_cast<std::int64_t>(std::llround(std::fabs(date - whole) * static_cast<double>(kMsPerDay)));
  if (ms >= kMsPerDay) {  // rounded up to the next midnight
    ms -= kMsPerDay;
    days += 1;
  }
  if (days < static_cast<std::int64_t>(kFirstOleDate) || days > static_cast<std::int64_t>(kLastOleDateDay)) {
    return false;
  }
  SystemTime out;
  SetDay(days + kOleEpochDays, &out);
  out.hour = static_cast<int>(ms / 3'600'000);
  out.minute = static_cast<int>(ms / 60'000 % 60);
  out.second = static_cast<int>(ms / 1000 % 60);
  out.milliseconds = static_cast<int>(ms % 1000);
  *st = out;
  return true;
}

double FileTimeToLocalOleDate(std::time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0.0;
  double date = 0.0;
  return SystemTimeToOleDate(FromTm(tm, 0), &date) ? date : 0.0;
}

std::time_t SystemTimeToTimeT(const SystemTime& st) {
  std::tm fields{};
  fields.tm_year = st.year - 1900;
  fields.tm_mon = st.month - 1;
  fields.tm_mday = st.day;
  fields.tm_hour = st.hour;
  fields.tm_min = st.minute;
  fields.tm_sec = st.second;
  // The time read once as standard time and once as daylight-saving time. A time the clock shows
  // twice (the autumn's repeated hour) is its first pass; a time it skips (the spring's missing
  // hour) is read with the offset before the change, so it lands as far past the change as it
  // lies past the skipped hour's start. Fields out of range carry over as mktime does.
  std::tm wallFields = fields;
  const std::time_t wall = timegm(&wallFields);
  std::tm normalised{};
  if (wall == static_cast<std::time_t>(-1) || !gmtime_r(&wall, &normalised)) return static_cast<std::time_t>(-1);
  std::time_t valid = static_cast<std::time_t>(-1), latest = static_cast<std::time_t>(-1);
  for (int dst : {0, 1}) {
    std::tm t = normalised;
    t.tm_isdst = dst;
    const std::time_t when = std::mktime(&t);
    if (when == static_cast<std::time_t>(-1)) continue;
    std::tm back{};
    if (!localtime_r(&when, &back)) continue;
    const bool shown = back.tm_year == normalised.tm_year && back.tm_mon == normalised.tm_mon &&
                       back.tm_mday == normalised.tm_mday && back.tm_hour == normalised.tm_hour &&
                       back.tm_min == normalised.tm_min && back.tm_sec == normalised.tm_sec;
    if (shown && (valid == static_cast<std::time_t>(-1) || when < valid)) valid = when;
    if (latest == static_cast<std::time_t>(-1) || when > latest) latest = when;
  }
  return valid != static_cast<std::time_t>(-1) ? valid : latest;
}

TimeSnapshot CurrentTime() {
  std::lock_guard lock(State().mutex);
  return State().snapshot;
}

TimeSnapshot RefreshCurrentTime() {
  TimeSnapshot fresh;
  fresh.local = GetLocalTime();
  if (!SystemTimeToOleDate(fresh.local, &fresh.date)) fresh.date = 0.0;
  std::lock_guard lock(State().mutex);
  State().snapshot = fresh;
  return fresh;
}

TimeSnapshot RefreshBrokenDownTime() {
  const SystemTime local = GetLocalTime();
  std::lock_guard lock(State().mutex);
  State().snapshot.local = local;
  return State().snapshot;
}

}  // namespace clk
