// The accepted position handed over from the receiver's thread: the location page filled and
// the position stored in an interactive run; fetch and alert in a scheduled one.
#include <gtest/gtest.h>

#include <thread>

#include "app/pipeline.h"
#include "tests/app/shell_fixture.h"

using namespace shelltest;

namespace {

class PipelineTest : public ShellTest {
 protected:
  // The location page stands as the window that hosts the receiver; a thread hands the position
  // over while it is open, as the receiver's reader thread does.
  void AcceptFromThread(double latitude, double longitude, std::function<void(wm::HWND page)> check) {
    AppSettings.lastLatitude = latitude;
    AppSettings.lastLongitude = longitude;
    AppSettings.lastDate = Now();
    AppSettings.downloadMap = 0;
    bool checked = false;
    bool handled = false;
    std::thread reader;
    ScreenWatcher watcher([&](wm::HWND top, int id) {
      if (id == res::kLocationPage && !reader.joinable()) {
        reader = std::thread([this, &handled, top, latitude, longitude] {
          wm::PostToUi([this, &handled, top, latitude, longitude] {
            OnPositionAccepted(context_, top, {latitude, longitude, AppSettings.lastDate}, &summary_);
            handled = true;
          });
        });
        return;
      }
      if (id == res::kLocationPage && handled && !checked) {
        check(top);
        checked = true;
        wm::EndDialog(top, 0);
      }
      if (id == res::kAlertScreen) wm::Tap(top);
    });
    wm::DialogBox(res::Dialog(res::kLocationPage), nullptr, &PageProc);
    if (reader.joinable()) reader.join();
    EXPECT_TRUE(checked);
    seen = watcher.Seen();
  }
  static wm::LRESULT PageProc(wm::HWND, unsigned message, wm::WPARAM, wm::LPARAM) {
    return message == wm::WM_INITDIALOG ? 1 : 0;
  }
  std::vector<int> seen;
};

TEST_F(PipelineTest, InteractiveRunFillsTheLocationPageAndStoresThePosition) {
  struct Case {
    double latitude, longitude;
    const char *latText, *lonText;
    bool north, east;
  };
  const Case table[] = {
      {-33.8675, 151.207, "33.867500", "151.207000", false, true},
      {0.0, 0.0, "0.000000", "0.000000", true, true},
      {51.5, -0.1275, "51.500000", "0.127500", true, false},
      {-90.0, -180.0, "90.000000", "180.000000", false, false},
  };
  cases = {kNearCase};
  for (const auto& c : table) {
    SCOPED_TRACE(c.latText);
    AcceptFromThread(c.latitude, c.longitude, [&](wm::HWND page) {
      EXPECT_EQ(wm::GetDlgItemText(page, 1009), c.latText);
      EXPECT_EQ(wm::GetDlgItemText(page, 1012), c.lonText);
      EXPECT_EQ(wm::IsDlgButtonChecked(page, 1010), c.north);
      EXPECT_EQ(wm::IsDlgButtonChecked(page, 1011), !c.north);
      EXPECT_EQ(wm::IsDlgButtonChecked(page, 1013), c.east);
      EXPECT_EQ(wm::IsDlgButtonChecked(page, 1014), !c.east);
      EXPECT_EQ(wm::GetDlgItemText(page, 1007), "GPS location found");
    });
    const AppSettingsRecord stored = Stored();
    EXPECT_EQ(stored.lastLatitude, c.latitude);
    EXPECT_EQ(stored.lastLongitude, c.longitude);
    EXPECT_EQ(stored.lastDate, AppSettings.lastDate);
  }
  // However close a case is, an interactive run neither fetches nor alerts.
  EXPECT_EQ(FeedRequests(), 0);
  EXPECT_EQ(seen, std::vector<int>{res::kLocationPage});
}

TEST_F(PipelineTest, ScheduledRunFetchesAndAlertsOnlyForANearCase) {
  context_.mode = RunMode::Scheduled;
  struct Case {
    const char* what;
    std::vector<shelltest::Case> feed;
    std::vector<int> screens;
  };
  const Case table[] = {
      {"near", {kNearCase, kFarCase}, {res::kLocationPage, res::kAlertScreen}},
      {"far", {kFarCase}, {res::kLocationPage}},
  };
  int requests = 0;
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    cases = c.feed;
    std::filesystem::remove(folder_ / "QIRNDATA.kml");
    AcceptFromThread(kHomeLatitude, kHomeLongitude, [](wm::HWND page) {
      // Nothing is written to any window in a scheduled run.
      for (int id : {1007, 1009, 1012}) EXPECT_EQ(wm::GetDlgItemText(page, id), "") << id;
      for (int id : {1010, 1011, 1013, 1014}) EXPECT_FALSE(wm::IsDlgButtonChecked(page, id)) << id;
    });
    EXPECT_EQ(seen, c.screens);
    EXPECT_EQ(FeedRequests(), ++requests);
    EXPECT_EQ(Stored().lastLatitude, kHomeLatitude);
  }
}

}  // namespace
