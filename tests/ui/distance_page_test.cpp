// The alert distance page driven through the window manager: the texts it shows, what Next
// stores and saves, and that Cancel leaves everything as it was.
#include "tests/ui/page_fixture.h"
#include "ui/pages.h"

namespace pagetest {
namespace {

using DistancePageTest = PageTest;

// On a first run the stored row is 3 ("25 miles"). The right key acts as Next, so the page returns
// Location and writes the radius for that row both to the stored record and to the in-memory
// AppSettings.
TEST_F(DistancePageTest, FirstRunNextStoresTwentyFiveMiles) {
  PageStep step = PageStep::End;
  Script script;
  script.Then([] {
          ASSERT_TRUE(OnPage(res::kAlertDistancePage));
          EXPECT_EQ(Text(res::kTitleLine), "Morvane Tessvik");
          EXPECT_FALSE(Text(res::kNoticeLine).empty());
          EXPECT_EQ(Text(res::kTextA).substr(0, 46), "This program reads your current location from ");
          EXPECT_EQ(Text(res::kTextB).substr(0, 37), "Author of this program is not account");
          // The list has 14 distance rows, numbered 0 to 13.
          EXPECT_EQ(wm::ListGetCount(Page(), res::kList), 14);
          EXPECT_EQ(wm::ListGetText(Page(), res::kList, 3), "25 miles");
          // The stored row is both selected and scrolled to the top: its selection and its top
          // index are both 3.
          EXPECT_EQ(wm::ListGetCurSel(Page(), res::kList), 3);
          EXPECT_EQ(wm::ListGetTopIndex(Page(), res::kList), 3);
          EXPECT_FALSE(Checked(res::kCheckBox));
          const wm::MenuBarTemplate* bar = wm::GetMenuBar(Page());
          ASSERT_NE(bar, nullptr);
          EXPECT_EQ(bar->leftText, "Cancel");
          EXPECT_EQ(bar->rightText, "Next");
          // The page is placed at the screen origin and is as wide as the screen.
          const wm::Rect r = wm::GetWindowRect(Page());
          EXPECT_EQ(r.left, 0);
          EXPECT_EQ(r.top, 0);
          EXPECT_EQ(r.right - r.left, wm::ScreenWidth());
        })
      .Then([] { RightKey(); });
  script.Start();
  step = RunAlertDistancePage(nullptr);
  EXPECT_EQ(step, PageStep::Location);
  const AppSettingsRecord stored = Stored();
  EXPECT_EQ(stored.alertDistanceIndex, 3);
  // Metres come from miles at 0.621371 miles per kilometre: 25 / 0.621371 × 1000 ≈ 40233.612.
  EXPECT_DOUBLE_EQ(stored.alertRadius, 40233.61244731408);
  EXPECT_DOUBLE_EQ(AppSettings.alertRadius, 40233.61244731408);
  EXPECT_EQ(stored.hideWarning, 0);
  // Next on a first run raises no message box.
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DistancePageTest, ChosenRowAndHideBoxAreSaved) {
  Script script;
  // Row 8 is a kilometre row, so its radius is 250 × 1000 = 250000 m. The checked box is saved as
  // hideWarning 1.
  script.Then([] { wm::ListSetCurSel(Page(), res::kList, 8); })  // "250 km"
      .Then([] { Tap(res::kCheckBox); })
      .Then([] { EXPECT_TRUE(Checked(res::kCheckBox)); })
      .Then([] { Command(wm::IDOK); });  // the action key acts as Next
  script.Start();
  EXPECT_EQ(RunAlertDistancePage(nullptr), PageStep::Location);
  const AppSettingsRecord stored = Stored();
  EXPECT_EQ(stored.alertDistanceIndex, 8);
  EXPECT_DOUBLE_EQ(stored.alertRadius, 250000.0);
  EXPECT_TRUE(UsesKilometres(stored.alertDistanceIndex));
  EXPECT_EQ(stored.hideWarning, 1);
}

// Tapping 2 pixels inside the right edge of the spin control, at its vertical middle, steps the
// list forward by one row, from 3 to 4.
TEST_F(DistancePageTest, SpinStepsTheList) {
  Script script;
  script.Then([] {
          const wm::Rect spin = wm::GetWindowRect(wm::GetDlgItem(Page(), res::kSpin));
          wm::TapAt(spin.right - 2, (spin.top + spin.bottom) / 2);  // forward
        })
      .Then([] { EXPECT_EQ(wm::ListGetCurSel(Page(), res::kList), 4); })
      .Then([] { RightKey(); });
  script.Start();
  RunAlertDistancePage(nullptr);
  EXPECT_EQ(Stored().alertDistanceIndex, 4);
}

// Cancel throws away the changed row and the checked box. The in-memory settings keep their
// defaults (row 3, hideWarning 0), and nothing is written.
TEST_F(DistancePageTest, CancelStoresNothing) {
  Script script;
  script.Then([] { wm::ListSetCurSel(Page(), res::kList, 8); })
      .Then([] { Tap(res::kCheckBox); })
      .Then([] { LeftKey(); });
  script.Start();
  EXPECT_EQ(RunAlertDistancePage(nullptr), PageStep::End);
  EXPECT_EQ(AppSettings.alertDistanceIndex, 3);
  EXPECT_EQ(AppSettings.hideWarning, 0);
  EXPECT_FALSE(AnythingStored());
}

// A stored row of 42 is past the last row, so the list opens with nothing selected. Next then
// stores -1, and the radius becomes whatever AlertRadiusForIndex gives for -1.
TEST_F(DistancePageTest, StoredIndexOutOfRangeLeavesNoSelection) {
  AppSettings.alertDistanceIndex = 42;
  Script script;
  script.Then([] { EXPECT_EQ(wm::ListGetCurSel(Page(), res::kList), -1); }).Then([] { RightKey(); });
  script.Start();
  RunAlertDistancePage(nullptr);
  EXPECT_EQ(Stored().alertDistanceIndex, -1);
  EXPECT_DOUBLE_EQ(AppSettings.alertRadius, AlertRadiusForIndex(-1));
}

}  // namespace
}  // namespace pagetest
