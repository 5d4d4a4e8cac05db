// The message queue and its loops: sending, posting from any thread, timers, and waiting for work.
#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/wm_internal.h"

namespace wm {
namespace {

// The caller holds mu. The woken flag ends a condition-variable wait, and the screen's wake hook
// ends a waitInput; the hook is called under the lock.
void WakeLocked(Shared& s) {
  s.woken = true;
  s.cv.notify_all();
  if (s.wake) s.wake();
}

// Scans every timer for the earliest due time; with no timers the result is none.
std::optional<Clock::time_point> NextDueLocked(Shared& s) {
  std::optional<Clock::time_point> due;
  for (auto& [key, t] : s.timers)
    if (!due || t.due < *due) due = t.due;
  return due;
}

TimerId StartTimerOf(HWND w, unsigned periodMs, bool oneShot) {
  std::lock_guard lk(SharedState().mu);
  auto it = SharedState().live.find(w);
  // Zero means failure for a null or dead window. Ids start from ++lastTimerId, so no real timer
  // gets 0.
  if (!w || it == SharedState().live.end()) return 0;
  Timer t;
  t.serial = it->second;
  // A period of 0 counts as 1 ms; the first firing is one period from now.
  t.periodMs = std::max(1u, periodMs);
  t.oneShot = oneShot;
  t.due = Clock::now() + std::chrono::milliseconds(t.periodMs);
  const TimerId id = ++SharedState().lastTimerId;
  SharedState().timers[{w, id}] = t;
  // The user-interface thread recomputes its deadline before it next waits, so only other threads
  // need to wake it.
  if (!detail::OnUiThread()) WakeLocked(SharedState());
  return id;
}

// One item is moved out under the lock and run after the lock is released, so handlers can post
// without deadlocking. A message whose window died, or whose address was reused since posting,
// fails the serial check and is dropped.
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

// Takes the earliest timer due by cutoff, the first in map order on a tie. A periodic timer is
// next due one period from now, so missed periods do not pile up, and it cannot fire twice before
// the same cutoff.
bool FireOneTimer(Clock::time_point cutoff) {
  Window* w = nullptr;
  TimerId id = 0;
  std::uint64_t serial = 0;
  {
    std::lock_guard lk(SharedState().mu);
    auto best = SharedState().timers.end();
    for (auto it = SharedState().timers.begin(); it != SharedState().timers.end(); ++it)
      if (it->second.due <= cutoff && (best == SharedState().timers.end() || it->second.due < best->second.due)) best = it;
    if (best == SharedState().timers.end()) return false;
    w = best->first.first;
    id = best->first.second;
    serial = best->second.serial;
    if (best->second.oneShot) {
      SharedState().timers.erase(best);
    } else {
      best->second.due = Clock::now() + std::chrono::milliseconds(best->second.periodMs);
    }
  }
  detail::Ref r;
  r.w = w;
  r.serial = serial;
  // WM_TIMER is sent outside the lock, so its handler may call KillTimer or SetTimer.
  if (r.Alive()) SendMessage(w, WM_TIMER, id, 0);
  return true;
}

// Sleeps until input, a posted message, a wake, the next timer or `idleDue`, the end of the idle
// timer's quiet period.
void WaitForWork(std::optional<Clock::time_point> idleDue) {
  std::unique_lock lk(SharedState().mu);
  if (!SharedState().queue.empty() || SharedState().quit) return;
  auto due = NextDueLocked(SharedState());
  // The wait ends at whichever comes first, the next timer or the end of the idle quiet period.
  if (idleDue && (!due || *idleDue < *due)) due = idleDue;
  if (UiState().hooks.waitInput) {
    lk.unlock();
    int ms = -1;
    if (due) {
      // The wait is rounded up to whole milliseconds so it does not end just before the due time;
      // 2.3 ms left gives 3. It is clamped to the range from 0 to one day, and -1 means no limit.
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
  // The second TakeDirty drops marks that procedures made while painting, so drawing does not
  // trigger itself in an endless loop.
  if (UiState().hooks.render && detail::TakeDirty()) {
    UiState().hooks.render();
    detail::TakeDirty();
  }
  const auto idleDue = detail::UpdateIdleTimer(UiState().hooks.holdScreenSaver);
  if (wait) WaitForWork(idleDue);
  // Returning false means no work was done, which is what ends PumpPending.
  return false;
}

}  // namespace

// The quit flag is left set, so the outer loop ends too.
void ModalLoop(const detail::Ref& r) {
  while (r.Alive() && !r.w->ended && !QuitPending()) Step(true, Clock::now());
}

namespace detail {

void SetScreenHooks(ScreenHooks hooks) {
  // The old hooks give the screen saver back before they are replaced. wake is copied under mu
  // because other threads call it from WakeLocked.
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

}  // namespace detail

LRESULT SendMessage(HWND h, unsigned message, WPARAM wParam, LPARAM lParam) {
  // Off the user-interface thread a send becomes a post, and its result is always 0.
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
  // Fails for a dead window or a full queue. The serial is saved so that delivery can tell whether
  // the window was replaced in the meantime.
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
  // Clearing the quit flag lets a later RunMessageLoop run again.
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
  // The cutoff is fixed once, so timers that come due during the pump wait for a later round. The
  // loop ends at the first Step that finds no work.
  while (Step(false, cutoff)) {
  }
}

TimerId SetTimer(HWND w, unsigned periodMs) { return StartTimerOf(w, periodMs, false); }

TimerId SetOneShotTimer(HWND w, unsigned delayMs) { return StartTimerOf(w, delayMs, true); }

bool KillTimer(HWND w, TimerId id) {
  std::lock_guard lk(SharedState().mu);
  return SharedState().timers.erase({w, id}) != 0;
}

void KillTimers(HWND w) {
  std::lock_guard lk(SharedState().mu);
  auto& timers = SharedState().timers;
  // The map is ordered by window and then id, so this range covers every timer of w and no other.
  timers.erase(timers.lower_bound({w, 0}), timers.upper_bound({w, ~TimerId{0}}));
}

}  // namespace wm
