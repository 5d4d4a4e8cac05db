// The idle timer: resets from any thread are a time stamp in an atomic; the user-interface
// thread's loop holds the screen saver off from the first reset and gives it back once the
// quiet period has passed without one, waking for that by itself rather than polling.
#include <algorithm>
#include <atomic>
#include <limits>

#include "platform/wm_internal.h"

namespace wm {
namespace {

using Clock = std::chrono::steady_clock;
using Nanoseconds = std::chrono::nanoseconds;

constexpr Nanoseconds::rep kNever = std::numeric_limits<Nanoseconds::rep>::min();
constexpr Nanoseconds kDefaultQuiet = std::chrono::seconds(60);

// The latest reset, in steady-clock nanoseconds (kNever before the first).
std::atomic<Nanoseconds::rep> lastReset{kNever};
std::atomic<Nanoseconds::rep> quietPeriod{kDefaultQuiet.count()};
// Set by the user-interface thread while the screen saver is held off.
std::atomic<bool> suspended{false};
// A reset has woken the loop and the loop has not yet looked: later resets need not wake it.
std::atomic<bool> wakeAsked{false};

Nanoseconds::rep Now() { return std::chrono::duration_cast<Nanoseconds>(Clock::now().time_since_epoch()).count(); }

}  // namespace

void ResetIdleTimer() {
  lastReset.store(Now());
  // The loop only needs waking when it does not hold the screen saver off yet; while it does,
  // it finds the new time stamp when the quiet period it waits for is over.
  if (!suspended.load() && !wakeAsked.exchange(true)) detail::WakeLoop();
}

bool IdleTimerSuspended() { return suspended.load(); }

void SetIdleQuietPeriod(std::chrono::milliseconds period) {
  quietPeriod.store(std::chrono::duration_cast<Nanoseconds>(std::max(period, std::chrono::milliseconds(1))).count());
  detail::WakeLoop();
}

namespace detail {

std::optional<Clock::time_point> UpdateIdleTimer(const std::function<void(bool)>& hold) {
  wakeAsked.store(false);
  while (true) {
    const Nanoseconds::rep last = lastReset.load();
    const Nanoseconds::rep quiet = quietPeriod.load();
    const bool active = last != kNever && Now() - last < quiet;
    if (active == suspended.load()) {
      if (!active) return std::nullopt;
      return Clock::time_point(std::chrono::duration_cast<Clock::duration>(Nanoseconds(last + quiet)));
    }
    suspended.store(active);
    if (hold) hold(active);
    // A reset made just before the flag fell saw it still set and did not wake the loop: the
    // next round finds its time stamp.
  }
}

void ForgetIdleTimer() {
  lastReset.store(kNever);
  quietPeriod.store(kDefaultQuiet.count());
  suspended.store(false);
  wakeAsked.store(false);
}

}  // namespace detail
}  // namespace wm
