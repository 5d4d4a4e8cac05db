// The controls: window and control text, edit boxes, lists, check boxes, and the focus.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/wm_internal.h"
#include "platform/wm_text.h"

namespace wm {
namespace {

// Upper bound on list box entries: once a list holds this many, ListAddString refuses further
// strings and returns -1.
constexpr int kMaxListItems = 10000;

// A control can take focus only if it is a visible, enabled Control of kind edit, push button,
// check box or list box. MoveFocus and SetInitialFocus therefore pass over statics, icons and
// up-downs.
bool IsFocusable(const Window* c) {
  if (c->kind != WindowKind::Control || !c->visible || !c->enabled) return false;
  return c->control == ControlKind::Edit || c->control == ControlKind::PushButton ||
         c->control == ControlKind::CheckBox || c->control == ControlKind::ListBox;
}

// The caret is a character index, not a byte offset, so CharCount puts it just after the last
// character of the new text. This sends no notification; SetWindowText sends EN_CHANGE after
// calling it.
void EditSetText(Window* edit, std::string text) {
  edit->text = std::move(text);
  edit->allSelected = false;
  edit->caret = static_cast<int>(text::CharCount(edit->text));
  detail::MarkDirty();
}

// Takes away an edit box's selected text (its whole text).
void EditDropSelection(Window* edit) {
  // Marks nothing dirty and sends no notification; each caller does both after it.
  edit->text.clear();
  edit->caret = 0;
  edit->allSelected = false;
}

// Disabled edits and code points that text::IsTypeable rejects are ignored silently. The caret
// counts characters and is turned into a byte position with ByteOffset before the insert.
void EditInsert(Window* edit, char32_t cp) {
  if (!edit->enabled || !text::IsTypeable(cp)) return;
  const std::string encoded = text::Encode(cp);
  // A character typed over the selected text replaces it.
  const std::size_t kept = edit->allSelected ? 0 : edit->text.size();
  // When all text is selected, the current text counts as zero because the new character replaces
  // it. With limit 5 and "abcde" selected, keptChars is 0 and the result is one character; with
  // nothing selected, keptChars is 5, 5 >= 5, and the key is refused.
  const int keptChars = edit->allSelected ? 0 : static_cast<int>(text::CharCount(edit->text));
  // Two caps apply: the character limit set by SetEditLimit and the byte cap kMaxTextBytes on the
  // encoded result. A limit of 0 refuses every character, because keptChars is never below 0.
  if (keptChars >= edit->limit || kept + encoded.size() > kMaxTextBytes) return;
  // Drops the selection first so the text is empty and the caret is 0, which makes ByteOffset
  // point at the start.
  if (edit->allSelected) EditDropSelection(edit);
  edit->text.insert(text::ByteOffset(edit->text, edit->caret), encoded);
  ++edit->caret;
  detail::MarkDirty();
  Notify(edit, EN_CHANGE);
}

// With before set, this erases the character before the caret (backspace); otherwise it erases the
// character at the caret (delete). A full selection is cleared whole in either direction.
void EditErase(Window* edit, bool before) {
  if (!edit->enabled) return;
  if (edit->allSelected) {
    EditDropSelection(edit);
    detail::MarkDirty();
    Notify(edit, EN_CHANGE);
    return;
  }
  const int count = static_cast<int>(text::CharCount(edit->text));
  int at = before ? edit->caret - 1 : edit->caret;
  // At either end there is nothing to erase. Backspace at caret 0 gives at = -1, and delete at
  // caret == count gives at == count; both return with no change and no notification.
  if (at < 0 || at >= count) return;
  // Erasing the byte range between two character offsets removes a multibyte character as a whole.
  const std::size_t from = text::ByteOffset(edit->text, at);
  const std::size_t to = text::ByteOffset(edit->text, at + 1);
  edit->text.erase(from, to - from);
  edit->caret = at;
  detail::MarkDirty();
  Notify(edit, EN_CHANGE);
}

}  // namespace

// WM_COMMAND carries the control id in the low word and the code in the high word, with the
// control pointer as lParam. Nothing is sent if the control has no parent or the parent has no
// procedure.
void Notify(Window* control, unsigned code) {
  Window* parent = control->parent;
  if (!parent || !parent->proc) return;
  SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(control->id), code),
              reinterpret_cast<LPARAM>(control));
}

