// The keyboard as desktop users expect it: Tab through the controls, the focused control marked,
// Escape as the Back key, Y and N in questions, Ctrl+A in edit boxes, Space on boxes and buttons.
#include <algorithm>

#include "platform/render.h"
#include "tests/wm/wm_fixture.h"

namespace {

using namespace wm;
using wmtest::Commands;
using wmtest::WmTest;

// The sample page's controls that take the focus, in template order (the disabled edit and the
// spin take none).
const int kFocusOrder[] = {1010, 1009, 1012, 1015, 1019, 1006};

TEST_F(WmTest, TabMovesTheFocusInTemplateOrderAndRound) {
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    ASSERT_EQ(GetFocus(), nullptr);
    for (int id : kFocusOrder) {
      PressKey(VK_TAB);
      EXPECT_EQ(GetDlgCtrlID(GetFocus()), id);
    }
    PressKey(VK_TAB);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1010) << "round from the last to the first";
    PressKey(VK_TAB, MOD_SHIFT);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1006) << "and back round";
    for (auto it = std::rbegin(kFocusOrder) + 1; it != std::rend(kFocusOrder); ++it) {
      PressKey(VK_TAB, MOD_SHIFT);
      EXPECT_EQ(GetDlgCtrlID(GetFocus()), *it);
    }
    EXPECT_EQ(Commands(1009, EN_SETFOCUS), 2);
    EXPECT_EQ(Commands(1009, EN_KILLFOCUS), 2);
    // A hidden control is passed over.
    ShowWindow(GetDlgItem(page, 1015), false);
    SetFocus(GetDlgItem(page, 1012));
    PressKey(VK_TAB);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1019);
  });
}

TEST_F(WmTest, TabMovesBetweenTheButtonsOfAMessageBox) {
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    PostToUi([] {
      HWND box = TopWindow();
      EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDYES);
      PressKey(VK_TAB);
      EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDNO);
      PressKey(VK_TAB);
      EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDYES);
      PressKey(VK_TAB, MOD_SHIFT);
      EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDNO);
      EXPECT_EQ(TopWindow(), box);
      PressKey(VK_RETURN);
    });
    EXPECT_EQ(MessageBox(page, "Do you want to use?", "Warning!", MB_YESNO | MB_ICONQUESTION), IDNO);
  });
}

// What marks a control as focused on the screen: a wide outline or a focus frame around its text.
bool Marked(HWND control) {
  for (const DrawCmd& cmd : BuildDrawList()) {
    if (cmd.source != control) continue;
    if ((cmd.op == DrawCmd::Op::Frame && cmd.thickness >= 2) || (cmd.op == DrawCmd::Op::Text && cmd.focusFrame))
      return true;
  }
  return false;
}

TEST_F(WmTest, TheFocusedControlIsMarked) {
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    SetDlgItemText(page, 1009, "48.1");
    ListAddString(page, 1019, "25 miles");
    for (int id : kFocusOrder) {
      SCOPED_TRACE(id);
      HWND control = GetDlgItem(page, id);
      SetFocus(control);
      ASSERT_EQ(GetFocus(), control);
      EXPECT_TRUE(Marked(control));
      for (int other : kFocusOrder) {
        if (other == id) continue;
        EXPECT_FALSE(Marked(GetDlgItem(page, other))) << other;
      }
    }
  });
}

TEST_F(WmTest, EscapeIsTheLeftSoftKeyOrCancel) {
  const MenuBarTemplate bar{105, "Cancel", 40004, "Next", 40006};
  bool withBar = true;
  wmtest::Handler() = [&](HWND w, unsigned m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_INITDIALOG && withBar) CreateMenuBar(w, bar);
    return 0;
  };
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    SetFocus(GetDlgItem(page, 1009));
    TypeText("12");
    PressKey(VK_ESCAPE);
    EXPECT_EQ(Commands(40004, 0), 1);
    EXPECT_EQ(GetDlgItemText(page, 1009), "12") << "the key is no edit key here";
  });
  withBar = false;
  wmtest::Log().clear();
  RunDialog(wmtest::SamplePage(), [](HWND) {
    PressKey(VK_ESCAPE);
    EXPECT_EQ(Commands(IDCANCEL, 0), 1);
    EXPECT_EQ(wmtest::Messages(WM_HOTKEY), 0);
  });
}

