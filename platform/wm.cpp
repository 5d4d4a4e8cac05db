// The window manager's core: window records, the message queue and loops, timers, dialogs from
// templates, message boxes, focus and input. Drawing lives in wm_paint.cpp, device contexts and
// fonts in wm_gdi.cpp, the screen in render.cpp.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/font_ttf.h"
#include "platform/wm_internal.h"
#include "platform/wm_text.h"

namespace wm {
namespace {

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
  Clock::time_point due;
};

// State that other threads touch: guarded by mu.
struct Shared {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Posted> queue;
  std::map<std::pair<Window*, std::uintptr_t>, Timer> timers;
  std::unordered_map<Window*, std::uint64_t> live;
  bool quit = false;
  int quitCode = 0;
  bool woken = false;
  std::function<void()> wake;
};
Shared& SharedState() {
  static Shared s;
  return s;
}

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
Ui& UiState() {
  static Ui u;
  return u;
}
std::atomic<std::thread::id> uiThread{};

std::mutex traceMu;
std::FILE* traceFile = nullptr;

constexpr int kMaxListItems = 10000;

// The window behind a handle while it lives; null for any other handle or off the user-interface thread.
Window* LiveWindow(HWND h) { return detail::IsLive(h) ? h : nullptr; }

void WakeLocked(Shared& s) {
  s.woken = true;
  s.cv.notify_all();
  if (s.wake) s.wake();
}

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

std::string KindName(const Window* w) {
  switch (w->kind) {
    case WindowKind::Hidden: return "window";
    case WindowKind::Dialog: return "dialog";
    case WindowKind::MessageBox: return "messagebox";
    case WindowKind::Control: return "control";
  }
  return "window";
}

void TraceWindow(const char* event, const Window* w) {
  detail::Trace(std::string("{\"event\":\"") + event + "\",\"kind\":\"" + KindName(w) +
                "\",\"template\":" + std::to_string(w->templateId) + ",\"text\":" + detail::JsonString(w->text) +
                "}");
}

bool IsFocusable(const Window* c) {
  if (c->kind != WindowKind::Control || !c->visible || !c->enabled) return false;
  return c->control == ControlKind::Edit || c->control == ControlKind::PushButton ||
         c->control == ControlKind::CheckBox || c->control == ControlKind::ListBox;
}

void Notify(Window* control, unsigned code) {
  Window* parent = control->parent;
  if (!parent || !parent->proc) return;
  SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(control->id), code),
              reinterpret_cast<LPARAM>(control));
}

// Moves a dialog's focus, telling the edit boxes that lose and gain it.
void FocusControl(Window* dialog, Window* control) {
  if (dialog->focus == control) return;
  detail::Ref oldRef(dialog->focus);
  detail::Ref newRef(control);
  dialog->focus = control;
  detail::MarkDirty();
  if (oldRef.Alive()) oldRef.w->allSelected = false;
  if (oldRef.Alive() && oldRef.w->control == ControlKind::Edit) Notify(oldRef.w, EN_KILLFOCUS);
  if (newRef.Alive() && newRef.w->control == ControlKind::Edit) {
    newRef.w->caret = static_cast<int>(text::CharCount(newRef.w->text));
    Notify(newRef.w, EN_SETFOCUS);
  }
}

// Moves the focus by step controls in template order; past either end it stays, or with
// `wrap` goes round to the other end.
void MoveFocus(Window* dialog, int step, bool wrap) {
  std::vector<Window*> order;
  for (Window* c : dialog->children)
    if (IsFocusable(c)) order.push_back(c);
  if (order.empty()) return;
  auto it = std::find(order.begin(), order.end(), dialog->focus);
  int index;
  if (it == order.end()) {
    index = step > 0 ? 0 : static_cast<int>(order.size()) - 1;
  } else {
    const int count = static_cast<int>(order.size());
    index = static_cast<int>(it - order.begin()) + step;
    if (wrap) index = ((index % count) + count) % count;
    if (index < 0 || index >= count) return;
  }
  FocusControl(dialog, order[static_cast<std::size_t>(index)]);
}

