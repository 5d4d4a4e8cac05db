// The main window's run: preparation, the pending start cancelled by every run and registered
// only by an interactive one, the scheduled check of the stored position against a loopback
// feed, and the scheduled run that waits for the receiver (on a serial line or behind gpsd).
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include "tests/app/shell_fixture.h"
#include "tests/gps/fake_receiver.h"
#include "tests/gps/gpsd_server.h"
#include "tests/gps/nmea_samples.h"

using namespace shelltest;

namespace {

class RunTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    atd = testsupport::EnsureAtd();
  }
  // A start pending from an earlier run, for a day ahead.
  void PendingFromEarlierRun() {
    ASSERT_TRUE(runat::RegisterStart(Executable(), std::time(nullptr) + 86400));
  }
  // The pending start lies `hours` ahead (within the hour the minute rule moves it).
  void ExpectNextStartIn(double hours) {
    const auto pending = runat::FindPendingStart(Executable());
    ASSERT_TRUE(pending.has_value());
    const std::time_t now = std::time(nullptr);
    EXPECT_GT(pending->when, now + static_cast<std::time_t>(hours * 3600) - 3600);
    EXPECT_LE(pending->when, now + static_cast<std::time_t>(hours * 3600) + 3600);
  }
  // A scheduled "GPS Rx always" run with COM0 mapped to com0, where receiver has a fix near a
  // case: the position arrives while the main window waits, is stored, and leads to the fetch and
  // the alert; then the run ends.
  void ScheduledRunAlertsForTheReceivedPosition(FakeReceiver& receiver, const std::string& com0) {
    setenv("QIRN_COM0", com0.c_str(), 1);
    receiver.StartSending(WithChecksum("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), true,
                          64, 20);
    cases = {{48.1273, 11.5166}, kNearCase};
    // The stored position (Oslo) is near the other case: only the received one may count.
    Store(kHomeLatitude, kHomeLongitude, Now(), 0, 0, 1);
    context_.mode = RunMode::Scheduled;
    double closest = 0.0;
    ScreenWatcher watcher([&](wm::HWND top, int id) {
      if (id != res::kAlertScreen) return;
      closest = summary_.closestDistance;
      wm::Tap(top);
    });
    RunMainWindow();
    receiver.StopSending();
    EXPECT_EQ(watcher.Seen(), std::vector<int>{res::kAlertScreen});
    EXPECT_NEAR(closest, 1112.0, 5.0);
    EXPECT_EQ(FeedRequests(), 1);
    const AppSettingsRecord stored = Stored();
    EXPECT_NEAR(stored.lastLatitude, 48.1173, 1e-9);
    EXPECT_NEAR(stored.lastLongitude, 11.0 + 31.0 / 60.0, 1e-9);
    EXPECT_FALSE(mainRun.WaitingForReceiver());
  }
  bool atd = false;
};

