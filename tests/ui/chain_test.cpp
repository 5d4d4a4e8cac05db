// The chain of set-up pages: where it starts, where it ends, what reaches the store, and that
// going back and forth any number of times neither nests dialogs nor leaves windows or fonts.
#include <map>

#include "tests/ui/page_fixture.h"
#include "ui/pages.h"

namespace pagetest {
namespace {

using ChainTest = PageTest;

TEST_F(ChainTest, HiddenWarningStartsOnTheLocationPageAndBackEnds) {
  AppSettings.hideWarning = 1;
  Script script;
  script.Then([] { EXPECT_TRUE(OnPage(res::kLocationPage)); }).Then([] { LeftKey(); });
  script.Start();
  RunSetupPages(context_, summary_, PageReceiver());
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(wm::TopWindow(), nullptr);
}

TEST_F(ChainTest, ForwardThroughAllPagesSavesEveryValue) {
  AppSettings.lastLatitude = 48.137;
  AppSettings.lastLongitude = 11.575;
  AppSettings.lastDate = 45000.5;
  WriteLocalCopy(Placemark("13.4,52.5"));
  Script script;
  script.Then([] { ASSERT_TRUE(OnPage(res::kAlertDistancePage)); })
      .Then([] { wm::ListSetCurSel(Page(), res::kList, 8); })
      .Then([] { RightKey(); })
      .Then([] { ASSERT_TRUE(OnPage(res::kLocationPage)); })
      .Then([] { RightKey(); })
      .Then([] { ASSERT_TRUE(OnPage(res::kDownloadPage)); })
      .Then([] { wm::ListSetCurSel(Page(), res::kList, 0); })
      .Then([] { RightKey(); })
      .Then([] { ASSERT_TRUE(OnPage(res::kDonationPage)); })
      .Then([] { Tap(res::kCheckBox); })  // no map
      .Then([] { LeftKey(); })            // Back: in memory only
      .Then([] { ASSERT_TRUE(OnPage(res::kDownloadPage)); })
      .Then([] { EXPECT_EQ(wm::ListGetCurSel(Page(), res::kList), 0); })
      .Then([] { EXPECT_EQ(Stored().downloadMap, 1); })
      .Then([] { RightKey(); })  // the download page's save carries the map choice
      .Then([] { EXPECT_EQ(Stored().downloadMap, 0); })
      .Then([] { ASSERT_TRUE(OnPage(res::kDonationPage)); })
      .Then([] { EXPECT_FALSE(Checked(res::kCheckBox)); })
      .Then([] { Tap(res::kNorthBox); })  // no browser
      .Then([] { RightKey(); });
  script.Start();
  RunSetupPages(context_, summary_, PageReceiver());
  EXPECT_TRUE(script.Finished());
  const AppSettingsRecord stored = Stored();
  EXPECT_EQ(stored.alertDistanceIndex, 8);
  EXPECT_EQ(stored.hideWarning, 0);
  EXPECT_EQ(stored.gpsAlways, 0);
  EXPECT_EQ(stored.autoDownloadIndex, 0);
  EXPECT_EQ(stored.downloadMap, 0);
  EXPECT_EQ(stored.donate, 0);
  EXPECT_DOUBLE_EQ(stored.lastLatitude, 48.137);
  EXPECT_DOUBLE_EQ(stored.lastLongitude, 11.575);
  EXPECT_DOUBLE_EQ(stored.lastDate, 45000.5);
  EXPECT_TRUE(boxes_.empty());
}

// Drives the chain by itself: on every page it arrives at it notes the live windows and fonts and
// how deep the stack is, then presses Next or Back, going forward to the last page and back to
// the first again, until it has made the wanted number of moves; then Cancel.
class Walker {
 public:
  explicit Walker(int moves) : movesLeft_(moves) {}
  void Start() {
    current_ = this;
    window_ = wm::CreateHiddenWindow("QIRN_TEST_WALKER", "walker", &Tick);
    wm::SetTimer(window_, 1);
  }
  ~Walker() {
    if (window_ && wm::IsWindow(window_)) wm::DestroyWindow(window_);
    current_ = nullptr;
  }
  struct Seen {
    int windows = -1, fonts = -1, brushes = -1, bitmaps = -1;
    std::uintptr_t stack = 0;
    int visits = 0;
    bool changed = false;
  };
  std::map<int, Seen> seen;
  int moves = 0;

 private:
  static wm::LRESULT Tick(wm::HWND w, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam) {
    if (message != wm::WM_TIMER) return wm::DefWindowProc(w, message, wParam, lParam);
    current_->Step();
    return 0;
  }
  void Step() {
    // Consecutive pages of this walk always differ, so a new template id means a new page.
    wm::HWND page = wm::TopWindow();
    if (!page || wm::GetTemplateId(page) == lastId_) return;
    const int id = wm::GetTemplateId(page);
    lastId_ = id;
    volatile char probe = 0;
    Seen& s = seen[id];
    const auto stack = reinterpret_cast<std::uintptr_t>(&probe);
    if (s.visits > 0 && (s.windows != wm::LiveWindowCount() || s.fonts != wm::LiveFontCount() ||
                         s.brushes != wm::LiveBrushCount() || s.bitmaps != wm::LiveBitmapCount() ||
                         s.stack != stack)) {
      s.changed = true;
    }
    s.windows = wm::LiveWindowCount();
    s.fonts = wm::LiveFontCount();
    s.brushes = wm::LiveBrushCount();
    s.bitmaps = wm::LiveBitmapCount();
    s.stack = stack;
    ++s.visits;
    if (movesLeft_ == 0) {
      wm::PressKey(wm::VK_F1);  // Cancel on the first page
      return;
    }
    if (id == res::kAlertDistancePage) forward_ = true;
    if (id == res::kDonationPage) forward_ = false;
    --movesLeft_;
    ++moves;
    wm::PressKey(forward_ ? wm::VK_F2 : wm::VK_F1);
  }
  static inline Walker* current_ = nullptr;
  wm::HWND window_ = nullptr;
  int lastId_ = 0;
  int movesLeft_;
  bool forward_ = true;
};

TEST_F(ChainTest, BackAndForthAThousandTimesKeepsNothing) {
  AppSettings.lastLatitude = 48.137;
  AppSettings.lastLongitude = 11.575;
  AppSettings.donate = 0;
  WriteLocalCopy(Placemark("13.4,52.5"));
  const int windows = wm::LiveWindowCount();
  const int fonts = wm::LiveFontCount();
  // 1002 moves: 167 full rounds, ending on the first page, where Cancel ends the chain.
  Walker walker(1002);
  walker.Start();
  RunSetupPages(context_, summary_, PageReceiver());
  EXPECT_EQ(walker.moves, 1002);
  ASSERT_EQ(walker.seen.size(), 4u);
  for (const auto& [id, s] : walker.seen) {
    EXPECT_FALSE(s.changed) << "page " << id << " found more windows, fonts, brushes, bitmaps or a deeper stack on a later visit";
    EXPECT_GT(s.visits, 100);
  }
  EXPECT_EQ(wm::TopWindow(), nullptr);
  EXPECT_EQ(wm::LiveWindowCount(), windows + 1);  // the walker's own window
  EXPECT_EQ(wm::LiveFontCount(), fonts);
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace pagetest
