// Modal loops: dialogs and message boxes that nest and end in the right order, owners disabled
// meanwhile, the object each dialog serves kept with its window, timers on the user-interface
// thread, and the quit message ending every loop.
#include <chrono>
#include <set>
#include <utility>

#include "tests/wm/wm_fixture.h"

namespace {

using namespace wm;
using wmtest::WmTest;

DialogTemplate Small(int id) {
  return {id, 100, 60, {{ControlKind::PushButton, 1015, "Go", 5, 5, 40, 12}}};
}

TEST_F(WmTest, MessageBoxIsARealModalWindow) {
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    struct Case {
      unsigned flags;
      unsigned key;
      int answer;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, VK_RETURN, IDYES},
        {MB_YESNO | MB_ICONQUESTION, VK_F2, IDNO},
        {MB_YESNO | MB_ICONQUESTION, VK_N, IDNO},
        {MB_YESNO, VK_Y, IDYES},
        {MB_OK | MB_ICONEXCLAMATION, VK_RETURN, IDOK},
        {MB_OK | MB_ICONERROR, VK_ESCAPE, IDOK},
    };
    for (const Case& c : cases) {
      bool checked = false;
      PostToUi([&] {
        HWND box = TopWindow();
        ASSERT_NE(box, page);
        EXPECT_FALSE(IsWindowEnabled(page));
        EXPECT_EQ(GetDlgItemText(box, 0xFFFF), "Do you want to use?");
        EXPECT_EQ(GetWindowText(box), (c.flags & 0xF0) == MB_ICONERROR ? "Error" : "Warning!");
        const Rect r = GetWindowRect(box);
        EXPECT_EQ(r.left + r.right, ScreenWidth());  // centred
        checked = true;
        PressKey(c.key);
      });
      const char* caption = (c.flags & 0xF0) == MB_ICONERROR ? "" : "Warning!";
      EXPECT_EQ(MessageBox(page, "Do you want to use?", caption, c.flags), c.answer);
      EXPECT_TRUE(checked);
      EXPECT_TRUE(IsWindowEnabled(page));
      EXPECT_EQ(TopWindow(), page);
    }
    // A tap on a button answers too; taps on the page below are refused meanwhile.
    PostToUi([page] {
      Tap(GetDlgItem(page, 1006));
      Tap(GetDlgItem(TopWindow(), IDNO));
    });
    EXPECT_EQ(MessageBox(page, "Sure?", "Warning!", MB_YESNO), IDNO);
    EXPECT_FALSE(IsDlgButtonChecked(page, 1006));
  });
}

TEST_F(WmTest, ResponderAnswersWithoutShowing) {
  std::vector<std::string> seen;
  SetMessageBoxResponder([&](std::string_view text, std::string_view caption, unsigned flags) {
    seen.push_back(std::string(caption) + "|" + std::string(text) + "|" + std::to_string(flags));
    return IDYES;
  });
  EXPECT_EQ(MessageBox(nullptr, "Map downloading failed.", "", MB_OK | MB_ICONERROR), IDYES);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Error|Map downloading failed.|16");
  EXPECT_EQ(LiveWindowCount(), 0);
  SetMessageBoxResponder(nullptr);
}

// Page A opens page B from its command handling after ending itself; B shows a message box;
// everything ends innermost first and every loop returns its own result.
TEST_F(WmTest, NestedLoopsEndInOrder) {
  static std::vector<std::string> order;
  order.clear();
  static auto pageB = [](HWND w, unsigned m, WPARAM wp, LPARAM) -> LRESULT {
    if (m == WM_INITDIALOG) {
      PostToUi([w] {
        const int answer = MessageBox(w, "inner question", "Warning!", MB_YESNO);
        order.push_back("box " + std::to_string(answer));
        EndDialog(w, 22);
      });
      PostToUi([] { PressKey(VK_F1); });  // answers the box: the first button, Yes
    }
    if (m == WM_COMMAND && LOWORD(wp) == 1015) order.push_back("B tapped");
    if (m == WM_DESTROY) order.push_back("B destroyed");
    return 0;
  };
  static auto pageA = [](HWND w, unsigned m, WPARAM wp, LPARAM) -> LRESULT {
    if (m == WM_COMMAND && LOWORD(wp) == 1015) {
      EndDialog(w, 11);
      const LRESULT b = DialogBox(Small(200), nullptr, pageB);
      order.push_back("B returned " + std::to_string(b));
    }
    if (m == WM_DESTROY) order.push_back("A destroyed");
    return 0;
  };
  PostToUi([] { Tap(GetDlgItem(TopWindow(), 1015)); });
  const LRESULT a = DialogBox(Small(100), nullptr, pageA);
  order.push_back("A returned " + std::to_string(a));
  const std::vector<std::string> expected{"box 6", "B destroyed", "B returned 22", "A destroyed", "A returned 11"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(LiveWindowCount(), 0);
}

// The object a dialog serves, as its procedure keeps it with the window. A tap on the first page
// opens a second page of the same procedure on top, which is tapped twice and ended.
struct CountingPage {
  int taps = 0;
  HWND window = nullptr;
  CountingPage* opensOnTap = nullptr;
};

LRESULT CountingPageProc(HWND w, unsigned m, WPARAM wp, LPARAM lp) {
  if (m == WM_INITDIALOG) SetWindowData(w, reinterpret_cast<void*>(lp));
  auto* page = static_cast<CountingPage*>(GetWindowData(w));
  if (m == WM_INITDIALOG) page->window = w;
  if (m != WM_COMMAND || LOWORD(wp) != 1015) return 0;
  ++page->taps;
  if (CountingPage* next = std::exchange(page->opensOnTap, nullptr)) {
    for (int i = 0; i < 2; ++i) PostToUi([] { Tap(GetDlgItem(TopWindow(), 1015)); });
    PostToUi([] { EndDialog(TopWindow(), 0); });
    DialogBox(Small(200), w, CountingPageProc, reinterpret_cast<LPARAM>(next));
    EXPECT_EQ(GetWindowData(next->window), nullptr);  // gone with its window
    EXPECT_EQ(GetWindowData(w), page);
    EndDialog(w, 0);
  }
  return 1;
}

TEST_F(WmTest, EachDialogReachesItsOwnObjectFromItsWindow) {
  CountingPage second;
  CountingPage first{.opensOnTap = &second};
  PostToUi([] { Tap(GetDlgItem(TopWindow(), 1015)); });
  DialogBox(Small(100), nullptr, CountingPageProc, reinterpret_cast<LPARAM>(&first));
  EXPECT_EQ(first.taps, 1);
  EXPECT_EQ(second.taps, 2);
  EXPECT_NE(second.window, first.window);
  EXPECT_EQ(GetWindowData(first.window), nullptr);
  EXPECT_EQ(LiveWindowCount(), 0);
}

TEST_F(WmTest, OwnerIsDisabledWhileItsDialogRuns) {
  static HWND ownerSeen = nullptr;
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    ownerSeen = page;
    auto child = [](HWND w, unsigned m, WPARAM, LPARAM) -> LRESULT {
      if (m == WM_INITDIALOG) {
        EXPECT_FALSE(IsWindowEnabled(ownerSeen));
        PostToUi([w] { EndDialog(w, 5); });
      }
      return 0;
    };
    EXPECT_EQ(DialogBox(Small(110), GetDlgItem(page, 1015), child), 5);  // a control's page is the owner
    EXPECT_TRUE(IsWindowEnabled(page));
  });
}