TEST_F(RunTest, CreationReadsTheProgramFolderAndScreen) {
  context_.mode = RunMode::Scheduled;
  context_.programFolder.clear();
  // Nothing stored: the scheduled run does nothing and the window closes during creation.
  EXPECT_EQ(wm::CreateHiddenWindow(kMainClassName, kMainWindowTitle, MainWindowProc, &mainRun), nullptr);
  char self[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
  const std::string path(self);
  EXPECT_EQ(context_.programFolder, path.substr(0, path.rfind('/') + 1));
  EXPECT_EQ(FeedRequests(), 0);
  wm::RunMessageLoop();  // the quit message the closed window left
}

TEST_F(RunTest, ScheduledRunWithoutPositionOrDateDoesNothing) {
  cases = {kNearCase};
  struct Stored {
    const char* what;
    double latitude, longitude, date;
  };
  const Stored stored[] = {
      {"no latitude", 200.0, kHomeLongitude, 45000.5},
      {"no longitude", kHomeLatitude, 200.0, 45000.5},
      {"no date", kHomeLatitude, kHomeLongitude, 0.0},
  };
  for (const auto& s : stored) {
    SCOPED_TRACE(s.what);
    if (atd) PendingFromEarlierRun();
    Store(s.latitude, s.longitude, s.date, 3);
    context_.mode = RunMode::Scheduled;
    ScreenWatcher watcher([](wm::HWND, int) {});
    RunMainWindow();
    EXPECT_TRUE(watcher.Seen().empty());
    EXPECT_EQ(FeedRequests(), 0);
    // The earlier start is replaced by the next one of the same interval.
    if (atd) ExpectNextStartIn(6.0);
  }
}

TEST_F(RunTest, ScheduledRunWithANearCaseOpensTheAlertScreen) {
  cases = {kFarCase, kNearCase};
  Store(kHomeLatitude, kHomeLongitude, Now(), 3);
  context_.mode = RunMode::Scheduled;
  std::string sentence;
  ScreenWatcher watcher([&](wm::HWND top, int id) {
    if (id != res::kAlertScreen) return;
    sentence = wm::GetDlgItemText(top, res::kTimeLine);
    wm::Tap(top);
  });
  RunMainWindow();
  EXPECT_EQ(watcher.Seen(), std::vector<int>{res::kAlertScreen});
  EXPECT_EQ(FeedRequests(), 1);
  EXPECT_EQ(summary_.nearCount, 1);
  // 1.5 km in the miles of the default alert distance.
  EXPECT_EQ(sentence, "the closest known flu case\nwas 0.93 mil\nfrom your location");
  if (atd) ExpectNextStartIn(6.0);
}

TEST_F(RunTest, ScheduledRunWithoutANearCaseEndsSilently) {
  cases = {kFarCase};
  Store(kHomeLatitude, kHomeLongitude, Now());
  context_.mode = RunMode::Scheduled;
  ScreenWatcher watcher([](wm::HWND, int) {});
  RunMainWindow();
  EXPECT_TRUE(watcher.Seen().empty());
  EXPECT_EQ(FeedRequests(), 1);
  EXPECT_EQ(summary_.totalCases, 1);
  EXPECT_EQ(summary_.nearCount, 0);
}

TEST_F(RunTest, AlertWithMapChosenIsFollowedByTheMapView) {
  cases = {kNearCase};
  Store(kHomeLatitude, kHomeLongitude, Now(), 0, 1);
  context_.mode = RunMode::Scheduled;
  std::string caption;
  ScreenWatcher watcher([&](wm::HWND top, int id) {
    if (id == res::kAlertScreen) wm::SendMessage(top, wm::WM_COMMAND, 1, 0);
    if (id == res::kMapView && !wm::GetDlgItemText(top, res::kTextA).empty()) {
      caption = wm::GetDlgItemText(top, res::kTextA);
      wm::Tap(top);
    }
  });
  RunMainWindow();
  EXPECT_EQ(watcher.Seen(), (std::vector<int>{res::kAlertScreen, res::kMapView}));
  EXPECT_EQ(caption.rfind("the closest known flu case was 0.93 mil\nfrom your location", 0), 0u) << caption;
  EXPECT_NE(caption.find(", saved today at "), std::string::npos) << caption;
  EXPECT_TRUE(std::filesystem::exists(folder_ / "QIRNMAP.PNG"));
}

TEST_F(RunTest, InteractiveRunRegistersTheNextStartOnlyWithAnInterval) {
  if (!atd) GTEST_SKIP() << "atd cannot be started here";
  struct Case {
    int index;
    int hideWarning;
    bool registered;
  };
  for (const Case c : {Case{3, 0, true}, Case{0, 0, false}, Case{6, 1, true}}) {
    SCOPED_TRACE(c.index);
    PendingFromEarlierRun();
    Store(200.0, 200.0, 0.0, c.index);
    AppSettings.hideWarning = c.hideWarning;
    AppSettings.autoDownloadIndex = c.index;
    ASSERT_TRUE(SaveSettings());
    context_.mode = RunMode::Interactive;
    const std::time_t before = std::time(nullptr);
    bool cancelledMeanwhile = false;
    // The first page is shown while the earlier start is already gone; the page's own way out
    // ends the set-up.
    ScreenWatcher watcher([&](wm::HWND top, int id) {
      cancelledMeanwhile = !runat::FindPendingStart(Executable()).has_value();
      if (id == res::kAlertDistancePage) wm::SendMessage(top, wm::WM_COMMAND, res::kCmdCancel, 0);
      if (id == res::kLocationPage) wm::SendMessage(top, wm::WM_COMMAND, res::kCmdBack, 0);
    }, 100);
    RunMainWindow();
    EXPECT_EQ(watcher.Seen(), std::vector<int>{c.hideWarning ? res::kLocationPage : res::kAlertDistancePage});
    EXPECT_TRUE(cancelledMeanwhile);
    const auto pending = runat::FindPendingStart(Executable());
    ASSERT_EQ(pending.has_value(), c.registered);
    if (pending) {
      const double hours = c.index == 3 ? 6.0 : 1.0;
      EXPECT_GT(pending->when, before + static_cast<std::time_t>(hours * 3600) - 3600);
      EXPECT_LE(pending->when, before + static_cast<std::time_t>(hours * 3600) + 3600);
    }
  }
}

// A scheduled run keeps the automatic starts coming: whichever way it checks, it registers the
// next start of the chosen interval as an interactive run does; "never: manually" registers none.
TEST_F(RunTest, ScheduledRunRegistersTheNextStartOfItsInterval) {
  if (!atd) GTEST_SKIP() << "atd cannot be started here";
  struct Case {
    const char* what;
    int index;
    int gpsAlways;
    double hours;  // 0: nothing registered
  };
  const Case table[] = {
      {"stored position, every 4 hours", 4, 0, 4.0},
      {"stored position, never", 0, 0, 0.0},
      {"receiver missing, every hour", 6, 1, 1.0},
  };
  cases = {kFarCase};
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    PendingFromEarlierRun();
    Store(kHomeLatitude, kHomeLongitude, Now(), c.index, 0, c.gpsAlways);
    context_.mode = RunMode::Scheduled;
    RunMainWindow();
    if (c.hours == 0.0) {
      EXPECT_FALSE(runat::FindPendingStart(Executable()).has_value());
    } else {
      ExpectNextStartIn(c.hours);
    }
  }
}

