// The page frame: page fonts scaled to the screen with the face by platform, and the colours and
// fonts with which a page's texts are drawn.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/wm.h"
#include "ui/page_frame.h"

namespace {

// TearDown clears both environment variables, so each test starts from the default platform and
// screen.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { wm::Init(); }
  void TearDown() override {
    unsetenv("QIRN_PLATFORM_TYPE");
    unsetenv("QIRN_SCREEN");
    wm::Shutdown();
  }
};

// Heights scale by dpi / 96 and are rounded. For example, 20 at 131 dpi is 27.29, giving 27, and
// 11 is 15.01, giving 15. Negative heights keep their sign (-13 at 192 dpi gives -26), and 0 stays
// 0.
TEST_F(FrameTest, FontHeightFollowsTheScreenResolution) {
  struct Case {
    int dpi, height, cell;
  };
  const Case cases[] = {
      {96, 20, 20}, {192, 20, 40}, {131, 20, 27}, {131, 11, 15}, {96, -14, -14}, {192, -13, -26}, {131, 0, 0},
  };
  for (const Case& c : cases) {
    // wm::Init is called again so that it reads the new QIRN_SCREEN.
    setenv("QIRN_SCREEN", ("240x320@" + std::to_string(c.dpi)).c_str(), 1);
    wm::Init();
    PageFont font(CreatePageFont(c.height, 0, 0, 0));
    ASSERT_TRUE(font);
    EXPECT_EQ(wm::GetFontDesc(font.get()).height, c.cell) << c.height << " at " << c.dpi << " dpi";
  }
}

TEST_F(FrameTest, FontWeightStyleAndQuality) {
  PageFont boldUnderlined(CreatePageFont(14, 1, 1, 1));
  // Only a weight argument of 1 gives 700. A style of 1 underlines, 2 strikes out and 3 sets
  // italic. A quality argument of 1 or 7 gives 5, while 0 gives 0.
  PageFont struck(CreatePageFont(14, 2, 2, 0));  // only 1 means bold
  PageFont italic(CreatePageFont(14, 0, 3, 7));
  const wm::FontDesc a = wm::GetFontDesc(boldUnderlined.get());
  EXPECT_EQ(a.weight, 700);
  EXPECT_TRUE(a.underline);
  EXPECT_FALSE(a.italic || a.strikeOut);
  EXPECT_EQ(a.quality, 5);
  const wm::FontDesc b = wm::GetFontDesc(struck.get());
  EXPECT_EQ(b.weight, 400);
  EXPECT_TRUE(b.strikeOut);
  EXPECT_FALSE(b.italic || b.underline);
  EXPECT_EQ(b.quality, 0);
  const wm::FontDesc c = wm::GetFontDesc(italic.get());
  EXPECT_TRUE(c.italic);
  EXPECT_FALSE(c.underline || c.strikeOut);
  EXPECT_EQ(c.quality, 5);
}

TEST_F(FrameTest, FaceFollowsThePlatformType) {
  struct Case {
    const char* platform;
    const char* face;
  };
  // Only the exact text "Smartphone" gives the condensed face. The lowercase value, like an unset
  // variable, falls back to Tahoma.
  const Case cases[] = {{nullptr, "Tahoma"}, {"PocketPC", "Tahoma"}, {"Smartphone", "Segoe Condensed"},
                        {"smartphone", "Tahoma"}};
  for (const Case& c : cases) {
    if (c.platform) {
      setenv("QIRN_PLATFORM_TYPE", c.platform, 1);
    } else {
      unsetenv("QIRN_PLATFORM_TYPE");
    }
    PageFont font(CreatePageFont(20, 1, 0, 1));
    EXPECT_EQ(wm::GetFontDesc(font.get()).face, c.face) << (c.platform ? c.platform : "(unset)");
  }
}

// A PageLook builds two fonts for the header and two for the body, and frees all four when it goes
// out of scope.
TEST_F(FrameTest, PageLookFreesItsFonts) {
  const int before = wm::LiveFontCount();
  {
    PageLook look{{1005, 14, nullptr}, {1007, 12, nullptr}};
    EXPECT_EQ(wm::LiveFontCount(), before + 4);  // the header's two and the body's two
  }
  EXPECT_EQ(wm::LiveFontCount(), before);
}

}  // namespace
