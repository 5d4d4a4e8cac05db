// A scheduled run with "GPS Rx always" whose receiver is behind a real gpsd (skipped without
// it): the position comes through gpsd, is stored, and leads to the fetch and the alert.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/app/shell_fixture.h"
#include "tests/gps/fake_receiver.h"
#include "tests/gps/gpsd_server.h"
#include "tests/gps/nmea_samples.h"

using namespace shelltest;

namespace {

TEST_F(ShellTest, ScheduledRunTakesItsPositionThroughGpsd) {
  if (GpsdServer::Executable().empty()) GTEST_SKIP() << "gpsd is not installed";
  FakeReceiver receiver;
  GpsdServer gpsd;
  ASSERT_TRUE(gpsd.Start({receiver.path()}, folder_));
  setenv("QIRN_COM0", gpsd.Url().c_str(), 1);
  receiver.StartSending(WithChecksum("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), true, 64, 20);
  cases = {{48.1273, 11.5166}, kNearCase};
  // The stored position (Oslo) is near the other case: only the received one may count.
  Store(kHomeLatitude, kHomeLongitude, Now(), 0, 0, 1);
  scheduledRun = 1;
  double closest = 0.0;
  ScreenWatcher watcher([&](wm::HWND top, int id) {
    if (id != res::kAlertScreen) return;
    closest = CaseSummary.closestDistance;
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
  EXPECT_EQ(ReceiverState.load(), Idle);
}

}  // namespace