void FocusControl(Window* dialog, Window* control) {
  if (dialog->focus == control) return;
  // The refs are taken before any notification runs, because parent procedures may destroy either
  // control. Alive() is checked before each later access.
  detail::Ref oldRef(dialog->focus);
  detail::Ref newRef(control);
  // Focus is set and the dialog marked dirty before the notifications, so handlers of EN_KILLFOCUS
  // and EN_SETFOCUS already see the new focus.
  dialog->focus = control;
  detail::MarkDirty();
  if (oldRef.Alive()) oldRef.w->allSelected = false;
  if (oldRef.Alive() && oldRef.w->control == ControlKind::Edit) Notify(oldRef.w, EN_KILLFOCUS);
  if (newRef.Alive() && newRef.w->control == ControlKind::Edit) {
    // An edit gaining focus gets its caret moved to the end of its text.
    newRef.w->caret = static_cast<int>(text::CharCount(newRef.w->text));
    Notify(newRef.w, EN_SETFOCUS);
  }
}

void MoveFocus(Window* dialog, int step, bool wrap) {
  std::vector<Window*> order;
  for (Window* c : dialog->children)
    if (IsFocusable(c)) order.push_back(c);
  if (order.empty()) return;
  // If the current focus is not among the focusable children, a forward step starts at the first
  // one and a backward step at the last.
  auto it = std::find(order.begin(), order.end(), dialog->focus);
  int index;
  if (it == order.end()) {
    index = step > 0 ? 0 : static_cast<int>(order.size()) - 1;
  } else {
    const int count = static_cast<int>(order.size());
    index = static_cast<int>(it - order.begin()) + step;
    // The modulo is applied twice so negative indexes wrap too. With count 3, index 0 and step -1,
    // index is -1 and ((-1 % 3) + 3) % 3 = 2. Without wrap, a step past either end leaves focus
    // where it is.
    if (wrap) index = ((index % count) + count) % count;
    if (index < 0 || index >= count) return;
  }
  FocusControl(dialog, order[static_cast<std::size_t>(index)]);
}

void StepList(Window* list, int delta) {
  const int n = static_cast<int>(list->items.size());
  if (n == 0 || !list->enabled) return;
  // With no selection, the start point is -1 for a forward step and n for a backward one, so the
  // first step lands on item 0 or on item n-1.
  int sel = list->curSel < 0 ? (delta > 0 ? -1 : n) : list->curSel;
  // Clamping means the list never wraps. With n = 4, curSel 3 and delta 1, the sum 4 clamps to 3;
  // that equals curSel, so the next line returns without notifying.
  sel = std::clamp(sel + delta, 0, n - 1);
  if (sel == list->curSel) return;
  list->curSel = sel;
  // The top index follows the selection so the chosen item scrolls to the top.
  list->topIndex = sel;
  detail::MarkDirty();
  Notify(list, LBN_SELCHANGE);
}

void EditSelectAll(Window* edit) {
  // Only an enabled edit with text can be selected; an empty edit never enters the selected state.
  if (edit->control != ControlKind::Edit || !edit->enabled || edit->text.empty()) return;
  edit->allSelected = true;
  edit->caret = static_cast<int>(text::CharCount(edit->text));
  detail::MarkDirty();
}

