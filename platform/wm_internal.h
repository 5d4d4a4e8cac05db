// What the pieces of the window manager share: the window records, the queue's and the
// user-interface thread's state, the device context, the hooks by which the screen takes part in
// the message loop, and the helpers one piece lends another. Not for use outside platform/.
#pragma once

#include <SDL2/SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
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
  void* data = nullptr;  // the program's own (SetWindowData)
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
int ScaleDpi(int n);  // ScaleToDpi at the screen's dpi
FontDesc DialogFont();
void MarkDirty();
bool TakeDirty();

// The screen's part in the loop, installed while a screen is open.
struct ScreenHooks {
  std::function<bool()> pumpInput;      // handles waiting input events; true when any was handled
  std::function<void(int)> waitInput;   // waits for an input event or a wake, at most ms (-1: no limit)
  std::function<bool()> quitAsked;      // whether waiting input asks to quit; leaves it waiting
  std::function<void()> wake;           // any thread: ends a waitInput
  std::function<void()> render;         // draws the windows
  std::function<int(const FontDesc&, const std::string&, int)> measureText;  // wrapped height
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
  FontDesc font;
  bool hasBrush = false;
  COLORREF brush = RGB(255, 255, 255);
};
ColourAnswer AskColours(Window* dialog, unsigned message, Window* control);
// While set, BeginPaint hands out contexts that draw into this target.
void SetPaintTarget(const PaintTarget* target);
bool BrushColour(HBRUSH brush, COLORREF* colour);
bool FontDescOf(HFONT font, FontDesc* desc);

std::shared_ptr<SDL_Surface> ImageResource(int id);
std::shared_ptr<SDL_Surface> BitmapSurface(HBITMAP bitmap);
// The image when it is at most maxWidth × maxHeight pixels.
std::shared_ptr<SDL_Surface> DecodeImage(const void* data, std::size_t size, int maxWidth, int maxHeight);

// Optional tracing ($QIRN_TRACE): one JSON object per line.
void Trace(const std::string& jsonObject);
std::string JsonString(std::string_view text);
// Opens the trace file $QIRN_TRACE names, closing any open one (Init); closes it (Shutdown).
void OpenTrace();
void CloseTrace();

}  // namespace detail

// --- the pieces' shared state and helpers ----------------------------------------------------
using Clock = std::chrono::steady_clock;

struct Posted {
  Window* w = nullptr;
  std::uint64_t serial = 0;
  unsigned message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::function<void()> fn;
};

struct Timer {
  std::uint64_t serial = 0;
  unsigned periodMs = 1;
  bool oneShot = false;
  Clock::time_point due;
};

// State that other threads touch: guarded by mu.
struct Shared {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Posted> queue;
  std::map<std::pair<Window*, std::uintptr_t>, Timer> timers;
  std::uintptr_t lastTimerId = 0;
  std::unordered_map<Window*, std::uint64_t> live;
  bool quit = false;
  int quitCode = 0;
  bool woken = false;
  std::function<void()> wake;
};

// State of the user-interface thread.
struct Ui {
  std::unordered_map<Window*, std::unique_ptr<Window>> windows;
  std::vector<Window*> zorder;
  std::uint64_t nextSerial = 1;
  int width = 480, height = 640, dpi = 192;
  int baseX = 0, baseY = 0;
  bool dirty = true;
  MessageBoxResponder responder;
  int waitCursor = 0;
  bool inputPanel = false;
  detail::ScreenHooks hooks;
};

// Off the user-interface thread: posts f to it and answers true; on it: false (the caller goes on).
template <typename F>
bool HandOver(F&& f) {
  if (detail::OnUiThread()) return false;
  PostToUi(std::forward<F>(f));
  return true;
}

Shared& SharedState();
Ui& UiState();
// The window behind a handle while it lives; null for any other handle or off the user-interface thread.
Window* LiveWindow(HWND h);
// A new window record of the kind; top-level kinds go on top of the z-order.
Window* NewWindow(WindowKind kind);
Window* TopLevelOf(Window* w);

// Traces a window's "open" or "close" (wm_trace.cpp).
void TraceWindow(const char* event, const Window* w);

// Runs the loop until the window ends, goes, or a quit is asked for (wm_queue.cpp).
void ModalLoop(const detail::Ref& r);

// Controls and focus (wm_controls.cpp).
// Sends a control's notification code to its parent as WM_COMMAND.
void Notify(Window* control, unsigned code);
// Moves a dialog's focus, telling the edit boxes that lose and gain it.
void FocusControl(Window* dialog, Window* control);
// Moves the focus by step controls in template order; past either end it stays, or with
// `wrap` goes round to the other end.
void MoveFocus(Window* dialog, int step, bool wrap);
void StepList(Window* list, int delta);
// Selects the whole text of an edit box that has any; the caret goes to its end.
void EditSelectAll(Window* edit);
// The built-in behaviour of the controls for the messages they understand.
LRESULT ControlProc(Window* c, unsigned message, WPARAM wParam, LPARAM lParam);
// Focuses a dialog's first focusable control unless it has a focus.
void SetInitialFocus(Window* dialog);

}  // namespace wm