void StepList(Window* list, int delta) {
  const int n = static_cast<int>(list->items.size());
  if (n == 0 || !list->enabled) return;
  int sel = list->curSel < 0 ? (delta > 0 ? -1 : n) : list->curSel;
  sel = std::clamp(sel + delta, 0, n - 1);
  if (sel == list->curSel) return;
  list->curSel = sel;
  list->topIndex = sel;
  detail::MarkDirty();
  Notify(list, LBN_SELCHANGE);
}

void EditSetText(Window* edit, std::string text) {
  edit->text = std::move(text);
  edit->allSelected = false;
  edit->caret = static_cast<int>(text::CharCount(edit->text));
  detail::MarkDirty();
}

// Takes away an edit box's selected text (its whole text).
void EditDropSelection(Window* edit) {
  edit->text.clear();
  edit->caret = 0;
  edit->allSelected = false;
}

// Selects the whole text of an edit box that has any; the caret goes to its end.
void EditSelectAll(Window* edit) {
  if (edit->control != ControlKind::Edit || !edit->enabled || edit->text.empty()) return;
  edit->allSelected = true;
  edit->caret = static_cast<int>(text::CharCount(edit->text));
  detail::MarkDirty();
}

void EditInsert(Window* edit, char32_t cp) {
  if (!edit->enabled || !text::IsTypeable(cp)) return;
  const std::string encoded = text::Encode(cp);
  // A character typed over the selected text replaces it.
  const std::size_t kept = edit->allSelected ? 0 : edit->text.size();
  const int keptChars = edit->allSelected ? 0 : static_cast<int>(text::CharCount(edit->text));
  if (keptChars >= edit->limit || kept + encoded.size() > kMaxTextBytes) return;
  if (edit->allSelected) EditDropSelection(edit);
  edit->text.insert(text::ByteOffset(edit->text, edit->caret), encoded);
  ++edit->caret;
  detail::MarkDirty();
  Notify(edit, EN_CHANGE);
}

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
  if (at < 0 || at >= count) return;
  const std::size_t from = text::ByteOffset(edit->text, at);
  const std::size_t to = text::ByteOffset(edit->text, at + 1);
  edit->text.erase(from, to - from);
  edit->caret = at;
  detail::MarkDirty();
  Notify(edit, EN_CHANGE);
}

