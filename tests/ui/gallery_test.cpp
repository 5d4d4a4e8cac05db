// Every screen a person meets, on the main path and on the failure paths (no receiver, no
// satellites, each download failure, the map failure), drawn by the off-screen renderer with its
// widest texts and written as numbered PNGs into the build tree:
//   screenshots/<width>x<height>@<dpi>/NN-<screen>.png
// for the screen $QIRN_SCREEN names (480x640@192 without it). scripts/screens.sh writes them for
// every screen size and resolution.
#include <filesystem>

#include "gps/receiver.h"
#include "net/failure.h"
#include "platform/clock.h"
#include "platform/render.h"
#include "tests/ui/page_fixture.h"
#include "ui/alert_screen.h"
#include "ui/map_view.h"
#include "ui/pages.h"
#include "ui/time_phrases.h"

namespace pagetest {
namespace {

// 7 March 2024 14:05:30, as in the examples of the relative phrases.
clk::SystemTime Now() {
  clk::SystemTime st;
  st.year = 2024;
  st.month = 3;
  st.day = 7;
  st.dayOfWeek = 4;
  st.hour = 14;
  st.minute = 5;
  st.second = 30;
  return st;
}

// OLE dates count days, so minutes are divided by the 1440 minutes in a day. For example,
// MinutesAgo(0.25) is now minus 0.25 / 1440 days.
double MinutesAgo(double minutes) {
  double now = 0.0;
  clk::SystemTimeToOleDate(Now(), &now);
  return now - minutes / 1440;
}

class GalleryTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // With no responder, message boxes are drawn on screen and closed by the script's Return key,
    // so they appear in the shots.
    wm::SetMessageBoxResponder(nullptr);  // message boxes are shown and answered by the script
    // A fixed clock keeps the relative time phrases identical on every run.
    clk::SetClockForTesting(Now);
    ASSERT_TRUE(wm::OpenScreen(wm::ScreenMode::Offscreen));
    // The folder is emptied first, so only this run's numbered shots remain.
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directories(Folder());
    shots_ = 0;
  }
  void TearDown() override {
    wm::CloseScreen();
    clk::SetClockForTesting(nullptr);
    PageTest::TearDown();
  }
  static std::filesystem::path Folder() {
    return std::filesystem::path(QIRN_BINARY_DIR) / "screenshots" /
           (std::to_string(wm::ScreenWidth()) + "x" + std::to_string(wm::ScreenHeight()) + "@" +
            std::to_string(wm::ScreenDpi()));
  }
  // Shots are numbered from 1, with a zero added below 10: the seventh shot of "download" is
  // "07-download.png".
  static void Shoot(const std::string& name) {
    ASSERT_TRUE(wm::RenderNow());
    std::string file = std::to_string(++shots_);
    if (file.size() < 2) file.insert(file.begin(), '0');
    file += "-";
    file += name;
    file += ".png";
    ASSERT_TRUE(wm::SaveScreenshot((Folder() / file).string()));
  }
  // Steps that show a network failure over the open screen, draw it and close it.
  void ShootFailure(Script& script, const char* text, const std::string& name) {
    // Each failure adds three steps: show the failure over the current page, shoot it, then close
    // it with Return.
    script.Then([this, text] { ShowNetworkFailure(context_, Page(), text); });
    script.Then([name] { Shoot(name); }).Then([] { wm::PressKey(wm::VK_RETURN); });
  }
  // The receiver state and the status text are set directly, so every receiver state can be drawn
  // without a receiver.
  static void Status(const char* text, ReceiverStateValue state) {
    PageReceiver().SetStateForTesting(state);
    wm::SetDlgItemText(Page(), res::kTextB, text);
  }
  // A static counter lets the static Shoot be called from lambdas that capture nothing.
  static inline int shots_ = 0;
};