LRESULT ControlProc(Window* c, unsigned message, WPARAM wParam, LPARAM) {
  // For an edit, WM_CHAR with VK_BACK erases backwards and any other character is offered to
  // EditInsert. Messages other than WM_CHAR and WM_KEYDOWN are ignored, and every path returns 0.
  if (message == WM_CHAR && c->control == ControlKind::Edit) {
    if (wParam == VK_BACK) {
      EditErase(c, true);
    } else {
      EditInsert(c, static_cast<char32_t>(wParam));
    }
    return 0;
  }
  if (message != WM_KEYDOWN) return 0;
  const unsigned vk = static_cast<unsigned>(wParam);
  const int count = static_cast<int>(text::CharCount(c->text));
  switch (c->control) {
    case ControlKind::Edit:
      if (!c->enabled) return 0;
      // Arrow, Home and End keys collapse a full selection: Left or Home put the caret at 0, Right
      // or End put it at the end.
      if (c->allSelected && (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_HOME || vk == VK_END)) {
        // A move ends the selection at its start or its end.
        c->allSelected = false;
        c->caret = vk == VK_LEFT || vk == VK_HOME ? 0 : count;
      } else if (vk == VK_LEFT && c->caret > 0) --c->caret;
      else if (vk == VK_RIGHT && c->caret < count) ++c->caret;
      else if (vk == VK_HOME) c->caret = 0;
      else if (vk == VK_END) c->caret = count;
      else if (vk == VK_BACK) EditErase(c, true);
      else if (vk == VK_DELETE) EditErase(c, false);
      // Every keydown reaching an enabled edit marks the screen dirty, even a key that changed
      // nothing.
      detail::MarkDirty();
      return 0;
    case ControlKind::ListBox:
      // The list box does not check enabled here; StepList returns early for a disabled list.
      if (vk == VK_LEFT) StepList(c, -1);
      if (vk == VK_RIGHT) StepList(c, 1);
      return 0;
    case ControlKind::CheckBox:
      if (vk == VK_SPACE && c->enabled) {
        // Space toggles the box and sends BN_CLICKED. CheckDlgButton changes the same flag without
        // any notification.
        c->checked = !c->checked;
        detail::MarkDirty();
        Notify(c, BN_CLICKED);
      }
      return 0;
    case ControlKind::PushButton:
      if (vk == VK_SPACE && c->enabled) Notify(c, BN_CLICKED);
      return 0;
    default:
      return 0;
  }
}

void SetInitialFocus(Window* dialog) {
  // Does nothing if the dialog already has a focus. Otherwise it focuses the first focusable child
  // in child order.
  if (dialog->focus) return;
  for (Window* c : dialog->children)
    if (IsFocusable(c)) {
      FocusControl(dialog, c);
      return;
    }
}

bool SetWindowText(HWND h, std::string_view textValue) {
  // When HandOver takes the call, the lambda holds its own copy of the text, since the string_view
  // may not outlive this call, and the function returns true at once.
  if (HandOver([h, s = std::string(textValue)] { SetWindowText(h, s); })) return true;
  Window* w = LiveWindow(h);
  if (!w) return false;
  std::string clean = text::Sanitize(textValue, kMaxTextBytes);
  // A text change on a control is traced as one JSON line, carrying the parent's template id and
  // the control's id.
  if (w->kind == WindowKind::Control && w->parent) {
    detail::Trace("{\"event\":\"text\",\"template\":" + std::to_string(w->parent->templateId) +
                  ",\"id\":" + std::to_string(w->id) + ",\"text\":" + detail::JsonString(clean) + "}");
  }
  // Edits go through EditSetText so the caret and selection are reset, then parents get EN_CHANGE.
  // The edit's character limit is not applied here. Other windows just take the text without any
  // notification.
  if (w->kind == WindowKind::Control && w->control == ControlKind::Edit) {
    EditSetText(w, std::move(clean));
    Notify(w, EN_CHANGE);
    return true;
  }
  w->text = std::move(clean);
  detail::MarkDirty();
  return true;
}

std::string GetWindowText(HWND h) {
  Window* w = LiveWindow(h);
  return w ? w->text : std::string();
}

bool SetDlgItemText(HWND dialog, int id, std::string_view textValue) {
  // Returns false when the dialog has no child with this id.
  if (HandOver([dialog, id, s = std::string(textValue)] { SetDlgItemText(dialog, id, s); })) return true;
  HWND c = GetDlgItem(dialog, id);
  return c && SetWindowText(c, textValue);
}

std::string GetDlgItemText(HWND dialog, int id) { return GetWindowText(GetDlgItem(dialog, id)); }

