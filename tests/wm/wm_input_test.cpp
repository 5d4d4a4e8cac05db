// Input as the screen delivers it: taps, keys and typing, and the notifications they cause.
#include "tests/wm/wm_fixture.h"

namespace {

using namespace wm;
using wmtest::Commands;
using wmtest::WmTest;

TEST_F(WmTest, EditBoxTypingAndKeys) {
  // limit is the edit's limit in characters, caret the caret's final position, and changes the
  // EN_CHANGE count. A refused character sends no notification: with limit 3, "45.5" gives "45."
  // and 3 changes. For "insert in the middle", two Lefts take the caret from 3 to 1, and typing 5
  // leaves it at 2 with 4 changes.
  struct Case {
    const char* name;
    int limit;
    std::function<void()> keys;
    const char* text;
    int caret;
    int changes;
  } cases[] = {
      {"typing", 16, [] { TypeText("45.5"); }, "45.5", 4, 4},
      {"limit", 3, [] { TypeText("45.5"); }, "45.", 3, 3},
      {"backspace", 16, [] { TypeText("45.5"); PressKey(VK_BACK); }, "45.", 3, 5},
      {"cursor and delete", 16, [] { TypeText("-45"); PressKey(VK_HOME); PressKey(VK_DELETE); }, "45", 0, 4},
      {"insert in the middle", 16, [] { TypeText("4.5"); PressKey(VK_LEFT); PressKey(VK_LEFT); TypeText("5"); }, "45.5", 2, 4},
      {"moves stop at the ends", 16, [] { TypeText("ab"); PressKey(VK_RIGHT); PressKey(VK_HOME); PressKey(VK_LEFT); PressKey(VK_BACK); }, "ab", 0, 2},
      {"utf-8 counts characters", 2, [] { TypeText("\xc3\xa9\xc3\xa9\xc3\xa9"); PressKey(VK_LEFT); PressKey(VK_BACK); }, "\xc3\xa9", 0, 3},
      {"control characters are not typed", 16, [] { TypeText("a\tb\x01" "c\n"); }, "abc", 3, 3},
      {"the Back key passed on deletes", 16, [] { TypeText("12"); SendBackToFocusWindow(); }, "1", 1, 3},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that the notification counts are the case's own.
    wmtest::Log().clear();
    RunDialog(wmtest::SamplePage(), [&](HWND page) {
      SetEditLimit(page, 1009, c.limit);
      HWND edit = GetDlgItem(page, 1009);
      // Tapping gives the edit the focus and sends exactly one EN_SETFOCUS before any typing.
      Tap(edit);
      EXPECT_EQ(GetFocus(), edit) << c.name;
      EXPECT_EQ(Commands(1009, EN_SETFOCUS), 1) << c.name;
      c.keys();
      EXPECT_EQ(GetWindowText(edit), c.text) << c.name;
      EXPECT_EQ(GetEditCaret(edit), c.caret) << c.name;
      EXPECT_EQ(Commands(1009, EN_CHANGE), c.changes) << c.name;
      // Moving the focus to the other edit sends one EN_KILLFOCUS to this edit and one EN_SETFOCUS
      // to the other.
      Tap(GetDlgItem(page, 1012));
      EXPECT_EQ(Commands(1009, EN_KILLFOCUS), 1) << c.name;
      EXPECT_EQ(Commands(1012, EN_SETFOCUS), 1) << c.name;
    });
  }
}

TEST_F(WmTest, SettingAnEditTextNotifiesAndDisabledEditsIgnoreInput) {
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    // Text set by the page still raises EN_CHANGE on an edit.
    SetDlgItemText(page, 1012, "7.25");
    EXPECT_EQ(Commands(1012, EN_CHANGE), 1);
    SetDlgItemText(page, 1007, "status");  // statics do not notify
    EXPECT_EQ(Commands(1007, EN_CHANGE), 0);
    HWND inert = GetDlgItem(page, 1008);
    // The disabled edit 1008 does not take the focus when tapped.
    Tap(inert);
    EXPECT_NE(GetFocus(), inert);
    HWND edit = GetDlgItem(page, 1009);
    Tap(edit);
    // Disabling the focused edit takes the focus from it, so the typing below reaches nothing.
    EnableWindow(edit, false);
    EXPECT_NE(GetFocus(), edit);
    TypeText("12");
    EXPECT_EQ(GetWindowText(edit), "");
  });
}

