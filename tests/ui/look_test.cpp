// How the pages look: the header's and the body texts' fonts and colours as the pages answer
// the colour requests, the white page, and repainting that makes no new fonts.
#include <atomic>

#include "gps/receiver.h"
#include "platform/render.h"
#include "tests/ui/page_fixture.h"
#include "ui/pages.h"

namespace pagetest {
namespace {

// The text drawn for control id of the open page.
std::optional<wm::DrawCmd> DrawnText(int id) {
  // The first Text command drawn from the control wins; nullopt means the control drew nothing in
  // this frame.
  const wm::HWND control = wm::GetDlgItem(wm::TopWindow(), id);
  for (const wm::DrawCmd& cmd : wm::BuildDrawList()) {
    if (cmd.op == wm::DrawCmd::Op::Text && cmd.source == control) return cmd;
  }
  return std::nullopt;
}

struct Look {
  int id;
  // It is scaled to the screen, rounded to the nearest pixel: 11 at 120 dpi gives (1320 + 48) / 96
  // = 14.
  int height;  // at 96 dpi
  int weight;
  wm::COLORREF colour;
};

void ExpectLooks(std::initializer_list<Look> looks) {
  for (const Look& l : looks) {
    const auto cmd = DrawnText(l.id);
    // On failure this returns from ExpectLooks, so the looks after it in the list are not checked.
    ASSERT_TRUE(cmd) << "control " << l.id << " draws no text";
    EXPECT_EQ(cmd->font.height, (l.height * wm::ScreenDpi() + 48) / 96) << "control " << l.id;
    EXPECT_EQ(cmd->font.weight, l.weight) << "control " << l.id;
    EXPECT_EQ(cmd->font.face, "Tahoma") << "control " << l.id;
    EXPECT_EQ(cmd->color, l.colour) << "control " << l.id;
  }
}

constexpr wm::COLORREF kBlack = wm::RGB(0, 0, 0);
constexpr wm::COLORREF kRed = wm::RGB(255, 0, 0);
constexpr wm::COLORREF kWhite = wm::RGB(255, 255, 255);

using LookTest = PageTest;

TEST_F(LookTest, AlertDistancePage) {
  Script script;
  script.Then([] {
          // The title is bold (700) and takes the system menu-text colour rather than a fixed one.
          ExpectLooks({{res::kTitleLine, 20, 700, wm::GetSysColor(wm::COLOR_MENUTEXT)},
                       {res::kNoticeLine, 11, 400, kBlack},
                       {res::kTextA, 14, 400, kBlack},
                       {res::kTextB, 12, 400, kRed}});
          // The page itself is white.
          for (const wm::DrawCmd& cmd : wm::BuildDrawList()) {
            if (cmd.source == Page() && cmd.op == wm::DrawCmd::Op::Fill) {
              EXPECT_EQ(cmd.color, kWhite);
              break;
            }
          }
          // Repainting makes no new fonts or brushes.
          const int fonts = wm::LiveFontCount();
          const int brushes = wm::LiveBrushCount();
          for (int i = 0; i < 200; ++i) wm::BuildDrawList();
          EXPECT_EQ(wm::LiveFontCount(), fonts);
          EXPECT_EQ(wm::LiveBrushCount(), brushes);
        })
      .Then([] { LeftKey(); });
  // This is counted before the page opens and compared after it returns, so every font the page
  // made must be freed when it closes.
  const int fonts = wm::LiveFontCount();
  script.Start();
  RunAlertDistancePage(nullptr);
  EXPECT_EQ(wm::LiveFontCount(), fonts) << "the page's fonts go with it";
}

TEST_F(LookTest, LocationPageTimeLineIsGreyWhileTheReceiverRuns) {
  AppSettings.lastLatitude = 48.1;
  AppSettings.lastLongitude = 11.5;
  AppSettings.lastDate = 46000.0;
  AppSettings.hideWarning = 1;
  Script script;
  script.Then([] {
          ExpectLooks({{res::kTextA, 14, 400, kBlack}, {res::kTimeLine, 13, 400, kBlack}});
          wm::SetDlgItemText(Page(), res::kTextB, "Searching GPS Receiver...");
          ExpectLooks({{res::kTextB, 13, 400, kBlack}});
        })
      .Then([] {
        // In the Searching state the time line turns grey (0x808080); the state is put back to
        // Idle before Back.
        PageReceiver().SetStateForTesting(Searching);
        ExpectLooks({{res::kTimeLine, 13, 400, wm::RGB(0x80, 0x80, 0x80)}});
        PageReceiver().SetStateForTesting(Idle);
      })
      .Then([] { LeftKey(); });
  script.Start();
  RunLocationPage(nullptr, PageReceiver());
}

TEST_F(LookTest, DownloadPageResultIsRedWhileACaseIsNear) {
  // The result text is red only when the near count is non-zero: 0 gives black and 2 gives red.
  for (const int near : {0, 2}) {
    summary_.totalCases = 3;
    summary_.nearCount = near;
    summary_.closestDistance = 5000.0;
    SummaryFromHere();
    Script script;
    script.WaitUntil([] { return !Text(res::kTextB).empty(); }, "the result text")
        .Then([near] {
          ExpectLooks({{res::kTextA, 14, 400, kBlack}, {res::kTextB, 14, 400, near ? kRed : kBlack}});
        })
        .Then([] { LeftKey(); });
    script.Start();
    RunDownloadPage(nullptr, context_, summary_);
  }
}

TEST_F(LookTest, DonationPage) {
  Script script;
  script.Then([] { ExpectLooks({{res::kTextA, 13, 400, kBlack}, {res::kTitleLine, 20, 700, wm::GetSysColor(wm::COLOR_MENUTEXT)}}); })
      .Then([] { LeftKey(); });
  script.Start();
  RunDonationPage(nullptr);
}

}  // namespace
}  // namespace pagetest