// Each page is run in turn. Its script shoots it and then closes it with EndDialog, so the page
// call returns and the next page can start.
TEST_F(GalleryTest, EveryScreen) {
  AppSettings.alertDistanceIndex = 3;
  AppSettings.lastLatitude = 48.137155;
  AppSettings.lastLongitude = 11.575416;
  // The last position was taken 15 seconds ago.
  AppSettings.lastDate = MinutesAgo(0.25);
  AppSettings.downloadMap = 0;
  summary_.totalCases = 12;
  summary_.nearCount = 6;
  summary_.closestDistance = 1513.0;
  summary_.receivedTime = MinutesAgo(0.5);

  Script distance;
  distance.Then([] { Shoot("alert-distance"); }).Then([] { wm::EndDialog(Page(), 0); });
  distance.Start();
  RunAlertDistancePage(nullptr);

  Script location;
  location.Then([] { Shoot("location"); })
      .Then([] {
        wm::SetDlgItemText(Page(), res::kButtonA, "Stop");
        Status("Searching GPS Rx\nin port COM3...", Searching);
        Shoot("location-searching");
      })
      .Then([] {
        Status("GPS Rx is running,\nsearching satellites...\n. . . . . . . . . . . . . . . ", Running);
        Shoot("location-running");
      })
      .Then([] {
        wm::SetDlgItemText(Page(), res::kButtonA, "GPS Rx");
        Status("GPS Rx not found", NotFound);
        Shoot("location-no-receiver");
      })
      .Then([] {
        Status("GPS satellites are\ninvisible in this position", NoSatellites);
        Shoot("location-no-satellites");
      })
      .Then([] {
        Status("GPS location found", Idle);
        // The found position is timed 59.5 minutes back.
        wm::SetDlgItemText(Page(), res::kTimeLine, FormatRelativeTime(SavedPhrases, MinutesAgo(59.5)));
        Shoot("location-found");
      })
      .Then([] { Tap(res::kCheckBox); })  // asks whether the receiver starts on every run
      .Then([] { Shoot("location-always-question"); })
      .Then([] { wm::PressKey(wm::VK_RETURN); })
      .Then([] { wm::EndDialog(Page(), 0); });
  location.Start();
  RunLocationPage(nullptr, PageReceiver());

  // The shown summary is tied to this position and radius, so the download page shows it without
  // evaluating again.
  SummaryFromHere();  // the result on show is the one of this position and radius
  Script download;
  download.WaitUntil([] { return !Text(res::kTextB).empty(); }, "the result text")
      .Then([] { Shoot("download"); })
      .Then([this] {
        // The largest counts and distance, with row 12 and a receipt six days back, give the
        // longest result and time texts.
        summary_.totalCases = 99999;
        summary_.nearCount = 99;
        summary_.closestDistance = 999999.0;
        AppSettings.alertDistanceIndex = 12;
        wm::SetDlgItemText(Page(), res::kTextB, DownloadResultText(summary_));
        wm::SetDlgItemText(Page(), res::kTimeLine, FormatRelativeTime(ReceivedPhrases, MinutesAgo(6 * 1440.0)));
        Shoot("download-widest");
      });
  ShootFailure(download, kNoConnectionText, "download-no-connection");
  ShootFailure(download, "Unknown error.", "download-no-parser");
  ShootFailure(download, "Finding document in Internet failed.", "download-not-found");
  ShootFailure(download, "Document data or format failed.", "download-bad-document");
  ShootFailure(download, "Saving document locally failed.", "download-not-saved");
  download.Then([] { wm::EndDialog(Page(), 0); });
  download.Start();
  RunDownloadPage(nullptr, context_, summary_);

  Script donation;
  donation.Then([] { Shoot("donation"); }).Then([] { wm::EndDialog(Page(), 0); });
  donation.Start();
  RunDonationPage(nullptr);

  struct Alert {
    int row, near;
    double metres;
    const char* name;
  };
  // There are four alert variants: miles at 1513 m, kilometres at 1500 m, the widest with 99 near
  // at 1609000 m on row 13, and a test alert with nothing near.
  for (const Alert& a : {Alert{3, 6, 1513.0, "alert-miles"}, Alert{4, 6, 1500.0, "alert-kilometres"},
                         Alert{13, 99, 1609000.0, "alert-widest"}, Alert{3, 0, 0.0, "alert-test"}}) {
    AppSettings.alertDistanceIndex = a.row;
    summary_.nearCount = a.near;
    summary_.closestDistance = a.metres;
    Script alert;
    const std::string name = a.name;
    alert.Then([name] { Shoot(name); }).Then([] { wm::EndDialog(Page(), 0); });
    alert.Start();
    ShowAlertScreen(nullptr, context_, summary_);
  }

  // The normal alert values are restored for the map caption, and the last position is dated eight
  // days back.
  AppSettings.alertDistanceIndex = 3;
  summary_.nearCount = 6;
  summary_.closestDistance = 1513.0;
  AppSettings.lastDate = MinutesAgo(8 * 1440.0);
  Script map;
  map.Then([this] {
    // The page's own timers are stopped, so the caption and the failures shown come only from
    // these steps.
    wm::KillTimers(Page());  // the download and the caption come from the steps below
    wm::SetDlgItemText(Page(), res::kTextA, MapCaption(summary_));
    Shoot("map-view-without-map");
  });
  ShootFailure(map, "Internet opened failed.", "map-no-session");
  ShootFailure(map, "Internet map location unknown.", "map-no-location");
  ShootFailure(map, "Map downloading failed.", "map-download-failed");
  map.Then([] { wm::EndDialog(Page(), 0); });
  map.Start();
  ShowMapView(nullptr, context_, summary_);

  // The total is 24 shots: 1 distance, 7 location, 7 download, 1 donation, 4 alerts and 4 map.
  EXPECT_EQ(shots_, 24);
  std::printf("screens of %dx%d@%d: %s\n", wm::ScreenWidth(), wm::ScreenHeight(), wm::ScreenDpi(),
              Folder().c_str());
}

}  // namespace
}  // namespace pagetest