TEST_F(WmTest, CheckBoxAndButtonTaps) {
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    HWND box = GetDlgItem(page, 1006);
    // A tap toggles the box and sends BN_CLICKED; Space does the same once the box has the focus.
    Tap(box);
    EXPECT_TRUE(IsDlgButtonChecked(page, 1006));
    EXPECT_EQ(Commands(1006, BN_CLICKED), 1);
    PressKey(VK_SPACE);  // the box has the focus now
    EXPECT_FALSE(IsDlgButtonChecked(page, 1006));
    EXPECT_EQ(Commands(1006, BN_CLICKED), 2);
    CheckDlgButton(page, 1006, true);  // set by the page: no notification
    EXPECT_TRUE(IsDlgButtonChecked(page, 1006));
    EXPECT_EQ(Commands(1006, BN_CLICKED), 2);
    // A disabled box ignores the tap and keeps its state; a hidden button sends no click.
    EnableWindow(box, false);
    Tap(box);
    EXPECT_TRUE(IsDlgButtonChecked(page, 1006));
    EXPECT_EQ(Commands(1006, BN_CLICKED), 2);
    Tap(GetDlgItem(page, 1015));
    EXPECT_EQ(Commands(1015, BN_CLICKED), 1);
    ShowWindow(GetDlgItem(page, 1015), false);
    Tap(GetDlgItem(page, 1015));
    EXPECT_EQ(Commands(1015, BN_CLICKED), 1);
  });
}

TEST_F(WmTest, ListWithSpinStepsTheSelection) {
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    for (const char* t : {"10 km", "10 miles", "25 km", "25 miles"}) ListAddString(page, 1019, t);
    EXPECT_EQ(ListGetCount(page, 1019), 4);
    EXPECT_EQ(ListGetCurSel(page, 1019), -1);
    ListSetCurSel(page, 1019, 3);
    ListSetTopIndex(page, 1019, 3);
    // Selection and top row set by the page send no LBN_SELCHANGE.
    EXPECT_EQ(Commands(1019, LBN_SELCHANGE), 0);
    HWND spin = GetDlgItem(page, 1020);
    const Rect r = GetWindowRect(spin);
    TapAt(r.left + 2, (r.top + r.bottom) / 2);  // left arrow: back one row
    EXPECT_EQ(ListGetCurSel(page, 1019), 2);
    EXPECT_EQ(ListGetTopIndex(page, 1019), 2);
    // The spin passes the focus to its list, so the arrow keys below step the list.
    EXPECT_EQ(GetFocus(), GetDlgItem(page, 1019));
    PressKey(VK_RIGHT);
    // The first Right moves from row 2 to row 3, giving 2 changes in all with the spin's step. The
    // second Right changes nothing.
    PressKey(VK_RIGHT);  // already the last row: nothing changes
    EXPECT_EQ(ListGetCurSel(page, 1019), 3);
    EXPECT_EQ(Commands(1019, LBN_SELCHANGE), 2);
    // From row 3, only three of the six Lefts move; 2 + 3 = 5 changes.
    for (int i = 0; i < 6; ++i) PressKey(VK_LEFT);
    EXPECT_EQ(ListGetCurSel(page, 1019), 0);
    EXPECT_EQ(Commands(1019, LBN_SELCHANGE), 5);
    EXPECT_EQ(ListGetText(page, 1019, 1), "10 miles");
    ListSetCurSel(page, 1019, 99);  // out of range clears
    EXPECT_EQ(ListGetCurSel(page, 1019), -1);
    // With nothing selected, a tap on the spin selects the first row.
    Tap(spin);
    EXPECT_EQ(ListGetCurSel(page, 1019), 0);
  });
}