// The built-in behaviour of the controls for the messages they understand.
LRESULT ControlProc(Window* c, unsigned message, WPARAM wParam, LPARAM) {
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
      detail::MarkDirty();
      return 0;
    case ControlKind::ListBox:
      if (vk == VK_LEFT) StepList(c, -1);
      if (vk == VK_RIGHT) StepList(c, 1);
      return 0;
    case ControlKind::CheckBox:
      if (vk == VK_SPACE && c->enabled) {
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

LRESULT MessageBoxProc(HWND box, unsigned message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    EndDialog(box, static_cast<LRESULT>(LOWORD(wParam)));
    return 1;
  }
  return 0;
}

std::optional<Clock::time_point> NextDueLocked(Shared& s) {
  std::optional<Clock::time_point> due;
  for (auto& [key, t] : s.timers)
    if (!due || t.due < *due) due = t.due;
  return due;
}

bool DispatchOnePosted() {
  Posted p;
  {
    std::lock_guard lk(SharedState().mu);
    if (SharedState().queue.empty()) return false;
    p = std::move(SharedState().queue.front());
    SharedState().queue.pop_front();
  }
  if (p.fn) {
    p.fn();
  } else {
    detail::Ref r;
    r.w = p.w;
    r.serial = p.serial;
    if (r.Alive()) SendMessage(p.w, p.message, p.wParam, p.lParam);
  }
  return true;
}

bool FireOneTimer(Clock::time_point cutoff) {
  Window* w = nullptr;
  std::uintptr_t id = 0;
  std::uint64_t serial = 0;
  {
    std::lock_guard lk(SharedState().mu);
    auto best = SharedState().timers.end();
    for (auto it = SharedState().timers.begin(); it != SharedState().timers.end(); ++it)
      if (it->second.due <= cutoff && (best == SharedState().timers.end() || it->second.due < best->second.due)) best = it;
    if (best == SharedState().timers.end()) return false;
    best->second.due = Clock::now() + std::chrono::milliseconds(best->second.periodMs);
    w = best->first.first;
    id = best->first.second;
    serial = best->second.serial;
  }
  detail::Ref r;
  r.w = w;
  r.serial = serial;
  if (r.Alive()) SendMessage(w, WM_TIMER, id, 0);
  return true;
}

// Sleeps until input, a posted message, a wake, the next timer or `idleDue`, the end of the idle
// timer's quiet period.
void WaitForWork(std::optional<Clock::time_point> idleDue) {
  std::unique_lock lk(SharedState().mu);
  if (!SharedState().queue.empty() || SharedState().quit) return;
  auto due = NextDueLocked(SharedState());
  if (idleDue && (!due || *idleDue < *due)) due = idleDue;
  if (UiState().hooks.waitInput) {
    lk.unlock();
    int ms = -1;
    if (due) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
      ms = static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
    }
    UiState().hooks.waitInput(ms);
    return;
  }
  auto ready = [] { return !SharedState().queue.empty() || SharedState().quit || SharedState().woken; };
  if (due) {
    SharedState().cv.wait_until(lk, *due, ready);
  } else {
    SharedState().cv.wait(lk, ready);
  }
  SharedState().woken = false;
}

bool QuitPending() {
  std::lock_guard lk(SharedState().mu);
  return SharedState().quit;
}

// One unit of work: input events, one posted message, or one due timer; then drawing once idle.
bool Step(bool wait, Clock::time_point cutoff) {
  if (UiState().hooks.pumpInput && UiState().hooks.pumpInput()) return true;
  if (DispatchOnePosted()) return true;
  if (FireOneTimer(cutoff)) return true;
  if (UiState().hooks.render && detail::TakeDirty()) {
    UiState().hooks.render();
    detail::TakeDirty();
  }
  const auto idleDue = detail::UpdateIdleTimer(UiState().hooks.holdScreenSaver);
  if (wait) WaitForWork(idleDue);
  return false;
}

