// Saves from two threads and from two processes never interleave, and a load never sees half of
// one save: every load reads the nine values of a single save.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "store_fixture.h"

namespace {

using ConcurrentSaveTest = StoreTest;

// Saves made by each writer thread or process; SaveSettingsFromTwoThreads gives each thread half
// of this number.
constexpr int kSavesPerWriter = 60;
// The six 4-byte values of a save. Together with kDoubleNames they make the nine values that
// LoadedOneSave checks.
constexpr const char* kIntNames[] = {"Alert distance", "Alert warning", "GPS Rx always",
                                     "Autodownload time", "Download map", "Paypal donate"};
constexpr const char* kDoubleNames[] = {"Last latitude", "Last longitude", "Last date"};

// One save in which every value carries the same tag.
bool SaveTagged(std::int32_t tag) {
  // One open key is one save: the values written before Close are committed together or not at
  // all.
  reg::Key key;
  if (reg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, key.Receive()) != reg::ERROR_SUCCESS) return false;
  for (const char* name : kIntNames) {
    if (reg::RegSetValueEx(key.get(), name, reg::REG_DWORD, &tag, 4) != reg::ERROR_SUCCESS) return false;
  }
  // Gives each tag its own 8-byte pattern. tag + 0.5 is exact for these small tags, so
  // LoadedOneSave can compare with ==.
  const double value = tag + 0.5;
  for (const char* name : kDoubleNames) {
    if (reg::RegSetValueEx(key.get(), name, reg::REG_DWORD, &value, 8) != reg::ERROR_SUCCESS) return false;
  }
  return key.Close() == reg::ERROR_SUCCESS;
}

bool LoadedOneSave() {
  const AppSettingsRecord& s = AppSettings;
  // The alert distance is taken as the save's tag. Every other field must then hold that tag, or
  // tag + 0.5 for the three doubles.
  const std::int32_t tag = s.alertDistanceIndex;
  const double value = tag + 0.5;
  return s.hideWarning == tag && s.gpsAlways == tag && s.autoDownloadIndex == tag && s.downloadMap == tag &&
         s.donate == tag && s.lastLatitude == value && s.lastLongitude == value && s.lastDate == value;
}

// Loads until told to stop; counts the loads that mixed two saves.
int LoadUntil(const std::function<bool()>& done) {
  int torn = 0;
  do {
    // A failed load, as when no store exists yet in the process test, is not counted as torn. The
    // do-while loads at least once even if the writers have already finished.
    if (LoadSettings() && !LoadedOneSave()) ++torn;
  } while (!done());
  return torn;
}

TEST_F(ConcurrentSaveTest, TwoThreadsSaving) {
  ASSERT_TRUE(SaveTagged(0));
  std::atomic<int> finished{0};
  std::atomic<int> failures{0};
  auto writer = [&](std::int32_t base) {
    for (int i = 1; i <= kSavesPerWriter; ++i) {
      if (!SaveTagged(base + i)) ++failures;
    }
    ++finished;
  };
  std::thread a(writer, 1000);
  std::thread b(writer, 2000);
  // This thread keeps loading while both writers save, until both have counted themselves
  // finished.
  const int torn = LoadUntil([&] { return finished.load() == 2; });
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn, 0);
  ASSERT_TRUE(LoadSettings());
  EXPECT_TRUE(LoadedOneSave());
  // Whichever writer committed last wins, so the final tag of either writer is accepted.
  EXPECT_TRUE(AppSettings.alertDistanceIndex == 1000 + kSavesPerWriter ||
              AppSettings.alertDistanceIndex == 2000 + kSavesPerWriter);
}

TEST_F(ConcurrentSaveTest, TwoProcessesSavingFromTheFirstRun) {
  // The store does not exist yet: both processes create it at once.
  pid_t children[2] = {};
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_NE(children[c], -1);
    if (children[c] == 0) {
      int failures = 0;
      for (int i = 1; i <= kSavesPerWriter; ++i) failures += SaveTagged((c + 1) * 1000 + i) ? 0 : 1;
      // _exit skips the exit handlers of the parent's copied state. Exit code 1 reports any failed
      // save.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  int exited = 0;
  // -1 marks a child not yet reaped, so waitpid keeps being polled for it without blocking the
  // loads.
  int statuses[2] = {-1, -1};
  const int torn = LoadUntil([&] {
    for (int c = 0; c < 2; ++c) {
      if (statuses[c] == -1 && waitpid(children[c], &statuses[c], WNOHANG) == children[c]) ++exited;
    }
    return exited == 2;
  });
  for (int status : statuses) {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(torn, 0);
  ASSERT_TRUE(LoadSettings());
  EXPECT_TRUE(LoadedOneSave());
}

// Both threads save the same in-memory record. After the record is reset, the load must give back
// the saved values.
TEST_F(ConcurrentSaveTest, SaveSettingsFromTwoThreads) {
  AppSettings.lastLatitude = 48.5;
  AppSettings.lastLongitude = 2.25;
  std::atomic<int> failures{0};
  auto saver = [&] {
    for (int i = 0; i < kSavesPerWriter / 2; ++i) {
      if (!SaveSettings()) ++failures;
    }
  };
  std::thread a(saver);
  std::thread b(saver);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  AppSettings = AppSettingsRecord{};
  ASSERT_TRUE(LoadSettings());
  EXPECT_EQ(AppSettings.lastLatitude, 48.5);
  EXPECT_EQ(AppSettings.lastLongitude, 2.25);
}

}  // namespace
