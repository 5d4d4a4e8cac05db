// OLE Automation dates, the current time snapshot, local time conversions and locale formats.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <thread>

#include "moments.h"
#include "platform/clock.h"
#include "platform/locale.h"

namespace {

using clk::SystemTime;

// Compares every broken-down field except dayOfWeek, which the tables check on their own where
// they give it.
void ExpectSameMoment(const SystemTime& a, const SystemTime& b) {
  EXPECT_EQ(a.year, b.year);
  EXPECT_EQ(a.month, b.month);
  EXPECT_EQ(a.day, b.day);
  EXPECT_EQ(a.hour, b.hour);
  EXPECT_EQ(a.minute, b.minute);
  EXPECT_EQ(a.second, b.second);
  EXPECT_EQ(a.milliseconds, b.milliseconds);
}

// Each row is checked both ways, with exact equality and no tolerance. Day 0 is 30 December 1899,
// so 2.5 is two days later, 1 January 1900, plus half a day, 12:00. In the 2024 rows, 50730 s is
// 14 h (50400 s) plus 330 s, so 14:05:30, and the extra 1 in 86400000 is one millisecond. Weekdays
// count from Sunday as 0: 30 December 1899 is a Saturday, 6.
TEST(OleDate, KnownDatesBothWays) {
  const struct {
    double date;
    SystemTime st;
    int dayOfWeek;
  } cases[] = {
      {0.0, At(1899, 12, 30), 6},
      {1.0, At(1899, 12, 31), 0},
      {-1.0, At(1899, 12, 29), 5},
      {-1.25, At(1899, 12, 29, 6), 5},
      {2.5, At(1900, 1, 1, 12), 1},
      {60.0, At(1900, 2, 28), 3},
      {61.0, At(1900, 3, 1), 4},
      {-36357.75, At(1800, 6, 15, 18), 0},
      {45358.0 + 50730.0 / 86400.0, At(2024, 3, 7, 14, 5, 30), 4},
      {45358.0 + 50730001.0 / 86400000.0, At(2024, 3, 7, 14, 5, 30, 1), 4},
      {-657434.0, At(100, 1, 1), 5},
      {2958465.0 + 86399999.0 / 86400000.0, At(9999, 12, 31, 23, 59, 59, 999), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    // Prefilled with a value no row expects, so a call that returned true without writing the date
    // would still fail.
    double date = 1234.0;
    ASSERT_TRUE(clk::SystemTimeToOleDate(c.st, &date));
    EXPECT_EQ(date, c.date);
    SystemTime back;
    ASSERT_TRUE(clk::OleDateToSystemTime(c.date, &back));
    ExpectSameMoment(back, c.st);
    EXPECT_EQ(back.dayOfWeek, c.dayOfWeek);
  }
}

TEST(OleDate, NegativeFractionCountsForwardWithinTheDay) {
  // Between -1 and 1 the day is the epoch's either way: -0.5 is noon of 30 December 1899.
  SystemTime st;
  ASSERT_TRUE(clk::OleDateToSystemTime(-0.5, &st));
  ExpectSameMoment(st, At(1899, 12, 30, 12));
  // Just below a whole negative day the time rounds up to the next midnight.
  ASSERT_TRUE(clk::OleDateToSystemTime(-1.9999999999, &st));
  // The day part -1 is 29 December. 0.9999999999 of a day is about 86399999.99 ms, which rounds to
  // 86400000, a whole day, so it carries into 30 December at 00:00:00.000.
  ExpectSameMoment(st, At(1899, 12, 30));
}

// A fixed seed makes a failing date come back on every run. Days stop at 28, so any year and month
// give a valid date.
TEST(OleDate, EveryMillisecondRoundTripsAcrossTheRange) {
  std::mt19937_64 random(20240307);
  std::uniform_int_distribution<int> year(100, 9999), month(1, 12), day(1, 28), hour(0, 23), minute(0, 59),
      ms(0, 999);
  for (int i = 0; i < 200000; ++i) {
    const SystemTime st = At(year(random), month(random), day(random), hour(random), minute(random),
                             minute(random), ms(random));
    double date = 0.0;
    ASSERT_TRUE(clk::SystemTimeToOleDate(st, &date));
    SystemTime back;
    ASSERT_TRUE(clk::OleDateToSystemTime(date, &back));
    ExpectSameMoment(back, st);
    // Stops at the first failed round trip and prints its date, instead of letting up to 200000
    // iterations each add failures.
    ASSERT_FALSE(HasFailure()) << st.year << "-" << st.month << "-" << st.day << " " << st.milliseconds;
  }
}

TEST(OleDate, OutOfRangeIsRefused) {
  // Each entry breaks one rule: a year below 100 or above 9999, month 0 or 13, 29 February 1900
  // (divisible by 100 but not by 400, so not a leap year), 31 April, day 0, hour 24, minute 60,
  // second 60, millisecond 1000, and a negative hour.
  const SystemTime bad[] = {At(99, 12, 31),  At(10000, 1, 1),     At(2024, 0, 1),  At(2024, 13, 1),
                            At(1900, 2, 29), At(2023, 4, 31),     At(2024, 1, 0),  At(2024, 1, 1, 24),
                            At(2024, 1, 1, 0, 60), At(2024, 1, 1, 0, 0, 60), At(2024, 1, 1, 0, 0, 0, 1000),
                            At(2024, 1, 1, -1)};
  for (const SystemTime& st : bad) {
    // 42.0 shows that a refused conversion leaves the output untouched.
    double date = 42.0;
    EXPECT_FALSE(clk::SystemTimeToOleDate(st, &date)) << st.year << "-" << st.month << "-" << st.day;
    EXPECT_EQ(date, 42.0);
  }
  double leap = 0.0;
  // 2000 is divisible by 400, so its 29 February is accepted where 1900's was refused.
  EXPECT_TRUE(clk::SystemTimeToOleDate(At(2000, 2, 29), &leap));

  // NaN and both infinities, then one day past each end of the range. 2958466 is the day after
  // 9999-12-31 (2958465 in the table above) and -657435 the day before 100-01-01 (-657434). ±1e300
  // lie far beyond any day count.
  const double badDates[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 2958466.0, -657435.0, 1e300, -1e300};
  for (double date : badDates) {
    SystemTime st = At(2001, 2, 3);
    EXPECT_FALSE(clk::OleDateToSystemTime(date, &st)) << date;
    EXPECT_EQ(st.year, 2001);
  }
}

// Saves TZ before each test and restores it afterwards, keeping apart an unset TZ and an empty
// one, so that a zone set by one test never reaches the next. TearDown also removes any test
// clock.
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? tz : "";
    hadZone_ = tz != nullptr;
  }
  void TearDown() override {
    if (hadZone_) setenv("TZ", saved_.c_str(), 1); else unsetenv("TZ");
    // tzset makes the C library reread TZ after it changes; Zone does the same on each switch.
    tzset();
    clk::SetClockForTesting(nullptr);
  }
  static void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::string saved_;
  bool hadZone_ = false;
};

