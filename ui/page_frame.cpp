/*
 * Holds what every page shares: fonts scaled to the screen's DPI, the full-screen sequence, the
 * header texts, list selection and the colours of static texts. PageLook creates its fonts when it
 * is constructed and frees them when it goes. A colour request travels from AnswerColourRequest to
 * PaintPageStatic, which asks PageLook::Find for the control's font and colour. ScreenCloseResult
 * decides which messages end the screens that close on a tap.
 */
#include "ui/page_frame.h"

#include <cstdlib>

#include "platform/dpi.h"
#include "res/resources.h"

const char* const kMakerNotice = "Freeware by Kestova Software, 2026";

namespace {

constexpr wm::COLORREF kBlack = wm::RGB(0, 0, 0);

}  // namespace

wm::HFONT CreatePageFont(int height, int bold, int style, int clearType) {
  wm::FontDesc desc;
  // The sign is kept, so a negative height stays negative after scaling.
  const int sign = height < 0 ? -1 : 1;
  desc.height = sign * wm::ScaleToDpi(std::abs(height), wm::ScreenDpi());
  // Only 1 means bold; any other value gives a regular weight.
  desc.weight = bold == 1 ? 700 : 400;
  // Each style value sets at most one of italic, underline and strike-out; 0 sets none.
  desc.italic = style == 3;
  desc.underline = style == 1;
  desc.strikeOut = style == 2;
  desc.quality = clearType != 0 ? 5 : 0;
  desc.face = wm::PlatformType() == "Smartphone" ? "Segoe Condensed" : "Tahoma";
  return wm::CreateFont(desc);
}

void ShowPageFullScreen(wm::HWND page, int menuBarId) { ShowPageFullScreen(page, menuBarId, nullptr); }

void ShowPageFullScreen(wm::HWND page, int menuBarId, PageSetUp setUp) {
  if (menuBarId != 0) wm::CreateMenuBar(page, res::MenuBar(menuBarId));
  if (setUp) setUp(page);
  // The page opens with the input panel down, sized over the whole screen and in front.
  wm::ShowInputPanel(false);
  wm::MakeFullScreen(page);
}

void SetPageHeader(wm::HWND page) {
  wm::SetDlgItemText(page, res::kTitleLine, kTitleText);
  wm::SetDlgItemText(page, res::kNoticeLine, kMakerNotice);
}

void SelectListRow(wm::HWND page, int listId, int index) {
  // An index outside the list clears the selection and leaves the scroll position as it is.
  if (index < 0 || index >= wm::ListGetCount(page, listId)) {
    wm::ListSetCurSel(page, listId, -1);
    return;
  }
  wm::ListSetCurSel(page, listId, index);
  wm::ListSetTopIndex(page, listId, index);
}

PageLook::PageLook(std::initializer_list<BodyText> body)
    : titleFont_(CreatePageFont(20, 1, 0, 1)), noticeFont_(CreatePageFont(11, 0, 0, 1)) {
  body_.reserve(body.size());
  for (const BodyText& text : body) {
    body_.push_back({text, PageFont(CreatePageFont(text.height, 0, 0, 0))});
  }
}

bool PageLook::Find(int id, wm::HFONT* font, wm::COLORREF* colour) const {
  // The header ids are checked before the body texts, so a body text reusing a header id is never
  // found.
  if (id == res::kTitleLine) {
    *font = titleFont_.get();
    *colour = wm::GetSysColor(wm::COLOR_MENUTEXT);
    return true;
  }
  if (id == res::kNoticeLine) {
    *font = noticeFont_.get();
    *colour = kBlack;
    return true;
  }
  for (const Entry& entry : body_) {
    if (entry.text.id == id) {
      *font = entry.font.get();
      *colour = entry.text.colour ? entry.text.colour() : kBlack;
      return true;
    }
  }
  return false;
}

bool IsPageColourRequest(unsigned message) {
  switch (message) {
    case wm::WM_CTLCOLOREDIT:
    case wm::WM_CTLCOLORLISTBOX:
    case wm::WM_CTLCOLORDLG:
    case wm::WM_CTLCOLORSCROLLBAR:
    case wm::WM_CTLCOLORSTATIC:
      return true;
    default:
      return false;
  }
}

wm::HBRUSH PaintPageStatic(wm::HDC dc, wm::HWND control, const PageLook& look) {
  // Transparent and black are set before the lookup, so a control PageLook does not know keeps the
  // default font in black.
  wm::SetBkMode(dc, wm::TRANSPARENT);
  wm::SetTextColor(dc, kBlack);
  wm::HFONT font = nullptr;
  wm::COLORREF colour = kBlack;
  if (control && look.Find(wm::GetDlgCtrlID(control), &font, &colour)) {
    wm::SetTextColor(dc, colour);
    wm::SelectFont(dc, font);
  }
  // A stock brush, so callers never delete it.
  return wm::GetStockBrush(wm::WHITE_BRUSH);
}

bool AnswerColourRequest(unsigned message, wm::WPARAM wParam, wm::LPARAM lParam,
                         const PageLook& look, wm::LRESULT* result) {
  if (message == wm::WM_CTLCOLORBTN) {
    *result = 0;
    return true;
  }
  if (!IsPageColourRequest(message)) return false;
  auto* dc = reinterpret_cast<wm::HDC>(wParam);
  auto* control = reinterpret_cast<wm::HWND>(lParam);
  *result = reinterpret_cast<wm::LRESULT>(PaintPageStatic(dc, control, look));
  return true;
}

wm::LRESULT AnswerOtherPageMessage(const PageLook* look, unsigned message, wm::WPARAM wParam,
                                   wm::LPARAM lParam) {
  wm::LRESULT result = 0;
  // Before the page makes its fonts, look is null and the answer stays 0.
  if (look) AnswerColourRequest(message, wParam, lParam, *look, &result);
  return result;
}

std::optional<wm::LRESULT> ScreenCloseResult(unsigned message, wm::WPARAM wParam) {
  // A tap closes the screen, ending it with the low word of the tap's wParam.
  if (message == wm::WM_LBUTTONDOWN) return wm::LOWORD(wParam);
  if (message == wm::WM_COMMAND && (wm::LOWORD(wParam) == wm::IDOK || wm::LOWORD(wParam) == wm::IDCANCEL)) {
    return wm::LOWORD(wParam);
  }
  return std::nullopt;
}
