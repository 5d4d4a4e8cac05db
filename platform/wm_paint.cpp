// What the screen shows, as a list of drawing commands: every visible dialog and message box,
// bottom to top, with the colours and fonts their procedures choose through the colour requests,
// what they paint in WM_PAINT, and the soft-key bar of the topmost page.
#include <algorithm>

#include "platform/wm_internal.h"

namespace wm {
namespace {

using detail::ScaleDpi;

// The manager's own colours for the desktop, borders, focus, soft-key bar and captions; colours
// that procedures choose come from AskColours instead.
constexpr COLORREF kDesktop = RGB(58, 68, 86);
constexpr COLORREF kBorder = RGB(122, 138, 165);
constexpr COLORREF kDarkBorder = RGB(60, 72, 96);
constexpr COLORREF kHighlight = RGB(0, 84, 166);
constexpr COLORREF kBarColour = RGB(36, 64, 112);
constexpr COLORREF kCaptionColour = RGB(24, 72, 150);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Appends drawing commands to out and stamps each one with source, so callers set source before
// they paint each window.
struct Painter {
  std::vector<DrawCmd>& out;
  HWND source = nullptr;

  DrawCmd& Add(DrawCmd::Op op, const Rect& r, COLORREF colour) {
    DrawCmd cmd;
    cmd.op = op;
    cmd.rect = r;
    cmd.color = colour;
    cmd.source = source;
    out.push_back(std::move(cmd));
    // The returned reference lets callers set extra fields. It stays valid only until the next
    // Add, because the vector may reallocate, so each caller finishes with it first.
    return out.back();
  }
  void Fill(const Rect& r, COLORREF c) { Add(DrawCmd::Op::Fill, r, c); }
  void Frame(const Rect& r, COLORREF c, int thickness) { Add(DrawCmd::Op::Frame, r, c).thickness = thickness; }
  DrawCmd& Text(const Rect& r, const std::string& s, const FontDesc& font, COLORREF c) {
    DrawCmd& cmd = Add(DrawCmd::Op::Text, r, c);
    cmd.text = s;
    cmd.font = font;
    return cmd;
  }
};

// Shrinks the rectangle by d on every side; a negative d grows it.
Rect Inset(Rect r, int d) { return {r.left + d, r.top + d, r.right - d, r.bottom - d}; }

FontDesc Bold(FontDesc f) {
  f.weight = 700;
  return f;
}

// The part of a control's rectangle that the controls after it leave in sight: a later sibling
// that starts inside it, over the same columns, paints over its lower part.
Rect UncoveredPart(const Window* dialog, const Window* c, Rect r) {
  bool later = false;
  for (const Window* s : dialog->children) {
    if (s == c) {
      later = true;
      continue;
    }
    if (!later || !s->visible) continue;
    const Rect o = detail::ScreenRectOf(s);
    // Only a visible later sibling whose top lies strictly inside r and whose columns overlap cuts
    // r. The highest such top wins. Example: r {10,10,200,100} and a sibling at {20,50,...} give
    // bottom 50.
    if (o.left < r.right && o.right > r.left && o.top > r.top && o.top < r.bottom) r.bottom = o.top;
  }
  return r;
}

// Only the topmost window shows a focus, so a dialog under a message box draws no focus outline.
bool HasFocus(const Window* dialog, const Window* c) { return dialog->focus == c && TopWindow() == dialog; }
// The width of the outline that marks the focused control.
int FocusLine() { return std::max(2, ScaleDpi(2)); }

// The flags are compared as whole values, so anything other than the question or exclamation value
// draws the red X.
void PaintMessageBoxIcon(Painter& p, const Rect& r, int flags) {
  COLORREF colour = RGB(200, 30, 30);
  const char* symbol = "X";
  if (flags == static_cast<int>(MB_ICONQUESTION)) colour = RGB(30, 90, 200), symbol = "?";
  if (flags == static_cast<int>(MB_ICONEXCLAMATION)) colour = RGB(230, 170, 0), symbol = "!";
  p.Fill(r, colour);
  p.Frame(r, kDarkBorder, 1);
  FontDesc f = Bold(detail::DialogFont());
  // The symbol is three quarters of the box height; a 40-pixel box gives 30.
  f.height = (r.bottom - r.top) * 3 / 4;
  DrawCmd& t = p.Text(r, symbol, f, kWhite);
  t.center = true;
  t.vcenter = true;
}

void PaintControl(Painter& p, Window* dialog, Window* c) {
  const Rect r = detail::ScreenRectOf(c);
  p.source = c;
  // The padding never falls below 1 pixel, even at a low dpi.
  const int pad = std::max(1, ScaleDpi(2));
  switch (c->control) {
    case ControlKind::Static: {
      const auto a = detail::AskColours(dialog, WM_CTLCOLORSTATIC, c);
      if (a.hasBrush) p.Fill(r, a.brush);
      // A static with a brush but no text still fills its background.
      if (c->text.empty()) return;
      // The text is laid out where it stays in sight.
      DrawCmd& t = p.Text(UncoveredPart(dialog, c, r), c->text, a.font, c->enabled ? a.text : GetSysColor(COLOR_GRAYTEXT));
      t.center = (c->style & SS_CENTER) != 0;
      t.wrap = true;
      return;
    }
    case ControlKind::StaticIcon:
    case ControlKind::StaticPicture: {
      // A negative image id marks a message box's icon, and its negation carries the icon flags.
      if (c->imageId < 0) {
        PaintMessageBoxIcon(p, r, -c->imageId);
        return;
      }
      auto image = detail::ImageResource(c->imageId);
      // An image that cannot be loaded leaves the control blank.
      if (!image) return;
      DrawCmd& cmd = p.Add(DrawCmd::Op::Image, r, 0);
      cmd.image = std::move(image);
      cmd.keepShape = true;
      return;
    }
    case ControlKind::Edit: {
      // A disabled edit box asks for static colours, so its parent can style it as read-only text.
      const auto a = detail::AskColours(dialog, c->enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC, c);
      p.Fill(r, a.hasBrush ? a.brush : kWhite);
      const bool focused = HasFocus(dialog, c);
      if (focused) {
        p.Frame(r, kHighlight, FocusLine());
      } else if (c->enabled || (c->style & WS_BORDER)) {
        p.Frame(r, c->enabled ? kBorder : GetSysColor(COLOR_GRAYTEXT), 1);
      }
      // A focused empty box still gets a text command so that its caret shows.
      if (c->text.empty() && !focused) return;
      // The selected text shows in the highlight colour.
      const bool selected = focused && c->allSelected;
      // The fill is inset by the focus line width so that the focus frame stays visible around it.
      if (selected) p.Fill(Inset(r, FocusLine()), kHighlight);
      DrawCmd& t = p.Text(Inset(r, pad), c->text, a.font,
                          selected ? kWhite : c->enabled ? a.text : GetSysColor(COLOR_GRAYTEXT));
      t.vcenter = true;
      if (focused && !selected) t.caret = c->caret;
      return;
    }
    case ControlKind::PushButton: {
      // The colour request is still sent, but its answer is not used: buttons always take the face
      // colour and the dialog font.
      detail::AskColours(dialog, WM_CTLCOLORBTN, c);
      p.Fill(r, GetSysColor(COLOR_BTNFACE));
      const bool focused = HasFocus(dialog, c);
      p.Frame(r, kDarkBorder, focused ? FocusLine() : 1);
      DrawCmd& t = p.Text(r, c->text, detail::DialogFont(), c->enabled ? kBlack : GetSysColor(COLOR_GRAYTEXT));
      t.center = true;
      t.vcenter = true;
      t.fitWidth = true;
      t.focusFrame = focused;
      return;
    }
    case ControlKind::CheckBox: {
      const auto a = detail::AskColours(dialog, WM_CTLCOLORBTN, c);
      if (a.hasBrush) p.Fill(r, a.brush);
      const int h = r.bottom - r.top;
      const int side = std::min(h, ScaleDpi(13));
      // The box is at most ScaleDpi(13) and no taller than the control, and it is centred
      // vertically. With h = 30 and side = 20, it starts 5 pixels down.
      const Rect box{r.left, r.top + (h - side) / 2, r.left + side, r.top + (h - side) / 2 + side};
      p.Fill(box, kWhite);
      const bool focused = HasFocus(dialog, c);
      if (focused) {
        p.Frame(box, kHighlight, FocusLine());
      } else {
        p.Frame(box, c->enabled ? kDarkBorder : GetSysColor(COLOR_GRAYTEXT), 1);
      }
      if (c->checked) p.Add(DrawCmd::Op::CheckMark, Inset(box, pad), c->enabled ? kBlack : GetSysColor(COLOR_GRAYTEXT));
      const Rect label{box.right + ScaleDpi(4), r.top, r.right, r.bottom};
      DrawCmd& t = p.Text(label, c->text, a.font, c->enabled ? a.text : GetSysColor(COLOR_GRAYTEXT));
      t.vcenter = true;
      t.fitWidth = true;
      t.focusFrame = focused;
      return;
    }
    case ControlKind::ListBox: {
      const auto a = detail::AskColours(dialog, WM_CTLCOLORLISTBOX, c);
      p.Fill(r, a.hasBrush ? a.brush : kWhite);
      const bool focused = HasFocus(dialog, c);
      p.Frame(r, focused ? kHighlight : kBorder, focused ? FocusLine() : 1);
      // A list box shows a single item, the one at topIndex; an empty list or an out-of-range
      // index shows only the frame.
      if (c->topIndex < 0 || c->topIndex >= static_cast<int>(c->items.size())) return;
      const bool selected = c->topIndex == c->curSel;
      // The selected item is highlighted only while the list has the focus.
      const bool highlight = selected && focused;
      if (highlight) p.Fill(Inset(r, 1), kHighlight);
      DrawCmd& t = p.Text(Inset(r, pad), c->items[static_cast<std::size_t>(c->topIndex)], a.font,
                          highlight ? kWhite : a.text);
      t.vcenter = true;
      t.fitWidth = true;
      return;
    }
    case ControlKind::UpDown: {
      // The two halves carry arrows -1 and +1, matching the halves that TapAt steps by.
      const int mid = (r.left + r.right) / 2;
      const Rect halves[2] = {{r.left, r.top, mid, r.bottom}, {mid, r.top, r.right, r.bottom}};
      for (int i = 0; i < 2; ++i) {
        p.Fill(halves[i], GetSysColor(COLOR_BTNFACE));
        p.Frame(halves[i], kDarkBorder, 1);
        const Rect h = halves[i];
        const int dx = (h.right - h.left) / 4, dy = (h.bottom - h.top) / 4;
        p.Add(DrawCmd::Op::Arrow, {h.left + dx, h.top + dy, h.right - dx, h.bottom - dy},
              c->enabled ? kBlack : GetSysColor(COLOR_GRAYTEXT))
            .direction = i == 0 ? -1 : 1;
      }
      return;
    }
  }
}

void PaintTopLevel(Painter& p, Window* w) {
  // AskColours and WM_PAINT run procedures that may destroy the window, hence the Ref checks that
  // follow.
  const detail::Ref ref(w);
  p.source = w;
  const Rect r = w->rect;
  // Message boxes are drawn entirely by the manager: no colour request and no WM_PAINT reach them.
  if (w->kind == WindowKind::MessageBox) {
    p.Fill(r, kWhite);
    const Rect caption{r.left, r.top, r.right, r.top + ScaleDpi(20)};
    p.Fill(caption, kCaptionColour);
    DrawCmd& t = p.Text(Inset(caption, ScaleDpi(4)), w->text, Bold(detail::DialogFont()), kWhite);
    t.vcenter = true;
    p.Frame(r, kDarkBorder, std::max(1, ScaleDpi(1)));
  } else {
    const auto a = detail::AskColours(w, WM_CTLCOLORDLG, w);
    if (!ref.Alive()) return;
    p.Fill(r, a.hasBrush ? a.brush : kWhite);
    if (w->proc) {
      // The origin is the window's top-left corner, so procedures draw in client coordinates. The
      // target is cleared afterwards so that BeginPaint calls elsewhere get none.
      detail::PaintTarget target{&p.out, r.left, r.top, w};
      detail::SetPaintTarget(&target);
      SendMessage(w, WM_PAINT, 0, 0);
      detail::SetPaintTarget(nullptr);
    }
  }
  // Children are snapshotted as Refs because the procedures that painting calls may add or destroy
  // controls while the loop runs.
  std::vector<detail::Ref> children;
  for (Window* c : w->children) children.emplace_back(c);
  for (const auto& c : children) {
    if (!ref.Alive()) return;
    if (c.Alive() && c.w->visible) PaintControl(p, w, c.w);
  }
}

void PaintMenuBar(Painter& p, Window* page) {
  p.source = page;
  const Rect bar = detail::MenuBarRect();
  p.Fill(bar, kBarColour);
  const int mid = (bar.left + bar.right) / 2;
  // The separator is a thin vertical strip at the middle, ScaleDpi(4) shorter than the bar at each
  // end.
  p.Fill({mid, bar.top + ScaleDpi(4), mid + std::max(1, ScaleDpi(1)), bar.bottom - ScaleDpi(4)}, kBorder);
  const FontDesc font = Bold(detail::DialogFont());
  DrawCmd& left = p.Text({bar.left, bar.top, mid, bar.bottom}, page->menuBar.leftText, font, kWhite);
  left.center = true;
  left.vcenter = true;
  DrawCmd& right = p.Text({mid, bar.top, bar.right, bar.bottom}, page->menuBar.rightText, font, kWhite);
  right.center = true;
  right.vcenter = true;
}

}  // namespace

std::vector<DrawCmd> BuildDrawList() {
  std::vector<DrawCmd> out;
  // Drawing runs procedures, so off the user-interface thread the list is empty.
  if (!detail::OnUiThread()) return out;
  Painter p{out};
  p.Fill({0, 0, ScreenWidth(), ScreenHeight()}, kDesktop);
  // Hidden-kind and ended windows are skipped. The Refs keep painting safe when procedures change
  // the z-order.
  std::vector<detail::Ref> windows;
  for (Window* w : detail::ZOrder())
    if ((w->kind == WindowKind::Dialog || w->kind == WindowKind::MessageBox) && w->visible && !w->ended)
      windows.emplace_back(w);
  for (const auto& w : windows)
    if (w.Alive()) PaintTopLevel(p, w.w);
  // The soft keys are those of the topmost dialog; a message box over it keeps them.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (!it->Alive() || it->w->kind != WindowKind::Dialog) continue;
    if (it->w->hasMenuBar) PaintMenuBar(p, it->w);
    // The loop stops at the first live dialog whether or not it has a bar, so a dialog without one
    // hides the bars of the dialogs below it.
    break;
  }
  return out;
}

}  // namespace wm