// Time 0 in UTC is day 25569, the number of days from 30 December 1899 to 1 January 1970.
// 1709820330 is 2024-03-07 14:05:30 UTC. Berlin in winter adds 3600 s (50730 + 3600 = 54330), and
// New York subtracts 18000 s (50730 − 18000 = 32730).
TEST_F(LocalZone, FileTimesAndTimeTInTheLocalZone) {
  const struct {
    const char* zone;
    std::time_t t;
    double date;
  } cases[] = {
      {"UTC", 0, 25569.0},
      {"UTC", 1709820330, 45358.0 + 50730.0 / 86400.0},
      {"Europe/Berlin", 1709820330, 45358.0 + 54330.0 / 86400.0},  // winter: one hour ahead
      {"Europe/Berlin", 1719698400, 45473.0},                      // summer: 30 June 2024 midnight
      {"America/New_York", 1709820330, 45358.0 + 32730.0 / 86400.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    Zone(c.zone);
    EXPECT_EQ(clk::FileTimeToLocalOleDate(c.t), c.date);
    SystemTime st;
    ASSERT_TRUE(clk::OleDateToSystemTime(c.date, &st));
    // The reverse step reads the broken-down time as local time in the zone just set, and it must
    // land on the same second.
    EXPECT_EQ(clk::SystemTimeToTimeT(st), c.t);
  }
}

// The test clock replaces the real one for both refresh calls. CurrentTime returns the last
// refreshed snapshot without reading the clock again.
TEST_F(LocalZone, SnapshotFollowsTheTestClockAndTheRealOne) {
  clk::SetClockForTesting([] { return At(2024, 3, 7, 14, 5, 30); });
  const clk::TimeSnapshot fresh = clk::RefreshCurrentTime();
  EXPECT_EQ(fresh.date, 45358.0 + 50730.0 / 86400.0);
  EXPECT_EQ(clk::CurrentTime().date, fresh.date);
  EXPECT_EQ(clk::CurrentTime().local.second, 30);

  clk::SetClockForTesting([] { return At(2024, 3, 7, 14, 5, 45); });
  // The clock now reads 15 s later. RefreshBrokenDownTime updates only the local fields, so date
  // keeps the value from the previous full refresh.
  const clk::TimeSnapshot brokenDown = clk::RefreshBrokenDownTime();
  EXPECT_EQ(brokenDown.local.second, 45);
  EXPECT_EQ(brokenDown.date, fresh.date) << "only the broken-down part is refreshed";

  clk::SetClockForTesting(nullptr);
  Zone("UTC");
  // With the test clock removed, the real reading must fall between two time() calls taken around
  // it. after + 1 covers the fraction of a second that time() drops.
  const std::time_t before = std::time(nullptr);
  const clk::TimeSnapshot real = clk::RefreshCurrentTime();
  const std::time_t after = std::time(nullptr);
  EXPECT_GE(real.date, clk::FileTimeToLocalOleDate(before));
  EXPECT_LE(real.date, clk::FileTimeToLocalOleDate(after + 1));
}

// The test clock alternates between two moments far apart while one thread refreshes without
// pause. Each snapshot read here must convert from its local fields to exactly its own date, so a
// snapshot that mixes the date of one reading with the fields of the other is counted.
TEST(CurrentTime, SnapshotIsConsistentAcrossThreads) {
  clk::SetClockForTesting([] {
    // static, so the count persists across calls and successive readings alternate; atomic, so
    // concurrent calls each get their own tick.
    static std::atomic<int> tick{0};
    const int t = tick++ % 2;
    return t ? At(2024, 3, 7, 14, 5, 30) : At(1800, 6, 15, 18);
  });
  std::atomic<bool> stop{false};
  std::thread refresher([&] {
    while (!stop) clk::RefreshCurrentTime();
  });
  int inconsistent = 0;
  for (int i = 0; i < 20000; ++i) {
    const clk::TimeSnapshot s = clk::CurrentTime();
    double date = 0.0;
    // A snapshot whose year is 0 lies outside the convertible range and is not compared.
    if (s.local.year != 0 && (!clk::SystemTimeToOleDate(s.local, &date) || date != s.date)) ++inconsistent;
  }
  stop = true;
  refresher.join();
  clk::SetClockForTesting(nullptr);
  EXPECT_EQ(inconsistent, 0);
}

// LC_ALL, LC_TIME and LANG are tried in that order, and the first non-empty one decides, so an
// empty LC_ALL yields to LC_TIME. C, POSIX or nothing at all give en_US. The codeset after '.' and
// the modifier after '@' are dropped: fr_FR.UTF-8 gives fr_FR and sr_RS@latin gives sr_RS.
TEST(Locale, UserLocaleFromTheEnvironment) {
  const char* names[] = {"LC_ALL", "LC_TIME", "LANG"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    saved[i] = v ? v : "";
  }
  const struct {
    const char* all;
    const char* time;
    const char* lang;
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, "en_US"},          {nullptr, nullptr, "C", "en_US"},
      {nullptr, nullptr, "POSIX", "en_US"},          {nullptr, nullptr, "fr_FR.UTF-8", "fr_FR"},
      {nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"}, {"en_GB", "de_DE.UTF-8", "fr_FR", "en_GB"},
      {"", "sr_RS@latin", nullptr, "sr_RS"},
  };
  for (const auto& c : cases) {
    const char* values[] = {c.all, c.time, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(names[i], values[i], 1); else unsetenv(names[i]);
    }
    EXPECT_EQ(clk::UserTimeLocale(), c.expected);
  }
  for (int i = 0; i < 3; ++i) {
    if (had[i]) setenv(names[i], saved[i].c_str(), 1); else unsetenv(names[i]);
  }
}

// Short times drop the seconds without rounding: 08:00:59 stays 08:00 and 23:59:01 stays 23:59.
// Dates keep all four year digits, 1850 included. The en_US text puts a narrow no-break space
// (U+202F) before PM.
TEST(Locale, ShortTimeWithoutSecondsAndShortDateWithTheFullYear) {
  const struct {
    const char* locale;
    SystemTime st;
    const char* time;
    const char* date;
  } cases[] = {
      {"de_DE", At(2024, 3, 1, 8, 0, 59), "08:00", "01.03.2024"},
      {"de_DE", At(1850, 12, 24, 23, 59, 1), "23:59", "24.12.1850"},
      {"en_US", At(2024, 3, 1, 14, 5, 30), "2:05\u202fPM", "3/1/2024"},
      {"en_GB", At(2024, 3, 1, 14, 5), "14:05", "01/03/2024"},
      {"fr_FR", At(2024, 3, 7, 9, 7), "09:07", "07/03/2024"},
      {"ja_JP", At(2024, 3, 7, 9, 7), "9:07", "2024/03/07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(clk::ShortTimeText(c.st, c.locale), c.time);
    EXPECT_EQ(clk::ShortDateText(c.st, c.locale), c.date);
  }
  // A time no calendar holds falls back to plain digits rather than to an unset text.
  EXPECT_EQ(clk::ShortTimeText(At(2024, 2, 30, 7, 5), "de_DE"), "07:05");
  // The fallback date is year-month-day whatever the locale, where de_DE would otherwise give
  // day.month.year.
  EXPECT_EQ(clk::ShortDateText(At(2024, 2, 30, 7, 5), "de_DE"), "2024-02-30");
}

}  // namespace
