// What every screen shares: the object its procedure serves, page fonts scaled to the screen,
// the full-screen sequence, the header and the colours of static texts.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "platform/wm.h"

inline constexpr const char* kTitleText = "Morvane Tessvik";
extern const char* const kMakerNotice;

// style: 0 plain, 1 underlined, 2 struck out, 3 italic.
wm::HFONT CreatePageFont(int height, int bold, int style, int clearType);

// The object a screen's procedure serves, kept with its window: RunScreenDialog hands it to
// DialogBox, the procedure keeps it with the window at WM_INITDIALOG and reads it back at every
// later message. Null for a window that has none.
template <typename Screen>
Screen* ScreenObject(wm::HWND window, unsigned message, wm::LPARAM lParam) {
  if (message == wm::WM_INITDIALOG) wm::SetWindowData(window, reinterpret_cast<void*>(lParam));
  return static_cast<Screen*>(wm::GetWindowData(window));
}
template <typename Screen>
wm::LRESULT RunScreenDialog(const wm::DialogTemplate& tmpl, wm::HWND owner, wm::WndProc proc, Screen& screen) {
  return wm::DialogBox(tmpl, owner, proc, reinterpret_cast<wm::LPARAM>(&screen));
}

// A page's own control set-up, run between the menu bar and the full-screen steps.
using PageSetUp = void (*)(wm::HWND page);
// menuBarId 0: no menu bar (the alert screen and the map view).
void ShowPageFullScreen(wm::HWND page, int menuBarId);
void ShowPageFullScreen(wm::HWND page, int menuBarId, PageSetUp setUp);
// Puts the title line and the maker's notice line into the header controls 1003 and 1004.
void SetPageHeader(wm::HWND page);
// Selects row index of a page's list and scrolls it to the top; an index outside the list leaves
// the list without a selection.
void SelectListRow(wm::HWND page, int listId, int index);

// A font made by CreatePageFont, deleted when the holder goes.
struct PageFontDeleter {
  void operator()(wm::Font* font) const { wm::DeleteFont(font); }
};
using PageFont = std::unique_ptr<wm::Font, PageFontDeleter>;

// How one body text of a page is drawn: the height of its font, which is never bold and never
// ClearType, and its colour (colour may be empty for black; it is asked at every paint, so a
// colour may follow the page's state).
struct BodyText {
  int id;
  int height;
  std::function<wm::COLORREF()> colour;
};

// The fonts of one open page: the header's two and one per body text. Made when the page
// initialises and freed when it closes.
class PageLook {
 public:
  explicit PageLook(std::initializer_list<BodyText> body);
  PageLook(const PageLook&) = delete;
  PageLook& operator=(const PageLook&) = delete;

  // The font and colour of control id; false for a control with neither.
  bool Find(int id, wm::HFONT* font, wm::COLORREF* colour) const;

 private:
  struct Entry {
    BodyText text;
    PageFont font;
  };
  PageFont titleFont_;
  PageFont noticeFont_;
  std::vector<Entry> body_;
};

// True for the colour requests a page answers with PaintPageStatic: edit boxes, list boxes, the
// dialog, scroll bars and static texts. Buttons and check boxes (WM_CTLCOLORBTN) are left to
// the default drawing.
bool IsPageColourRequest(unsigned message);
// Transparent background, black text, the header's fonts and colours and the page's body texts;
// returns the white stock brush.
wm::HBRUSH PaintPageStatic(wm::HDC dc, wm::HWND control, const PageLook& look);
// A page procedure's whole answer to a message: the brush for a page colour request, no brush
// for a button's, and false when the message is no colour request.
bool AnswerColourRequest(unsigned message, wm::WPARAM wParam, wm::LPARAM lParam,
                         const PageLook& look, wm::LRESULT* result);
// What a page procedure answers to a message it has no handling of its own for: the colour
// requests with look (null before the page has made its fonts), 0 to anything else.
wm::LRESULT AnswerOtherPageMessage(const PageLook* look, unsigned message, wm::WPARAM wParam,
                                   wm::LPARAM lParam);

// The alert screen and the map view close on a tap anywhere, on OK (command 1) and on the Back
// key (command IDCANCEL): the result the dialog ends with for those messages, none for any other.
std::optional<wm::LRESULT> ScreenCloseResult(unsigned message, wm::WPARAM wParam);
