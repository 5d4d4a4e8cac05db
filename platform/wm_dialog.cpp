// Dialogs from templates, their modal loops, menu bars and the objects their procedures serve,
// and message boxes.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/wm_internal.h"
#include "platform/wm_text.h"

namespace wm {
namespace {

LRESULT MessageBoxProc(HWND box, unsigned message, WPARAM wParam, LPARAM) {
  // Any button click ends the box, with the button's id (IDYES, IDNO or IDOK) as its result.
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    EndDialog(box, static_cast<LRESULT>(LOWORD(wParam)));
    return 1;
  }
  return 0;
}

// Disables the owner's top-level window for a modal window; gives back what to restore.
detail::Ref DisableOwner(Window* owner, bool* wasEnabled) {
  Window* top = TopLevelOf(LiveWindow(owner));
  *wasEnabled = top && top->enabled;
  if (top) top->enabled = false;
  return detail::Ref(top);
}

void RestoreOwner(const detail::Ref& owner, bool wasEnabled) {
  if (owner.Alive() && wasEnabled) owner.w->enabled = true;
}

// Message box geometry, in pixels.
struct BoxLayout {
  Rect box, icon, text;
  std::vector<Rect> buttons;
};

int EstimateTextHeight(const std::string& s, int width, const FontDesc& font) {
  // A measureText hook, when set, decides the height. Otherwise lines are |font.height|·1.3+1 tall
  // and characters |font.height|·0.55 wide. With height 20 and width 200, lineH is 27, avgW is 11
  // and perLine is 18, so a 40-character paragraph takes (40+17)/18 = 3 lines.
  if (UiState().hooks.measureText) return UiState().hooks.measureText(font, s, width);
  const int lineH = std::abs(font.height) * 13 / 10 + 1;
  const int avgW = std::max(1, std::abs(font.height) * 11 / 20);
  const int perLine = std::max(1, width / avgW);
  int lines = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = s.find('\n', start);
    const std::string_view para = std::string_view(s).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    const int chars = static_cast<int>(text::CharCount(para));
    // Each '\n' starts a new paragraph, and an empty paragraph still counts as one line.
    lines += std::max(1, (chars + perLine - 1) / perLine);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines * lineH;
}

BoxLayout LayoutMessageBox(const std::string& message, int buttonCount) {
  const int W = UiState().width, H = UiState().height;
  const int margin = detail::ScaleDpi(8);
  const int caption = detail::ScaleDpi(20);
  const int icon = detail::ScaleDpi(32);
  const int buttonH = detail::ScaleDpi(24), buttonW = detail::ScaleDpi(64);
  // The box spans the screen width less 12 scaled pixels on each side. Its height follows the
  // content, is capped to the screen less two margins, and the box is centred.
  const int boxW = W - 2 * detail::ScaleDpi(12);
  const int textW = boxW - 3 * margin - icon;
  const int textH = EstimateTextHeight(message, textW, detail::DialogFont());
  int boxH = caption + margin + std::max(icon, textH) + margin + buttonH + margin;
  boxH = std::min(boxH, H - 2 * margin);
  BoxLayout l;
  l.box = {(W - boxW) / 2, (H - boxH) / 2, (W - boxW) / 2 + boxW, (H - boxH) / 2 + boxH};
  const int bodyTop = caption + margin;
  // The icon, text and button rects are relative to the box's own origin, while the box rect is in
  // screen coordinates.
  l.icon = {margin, bodyTop, margin + icon, bodyTop + icon};
  l.text = {2 * margin + icon, bodyTop, boxW - margin, boxH - 2 * margin - buttonH};
  const int gap = margin;
  // The buttons form one centred row at the bottom. Two 64-pixel buttons with an 8-pixel gap make
  // total 136, so the first starts at (boxW - 136) / 2.
  const int total = buttonCount * buttonW + (buttonCount - 1) * gap;
  int x = (boxW - total) / 2;
  for (int i = 0; i < buttonCount; ++i) {
    l.buttons.push_back({x, boxH - margin - buttonH, x + buttonW, boxH - margin});
    x += buttonW + gap;
  }
  return l;
}

Window* AddControl(Window* parent, ControlKind kind, int id, std::string textValue, Rect r, unsigned style) {
  Window* c = NewWindow(WindowKind::Control);
  c->control = kind;
  c->id = id;
  c->style = style;
  c->rect = r;
  c->parent = parent;
  // The ES_DISABLED style bit makes a control start disabled.
  c->enabled = (style & ES_DISABLED) == 0;
  if (kind == ControlKind::StaticIcon || kind == ControlKind::StaticPicture) {
    int value = 0;
    // For icons and pictures the text is parsed as a decimal image id, and text that does not
    // parse gives 0. Other kinds keep their sanitized text.
    const auto res = std::from_chars(textValue.data(), textValue.data() + textValue.size(), value);
    c->imageId = res.ec == std::errc() ? value : 0;
  } else {
    c->text = text::Sanitize(textValue, kMaxTextBytes);
  }
  // Controls are appended in template order, and that order is the order MoveFocus and
  // SetInitialFocus walk.
  parent->children.push_back(c);
  return c;
}

// A horizontal up-down bound to the list before it sits inside the list's right end.
void BindUpDown(Window* updown, Window* list) {
  updown->buddy = list;
  const int h = list->rect.bottom - list->rect.top;
  const int listW = list->rect.right - list->rect.left;
  // The up-down is at most 26 scaled pixels wide, and at most half the list. For a 100-pixel list
  // at scale 1, w is 26 and the list's right edge moves in by 26, so the two do not overlap.
  const int w = std::min(2 * detail::ScaleDpi(13), listW / 2);
  updown->rect = {list->rect.right - w, list->rect.top, list->rect.right, list->rect.top + h};
  list->rect.right -= w;
}

}  // namespace

