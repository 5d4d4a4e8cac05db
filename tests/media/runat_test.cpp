// The run-at-time service against the real at daemon: jobs are listed by atq and read back with
// at -c, exactly as an administrator would see them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>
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

  static std::set<std::string> JobNumbers() {
    std::set<std::string> jobs;
    std::istringstream listing(Capture("atq"));
    for (std::string line; std::getline(listing, line);) jobs.insert(line.substr(0, line.find('\t')));
    return jobs;
  }
  // The script of the pending start of exe, as at(1) stored it.
  static std::string JobScriptOf(const std::string& exe) {
    const auto pending = runat::FindPendingStart(exe);
    return pending ? Capture("at -c " + std::to_string(pending->job)) : std::string();
  }

  TempDir dir;
  std::string executable;
};

// Sets environment variables for one test and restores what was there.
class ScopedEnvironment {
 public:
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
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

// at(1) records the folder it runs in and the job gives up when that folder has gone: a start
// registered from a folder that is removed afterwards still enters a folder that stays.
TEST_F(RunAtTest, AStartFolderRemovedAfterwardsDoesNotLoseTheJob) {
  const std::filesystem::path before = std::filesystem::current_path();
  const std::filesystem::path start = dir.path() / "start here";
  std::filesystem::create_directories(start);
  std::filesystem::current_path(start);
  const bool registered = runat::RegisterStart(executable, std::time(nullptr) + 86400);
  std::filesystem::remove(start);
  const bool registeredWithoutFolder = runat::RegisterStart(executable, std::time(nullptr) + 86460);
  std::filesystem::current_path(before);
  EXPECT_TRUE(registered);
  EXPECT_TRUE(registeredWithoutFolder) << "registered while the working folder is gone";
  const std::string script = JobScriptOf(executable);
  const auto cd = script.find("\ncd ");
  ASSERT_NE(cd, std::string::npos) << script;
  // at(1) escapes every character but letters and digits with a backslash.
  std::string line;
  for (std::size_t i = cd + 1; i < script.size() && script[i] != '\n'; ++i) {
    if (script[i] == '\\') ++i;
    if (i < script.size()) line += script[i];
  }
  EXPECT_EQ(line, "cd " + dir.path().string() + " || {");
}

// Only what the program needs goes into the job, and only values that stay on one line: a value
// holding a line break and the mark of another executable neither reaches the job nor makes the
// other executable's lookups take it; nor does another program's job whose environment holds
// the mark.
TEST_F(RunAtTest, JobsAreRecognisedOnlyByTheMarkWhereTheProgramWritesIt) {
  const std::string other = dir.file("other/QIRNALERT.exe");
  const std::string spoof = "x\n# QIRNALERT-JOB " + other + "\nqirn_target=1";
  {
    ScopedEnvironment env;
    env.Set("DISPLAY", spoof);
    env.Set("QIRN_SPOOF", spoof);
    env.Set("QIRN_PLAIN", "kept");
    env.Set("LC_TIME", "de_DE.UTF-8");
    env.Set("SECRET_TOKEN", "not for the job");
    ASSERT_TRUE(runat::RegisterStart(executable, std::time(nullptr) + 86400));
  }
  EXPECT_FALSE(runat::FindPendingStart(other).has_value());
  EXPECT_TRUE(runat::CancelStart(other));
  ASSERT_TRUE(runat::FindPendingStart(executable).has_value()) << "another executable's cancel took it";
  const std::string script = JobScriptOf(executable);
  EXPECT_EQ(script.find("QIRN_SPOOF"), std::string::npos);
  EXPECT_EQ(script.find("DISPLAY"), std::string::npos);
  EXPECT_EQ(script.find("SECRET_TOKEN"), std::string::npos);
  EXPECT_NE(script.find("export QIRN_PLAIN='kept'\n"), std::string::npos) << script;
  EXPECT_NE(script.find("export LC_TIME='de_DE.UTF-8'\n"), std::string::npos) << script;

  // A job of another program, made with the mark in its environment and in its own lines.
  const std::set<std::string> jobsBefore = JobNumbers();
  ASSERT_EQ(std::system(("env QIRN_SPOOF=" + Quote(spoof) + " sh -c " +
                         Quote("printf 'true\\n# QIRNALERT-JOB %s\\n' " + Quote(other) + " | at -t 203501010000") +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  std::string foreign;
  for (const auto& job : JobNumbers()) {
    if (!jobsBefore.count(job)) foreign = job;
  }
  ASSERT_FALSE(foreign.empty());
  EXPECT_FALSE(runat::FindPendingStart(other).has_value());
  EXPECT_TRUE(runat::CancelStart(other));
  EXPECT_TRUE(JobNumbers().count(foreign)) << "the other program's job stays";
  std::system(("atrm " + foreign).c_str());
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
