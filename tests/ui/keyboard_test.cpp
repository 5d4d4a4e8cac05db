// The screens from the keyboard: Escape on every screen, and where the focus starts.
#include "gps/receiver.h"
#include "tests/ui/page_fixture.h"
#include "ui/alert_screen.h"
#include "ui/pages.h"

namespace pagetest {
namespace {

class KeyboardTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Nothing here may reach a network: a connection or a map would be refused at once.
    setenv("QIRN_PROBE_URL", "http://127.0.0.1:1/probe", 1);
    setenv("QIRN_MAP_URL", "http://127.0.0.1:1", 1);
  }
  void TearDown() override {
    unsetenv("QIRN_PROBE_URL");
    unsetenv("QIRN_MAP_URL");
    PageTest::TearDown();
  }
  static void Escape() { wm::PressKey(wm::VK_ESCAPE); }
};

// Escape is the left soft key of the set-up pages: Cancel on the first, Back on the others.
TEST_F(KeyboardTest, EscapeIsCancelOrBackOnTheSetUpPages) {
  AppSettings.lastLatitude = 48.137;
  AppSettings.lastLongitude = 11.575;
  WriteLocalCopy("");
  struct Page {
    const char* name;
    std::function<PageStep()> run;
    PageStep step;
  } pages[] = {
      {"alert distance", [] { return RunAlertDistancePage(nullptr); }, PageStep::End},
      {"download", [this] { return RunDownloadPage(nullptr, context_, summary_); }, PageStep::Location},
      {"map and donation", [] { return RunDonationPage(nullptr); }, PageStep::Download},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.name);
    Script script;
    script.Then([] { Escape(); });
    script.Start();
    EXPECT_EQ(p.run(), p.step);
    EXPECT_TRUE(script.Finished());
  }
  EXPECT_EQ(Stored().autoDownloadIndex, 1) << "the download page's Back stores its interval";
  EXPECT_EQ(Stored().alertDistanceIndex, 3);
}

// The location page keeps the Back key for its edit boxes.
TEST_F(KeyboardTest, EscapeOnTheLocationPageDeletesInTheEdit) {
  AppSettings.lastLatitude = 48.137;
  AppSettings.lastLongitude = 11.575;
  Script script;
  script.Then([] { Escape(); })
      .Then([] {
        ASSERT_TRUE(OnPage(res::kLocationPage));
        EXPECT_EQ(Text(res::kLatitudeEdit), "48.13700");
      })
      .Then([] { LeftKey(); });
  script.Start();
  EXPECT_EQ(RunLocationPage(nullptr, PageReceiver()), PageStep::AlertDistance);
}

// Typing goes to the latitude at once; Space does not flip a hemisphere; the saved time stays.
TEST_F(KeyboardTest, LocationPageOpensOnTheLatitude) {
  AppSettings.lastLatitude = 48.137;
  AppSettings.lastLongitude = 11.575;
  AppSettings.lastDate = 46000.0;
  Script script;
  script.Then([] {
          ASSERT_TRUE(OnPage(res::kLocationPage));
          EXPECT_EQ(wm::GetFocus(), wm::GetDlgItem(Page(), res::kLatitudeEdit));
          EXPECT_FALSE(Text(res::kTimeLine).empty()) << "the focus does not clear the saved time";
          EXPECT_EQ(Text(res::kButtonA), "GPS Rx");
          wm::PressKey(wm::VK_SPACE);
          EXPECT_TRUE(Checked(res::kNorthBox));
          EXPECT_FALSE(Checked(res::kSouthBox));
          wm::PressKey(wm::VK_A, wm::MOD_CONTROL);
          wm::TypeText("-33.9");
          EXPECT_EQ(Text(res::kLatitudeEdit), "-33.9");
          EXPECT_TRUE(Checked(res::kSouthBox));
        })
      .Then([] { wm::PressKey(wm::VK_RETURN); });
  script.Start();
  EXPECT_EQ(RunLocationPage(nullptr, PageReceiver()), PageStep::Download);
  EXPECT_DOUBLE_EQ(Stored().lastLatitude, -33.9);
}

// Escape closes the alert screen and then the map view, as OK does.
TEST_F(KeyboardTest, EscapeClosesTheAlertScreenAndTheMapView) {
  summary_.nearCount = 1;
  summary_.closestDistance = 1500.0;
  AppSettings.downloadMap = 1;
  std::vector<int> seen;
  Script script;
  script.Then([&seen] { seen.push_back(wm::GetTemplateId(Page())); })
      .Then([] { Escape(); })
      .WaitUntil([] { return OnPage(res::kMapView); }, "the map view")
      .Then([&seen] { seen.push_back(wm::GetTemplateId(Page())); })
      .Then([] { Escape(); });
  script.Start();
  ShowAlertScreen(nullptr, context_, summary_);
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(seen, (std::vector<int>{res::kAlertScreen, res::kMapView}));
  EXPECT_EQ(wm::TopWindow(), nullptr);
}

}  // namespace
}  // namespace pagetest