void SetFocus(HWND h) {
  Window* w = LiveWindow(h);
  if (!w) return;
  // A control is focused within its parent only if it is focusable; otherwise the call does
  // nothing. A non-control window instead has its own focus cleared.
  if (w->kind == WindowKind::Control) {
    if (w->parent && IsFocusable(w)) FocusControl(w->parent, w);
  } else {
    FocusControl(w, nullptr);
  }
}

HWND GetFocus() {
  Window* top = TopWindow();
  // Focus is always read from the topmost dialog or message box; null when none is open.
  return top ? top->focus : nullptr;
}

void CheckDlgButton(HWND dialog, int id, bool checked) {
  if (HandOver([=] { CheckDlgButton(dialog, id, checked); })) return;
  Window* c = GetDlgItem(dialog, id);
  // No BN_CLICKED is sent, and the control's kind is not checked, so any child id can be set.
  if (!c || c->checked == checked) return;
  c->checked = checked;
  detail::MarkDirty();
}

bool IsDlgButtonChecked(HWND dialog, int id) {
  Window* c = GetDlgItem(dialog, id);
  return c && c->checked;
}

void SetEditLimit(HWND dialog, int id, int maxChars) {
  Window* c = GetDlgItem(dialog, id);
  // Clamped to 0..kMaxTextBytes, so a negative limit becomes 0 and blocks all typing.
  if (c) c->limit = std::clamp(maxChars, 0, static_cast<int>(kMaxTextBytes));
}

int GetEditCaret(HWND edit) {
  Window* c = LiveWindow(edit);
  return c ? c->caret : 0;
}

bool IsEditTextSelected(HWND edit) {
  Window* c = LiveWindow(edit);
  return c && c->allSelected;
}

int ListAddString(HWND dialog, int id, std::string_view textValue) {
  Window* c = GetDlgItem(dialog, id);
  // Returns -1 when the id is missing, is not a list box, or the list is full.
  if (!c || c->control != ControlKind::ListBox || static_cast<int>(c->items.size()) >= kMaxListItems) return -1;
  c->items.push_back(text::Sanitize(textValue, kMaxTextBytes));
  detail::MarkDirty();
  return static_cast<int>(c->items.size()) - 1;
}

int ListGetCurSel(HWND dialog, int id) {
  Window* c = GetDlgItem(dialog, id);
  return c ? c->curSel : -1;
}

void ListSetCurSel(HWND dialog, int id, int index) {
  Window* c = GetDlgItem(dialog, id);
  if (!c) return;
  // Any out-of-range index, -1 included, clears the selection. No LBN_SELCHANGE is sent and the
  // top index stays as it was.
  c->curSel = index >= 0 && index < static_cast<int>(c->items.size()) ? index : -1;
  detail::MarkDirty();
}

void ListSetTopIndex(HWND dialog, int id, int index) {
  Window* c = GetDlgItem(dialog, id);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return;
  c->topIndex = index;
  detail::MarkDirty();
}

int ListGetCount(HWND dialog, int id) {
  Window* c = GetDlgItem(dialog, id);
  return c ? static_cast<int>(c->items.size()) : 0;
}

int ListGetTopIndex(HWND dialog, int id) {
  Window* c = GetDlgItem(dialog, id);
  return c ? c->topIndex : 0;
}

std::string ListGetText(HWND dialog, int id, int index) {
  Window* c = GetDlgItem(dialog, id);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return {};
  return c->items[static_cast<std::size_t>(index)];
}

void SendBackToFocusWindow() {
  Window* f = GetFocus();
  // Acts as a backspace in the focused edit of the top window; focus on any other kind of control
  // makes this do nothing.
  if (f && f->control == ControlKind::Edit) EditErase(f, true);
}

void ShowInputPanel(bool show) {
  // The hook is called only when the state actually changes, so repeating the same value never
  // calls it again.
  if (UiState().inputPanel == show) return;
  UiState().inputPanel = show;
  if (UiState().hooks.inputPanel) UiState().hooks.inputPanel(show);
}

bool IsInputPanelShown() { return UiState().inputPanel; }

}  // namespace wm
