// What the pieces of the window manager share: the window records, the device context, and the
// hooks by which the screen takes part in the message loop. Not for use outside platform/.
#pragma once

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/render.h"
#include "platform/wm.h"

namespace wm {

enum class WindowKind { Hidden, Dialog, MessageBox, Control };

struct Window {
  std::uint64_t serial = 0;
  WindowKind kind = WindowKind::Control;
  ControlKind control = ControlKind::Static;
  int id = -1;
  std::string text;
  unsigned style = 0;
  Rect rect;  // top-level windows: screen pixels; controls: pixels in the parent's client area
  Window* parent = nullptr;
  std::vector<Window*> children;
  WndProc proc = nullptr;
  bool enabled = true;
  bool visible = true;
  // Controls.
  bool checked = false;
  std::vector<std::string> items;
  int curSel = -1;
  int topIndex = 0;
  int caret = 0;  // characters
  bool allSelected = false;  // an edit box's whole text is selected
  int limit = 30000;
  Window* buddy = nullptr;  // an up-down's list
  int imageId = 0;          // static icon or picture; negative: a message box's own icon
  // Top-level windows.
  Window* owner = nullptr;
  std::uint64_t ownerSerial = 0;
  int templateId = 0;
  bool ended = false;
  LRESULT result = 0;
  bool hasMenuBar = false;
  MenuBarTemplate menuBar;
  bool overrideBack = false;
  Window* focus = nullptr;
  unsigned boxFlags = 0;
};

namespace detail {

// A window that may be destroyed while someone holds on to it.
struct Ref {
  Window* w = nullptr;
  std::uint64_t serial = 0;
  Ref() = default;
  explicit Ref(Window* win) : w(win), serial(win ? win->serial : 0) {}
  bool Alive() const;
};

bool OnUiThread();
bool IsLive(HWND w);
// Top-level windows in z-order, bottom first.
const std::vector<Window*>& ZOrder();
Rect ScreenRectOf(const Window* w);
Rect MenuBarRect();
int ScaleDpi(int n);  // (n * dpi + 48) / 96
FontSpec DialogFont();
void MarkDirty();
bool TakeDirty();

// The screen's part in the loop, installed while a screen is open.
struct ScreenHooks {
  std::function<bool()> pumpInput;      // handles waiting input events; true when any was handled
  std::function<void(int)> waitInput;   // waits for an input event or a wake, at most ms (-1: no limit)
  std::function<bool()> quitAsked;      // whether waiting input asks to quit; leaves it waiting
  std::function<void()> wake;           // any thread: ends a waitInput
  std::function<void()> render;         // draws the windows
  std::function<int(const FontSpec&, const std::string&, int)> measureText;  // wrapped height
  std::function<void(bool)> waitCursor;  // shows or hides the wait cursor at once
  std::function<void(bool)> inputPanel;  // raises or lowers an on-screen keyboard
  std::function<void(bool)> holdScreenSaver;  // true: the desktop's screen saver is held off
};
// Installs the hooks (empty ones when the screen closes). The hooks that go give the screen saver
// back to the desktop; the hooks that come set it as the idle timer stands.
void SetScreenHooks(ScreenHooks hooks);
// Any thread: ends the user-interface thread's wait for work.
void WakeLoop();

// The idle timer's side on the user-interface thread (wm_idle.cpp). Brings the screen saver in
// line with the latest reset through `hold` and answers when to look again (none: not before the
// next reset, which wakes the loop by itself).
std::optional<std::chrono::steady_clock::time_point> UpdateIdleTimer(const std::function<void(bool)>& hold);
// Forgets every reset and restores the quiet period (Shutdown).
void ForgetIdleTimer();

// Device contexts: what a colour request or BeginPaint hands to a procedure.
struct PaintTarget {
  std::vector<DrawCmd>* out = nullptr;
  int originX = 0, originY = 0;
  HWND source = nullptr;
};
// Sends a colour request for `control` to `dialog`; fills in the text colour, background mode
// and font the procedure chose and returns its brush (null: the default).
struct ColourAnswer {
  COLORREF text = RGB(0, 0, 0);
  bool transparent = false;
  FontSpec font;
  bool hasBrush = false;
  COLORREF brush = RGB(255, 255, 255);
};
ColourAnswer AskColours(Window* dialog, unsigned message, Window* control);
// While set, BeginPaint hands out contexts that draw into this target.
void SetPaintTarget(const PaintTarget* target);
bool BrushColour(HBRUSH brush, COLORREF* colour);
bool FontSpecOf(HFONT font, FontSpec* desc);

std::shared_ptr<SDL_Surface> ImageResource(int id);
std::shared_ptr<SDL_Surface> BitmapSurface(HBITMAP bitmap);
// The image when it is at most maxWidth × maxHeight pixels.
std::shared_ptr<SDL_Surface> DecodeImage(const void* data, std::size_t size, int maxWidth, int maxHeight);

// Optional tracing ($QIRN_TRACE): one JSON object per line.
void Trace(const std::string& jsonObject);
std::string JsonString(std::string_view text);

}  // namespace detail
}  // namespace wm
