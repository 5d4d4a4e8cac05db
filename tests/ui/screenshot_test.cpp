// Each set-up page drawn by the off-screen renderer and written as a PNG into the build tree
// (screenshots/page-<template>.png), with its controls laid out inside the screen.
#include <filesystem>

#include "platform/render.h"
#include "tests/ui/page_fixture.h"
#include "ui/pages.h"

namespace pagetest {
namespace {

class ScreenshotTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(wm::OpenScreen(wm::ScreenMode::Offscreen));
    std::filesystem::create_directories(Folder());
  }
  void TearDown() override {
    wm::CloseScreen();
    PageTest::TearDown();
  }
  static std::filesystem::path Folder() { return std::filesystem::path(QIRN_BINARY_DIR) / "screenshots"; }
  // Draws the open page, writes it, and checks that every control lies on the screen above the
  // soft keys.
  static void Shoot() {
    ASSERT_TRUE(wm::RenderNow());
    const int id = wm::GetTemplateId(Page());
    const auto file = Folder() / ("page-" + std::to_string(id) + ".png");
    ASSERT_TRUE(wm::SaveScreenshot(file.string()));
    EXPECT_GT(std::filesystem::file_size(file), 1000u);
    for (const wm::ControlTemplate& c : res::Dialog(id).controls) {
      if (c.id < 0) continue;
      const wm::Rect r = wm::GetWindowRect(wm::GetDlgItem(Page(), c.id));
      EXPECT_GE(r.left, 0) << "control " << c.id;
      EXPECT_GE(r.top, 0) << "control " << c.id;
      EXPECT_LE(r.right, wm::ScreenWidth()) << "control " << c.id;
      EXPECT_LE(r.bottom, wm::ScreenHeight()) << "control " << c.id;
    }
  }
};

TEST_F(ScreenshotTest, EveryPage) {
  AppSettings.lastLatitude = 48.137155;
  AppSettings.lastLongitude = 11.575416;
  AppSettings.lastDate = 46000.0;
  summary_.totalCases = 5;
  summary_.nearCount = 3;
  summary_.closestDistance = 1534.0;
  AppSettings.alertDistanceIndex = 4;
  AppSettings.alertRadius = AlertRadiusForIndex(4);
  SummaryFromHere();
  Script script;
  script.Then([] { ASSERT_TRUE(OnPage(res::kAlertDistancePage)); Shoot(); })
      .Then([] { RightKey(); })
      .Then([] {
        ASSERT_TRUE(OnPage(res::kLocationPage));
        wm::SetDlgItemText(Page(), res::kTextB, "GPS location found");
        Shoot();
      })
      .Then([] { RightKey(); })
      .WaitUntil([] { return OnPage(res::kDownloadPage) && !Text(res::kTextB).empty(); }, "the result text")
      .Then([] { Shoot(); })
      .Then([] { RightKey(); })
      .Then([] { ASSERT_TRUE(OnPage(res::kDonationPage)); Shoot(); })
      .Then([] { Tap(res::kNorthBox); })
      .Then([] { RightKey(); });
  script.Start();
  RunSetupPages(context_, summary_, PageReceiver());
  EXPECT_TRUE(script.Finished());
}

}  // namespace
}  // namespace pagetest
