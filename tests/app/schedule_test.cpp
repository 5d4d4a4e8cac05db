// The command-line rule, and the registration of the next automatic start with a fixed clock
// against the real at daemon.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

#include "app/mainwnd.h"
#include "app/schedule.h"
#include "platform/clock.h"
#include "platform/runat.h"
#include "settings/settings.h"
#include "tests/media/test_support.h"

using namespace testsupport;

namespace {

TEST(CommandLineTest, OnlyExactlyAppRunAtTimeIsScheduled) {
  struct Case {
    std::vector<const char*> args;
    bool scheduled;
  };
  const Case cases[] = {
      {{"QIRNALERT.exe", "AppRunAtTime"}, true},
      {{"QIRNALERT.exe"}, false},
      {{"QIRNALERT.exe", "apprunattime"}, false},
      {{"QIRNALERT.exe", "AppRunAtTime "}, false},
      {{"QIRNALERT.exe", " AppRunAtTime"}, false},
      {{"QIRNALERT.exe", "AppRunAtTimeX"}, false},
      {{"QIRNALERT.exe", "AppRunAtTime", "x"}, false},
      {{"QIRNALERT.exe", "x", "AppRunAtTime"}, false},
      {{"QIRNALERT.exe", ""}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = c.args;
    argv.push_back(nullptr);
    EXPECT_EQ(IsScheduledCommandLine(static_cast<int>(c.args.size()), argv.data()), c.scheduled)
        << ::testing::PrintToString(c.args);
  }
}

// A local time some days ahead of the real clock, so that at(1) takes the job.
clk::SystemTime DaysAhead(int days, int hour, int minute, int second) {
  std::time_t t = std::time(nullptr) + days * 86400;
  tm local{};
  localtime_r(&t, &local);
  clk::SystemTime st;
  st.year = local.tm_year + 1900;
  st.month = local.tm_mon + 1;
  st.day = local.tm_mday;
  st.hour = hour;
  st.minute = minute;
  st.second = second;
  return st;
}

tm Local(std::time_t t) {
  tm local{};
  localtime_r(&t, &local);
  return local;
}

class ScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EnsureAtd()) GTEST_SKIP() << "atd cannot be started here";
    executable = dir.file("QIRNALERT.exe");
  }
  void TearDown() override {
    runat::CancelStart(executable);
    clk::SetClockForTesting({});
    AppSettings = AppSettingsRecord{};
  }
  TempDir dir;
  std::string executable;
};