void ModalLoop(const detail::Ref& r) {
  while (r.Alive() && !r.w->ended && !QuitPending()) Step(true, Clock::now());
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

int EstimateTextHeight(const std::string& s, int width, const FontSpec& font) {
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
  const int boxW = W - 2 * detail::ScaleDpi(12);
  const int textW = boxW - 3 * margin - icon;
  const int textH = EstimateTextHeight(message, textW, detail::DialogFont());
  int boxH = caption + margin + std::max(icon, textH) + margin + buttonH + margin;
  boxH = std::min(boxH, H - 2 * margin);
  BoxLayout l;
  l.box = {(W - boxW) / 2, (H - boxH) / 2, (W - boxW) / 2 + boxW, (H - boxH) / 2 + boxH};
  const int bodyTop = caption + margin;
  l.icon = {margin, bodyTop, margin + icon, bodyTop + icon};
  l.text = {2 * margin + icon, bodyTop, boxW - margin, boxH - 2 * margin - buttonH};
  const int gap = margin;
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
  c->enabled = (style & ES_DISABLED) == 0;
  if (kind == ControlKind::StaticIcon || kind == ControlKind::StaticPicture) {
    int value = 0;
    const auto res = std::from_chars(textValue.data(), textValue.data() + textValue.size(), value);
    c->imageId = res.ec == std::errc() ? value : 0;
  } else {
    c->text = text::Sanitize(textValue, kMaxTextBytes);
  }
  parent->children.push_back(c);
  return c;
}

// A horizontal up-down bound to the list before it sits inside the list's right end.
void BindUpDown(Window* updown, Window* list) {
  updown->buddy = list;
  const int h = list->rect.bottom - list->rect.top;
  const int listW = list->rect.right - list->rect.left;
  const int w = std::min(2 * detail::ScaleDpi(13), listW / 2);
  updown->rect = {list->rect.right - w, list->rect.top, list->rect.right, list->rect.top + h};
  list->rect.right -= w;
}

void SetInitialFocus(Window* dialog) {
  if (dialog->focus) return;
  for (Window* c : dialog->children)
    if (IsFocusable(c)) {
      FocusControl(dialog, c);
      return;
    }
}

void TapControl(Window* c) {
  Window* dialog = c->parent;
  detail::Ref ref(c);
  switch (c->control) {
    case ControlKind::Edit:
      FocusControl(dialog, c);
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
      c->checked = !c->checked;
      detail::MarkDirty();
      Notify(c, BN_CLICKED);
      return;
    default:
      return;
  }
}

void TapUpDown(Window* updown, int direction) {
  detail::Ref list(updown->buddy);
  if (!list.Alive() || !updown->enabled) return;
  FocusControl(updown->parent, list.w);
  if (list.Alive()) StepList(list.w, direction);
}

void ClickWindow(Window* top, int clientX, int clientY) {
  SendMessage(top, WM_LBUTTONDOWN, MK_LBUTTON,
              MAKELPARAM(static_cast<unsigned>(clientX), static_cast<unsigned>(clientY)));
}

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

template <typename F>
bool HandOver(F&& f) {
  if (detail::OnUiThread()) return false;
  PostToUi(std::forward<F>(f));
  return true;
}

}  // namespace

// --- shared with the other pieces ----------------------------------------------------------
namespace detail {

bool Ref::Alive() const {
  if (!w) return false;
  auto it = UiState().windows.find(w);
  return it != UiState().windows.end() && w->serial == serial;
}
bool OnUiThread() { return uiThread.load() == std::this_thread::get_id(); }
bool IsLive(HWND w) { return w && OnUiThread() && UiState().windows.count(w) != 0; }
const std::vector<Window*>& ZOrder() { return UiState().zorder; }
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
int ScaleDpi(int n) { return (n * UiState().dpi + 48) / 96; }
FontSpec DialogFont() {
  FontSpec f;
  f.face = "Tahoma";
  f.height = -((8 * UiState().dpi + 36) / 72);
  return f;
}
void MarkDirty() { UiState().dirty = true; }
bool TakeDirty() {
  const bool d = UiState().dirty;
  UiState().dirty = false;
  return d;
}
void SetScreenHooks(ScreenHooks hooks) {
  if (UiState().hooks.holdScreenSaver) UiState().hooks.holdScreenSaver(false);
  {
    std::lock_guard lk(SharedState().mu);
    SharedState().wake = hooks.wake;
    UiState().hooks = std::move(hooks);
  }
  if (UiState().hooks.holdScreenSaver) UiState().hooks.holdScreenSaver(IdleTimerSuspended());
}
void WakeLoop() {
  std::lock_guard lk(SharedState().mu);
  WakeLocked(SharedState());
}

void Trace(const std::string& jsonObject) {
  std::lock_guard lk(traceMu);
  if (!traceFile) return;
  std::fputs(jsonObject.c_str(), traceFile);
  std::fputc('\n', traceFile);
  std::fflush(traceFile);
}

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (unsigned char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", ch);
          out += buf;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out + "\"";
}

}  // namespace detail

// --- life of the user-interface thread -----------------------------------------------------
void Init() {
  uiThread = std::this_thread::get_id();
  ParseScreen();
  UiState().baseX = UiState().baseY = 0;
  UiState().dirty = true;
  std::lock_guard lk(traceMu);
  if (traceFile) std::fclose(traceFile);
  traceFile = nullptr;
  if (const char* path = std::getenv("QIRN_TRACE"); path && *path) traceFile = std::fopen(path, "ae");
}

