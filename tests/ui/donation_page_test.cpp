// The map and donation page: the two boxes, End saving them and then opening the donation page
// in the browser only when asked, Back keeping them in memory.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/ui/page_fixture.h"
#include "ui/pages.h"

namespace pagetest {
namespace {

class DonationPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // A stand-in browser that writes the address it was given into a file.
    opened_ = (folder_ / "opened").string();
    const std::string browser = (folder_ / "browser.sh").string();
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened_ << ".tmp' && mv '" << opened_
                           << ".tmp' '" << opened_ << "'\n";
    chmod(browser.c_str(), 0755);
    setenv("BROWSER", browser.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("BROWSER");
    PageTest::TearDown();
  }
  // The address the browser was started with, waiting up to two seconds for it.
  std::string Opened(int waitMs = 2000) const {
    for (int waited = 0; waited <= waitMs; waited += 10) {
      std::ifstream in(opened_);
      if (in) {
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  std::string opened_;
};

TEST_F(DonationPageTest, FirstRunEndSavesBothAndOpensTheDonationPage) {
  Script script;
  script.Then([] {
          ASSERT_TRUE(OnPage(res::kDonationPage));
          EXPECT_TRUE(Checked(res::kCheckBox));
          EXPECT_TRUE(Checked(res::kNorthBox));
          EXPECT_EQ(Text(res::kTitleLine), "Morvane Tessvik");
          const wm::MenuBarTemplate* bar = wm::GetMenuBar(Page());
          ASSERT_NE(bar, nullptr);
          EXPECT_EQ(bar->leftText, "Back");
          EXPECT_EQ(bar->rightText, "End");
        })
      .Then([] { RightKey(); });
  script.Start();
  EXPECT_EQ(RunDonationPage(nullptr), PageStep::End);
  const AppSettingsRecord stored = Stored();
  EXPECT_EQ(stored.downloadMap, 1);
  EXPECT_EQ(stored.donate, 1);
  EXPECT_EQ(Opened(), kDonationAddress);
}

TEST_F(DonationPageTest, DonateZeroStartsNoBrowser) {
  Script script;
  script.Then([] { Tap(res::kNorthBox); }).Then([] { Command(wm::IDOK); });
  script.Start();
  EXPECT_EQ(RunDonationPage(nullptr), PageStep::End);
  EXPECT_EQ(Stored().donate, 0);
  EXPECT_EQ(Stored().downloadMap, 1);
  EXPECT_EQ(Opened(300), "");

  // The next visit shows the box unchecked.
  Script again;
  again.Then([] { EXPECT_FALSE(Checked(res::kNorthBox)); }).Then([] { LeftKey(); });
  again.Start();
  EXPECT_EQ(RunDonationPage(nullptr), PageStep::Download);
}

TEST_F(DonationPageTest, BackKeepsTheBoxesInMemoryOnly) {
  Script script;
  script.Then([] { Tap(res::kCheckBox); }).Then([] { LeftKey(); });
  script.Start();
  EXPECT_EQ(RunDonationPage(nullptr), PageStep::Download);
  EXPECT_EQ(AppSettings.downloadMap, 0);
  EXPECT_EQ(AppSettings.donate, 1);
  EXPECT_FALSE(AnythingStored());
  EXPECT_EQ(Opened(300), "") << "Back never opens the browser";
}

}  // namespace
}  // namespace pagetest