TEST_F(ScheduleTest, WorkedTimesAreRegisteredWithAtd) {
  struct Case {
    const char* what;
    clk::SystemTime now;
    int index;
    int dayOffset;  // of the registered start from `now`
    int hourFrom, hourTo;
    int second;
  };
  const Case cases[] = {
      {"14:37:20 every 6 hours", DaysAhead(2, 14, 37, 20), 3, 0, 20, 20, 20},
      {"22:10 every day", DaysAhead(2, 22, 10, 0), 1, 1, 6, 9, 0},
      {"23:50 every hour", DaysAhead(2, 23, 50, 0), 6, 1, 0, 0, 0},
      {"09:05:59 every 12 hours", DaysAhead(2, 9, 5, 59), 2, 0, 21, 21, 59},
      {"21:00 every 4 hours", DaysAhead(2, 21, 0, 0), 4, 1, 1, 1, 0},
      {"11:14 every 2 hours", DaysAhead(2, 11, 14, 0), 5, 0, 13, 13, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clk::SetClockForTesting([now = c.now] { return now; });
    AppSettings.autoDownloadIndex = c.index;
    const std::time_t nowT = clk::SystemTimeToTimeT(c.now);
    const tm expectedDay = Local(nowT + c.dayOffset * 86400);
    // The hour of "every day" and every minute are drawn afresh each time.
    for (int round = 0; round < 4; ++round) {
      ScheduleNextRun(executable);
      const auto pending = runat::FindPendingStart(executable);
      ASSERT_TRUE(pending.has_value());
      const tm at = Local(pending->when);
      EXPECT_EQ(at.tm_mday, expectedDay.tm_mday);
      EXPECT_EQ(at.tm_mon, expectedDay.tm_mon);
      EXPECT_GE(at.tm_hour, c.hourFrom);
      EXPECT_LE(at.tm_hour, c.hourTo);
      EXPECT_GE(at.tm_min, 0);
      EXPECT_LE(at.tm_min, 14);
      EXPECT_EQ(at.tm_sec, c.second);
      // atq shows the job at the start of its minute.
      char shown[32];
      std::strftime(shown, sizeof shown, "%H:%M:00 %Y", &at);
      EXPECT_NE(Capture("atq").find(shown), std::string::npos) << shown;
    }
  }
}

TEST_F(ScheduleTest, SpreadCoversTheWholeRange) {
  const clk::SystemTime now = DaysAhead(3, 22, 10, 0);
  std::set<int> hours, minutes;
  for (int i = 0; i < 400; ++i) {
    clk::SystemTime next;
    ASSERT_TRUE(NextRunTime(now, 1, &next));
    hours.insert(next.hour);
    minutes.insert(next.minute);
  }
  EXPECT_EQ(hours, (std::set<int>{6, 7, 8, 9}));
  EXPECT_EQ(minutes.size(), 15u);
  EXPECT_EQ(*minutes.rbegin(), 14);
}

TEST_F(ScheduleTest, NeverAndUnknownRowsRegisterNothing) {
  const clk::SystemTime now = DaysAhead(2, 14, 37, 20);
  clk::SetClockForTesting([now] { return now; });
  for (int index : {0, 7, -1, 1000}) {
    AppSettings.autoDownloadIndex = index;
    ScheduleNextRun(executable);
    EXPECT_FALSE(runat::FindPendingStart(executable).has_value()) << index;
  }
}

TEST_F(ScheduleTest, YearEndRollsOver) {
  clk::SystemTime now = DaysAhead(0, 23, 50, 0);
  now.year += 1;
  now.month = 12;
  now.day = 31;
  clk::SetClockForTesting([now] { return now; });
  AppSettings.autoDownloadIndex = 6;
  ScheduleNextRun(executable);
  const auto pending = runat::FindPendingStart(executable);
  ASSERT_TRUE(pending.has_value());
  const tm at = Local(pending->when);
  EXPECT_EQ(at.tm_year + 1900, now.year + 1);
  EXPECT_EQ(at.tm_mon, 0);
  EXPECT_EQ(at.tm_mday, 1);
  EXPECT_EQ(at.tm_hour, 0);
  EXPECT_LE(at.tm_min, 14);
}

// Berlin's daylight-saving changes of 2030, with a fixed clock an hour and a bit before each:
// in autumn 02:00 to 03:00 comes twice (03:00 CEST goes back to 02:00 CET), in spring it never
// comes (02:00 CET jumps to 03:00 CEST). "Every hour" lands in that hour; the start is its first
// pass in autumn and the hour after the gap in spring, and at(1) queues it at that very minute.
TEST_F(ScheduleTest, DaylightSavingChangesGiveOneUnambiguousStart) {
  const char* const zone = std::getenv("TZ");
  const std::string savedZone = zone ? zone : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  struct Case {
    const char* what;
    clk::SystemTime now;
    int utcHour;
  };
  const Case cases[] = {
      {"autumn", {2030, 10, 0, 27, 1, 20, 5, 0}, 0},  // 02:mm CEST, the first pass
      {"spring", {2030, 3, 0, 31, 1, 20, 5, 0}, 1},   // 03:mm CEST, after the gap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clk::SetClockForTesting([now = c.now] { return now; });
    AppSettings.autoDownloadIndex = 6;
    ScheduleNextRun(executable);
    const auto pending = runat::FindPendingStart(executable);
    ASSERT_TRUE(pending.has_value());
    tm utc{};
    gmtime_r(&pending->when, &utc);
    EXPECT_EQ(utc.tm_mday, c.now.day);
    EXPECT_EQ(utc.tm_hour, c.utcHour);
    EXPECT_LE(utc.tm_min, 14);
    EXPECT_EQ(utc.tm_sec, 5);
    EXPECT_EQ(pending->queuedAt, pending->when - 5);
  }
  if (zone) {
    setenv("TZ", savedZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
