// The screen: what the window manager draws and where. The window manager never draws itself:
// BuildDrawList turns the visible windows into a list of drawing commands (sending the colour
// requests and WM_PAINT on the way), and the renderer carries them out with SDL on a surface of
// the screen's size, shown in a real window or kept off-screen and written to PNG.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/wm.h"

struct SDL_Surface;

namespace wm {

struct DrawCmd {
  enum class Op {
    Fill,       // rect in colour
    Frame,      // rect outline in colour, `thickness` pixels wide
    Etched,     // an etched edge along rect
    Text,       // text in rect, font, colour; align, wrap, vcentre; caret (characters) or -1;
                // a dotted focus frame around the text when `focusFrame`. A wrapped text is a
                // static control's: laid out whole in rect (font_layout.h), in a smaller size of
                // its font where it would not fit at its own
    Image,      // image stretched over rect, or fitted keeping its shape when `keepShape`
    CheckMark,  // a tick inside rect in colour
    Arrow,      // a triangle inside rect pointing left (direction -1) or right (1), in colour
  };
  Op op = Op::Fill;
  Rect rect;
  COLORREF color = 0;
  int thickness = 1;
  std::string text;
  FontDesc font;
  bool center = false, wrap = false, vcenter = false;
  bool fitWidth = false;  // one line, drawn smaller where it would not fit rect's width
  int caret = -1;
  bool focusFrame = false;
  std::shared_ptr<SDL_Surface> image;
  bool keepShape = false;
  int direction = 1;
  HWND source = nullptr;  // the window this command draws
};

// Every visible top-level window, bottom to top. User-interface thread.
std::vector<DrawCmd> BuildDrawList();

enum class ScreenMode { Window, Offscreen };
// Opens the screen: a real, resizable window showing the emulated screen, or an off-screen
// surface. Window mode falls back to off-screen when no display can be opened. With
// $QIRN_SCREENSHOTS set, every screen drawn after a change is written there as a numbered PNG.
bool OpenScreen(ScreenMode mode);
void CloseScreen();
bool IsScreenOpen();
bool IsScreenWindowed();
// Draws the windows now (the loops do this by themselves once the queue is idle).
bool RenderNow();
// Writes the last drawn screen as PNG.
bool SaveScreenshot(const std::string& path);
// Live cached glyph surfaces and opened fonts, for tests that prove repainting does not grow them.
int LiveSurfaceCount();
int OpenTtfFontCount();

// The cell height in pixels of the font the screen draws for a description (0 when none opens).
int FontCellHeight(const FontDesc& desc);

// The font file and family fontconfig picks for a font (the family is empty when none).
struct FontFile {
  std::string path;
  int index = 0;
  std::string family;
  bool bold = false, italic = false;  // what the file itself provides
};
FontFile ResolveFontFile(const std::string& face, bool bold, bool italic);

}  // namespace wm