LRESULT DialogBox(const DialogTemplate& tmpl, HWND owner, WndProc proc, LPARAM param) {
  // Returns -1 at once when called off the UI thread.
  if (!detail::OnUiThread()) return -1;
  Window* d = NewWindow(WindowKind::Dialog);
  d->templateId = tmpl.id;
  d->proc = proc;
  d->rect = {0, 0, DluToPixelsX(tmpl.cx), DluToPixelsY(tmpl.cy)};
  Window* previous = nullptr;
  for (const ControlTemplate& ct : tmpl.controls) {
    const Rect r{DluToPixelsX(ct.x), DluToPixelsY(ct.y), DluToPixelsX(ct.x + ct.cx), DluToPixelsY(ct.y + ct.cy)};
    Window* c = AddControl(d, ct.kind, ct.id, ct.text, r, ct.style);
    // An up-down is bound only when the control just before it in the template is a list box.
    if (ct.kind == ControlKind::UpDown && previous && previous->control == ControlKind::ListBox) BindUpDown(c, previous);
    previous = c;
  }
  bool ownerWasEnabled = false;
  // The owner is disabled before WM_INITDIALOG, so the procedure runs while the dialog is already
  // modal.
  const detail::Ref ownerRef = DisableOwner(owner, &ownerWasEnabled);
  d->owner = ownerRef.w;
  d->ownerSerial = ownerRef.serial;
  TraceWindow("open", d);
  const detail::Ref r(d);
  // With no procedure, init is 1. A procedure that returns 0, or that ends or destroys the dialog
  // during init, skips the default initial focus.
  const LRESULT init = proc ? proc(d, WM_INITDIALOG, 0, param) : 1;
  if (r.Alive() && !d->ended && init) SetInitialFocus(d);
  ModalLoop(r);
  LRESULT result = 0;
  if (r.Alive()) {
    // A dialog that leaves its modal loop without EndDialog returns 0. The dialog is destroyed
    // here, while the owner is restored even if the dialog was destroyed elsewhere.
    result = d->ended ? d->result : 0;
    DestroyWindow(d);
  }
  RestoreOwner(ownerRef, ownerWasEnabled);
  return result;
}

void SetWindowData(HWND w, void* data) {
  if (Window* c = LiveWindow(w)) c->data = data;
}

void* GetWindowData(HWND w) {
  Window* c = LiveWindow(w);
  return c ? c->data : nullptr;
}

bool EndDialog(HWND dialog, LRESULT result) {
  if (HandOver([dialog, result] { EndDialog(dialog, result); })) return true;
  Window* d = LiveWindow(dialog);
  // Fails for dead handles and for windows that are neither dialogs nor message boxes.
  if (!d || (d->kind != WindowKind::Dialog && d->kind != WindowKind::MessageBox)) return false;
  // This only marks the window ended and hides it; DialogBox and MessageBox destroy it after their
  // modal loops.
  d->ended = true;
  d->result = result;
  d->visible = false;
  detail::MarkDirty();
  return true;
}

