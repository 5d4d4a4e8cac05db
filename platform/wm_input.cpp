// Input as the user gives it: taps on windows and points of the screen, keys, and typed text.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/wm_internal.h"
#include "platform/wm_text.h"

namespace wm {
namespace {

// Acts on a control as if the user touched it. Each handled kind first takes the focus, and
// focusing sends messages to procedures that may destroy the control, so the Ref is checked before
// the control is touched again. Statics, icons and up-downs do nothing here.
void TapControl(Window* c) {
  Window* dialog = c->parent;
  detail::Ref ref(c);
  switch (c->control) {
    case ControlKind::Edit:
      FocusControl(dialog, c);
      // Tapping an edit box drops a whole-text selection, so the box shows its caret again (the
      // caret is painted only when nothing is selected).
      if (ref.Alive()) c->allSelected = false;
      return;
    case ControlKind::ListBox:
      FocusControl(dialog, c);
      return;
    case ControlKind::PushButton:
      FocusControl(dialog, c);
      if (ref.Alive()) Notify(c, BN_CLICKED);
      return;
    case ControlKind::CheckBox:
      FocusControl(dialog, c);
      if (!ref.Alive()) return;
      // The state flips before BN_CLICKED goes out, so the parent reads the new state; MarkDirty
      // redraws the check mark.
      c->checked = !c->checked;
      detail::MarkDirty();
      Notify(c, BN_CLICKED);
      return;
    default:
      return;
  }
}

// An up-down works on its buddy list. The focus goes to the list rather than the up-down, and the
// list is checked again afterwards because focusing can destroy it.
void TapUpDown(Window* updown, int direction) {
  detail::Ref list(updown->buddy);
  if (!list.Alive() || !updown->enabled) return;
  FocusControl(updown->parent, list.w);
  if (list.Alive()) StepList(list.w, direction);
}

// Packs the client point as x in the low word and y in the high word, as a real left-button press
// would.
void ClickWindow(Window* top, int clientX, int clientY) {
  SendMessage(top, WM_LBUTTONDOWN, MK_LBUTTON,
              MAKELPARAM(static_cast<unsigned>(clientX), static_cast<unsigned>(clientY)));
}

// Half-open: the right and bottom edges are outside, so two rectangles that share an edge never
// both claim a point. For {0,0,10,10}, (9,9) is inside and (10,0) is not.
bool Inside(const Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

void SendCommand(Window* w, int command) {
  SendMessage(w, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(command), 0), 0);
}

std::vector<Window*> BoxButtons(Window* box) {
  std::vector<Window*> buttons;
  for (Window* c : box->children)
    if (c->control == ControlKind::PushButton) buttons.push_back(c);
  return buttons;
}

}  // namespace

// Only a live window that belongs to the topmost top-level window, and is itself visible and
// enabled, can be tapped by handle.
void Tap(HWND h) {
  Window* w = LiveWindow(h);
  Window* top = TopWindow();
  if (!w || !top || TopLevelOf(w) != top || !w->visible || !w->enabled) return;
  if (w == top) {
    // A top-level window's rect is in screen pixels, so half its width and height give its client
    // centre.
    ClickWindow(top, (w->rect.right - w->rect.left) / 2, (w->rect.bottom - w->rect.top) / 2);
    return;
  }
  // A tap by handle has no point to pick a half, so an up-down always steps forward.
  if (w->control == ControlKind::UpDown) {
    TapUpDown(w, 1);
  } else if (w->control == ControlKind::Static || w->control == ControlKind::StaticIcon ||
             w->control == ControlKind::StaticPicture) {
    const Rect r = w->rect;
    // A static's rect is already in the dialog's client area, so its centre goes straight to the
    // dialog as a click.
    ClickWindow(top, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  } else {
    TapControl(w);
  }
}

void TapAt(int x, int y) {
  Window* top = TopWindow();
  if (!top) return;
  // The soft-key bar is tested before the window, so a tap on it reaches the bar even where the
  // page extends under it. With width 480, x = 239 gives the left command and x = 240 the right.
  if (top->hasMenuBar && Inside(detail::MenuBarRect(), x, y)) {
    SendCommand(top, x < UiState().width / 2 ? top->menuBar.leftCommand : top->menuBar.rightCommand);
    return;
  }
  if (!Inside(top->rect, x, y) || !top->enabled) return;
  const int cx = x - top->rect.left, cy = y - top->rect.top;
  // Children are walked last to first because later children are painted over earlier ones, so the
  // uppermost hit wins.
  for (auto it = top->children.rbegin(); it != top->children.rend(); ++it) {
    Window* c = *it;
    if (!c->visible || !Inside(c->rect, cx, cy)) continue;
    // A disabled control swallows the tap instead of passing it to the controls beneath.
    if (!c->enabled) return;
    switch (c->control) {
      case ControlKind::UpDown:
        // The left half steps back and the right half steps forward. For a rect from 100 to 140,
        // the middle is 120, so cx = 119 gives -1.
        TapUpDown(c, cx < (c->rect.left + c->rect.right) / 2 ? -1 : 1);
        return;
      case ControlKind::Edit:
      case ControlKind::PushButton:
      case ControlKind::CheckBox:
      case ControlKind::ListBox:
        TapControl(c);
        return;
      default:
        ClickWindow(top, cx, cy);
        return;
    }
  }
  // No child was hit, so the tap lands on the dialog's own background.
  ClickWindow(top, cx, cy);
}

void PressKey(unsigned vk, unsigned modifiers) {
  Window* top = TopWindow();
  // Control shortcuts return even when no window is on top. Ctrl+Q with no top window sends
  // command 1 to the highest window in the z-order instead.
  if (modifiers & MOD_CONTROL) {
    if (vk == VK_Q) {
      if (top) {
        PostQuitMessage(0);
      } else if (!UiState().zorder.empty()) {
        SendCommand(UiState().zorder.back(), 1);
      }
    } else if (vk == VK_A && top && top->focus) {
      EditSelectAll(top->focus);
    }
    return;
  }
  if (!top) return;
  if (vk == VK_TAB) {
    MoveFocus(top, (modifiers & MOD_SHIFT) ? -1 : 1, true);
    return;
  }
  if (top->kind == WindowKind::MessageBox) {
    std::vector<Window*> buttons = BoxButtons(top);
    auto focused = std::find(buttons.begin(), buttons.end(), top->focus);
    const bool yesNo = (top->boxFlags & MB_YESNO) == MB_YESNO;
    if (vk == VK_RETURN || vk == VK_SPACE) {
      if (focused != buttons.end()) TapControl(*focused);
    } else if ((vk == VK_F1 || vk == VK_F2) && !buttons.empty()) {
      // F1 taps the first button and F2 the second. With a single button, both F1 and F2 tap it.
      TapControl(buttons[vk == VK_F1 || buttons.size() == 1 ? 0 : 1]);
    } else if ((vk == VK_Y || vk == VK_N) && yesNo) {
      for (Window* b : buttons)
        if (b->id == (vk == VK_Y ? IDYES : IDNO)) {
          TapControl(b);
          break;
        }
    } else if (vk == VK_ESCAPE && !yesNo) {
      EndDialog(top, IDOK);
    } else if (vk == VK_LEFT || vk == VK_RIGHT) {
      MoveFocus(top, vk == VK_LEFT ? -1 : 1, false);
    }
    return;
  }
  switch (vk) {
    case VK_RETURN:
      SendCommand(top, 1);
      return;
    case VK_ESCAPE:
      // Escape goes first to a page that overrides Back, then to the left soft key, and otherwise
      // becomes IDCANCEL.
      if (top->overrideBack) {
        SendMessage(top, WM_HOTKEY, VK_ESCAPE, MAKELPARAM(0, VK_ESCAPE));
      } else if (top->hasMenuBar) {
        SendCommand(top, top->menuBar.leftCommand);
      } else {
        SendCommand(top, IDCANCEL);
      }
      return;
    case VK_F1:
    case VK_F2:
      if (top->hasMenuBar) SendCommand(top, vk == VK_F1 ? top->menuBar.leftCommand : top->menuBar.rightCommand);
      return;
    case VK_UP:
    case VK_DOWN:
      MoveFocus(top, vk == VK_UP ? -1 : 1, false);
      return;
    default:
      if (top->focus) SendMessage(top->focus, WM_KEYDOWN, vk, 0);
      return;
  }
}

void TypeText(std::string_view typed) {
  // The focus is read again for each code point because a WM_CHAR handler may move it. The rest of
  // the text is dropped once the focus is no longer an edit box.
  const std::string clean = text::Sanitize(typed, kMaxTextBytes);
  for (char32_t cp : text::Decode(clean)) {
    Window* f = GetFocus();
    if (!f || f->control != ControlKind::Edit) return;
    SendMessage(f, WM_CHAR, cp, 0);
  }
}

}  // namespace wm