// "GPS Rx always" with no receiver on any port: the main window hosts the port search until it
// reports the receiver missing, then checks the stored position instead and ends.
TEST_F(RunTest, ScheduledRunWithReceiverFallsBackToTheStoredPosition) {
  cases = {kNearCase};
  Store(kHomeLatitude, kHomeLongitude, Now(), 0, 0, 1);
  context_.mode = RunMode::Scheduled;
  ScreenWatcher watcher([&](wm::HWND top, int id) {
    if (id == res::kAlertScreen) wm::Tap(top);
  });
  const auto start = std::chrono::steady_clock::now();
  RunMainWindow();
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(watcher.Seen(), std::vector<int>{res::kAlertScreen});
  EXPECT_EQ(FeedRequests(), 1);
  EXPECT_FALSE(mainRun.WaitingForReceiver());
  EXPECT_LT(seconds, 60.0);
}

// "GPS Rx always" with a receiver on COM0 that has a fix near a case: the position arrives while
// the main window waits, is stored, and leads to the fetch and the alert; then the run ends.
TEST_F(RunTest, ScheduledRunWithReceiverAlertsForTheReceivedPosition) {
  FakeReceiver receiver;
  ASSERT_FALSE(receiver.path().empty());
  ScheduledRunAlertsForTheReceivedPosition(receiver, receiver.path());
}

// The same with the receiver behind a real gpsd, COM0 naming it.
TEST_F(RunTest, ScheduledRunTakesItsPositionThroughGpsd) {
  if (GpsdServer::Executable().empty()) GTEST_SKIP() << "gpsd is not installed";
  FakeReceiver receiver;
  GpsdServer gpsd;
  ASSERT_TRUE(gpsd.Start({receiver.path()}, folder_));
  ScheduledRunAlertsForTheReceivedPosition(receiver, gpsd.Url());
}

// Ctrl+Q while the scheduled run waits for the receiver ends the program at once: the receiver
// is stopped and nothing is fetched.
TEST_F(RunTest, CtrlQEndsTheWaitForTheReceiver) {
  FakeReceiver receiver;
  setenv("QIRN_COM0", receiver.path().c_str(), 1);
  receiver.StartSending(WithChecksum("$GPGGA,000413.00,,,,,0,00,99.9,,M,,M,,"), true);
  cases = {kNearCase};
  Store(kHomeLatitude, kHomeLongitude, Now(), 0, 0, 1);
  context_.mode = RunMode::Scheduled;
  context_.mainWindow = wm::CreateHiddenWindow(kMainClassName, kMainWindowTitle, &HostProc, &mainRun);
  wm::SendMessage(context_.mainWindow, wm::WM_RUN_CHECK, 0, 0);
  ASSERT_TRUE(wm::IsWindow(context_.mainWindow));
  EXPECT_TRUE(mainRun.WaitingForReceiver());
  wm::PostToUi([] { wm::PressKey(wm::VK_Q, true); });
  EXPECT_EQ(wm::RunMessageLoop(), 0);
  receiver.StopSending();
  EXPECT_FALSE(wm::IsWindow(context_.mainWindow));
  context_.mainWindow = nullptr;
  EXPECT_FALSE(mainRun.WaitingForReceiver());
  EXPECT_EQ(FeedRequests(), 0);
}

}  // namespace