void MakeFullScreen(HWND dialog) {
  Window* d = LiveWindow(dialog);
  if (!d || d->kind == WindowKind::Control) return;
  d->rect = {0, 0, UiState().width, UiState().height};
  auto& z = UiState().zorder;
  // Moving the dialog to the back of zorder makes it topmost, since TopWindow scans from the back.
  z.erase(std::remove(z.begin(), z.end(), d), z.end());
  z.push_back(d);
  detail::MarkDirty();
}

void CreateMenuBar(HWND dialog, const MenuBarTemplate& bar) {
  Window* d = LiveWindow(dialog);
  if (!d || d->kind == WindowKind::Control) return;
  d->hasMenuBar = true;
  d->menuBar = bar;
  // The menu bar texts are sanitized with 256 as the limit, not kMaxTextBytes.
  d->menuBar.leftText = text::Sanitize(bar.leftText, 256);
  d->menuBar.rightText = text::Sanitize(bar.rightText, 256);
  detail::MarkDirty();
}

void OverrideBackKey(HWND dialog) {
  if (Window* d = LiveWindow(dialog)) d->overrideBack = true;
}

const MenuBarTemplate* GetMenuBar(HWND dialog) {
  Window* d = LiveWindow(dialog);
  return d && d->hasMenuBar ? &d->menuBar : nullptr;
}

HWND TopWindow() {
  auto& z = UiState().zorder;
  for (auto it = z.rbegin(); it != z.rend(); ++it) {
    // The last visible, not-ended dialog or message box in zorder wins; controls are never
    // returned.
    Window* w = *it;
    if ((w->kind == WindowKind::Dialog || w->kind == WindowKind::MessageBox) && w->visible && !w->ended) return w;
  }
  return nullptr;
}

int MessageBox(HWND owner, std::string_view textValue, std::string_view captionValue, unsigned flags) {
  std::string caption = text::Sanitize(captionValue, 1024);
  // The low nibble of flags selects the buttons and bits 0xF0 select the icon. An empty caption
  // becomes "Error" only for MB_ICONERROR.
  if (caption.empty() && (flags & 0xF0) == MB_ICONERROR) caption = "Error";
  const std::string message = text::Sanitize(textValue, kMaxTextBytes);
  const bool yesNo = (flags & 0xF) == MB_YESNO;
  int answer = 0;
  // When a responder is set, it answers and no window is built. Off the UI thread with no
  // responder, the answer stays 0.
  if (UiState().responder) {
    answer = UiState().responder(message, caption, flags);
  } else if (detail::OnUiThread()) {
    const BoxLayout l = LayoutMessageBox(message, yesNo ? 2 : 1);
    Window* box = NewWindow(WindowKind::MessageBox);
    box->text = caption;
    box->boxFlags = flags;
    box->proc = MessageBoxProc;
    box->rect = l.box;
    Window* icon = AddControl(box, ControlKind::StaticIcon, -1, "", l.icon, 0);
    // The icon's image id is the negated icon bits, and the icon is hidden when those bits are
    // zero.
    icon->imageId = -static_cast<int>(flags & 0xF0);
    icon->visible = (flags & 0xF0) != 0;
    AddControl(box, ControlKind::Static, 0xFFFF, message, l.text, SS_LEFT);
    if (yesNo) {
      AddControl(box, ControlKind::PushButton, IDYES, "Yes", l.buttons[0], 0);
      AddControl(box, ControlKind::PushButton, IDNO, "No", l.buttons[1], 0);
    } else {
      AddControl(box, ControlKind::PushButton, IDOK, "OK", l.buttons[0], 0);
    }
    bool ownerWasEnabled = false;
    const detail::Ref ownerRef = DisableOwner(owner, &ownerWasEnabled);
    box->owner = ownerRef.w;
    box->ownerSerial = ownerRef.serial;
    SetInitialFocus(box);
    TraceWindow("open", box);
    const detail::Ref r(box);
    ModalLoop(r);
    // A box that leaves the loop without a click answers IDNO for yes/no boxes and IDOK otherwise.
    answer = yesNo ? IDNO : IDOK;
    if (r.Alive()) {
      if (box->ended) answer = static_cast<int>(box->result);
      DestroyWindow(box);
    }
    RestoreOwner(ownerRef, ownerWasEnabled);
  }
  // Every path traces the message, caption and answer, the responder path included.
  detail::Trace("{\"event\":\"msgbox\",\"text\":" + detail::JsonString(message) + ",\"caption\":" +
                detail::JsonString(caption) + ",\"answer\":" + std::to_string(answer) + "}");
  return answer;
}

void SetMessageBoxResponder(MessageBoxResponder responder) { UiState().responder = std::move(responder); }

}  // namespace wm
