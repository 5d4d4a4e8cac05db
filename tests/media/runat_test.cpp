// The run-at-time service against the real at daemon: jobs are listed by atq and read back with
// at -c, exactly as an administrator would see them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/runat.h"
#include "tests/media/test_support.h"

using namespace testsupport;

namespace {

class RunAtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EnsureAtd()) GTEST_SKIP() << "atd cannot be started here";
    executable = dir.file("QIRNALERT.exe");
  }
  void TearDown() override { runat::CancelStart(executable); }

  // How many jobs in atq carry the mark of our executable.
  int MarkedJobs() const {
    int count = 0;
    std::string listing = Capture("atq");
    std::size_t pos = 0;
    while (pos < listing.size()) {
      const auto end = listing.find('\n', pos);
      const std::string line = listing.substr(pos, end - pos);
      pos = end == std::string::npos ? listing.size() : end + 1;
      const std::string job = line.substr(0, line.find('\t'));
      if (job.empty()) continue;
      if (Capture("at -c " + job).find("# QIRNALERT-JOB " + executable + "\n") != std::string::npos) ++count;
    }
    return count;
  }

  TempDir dir;
  std::string executable;
};

TEST_F(RunAtTest, RegisteringReplacesThePendingStartAndCancellingRemovesIt) {
  const std::time_t first = std::time(nullptr) + 2 * 86400 + 20;
  ASSERT_TRUE(runat::RegisterStart(executable, first));
  auto pending = runat::FindPendingStart(executable);
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->when, first);
  EXPECT_EQ(MarkedJobs(), 1);

  const std::time_t second = first + 3600 + 7;
  ASSERT_TRUE(runat::RegisterStart(executable, second));
  pending = runat::FindPendingStart(executable);
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->when, second);
  EXPECT_EQ(MarkedJobs(), 1);

  // at(1) counts minutes: the job is queued at the start of the minute of the registered time.
  char minute[32];
  tm local{};
  localtime_r(&second, &local);
  std::strftime(minute, sizeof minute, "%H:%M:00 %Y", &local);
  EXPECT_NE(Capture("atq").find(minute), std::string::npos);

  EXPECT_TRUE(runat::CancelStart(executable));
  EXPECT_FALSE(runat::FindPendingStart(executable).has_value());
  EXPECT_EQ(MarkedJobs(), 0);
}

TEST_F(RunAtTest, StartsOfOtherExecutablesAreLeftAlone) {
  const std::string other = dir.file("other folder/QIRNALERT.exe");
  const std::time_t when = std::time(nullptr) + 86400;
  ASSERT_TRUE(runat::RegisterStart(other, when));
  ASSERT_TRUE(runat::RegisterStart(executable, when + 60));
  EXPECT_TRUE(runat::CancelStart(executable));
  auto pending = runat::FindPendingStart(other);
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->when, when);
  runat::CancelStart(other);
}

TEST_F(RunAtTest, RefusesWhatTheJobCannotCarry) {
  const std::time_t later = std::time(nullptr) + 86400;
  EXPECT_FALSE(runat::RegisterStart(dir.file("bad\nname.exe"), later));
  EXPECT_FALSE(runat::RegisterStart("relative/QIRNALERT.exe", later));
  EXPECT_FALSE(runat::RegisterStart(executable, std::time(nullptr) - 60));
  EXPECT_FALSE(runat::FindPendingStart(executable).has_value());
}

// The job starts the executable with exactly "AppRunAtTime", to the second, with the display
// variables at(1) would drop. Waits for the daemon: up to two minutes.
TEST_F(RunAtTest, JobStartsTheExecutableAtTheSecondWithTheDisplay) {
  const std::string quoted = dir.file("it's here/QIRNALERT.exe");
  std::filesystem::create_directories(std::filesystem::path(quoted).parent_path());
  const std::string record = dir.file("record");
  WriteFile(quoted, "#!/bin/sh\n{ echo \"$#:$1\"; date +%s; echo \"$DISPLAY\"; echo \"$QIRN_MARK\"; } > " +
                        Quote(record + ".tmp") + " && mv " + Quote(record + ".tmp") + " " + Quote(record) + "\n");
  std::filesystem::permissions(quoted, std::filesystem::perms::owner_all);
  setenv("DISPLAY", ":77", 1);
  setenv("QIRN_MARK", "a 'quoted' value", 1);
  const std::time_t when = std::time(nullptr) + 65;
  ASSERT_TRUE(runat::RegisterStart(quoted, when));
  unsetenv("QIRN_MARK");
  for (int i = 0; i < 1300 && FileSize(record) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  runat::CancelStart(quoted);
  std::istringstream lines(ReadFile(record));
  std::string args, started, display, mark;
  std::getline(lines, args);
  std::getline(lines, started);
  std::getline(lines, display);
  std::getline(lines, mark);
  EXPECT_EQ(args, "1:AppRunAtTime");
  ASSERT_FALSE(started.empty());
  const long long at = std::stoll(started);
  EXPECT_GE(at, static_cast<long long>(when));
  EXPECT_LE(at, static_cast<long long>(when) + 2);
  EXPECT_EQ(display, ":77");
  EXPECT_EQ(mark, "a 'quoted' value");
}

}  // namespace