// Y and N answer a Yes/No box (see the message box test); a box with OK only takes neither.
TEST_F(WmTest, YAndNDoNotAnswerABoxWithOkOnly) {
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    PostToUi([] {
      HWND box = TopWindow();
      PressKey(VK_Y);
      PressKey(VK_N);
      EXPECT_EQ(TopWindow(), box);
      PressKey(VK_RETURN);
    });
    EXPECT_EQ(MessageBox(page, "GPS Rx not found", "Warning", MB_OK), IDOK);
  });
}

TEST_F(WmTest, CtrlASelectsTheWholeEditText) {
  struct Case {
    const char* name;
    std::function<void()> after;
    const char* text;
    int caret;
    bool selected;
  } cases[] = {
      {"selected", [] {}, "48..1", 5, true},
      {"typing replaces it", [] { TypeText("4"); }, "4", 1, false},
      {"backspace clears it", [] { PressKey(VK_BACK); }, "", 0, false},
      {"delete clears it", [] { PressKey(VK_DELETE); }, "", 0, false},
      {"home ends it at the start", [] { PressKey(VK_HOME); }, "48..1", 0, false},
      {"left ends it at the start", [] { PressKey(VK_LEFT); TypeText("-"); }, "-48..1", 1, false},
      {"right ends it at the end", [] { PressKey(VK_RIGHT); }, "48..1", 5, false},
      {"a plain A is no Ctrl+A", [] { PressKey(VK_A); }, "48..1", 5, true},
      {"the focus leaving ends it", [] { PressKey(VK_TAB); PressKey(VK_TAB, MOD_SHIFT); }, "48..1", 5, false},
  };
  for (const Case& c : cases) {
    RunDialog(wmtest::SamplePage(), [&c](HWND page) {
      SCOPED_TRACE(c.name);
      SetEditLimit(page, 1009, 16);
      HWND edit = GetDlgItem(page, 1009);
      SetFocus(edit);
      TypeText("48..1");
      PressKey(VK_A, MOD_CONTROL);
      c.after();
      EXPECT_EQ(GetWindowText(edit), c.text);
      EXPECT_EQ(GetEditCaret(edit), c.caret);
      EXPECT_EQ(IsEditTextSelected(edit), c.selected);
    });
  }
  // An empty edit has nothing to select; an edit at its limit still takes a replacement.
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    HWND edit = GetDlgItem(page, 1009);
    SetFocus(edit);
    PressKey(VK_A, MOD_CONTROL);
    EXPECT_FALSE(IsEditTextSelected(edit));
    SetEditLimit(page, 1009, 3);
    TypeText("123");
    PressKey(VK_A, MOD_CONTROL);
    TypeText("9");
    EXPECT_EQ(GetWindowText(edit), "9");
  });
}

TEST_F(WmTest, SpaceTogglesTheFocusedCheckBoxAndPressesTheFocusedButton) {
  RunDialog(wmtest::SamplePage(), [](HWND page) {
    PressKey(VK_TAB);  // the N box
    PressKey(VK_SPACE);
    EXPECT_TRUE(IsDlgButtonChecked(page, 1010));
    EXPECT_EQ(Commands(1010, BN_CLICKED), 1);
    PressKey(VK_SPACE);
    EXPECT_FALSE(IsDlgButtonChecked(page, 1010));
    for (int i = 0; i < 3; ++i) PressKey(VK_TAB);  // the button
    ASSERT_EQ(GetDlgCtrlID(GetFocus()), 1015);
    PressKey(VK_SPACE);
    EXPECT_EQ(Commands(1015, BN_CLICKED), 1);
    EXPECT_EQ(Commands(1010, BN_CLICKED), 2);
  });
}

}  // namespace