// Ids are handed out, each new; a repeating timer fires until it is killed, a one-shot fires
// once and is gone, and the timers of a dialog go with it.
TEST_F(WmTest, TimersFireOnTheLoopAndStop) {
  static int ticks = 0, oneShots = 0;
  static HWND dialog = nullptr;
  static TimerId repeating = 0, pending = 0, once = 0, closing = 0;
  ticks = oneShots = 0;
  auto proc = [](HWND w, unsigned m, WPARAM wp, LPARAM) -> LRESULT {
    if (m == WM_INITDIALOG) {
      dialog = w;
      repeating = SetTimer(w, 5);
      pending = SetTimer(w, 60000);
    }
    if (m == WM_TIMER && wp == repeating && ++ticks == 3) {
      EXPECT_TRUE(KillTimer(w, repeating));
      once = SetOneShotTimer(w, 10);
    }
    if (m == WM_TIMER && wp == once) {
      ++oneShots;
      EXPECT_FALSE(KillTimer(w, once)) << "a one-shot is gone once it has fired";
      // Time for the one-shot to fire again, were it repeating.
      closing = SetOneShotTimer(w, 40);
    }
    if (m == WM_TIMER && wp == closing) EndDialog(w, 1);
    return 0;
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DialogBox(Small(110), nullptr, proc), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(oneShots, 1);
  for (TimerId id : {repeating, pending, once, closing}) EXPECT_NE(id, 0u);
  EXPECT_EQ(std::set<TimerId>({repeating, pending, once, closing}).size(), 4u);
  // The dialog's remaining timer went with it: nothing is left to fire.
  EXPECT_FALSE(KillTimer(dialog, pending));
}

TEST_F(WmTest, TimersOfADestroyedWindowNeverFire) {
  static int fired = 0;
  fired = 0;
  auto proc = [](HWND, unsigned m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_TIMER) ++fired;
    return 0;
  };
  HWND w = CreateHiddenWindow("T", "t", proc);
  const TimerId id = SetTimer(w, 1);
  ASSERT_NE(id, 0u);
  DestroyWindow(w);
  EXPECT_EQ(SetTimer(w, 1), 0u);
  EXPECT_EQ(SetOneShotTimer(w, 1), 0u);
  EXPECT_FALSE(KillTimer(w, id));
  PumpPending();
  EXPECT_EQ(fired, 0);
}

TEST_F(WmTest, QuitEndsEveryModalLoop) {
  static std::vector<int> results;
  results.clear();
  static auto inner = [](HWND, unsigned m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_INITDIALOG) PostQuitMessage(3);
    return 0;
  };
  static auto outer = [](HWND, unsigned m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_INITDIALOG) PostToUi([] { results.push_back(static_cast<int>(DialogBox(Small(2), nullptr, inner))); });
    return 0;
  };
  results.push_back(static_cast<int>(DialogBox(Small(1), nullptr, outer)));
  EXPECT_EQ(results, (std::vector<int>{0, 0}));
  EXPECT_EQ(RunMessageLoop(), 3);
  EXPECT_EQ(LiveWindowCount(), 0);
}

TEST_F(WmTest, WaitCursorNests) {
  EXPECT_FALSE(IsWaitCursorShown());
  {
    WaitCursor outer;
    {
      WaitCursor inner;
      EXPECT_TRUE(IsWaitCursorShown());
    }
    EXPECT_TRUE(IsWaitCursorShown());
  }
  EXPECT_FALSE(IsWaitCursorShown());
}

}  // namespace