TEST_F(WmTest, SoftKeysActionKeyAndBackKey) {
  const MenuBarTemplate bar{106, "Back", 40009, "Next", 40010};
  wmtest::Handler() = [&](HWND w, unsigned m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_INITDIALOG) {
      CreateMenuBar(w, bar);
      MakeFullScreen(w);
    }
    return 0;
  };
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    ASSERT_NE(GetMenuBar(page), nullptr);
    EXPECT_EQ(GetMenuBar(page)->rightText, "Next");
    // F1 and a tap at the bottom left each give the left key's command 40009, and F2 and a tap at
    // the bottom right give 40010. Return gives command 1.
    PressKey(VK_F1);
    PressKey(VK_F2);
    PressKey(VK_RETURN);
    TapAt(10, ScreenHeight() - 5);
    TapAt(ScreenWidth() - 10, ScreenHeight() - 5);
    EXPECT_EQ(Commands(40009, 0), 2);
    EXPECT_EQ(Commands(40010, 0), 2);
    EXPECT_EQ(Commands(1, 0), 1);
    PressKey(VK_ESCAPE);  // not overridden: the left soft key
    EXPECT_EQ(wmtest::Messages(WM_HOTKEY), 0);
    EXPECT_EQ(Commands(40009, 0), 3);
    // After the override, Escape arrives as WM_HOTKEY with VK_ESCAPE in the high word of lParam,
    // and no soft key command follows.
    OverrideBackKey(page);
    PressKey(VK_ESCAPE);
    ASSERT_EQ(wmtest::Messages(WM_HOTKEY), 1);
    EXPECT_EQ(Commands(40009, 0), 3) << "an overriding page gets the key alone";
    for (const auto& c : wmtest::Log())
      if (c.message == WM_HOTKEY) {
        EXPECT_EQ(HIWORD(static_cast<WPARAM>(c.lParam)), VK_ESCAPE);
      }
  });
}

// Ctrl+Q inside the pages quits: every modal loop ends, then the entry loop.
TEST_F(WmTest, CtrlQInADialogQuits) {
  static std::vector<LRESULT> results;
  results.clear();
  auto inner = [](HWND, unsigned m, WPARAM, LPARAM) -> LRESULT {
    // Posted from the inner dialog's start, so Ctrl+Q is pressed inside its modal loop.
    if (m == WM_INITDIALOG) PostToUi([] { PressKey(VK_Q, MOD_CONTROL); });
    return 0;
  };
  RunDialog(wmtest::SamplePage(), [&](HWND page) {
    // The inner dialog returns 0. The outer one ends as well, so the push happens once.
    results.push_back(DialogBox({110, 100, 60, {}}, page, inner));
    EXPECT_EQ(Commands(1, 0), 0);  // no command reached the pages
  });
  EXPECT_EQ(results, std::vector<LRESULT>{0});
  // The quit stays pending after the modal loops, so the entry loop returns 0 at once.
  EXPECT_EQ(RunMessageLoop(), 0);
}

TEST_F(WmTest, TapsOnTheBackgroundReachThePage) {
  wmtest::Handler() = [](HWND w, unsigned m, WPARAM, LPARAM) -> LRESULT {
    if (m != WM_INITDIALOG) return 0;
    MakeFullScreen(w);
    return 1;  // the first control that takes the focus gets it
  };
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    const Rect status = GetWindowRect(GetDlgItem(page, 1007));
    // Statics pass taps through. Each tap reaches the page as WM_LBUTTONDOWN with MK_LBUTTON, with
    // x in the low word of lParam and y in the high word.
    TapAt(status.left + 1, status.top + 1);  // a static text: the page gets the tap
    TapAt(470, 630);
    std::vector<std::pair<int, int>> points;
    for (const auto& c : wmtest::Log())
      if (c.message == WM_LBUTTONDOWN) {
        EXPECT_EQ(c.wParam, MK_LBUTTON);
        points.emplace_back(LOWORD(static_cast<WPARAM>(c.lParam)), HIWORD(static_cast<WPARAM>(c.lParam)));
      }
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], std::make_pair(status.left + 1, status.top + 1));
    EXPECT_EQ(points[1], std::make_pair(470, 630));
    PressKey(VK_DOWN);  // focus moves from N to the first edit
    EXPECT_EQ(GetFocus(), GetDlgItem(page, 1009));
    EXPECT_EQ(Commands(1009, EN_SETFOCUS), 1);
  });
}

}  // namespace