void Shutdown() {
  CloseScreen();
  while (!UiState().zorder.empty()) {
    Window* w = UiState().zorder.back();
    const std::size_t before = UiState().zorder.size();
    DestroyWindow(w);
    if (UiState().zorder.size() == before) UiState().zorder.pop_back();
  }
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
  {
    std::lock_guard lk(traceMu);
    if (traceFile) std::fclose(traceFile);
    traceFile = nullptr;
  }
  detail::ResetTtf();
  uiThread = std::thread::id{};
}

int ScreenWidth() { return UiState().width; }
int ScreenHeight() { return UiState().height; }
int ScreenDpi() { return UiState().dpi; }
namespace {
// The dialog base units, measured from the dialog font once per Init; without a font file the
// units of 8-point Tahoma at 96 dpi (6 x 13) scaled to the screen.
void EnsureBaseUnits() {
  if (UiState().baseX > 0) return;
  if (!detail::DialogBaseUnits(UiState().dpi, &UiState().baseX, &UiState().baseY)) {
    UiState().baseX = detail::ScaleDpi(6);
    UiState().baseY = detail::ScaleDpi(13);
  }
}
}  // namespace

int DluToPixelsX(int dlu) {
  EnsureBaseUnits();
  return (dlu * UiState().baseX + 2) / 4;
}
int DluToPixelsY(int dlu) {
  EnsureBaseUnits();
  return (dlu * UiState().baseY + 4) / 8;
}

// --- windows -------------------------------------------------------------------------------
HWND CreateHiddenWindow(const std::string& className, const std::string& title, WndProc proc) {
  if (!detail::OnUiThread()) return nullptr;
  Window* w = NewWindow(WindowKind::Hidden);
  w->text = text::Sanitize(title, kMaxTextBytes);
  w->proc = proc;
  w->visible = false;
  w->rect = {0, 0, UiState().width, UiState().height};
  detail::Trace("{\"event\":\"open\",\"kind\":\"window\",\"class\":" + detail::JsonString(className) + "}");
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
  if (HandOver([h] { DestroyWindow(h); })) return true;
  Window* w = LiveWindow(h);
  if (!w) return false;
  detail::Ref r(w);
  // Windows it owns go first.
  std::vector<detail::Ref> owned;
  for (Window* t : UiState().zorder)
    if (t->owner == w && t->ownerSerial == w->serial) owned.emplace_back(t);
  for (auto& o : owned)
    if (o.Alive()) DestroyWindow(o.w);
  if (!r.Alive()) return true;
  if (w->kind != WindowKind::Control) TraceWindow("close", w);
  if (w->proc) SendMessage(w, WM_DESTROY, 0, 0);
  if (!r.Alive()) return true;
  // Children have no procedures of their own: take them away with their parent.
  std::vector<Window*> doomed{w};
  for (std::size_t i = 0; i < doomed.size(); ++i)
    for (Window* c : doomed[i]->children) doomed.push_back(c);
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
    for (Window* d : doomed) {
      SharedState().live.erase(d);
      for (auto it = SharedState().timers.begin(); it != SharedState().timers.end();)
        it = it->first.first == d ? SharedState().timers.erase(it) : std::next(it);
    }
  }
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

bool SetWindowText(HWND h, std::string_view textValue) {
  if (HandOver([h, s = std::string(textValue)] { SetWindowText(h, s); })) return true;
  Window* w = LiveWindow(h);
  if (!w) return false;
  std::string clean = text::Sanitize(textValue, kMaxTextBytes);
  if (w->kind == WindowKind::Control && w->parent) {
    detail::Trace("{\"event\":\"text\",\"template\":" + std::to_string(w->parent->templateId) +
                  ",\"id\":" + std::to_string(w->id) + ",\"text\":" + detail::JsonString(clean) + "}");
  }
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
  if (HandOver([dialog, id, s = std::string(textValue)] { SetDlgItemText(dialog, id, s); })) return true;
  HWND c = GetDlgItem(dialog, id);
  return c && SetWindowText(c, textValue);
}

