// The window manager's core: window records and their life, the user-interface thread's start and
// end, the screen's size and dialog units, and window properties. The queue and timers live in
// wm_queue.cpp, dialogs and message boxes in wm_dialog.cpp, controls and focus in wm_controls.cpp,
// input in wm_input.cpp, the trace in wm_trace.cpp, drawing in wm_paint.cpp, device contexts and
// fonts in wm_gdi.cpp, the screen in render.cpp.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dpi.h"
#include "platform/font_ttf.h"
#include "platform/wm_internal.h"
#include "platform/wm_text.h"

namespace wm {
namespace {

// The default id means no user-interface thread: Init sets it and Shutdown clears it.
std::atomic<std::thread::id> uiThread{};

// Takes all three values or none. The trailing %c turns any extra character into a fourth match:
// "480x640@192" gives 3 and is used, "480x640@192px" gives 4 and keeps the defaults. Every value
// is range-checked before anything is stored.
void ParseScreen() {
  UiState().width = 480;
  UiState().height = 640;
  UiState().dpi = 192;
  const char* env = std::getenv("QIRN_SCREEN");
  if (!env) return;
  int w = 0, h = 0, d = 0;
  char tail = 0;
  if (std::sscanf(env, "%dx%d@%d%c", &w, &h, &d, &tail) != 3) return;
  if (w < 64 || w > 8192 || h < 64 || h > 8192 || d < 48 || d > 960) return;
  UiState().width = w;
  UiState().height = h;
  UiState().dpi = d;
}

// The dialog base units, measured from the dialog font once per Init; without a font file the
// units of 8-point Tahoma at 96 dpi (6 x 13) scaled to the screen.
void EnsureBaseUnits() {
  // A baseX of 0 means not yet measured; Init resets it, so a new dpi is measured again.
  if (UiState().baseX > 0) return;
  if (!detail::DialogBaseUnits(UiState().dpi, &UiState().baseX, &UiState().baseY)) {
    UiState().baseX = detail::ScaleDpi(6);
    UiState().baseY = detail::ScaleDpi(13);
  }
}

}  // namespace

// Shared is used across threads under its mu; Ui is touched only on the user-interface thread.
Shared& SharedState() {
  static Shared s;
  return s;
}

Ui& UiState() {
  static Ui u;
  return u;
}

// Null on any other thread as well, since IsLive requires the user-interface thread.
Window* LiveWindow(HWND h) { return detail::IsLive(h) ? h : nullptr; }

// The windows map owns the object. The serial tells this window apart from a later one at the same
// address. Controls stay out of zorder, which lists only windows with procedures and owners.
Window* NewWindow(WindowKind kind) {
  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->kind = kind;
  w->serial = UiState().nextSerial++;
  UiState().windows.emplace(w, std::move(owned));
  {
    std::lock_guard lk(SharedState().mu);
    SharedState().live[w] = w->serial;
  }
  if (kind != WindowKind::Control) UiState().zorder.push_back(w);
  detail::MarkDirty();
  return w;
}

Window* TopLevelOf(Window* w) {
  while (w && w->parent) w = w->parent;
  return w;
}

namespace detail {

// A freed address may be reused, so the serial must match too, or a new window would pass for the
// old one.
bool Ref::Alive() const {
  if (!w) return false;
  auto it = UiState().windows.find(w);
  return it != UiState().windows.end() && w->serial == serial;
}

bool OnUiThread() { return uiThread.load() == std::this_thread::get_id(); }

bool IsLive(HWND w) { return w && OnUiThread() && UiState().windows.count(w) != 0; }

const std::vector<Window*>& ZOrder() { return UiState().zorder; }

// Rects are relative to the parent: a child at (10,5) in a parent at (100,200) lands at (110,205).
Rect ScreenRectOf(const Window* w) {
  Rect r = w->rect;
  for (const Window* p = w->parent; p; p = p->parent) {
    r.left += p->rect.left;
    r.right += p->rect.left;
    r.top += p->rect.top;
    r.bottom += p->rect.top;
  }
  return r;
}

Rect MenuBarRect() {
  const int h = ScaleDpi(26);
  return {0, UiState().height - h, UiState().width, UiState().height};
}

int ScaleDpi(int n) { return ScaleToDpi(n, UiState().dpi); }

FontDesc DialogFont() {
  FontDesc f;
  f.face = "Tahoma";
  // Points to pixels, rounded to nearest by the +36: at 192 dpi, (1536 + 36) / 72 = 21, so the
  // height is -21.
  f.height = -((8 * UiState().dpi + 36) / 72);
  return f;
}

void MarkDirty() { UiState().dirty = true; }

bool TakeDirty() {
  const bool d = UiState().dirty;
  UiState().dirty = false;
  return d;
}

}  // namespace detail

// Base units are cleared so the next dialog-unit conversion measures again at the dpi just parsed;
// dirty makes the first frame draw.
void Init() {
  uiThread = std::this_thread::get_id();
  ParseScreen();
  UiState().baseX = UiState().baseY = 0;
  UiState().dirty = true;
  detail::OpenTrace();
}

void Shutdown() {
  CloseScreen();
  // Destroys from the top of the z-order. A DestroyWindow that removes nothing has its entry
  // popped here, so the loop always ends.
  while (!UiState().zorder.empty()) {
    Window* w = UiState().zorder.back();
    const std::size_t before = UiState().zorder.size();
    DestroyWindow(w);
    if (UiState().zorder.size() == before) UiState().zorder.pop_back();
  }
  // The queue is swapped out under the lock and cleared after it, so destructors of posted
  // functions run without SharedState().mu held.
  std::deque<Posted> dropped;
  {
    std::lock_guard lk(SharedState().mu);
    dropped.swap(SharedState().queue);
    SharedState().timers.clear();
    SharedState().quit = false;
    SharedState().quitCode = 0;
    SharedState().woken = false;
  }
  dropped.clear();
  UiState().responder = nullptr;
  UiState().waitCursor = 0;
  UiState().inputPanel = false;
  detail::ForgetIdleTimer();
  detail::CloseTrace();
  detail::ResetTtf();
  uiThread = std::thread::id{};
}

int ScreenWidth() { return UiState().width; }

int ScreenHeight() { return UiState().height; }

int ScreenDpi() { return UiState().dpi; }

int DluToPixelsX(int dlu) {
  EnsureBaseUnits();
  // Rounded division of dlu * baseX by 4: with baseX 12, 10 dlu give (120 + 2) / 4 = 30 pixels.
  return (dlu * UiState().baseX + 2) / 4;
}

int DluToPixelsY(int dlu) {
  EnsureBaseUnits();
  // With baseY 25, 10 dlu give (250 + 4) / 8 = 31 pixels.
  return (dlu * UiState().baseY + 4) / 8;
}

HWND CreateHiddenWindow(const std::string& className, const std::string& title, WndProc proc, void* data) {
  if (!detail::OnUiThread()) return nullptr;
  Window* w = NewWindow(WindowKind::Hidden);
  w->text = text::Sanitize(title, kMaxTextBytes);
  w->proc = proc;
  w->data = data;
  w->visible = false;
  w->rect = {0, 0, UiState().width, UiState().height};
  detail::Trace("{\"event\":\"open\",\"kind\":\"window\",\"class\":" + detail::JsonString(className) + "}");
  // The procedure may destroy the window inside WM_CREATE, so liveness is checked through the Ref
  // and not through w.
  detail::Ref r(w);
  const LRESULT answer = proc ? proc(w, WM_CREATE, 0, 0) : 0;
  if (!r.Alive()) return nullptr;
  if (answer == -1) {
    DestroyWindow(w);
    return nullptr;
  }
  return w;
}

LRESULT DefWindowProc(HWND w, unsigned message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(w);
  return 0;
}

bool DestroyWindow(HWND h) {
  // When HandOver takes the call, the destruction happens later through it and true is answered at
  // once.
  if (HandOver([h] { DestroyWindow(h); })) return true;
  Window* w = LiveWindow(h);
  if (!w) return false;
  detail::Ref r(w);
  // Windows it owns go first.
  std::vector<detail::Ref> owned;
  // ownerSerial must match, so a window whose owner's address was reused is not taken along.
  for (Window* t : UiState().zorder)
    if (t->owner == w && t->ownerSerial == w->serial) owned.emplace_back(t);
  for (auto& o : owned)
    if (o.Alive()) DestroyWindow(o.w);
  // Each procedure run may already have destroyed w, so liveness is checked after the owned
  // windows and after WM_DESTROY.
  if (!r.Alive()) return true;
  if (w->kind != WindowKind::Control) TraceWindow("close", w);
  if (w->proc) SendMessage(w, WM_DESTROY, 0, 0);
  if (!r.Alive()) return true;
  // Children have no procedures of their own: take them away with their parent.
  std::vector<Window*> doomed{w};
  // Grows doomed while walking it: w first, then every descendant, breadth-first.
  for (std::size_t i = 0; i < doomed.size(); ++i)
    for (Window* c : doomed[i]->children) doomed.push_back(c);
  // Focus pointers into the doomed set are cleared before the objects are freed.
  for (Window* t : UiState().zorder)
    if (std::find(doomed.begin(), doomed.end(), t->focus) != doomed.end()) t->focus = nullptr;
  if (w->parent) {
    auto& sib = w->parent->children;
    sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
    if (w->parent->focus == w) w->parent->focus = nullptr;
  }
  auto& z = UiState().zorder;
  z.erase(std::remove(z.begin(), z.end(), w), z.end());
  {
    std::lock_guard lk(SharedState().mu);
    // Timers are keyed by a pair whose first member is the window; those of every doomed window
    // go.
    for (Window* d : doomed) {
      SharedState().live.erase(d);
      for (auto it = SharedState().timers.begin(); it != SharedState().timers.end();)
        it = it->first.first == d ? SharedState().timers.erase(it) : std::next(it);
    }
  }
  // Freed last, so every pointer above stays valid up to here.
  for (Window* d : doomed) UiState().windows.erase(d);
  detail::MarkDirty();
  return true;
}

bool IsWindow(HWND w) { return LiveWindow(w) != nullptr; }

HWND GetDlgItem(HWND dialog, int id) {
  Window* d = LiveWindow(dialog);
  if (!d) return nullptr;
  for (Window* c : d->children)
    if (c->id == id) return c;
  return nullptr;
}

int GetDlgCtrlID(HWND control) {
  Window* c = LiveWindow(control);
  return c ? c->id : 0;
}

HWND GetParent(HWND w) {
  Window* c = LiveWindow(w);
  return c ? c->parent : nullptr;
}

int GetTemplateId(HWND w) {
  Window* c = LiveWindow(w);
  return c ? c->templateId : 0;
}

bool IsWindowEnabled(HWND w) {
  Window* c = LiveWindow(w);
  return c && c->enabled;
}

bool IsWindowVisible(HWND w) {
  Window* c = LiveWindow(w);
  return c && c->visible;
}

void EnableWindow(HWND h, bool enable) {
  if (HandOver([h, enable] { EnableWindow(h, enable); })) return;
  Window* w = LiveWindow(h);
  if (!w || w->enabled == enable) return;
  w->enabled = enable;
  detail::MarkDirty();
  // A disabled control cannot keep the focus: its parent's focus is cleared through FocusControl.
  if (!enable && w->parent && w->parent->focus == w) FocusControl(w->parent, nullptr);
}

void ShowWindow(HWND h, bool show) {
  if (HandOver([h, show] { ShowWindow(h, show); })) return;
  Window* w = LiveWindow(h);
  if (!w || w->visible == show) return;
  w->visible = show;
  detail::MarkDirty();
  if (!show && w->parent && w->parent->focus == w) FocusControl(w->parent, nullptr);
}

bool MoveWindow(HWND h, int x, int y, int cx, int cy, bool) {
  if (HandOver([=] { MoveWindow(h, x, y, cx, cy, false); })) return true;
  Window* w = LiveWindow(h);
  // Coordinates are relative to the parent; negative sizes are refused.
  if (!w || cx < 0 || cy < 0) return false;
  w->rect = {x, y, x + cx, y + cy};
  detail::MarkDirty();
  return true;
}

Rect GetWindowRect(HWND h) {
  Window* w = LiveWindow(h);
  return w ? detail::ScreenRectOf(w) : Rect{};
}

void InvalidateRect(HWND h, bool) {
  if (HandOver([h] { InvalidateRect(h, false); })) return;
  // No per-window region: any live window marks the whole screen for redrawing.
  if (LiveWindow(h)) detail::MarkDirty();
}

WaitCursor::WaitCursor() {
  // Nested WaitCursors share one count: the hook hears only the 0 to 1 and 1 to 0 changes.
  if (++UiState().waitCursor == 1 && UiState().hooks.waitCursor) UiState().hooks.waitCursor(true);
}

WaitCursor::~WaitCursor() {
  if (--UiState().waitCursor == 0 && UiState().hooks.waitCursor) UiState().hooks.waitCursor(false);
}

bool IsWaitCursorShown() { return UiState().waitCursor > 0; }

int LiveWindowCount() { return static_cast<int>(UiState().windows.size()); }

std::string PlatformType() {
  const char* env = std::getenv("QIRN_PLATFORM_TYPE");
  // An empty variable counts as unset.
  return env && *env ? std::string(env) : std::string("PocketPC");
}

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_MENUTEXT: return RGB(0, 51, 153);
    case COLOR_BTNFACE: return RGB(221, 226, 238);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    // Any other index, COLOR_WINDOWTEXT included, gives black.
    default: return RGB(0, 0, 0);
  }
}

}  // namespace wm
