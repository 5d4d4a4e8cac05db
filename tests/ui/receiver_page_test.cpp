// The location page with a live receiver: a receiver on a pseudo-terminal found from the page's
// "GPS Rx" button, its position filling the page, and Next storing it with the time of Next.
#include <cmath>
#include <cstdio>

#include "platform/clock.h"
#include "tests/gps/fake_receiver.h"
#include "tests/gps/nmea_samples.h"
#include "tests/ui/page_fixture.h"
#include "ui/pages.h"

namespace pagetest {
namespace {

class ReceiverPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    PageReceiver().SetTimingsForTesting({.searchOpenedMs = 2000, .searchFailedMs = 20, .connectMs = 2000,
                                         .satelliteMs = 5000, .portWaitMs = 20});
  }
};

TEST_F(ReceiverPageTest, PositionFromAReceiverOnCom3) {
  SKIP_WITHOUT_CAPTURES();
  FakeReceiver receiver;
  ASSERT_FALSE(receiver.path().empty());
  setenv("QIRN_COM3", receiver.path().c_str(), 1);
  const std::string bytes = ReadWholeFile(CapturePath("garmin-10x.log"));
  ASSERT_FALSE(bytes.empty());
  receiver.StartSending(bytes, true);

  clk::SetClockForTesting([] { return clk::SystemTime{2026, 5, 5, 20, 8, 30, 0, 0}; });
  double next = 0.0;
  clk::SystemTimeToOleDate({2026, 5, 5, 20, 8, 30, 0, 0}, &next);
  // The position the receiver delivered, as the page showed it.
  double latitude = 0.0, longitude = 0.0;
  Script script;
  script.Then([] { Tap(res::kButtonA); })
      .Then([] { EXPECT_EQ(Text(res::kButtonA), "Stop"); })
      .WaitUntil([] { return Text(res::kTextB) == "GPS location found"; }, "the position", 20000)
      .Then([&] {
        latitude = AppSettings.lastLatitude;
        longitude = AppSettings.lastLongitude;
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", std::fabs(latitude));
        EXPECT_EQ(Text(res::kLatitudeEdit), text);
        std::snprintf(text, sizeof text, "%.6f", std::fabs(longitude));
        EXPECT_EQ(Text(res::kLongitudeEdit), text);
        EXPECT_TRUE(Checked(res::kNorthBox));
        EXPECT_TRUE(Checked(res::kWestBox));
        EXPECT_FALSE(Checked(res::kEastBox));
        EXPECT_EQ(Text(res::kButtonA), "GPS Rx");
        EXPECT_FALSE(PageReceiver().IsOn());
      })
      .Then([] { RightKey(); });
  script.Start();
  EXPECT_EQ(RunLocationPage(nullptr, PageReceiver()), PageStep::Download);
  clk::SetClockForTesting(nullptr);
  unsetenv("QIRN_COM3");
  // Toledo, Ohio (the receiver joins the repeated capture at some sentence).
  EXPECT_NEAR(latitude, 41.7267, 1e-3);
  EXPECT_NEAR(longitude, -83.6346, 1e-3);
  const AppSettingsRecord stored = Stored();
  EXPECT_NEAR(stored.lastLatitude, latitude, 5e-7) << "the edit's six decimals";
  EXPECT_NEAR(stored.lastLongitude, longitude, 5e-7);
  EXPECT_DOUBLE_EQ(stored.lastDate, next) << "Next stamps the position with its own time";
}

TEST_F(ReceiverPageTest, AfterNotFoundTheButtonStartsANewSearch) {
  // Every port leads nowhere: the search runs through COM0 to COM9 on the page's timers.
  Script script;
  script.Then([] { Tap(res::kButtonA); })
      .WaitUntil([] { return Text(res::kTextB) == "GPS Rx not found"; }, "the end of the search", 10000)
      .Then([] {
        EXPECT_FALSE(PageReceiver().IsOn());
        EXPECT_EQ(Text(res::kButtonA), "GPS Rx");
      })
      .Then([] { Tap(res::kButtonA); })
      .Then([] {
        EXPECT_EQ(Text(res::kButtonA), "Stop");
        EXPECT_TRUE(PageReceiver().IsOn());
      })
      .WaitUntil([] { return Text(res::kTextB) == "GPS Rx not found"; }, "the end of the second search", 10000)
      .Then([] { LeftKey(); });
  script.Start();
  EXPECT_EQ(RunLocationPage(nullptr, PageReceiver()), PageStep::AlertDistance);
  EXPECT_FALSE(PageReceiver().IsOn());
}

}  // namespace
}  // namespace pagetest