std::string GetDlgItemText(HWND dialog, int id) { return GetWindowText(GetDlgItem(dialog, id)); }

void EnableWindow(HWND h, bool enable) {
  if (HandOver([h, enable] { EnableWindow(h, enable); })) return;
  Window* w = LiveWindow(h);
  if (!w || w->enabled == enable) return;
  w->enabled = enable;
  detail::MarkDirty();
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
  if (LiveWindow(h)) detail::MarkDirty();
}

void SetFocus(HWND h) {
  Window* w = LiveWindow(h);
  if (!w) return;
  if (w->kind == WindowKind::Control) {
    if (w->parent && IsFocusable(w)) FocusControl(w->parent, w);
  } else {
    FocusControl(w, nullptr);
  }
}

HWND GetFocus() {
  Window* top = TopWindow();
  return top ? top->focus : nullptr;
}

void CheckDlgButton(HWND dialog, int id, bool checked) {
  if (HandOver([=] { CheckDlgButton(dialog, id, checked); })) return;
  Window* c = GetDlgItem(dialog, id);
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

// --- messages ------------------------------------------------------------------------------
LRESULT SendMessage(HWND h, unsigned message, WPARAM wParam, LPARAM lParam) {
  if (!detail::OnUiThread()) {
    PostMessage(h, message, wParam, lParam);
    return 0;
  }
  Window* w = LiveWindow(h);
  if (!w) return 0;
  if (w->proc) return w->proc(w, message, wParam, lParam);
  if (w->kind == WindowKind::Control) return ControlProc(w, message, wParam, lParam);
  return 0;
}

bool PostMessage(HWND w, unsigned message, WPARAM wParam, LPARAM lParam) {
  if (!w) return false;
  std::lock_guard lk(SharedState().mu);
  auto it = SharedState().live.find(w);
  if (it == SharedState().live.end() || SharedState().queue.size() >= kMaxQueued) return false;
  Posted p;
  p.w = w;
  p.serial = it->second;
  p.message = message;
  p.wParam = wParam;
  p.lParam = lParam;
  SharedState().queue.push_back(std::move(p));
  WakeLocked(SharedState());
  return true;
}

bool PostToUi(std::function<void()> fn) {
  if (!fn) return false;
  std::lock_guard lk(SharedState().mu);
  if (SharedState().queue.size() >= kMaxQueued) return false;
  Posted p;
  p.fn = std::move(fn);
  SharedState().queue.push_back(std::move(p));
  WakeLocked(SharedState());
  return true;
}

void PostQuitMessage(int exitCode) {
  std::lock_guard lk(SharedState().mu);
  SharedState().quit = true;
  SharedState().quitCode = exitCode;
  WakeLocked(SharedState());
}

bool QuitRequested() { return QuitPending(); }

int RunMessageLoop() {
  if (!detail::OnUiThread()) return 0;
  while (!QuitPending()) Step(true, Clock::now());
  std::lock_guard lk(SharedState().mu);
  SharedState().quit = false;
  return SharedState().quitCode;
}

bool WatchForQuit() {
  if (detail::OnUiThread() && UiState().hooks.quitAsked && UiState().hooks.quitAsked()) PostQuitMessage(0);
  return QuitPending();
}

void PumpPending() {
  if (!detail::OnUiThread()) return;
  const auto cutoff = Clock::now();
  while (Step(false, cutoff)) {
  }
}

// --- timers --------------------------------------------------------------------------------
bool SetTimer(HWND w, std::uintptr_t id, unsigned periodMs) {
  std::lock_guard lk(SharedState().mu);
  auto it = SharedState().live.find(w);
  if (!w || it == SharedState().live.end()) return false;
  Timer t;
  t.serial = it->second;
  t.periodMs = std::max(1u, periodMs);
  t.due = Clock::now() + std::chrono::milliseconds(t.periodMs);
  SharedState().timers[{w, id}] = t;
  if (!detail::OnUiThread()) WakeLocked(SharedState());
  return true;
}

bool KillTimer(HWND w, std::uintptr_t id) {
  std::lock_guard lk(SharedState().mu);
  return SharedState().timers.erase({w, id}) != 0;
}

// --- dialogs -------------------------------------------------------------------------------
LRESULT DialogBox(const DialogTemplate& tmpl, HWND owner, WndProc proc, LPARAM param) {
  if (!detail::OnUiThread()) return -1;
  Window* d = NewWindow(WindowKind::Dialog);
  d->templateId = tmpl.id;
  d->proc = proc;
  d->rect = {0, 0, DluToPixelsX(tmpl.cx), DluToPixelsY(tmpl.cy)};
  Window* previous = nullptr;
  for (const ControlTemplate& ct : tmpl.controls) {
    const Rect r{DluToPixelsX(ct.x), DluToPixelsY(ct.y), DluToPixelsX(ct.x + ct.cx), DluToPixelsY(ct.y + ct.cy)};
    Window* c = AddControl(d, ct.kind, ct.id, ct.text, r, ct.style);
    if (ct.kind == ControlKind::UpDown && previous && previous->control == ControlKind::ListBox) BindUpDown(c, previous);
    previous = c;
  }
  bool ownerWasEnabled = false;
  const detail::Ref ownerRef = DisableOwner(owner, &ownerWasEnabled);
  d->owner = ownerRef.w;
  d->ownerSerial = ownerRef.serial;
  TraceWindow("open", d);
  const detail::Ref r(d);
  const LRESULT init = proc ? proc(d, WM_INITDIALOG, 0, param) : 1;
  if (r.Alive() && !d->ended && init) SetInitialFocus(d);
  ModalLoop(r);
  LRESULT result = 0;
  if (r.Alive()) {
    result = d->ended ? d->result : 0;
    DestroyWindow(d);
  }
  RestoreOwner(ownerRef, ownerWasEnabled);
  return result;
}

bool EndDialog(HWND dialog, LRESULT result) {
  if (HandOver([dialog, result] { EndDialog(dialog, result); })) return true;
  Window* d = LiveWindow(dialog);
  if (!d || (d->kind != WindowKind::Dialog && d->kind != WindowKind::MessageBox)) return false;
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
  z.erase(std::remove(z.begin(), z.end(), d), z.end());
  z.push_back(d);
  detail::MarkDirty();
}

void CreateMenuBar(HWND dialog, const MenuBarTemplate& bar) {
  Window* d = LiveWindow(dialog);
  if (!d || d->kind == WindowKind::Control) return;
  d->hasMenuBar = true;
  d->menuBar = bar;
  d->menuBar.leftText = text::Sanitize(bar.leftText, 256);
  d->menuBar.rightText = text::Sanitize(bar.rightText, 256);
  detail::MarkDirty();
}

void OverrideBackKey(HWND dialog) {
  if (Window* d = LiveWindow(dialog)) d->overrideBack = true;
}

void SendBackToFocusWindow() {
  Window* f = GetFocus();
  if (f && f->control == ControlKind::Edit) EditErase(f, true);
}

const MenuBarTemplate* GetMenuBar(HWND dialog) {
  Window* d = LiveWindow(dialog);
  return d && d->hasMenuBar ? &d->menuBar : nullptr;
}

void ShowInputPanel(bool show) {
  if (UiState().inputPanel == show) return;
  UiState().inputPanel = show;
  if (UiState().hooks.inputPanel) UiState().hooks.inputPanel(show);
}

bool IsInputPanelShown() { return UiState().inputPanel; }

HWND TopWindow() {
  auto& z = UiState().zorder;
  for (auto it = z.rbegin(); it != z.rend(); ++it) {
    Window* w = *it;
    if ((w->kind == WindowKind::Dialog || w->kind == WindowKind::MessageBox) && w->visible && !w->ended) return w;
  }
  return nullptr;
}

// --- input ---------------------------------------------------------------------------------
void Tap(HWND h) {
  Window* w = LiveWindow(h);
  Window* top = TopWindow();
  if (!w || !top || TopLevelOf(w) != top || !w->visible || !w->enabled) return;
  if (w == top) {
    ClickWindow(top, (w->rect.right - w->rect.left) / 2, (w->rect.bottom - w->rect.top) / 2);
    return;
  }
  if (w->control == ControlKind::UpDown) {
    TapUpDown(w, 1);
  } else if (w->control == ControlKind::Static || w->control == ControlKind::StaticIcon ||
             w->control == ControlKind::StaticPicture) {
    const Rect r = w->rect;
    ClickWindow(top, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  } else {
    TapControl(w);
  }
}

void TapAt(int x, int y) {
  Window* top = TopWindow();
  if (!top) return;
  if (top->hasMenuBar && Inside(detail::MenuBarRect(), x, y)) {
    SendCommand(top, x < UiState().width / 2 ? top->menuBar.leftCommand : top->menuBar.rightCommand);
    return;
  }
  if (!Inside(top->rect, x, y) || !top->enabled) return;
  const int cx = x - top->rect.left, cy = y - top->rect.top;
  for (auto it = top->children.rbegin(); it != top->children.rend(); ++it) {
    Window* c = *it;
    if (!c->visible || !Inside(c->rect, cx, cy)) continue;
    if (!c->enabled) return;
    switch (c->control) {
      case ControlKind::UpDown:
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
  ClickWindow(top, cx, cy);
}

void PressKey(unsigned vk, unsigned modifiers) {
  Window* top = TopWindow();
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
  const std::string clean = text::Sanitize(typed, kMaxTextBytes);
  for (char32_t cp : text::Decode(clean)) {
    Window* f = GetFocus();
    if (!f || f->control != ControlKind::Edit) return;
    SendMessage(f, WM_CHAR, cp, 0);
  }
}

// --- message boxes -------------------------------------------------------------------------
int MessageBox(HWND owner, std::string_view textValue, std::string_view captionValue, unsigned flags) {
  std::string caption = text::Sanitize(captionValue, 1024);
  if (caption.empty() && (flags & 0xF0) == MB_ICONERROR) caption = "Error";
  const std::string message = text::Sanitize(textValue, kMaxTextBytes);
  const bool yesNo = (flags & 0xF) == MB_YESNO;
  int answer = 0;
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
    answer = yesNo ? IDNO : IDOK;
    if (r.Alive()) {
      if (box->ended) answer = static_cast<int>(box->result);
      DestroyWindow(box);
    }
    RestoreOwner(ownerRef, ownerWasEnabled);
  }
  detail::Trace("{\"event\":\"msgbox\",\"text\":" + detail::JsonString(message) + ",\"caption\":" +
                detail::JsonString(caption) + ",\"answer\":" + std::to_string(answer) + "}");
  return answer;
}

void SetMessageBoxResponder(MessageBoxResponder responder) { UiState().responder = std::move(responder); }

// --- the wait cursor -----------------------------------------------------------------------
WaitCursor::WaitCursor() {
  if (++UiState().waitCursor == 1 && UiState().hooks.waitCursor) UiState().hooks.waitCursor(true);
}
WaitCursor::~WaitCursor() {
  if (--UiState().waitCursor == 0 && UiState().hooks.waitCursor) UiState().hooks.waitCursor(false);
}
bool IsWaitCursorShown() { return UiState().waitCursor > 0; }

int LiveWindowCount() { return static_cast<int>(UiState().windows.size()); }

std::string PlatformType() {
  const char* env = std::getenv("QIRN_PLATFORM_TYPE");
  return env && *env ? std::string(env) : std::string("PocketPC");
}

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_MENUTEXT: return RGB(0, 51, 153);
    case COLOR_BTNFACE: return RGB(221, 226, 238);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    default: return RGB(0, 0, 0);
  }
}

}  // namespace wm
