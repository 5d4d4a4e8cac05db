// Other threads hand work to the user-interface thread while it sits in a modal loop: posted
// closures and messages arrive in order, timers set and killed from elsewhere fire on the
// user-interface thread, and no thread ever waits for it. Idle-timer resets from other threads
// hold the screen saver off without keeping the user-interface thread busy.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "tests/wm/wm_fixture.h"

namespace {

using namespace wm;
using wmtest::WmTest;

std::atomic<bool> stop{false};
std::atomic<int> handled{0};

DialogTemplate Status() { return {105, 143, 133, {{ControlKind::Static, 1007, "", 5, 75, 77, 22}}}; }

TEST_F(WmTest, PostsFromAnotherThreadArriveInOrderDuringAModalLoop) {
  constexpr int kPosts = 2000;
  static std::vector<int> seen;  // touched on the user-interface thread only
  static std::thread::id ui;
  seen.clear();
  ui = std::this_thread::get_id();
  static std::atomic<HWND> page{nullptr};
  static std::atomic<int> foreignCalls{0};
  auto proc = [](HWND w, unsigned m, WPARAM wp, LPARAM) -> LRESULT {
    if (m == WM_INITDIALOG) page = w;
    if (m == WM_USER + 1) {
      if (std::this_thread::get_id() != ui) ++foreignCalls;
      seen.push_back(static_cast<int>(wp));
      if (static_cast<int>(seen.size()) == kPosts) EndDialog(w, 9);
    }
    return 0;
  };
  std::thread worker([] {
    while (!page.load()) std::this_thread::yield();
    for (int i = 0; i < kPosts; ++i) {
      if (i % 2) {
        PostMessage(page.load(), WM_USER + 1, static_cast<WPARAM>(i), 0);
      } else {
        // A send from another thread is handed over the same way, never waiting.
        SendMessage(page.load(), WM_USER + 1, static_cast<WPARAM>(i), 0);
      }
      SetDlgItemText(page.load(), 1007, "Searching GPS Receiver...");
    }
  });
  EXPECT_EQ(DialogBox(Status(), nullptr, proc), 9);
  worker.join();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kPosts));
  for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(foreignCalls.load(), 0);
  page = nullptr;
}

TEST_F(WmTest, TimersSetAndKilledFromAnotherThreadFireOnTheUiThread) {
  static std::thread::id ui;
  ui = std::this_thread::get_id();
  static std::atomic<HWND> page{nullptr};
  static std::atomic<int> ticks{0}, foreign{0}, killedTicks{0};
  static std::mutex killedLock;
  static std::set<TimerId> killed;
  ticks = foreign = killedTicks = 0;
  killed.clear();
  auto proc = [](HWND w, unsigned m, WPARAM wp, LPARAM) -> LRESULT {
    if (m == WM_INITDIALOG) page = w;
    if (m == WM_TIMER) {
      if (std::this_thread::get_id() != ui) ++foreign;
      bool wasKilled = false;
      {
        std::lock_guard lock(killedLock);
        wasKilled = killed.count(wp) != 0;
      }
      if (wasKilled) {
        ++killedTicks;
      } else if (++ticks == 5) {
        EndDialog(w, 1);
      }
    }
    return 0;
  };
  std::thread worker([] {
    while (!page.load()) std::this_thread::yield();
    // Set and at once kill many times: a timer killed before it is due never fires.
    for (int i = 0; i < 500; ++i) {
      const TimerId id = SetTimer(page.load(), 60000);
      KillTimer(page.load(), id);
      std::lock_guard lock(killedLock);
      killed.insert(id);
    }
    SetTimer(page.load(), 2);
  });
  EXPECT_EQ(DialogBox(Status(), nullptr, proc), 1);
  worker.join();
  EXPECT_EQ(ticks.load(), 5);
  EXPECT_EQ(killedTicks.load(), 0);
  EXPECT_EQ(foreign.load(), 0);
  page = nullptr;
}

// A user-interface thread that does not come back makes posters fail, not the queue grow.
TEST_F(WmTest, TheQueueIsBounded) {
  HWND w = CreateHiddenWindow("Q", "q", [](HWND, unsigned, WPARAM, LPARAM) -> LRESULT { return 0; });
  int ran = 0;
  std::thread poster([&] {
    for (std::size_t i = 0; i < kMaxQueued; ++i) ASSERT_TRUE(PostToUi([&ran] { ++ran; }));
    EXPECT_FALSE(PostToUi([&ran] { ++ran; }));
    EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
  });
  poster.join();
  PumpPending();
  EXPECT_EQ(ran, static_cast<int>(kMaxQueued));
  EXPECT_TRUE(PostMessage(w, WM_USER, 0, 0));
}

// Answers the open message box once the worker's posts have been arriving for a while.
void AnswerOnceBusy() {
  if (handled.load() >= 100) {
    PressKey(VK_RETURN);
  } else {
    PostToUi(AnswerOnceBusy);
  }
}

// The user-interface thread stops a worker (joins it) from inside a message box's loop while
// the worker keeps posting and setting timers: nothing waits on the other.
TEST_F(WmTest, JoiningAWorkerFromAModalLoopDoesNotDeadlock) {
  stop = false;
  handled = 0;
  auto proc = [](HWND w, unsigned m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_INITDIALOG) {
      PostToUi([w] {
        std::thread worker([w] {
          while (!stop.load()) {
            PostToUi([] { ++handled; });
            SetDlgItemText(w, 1007, "GPS Rx not found");
            KillTimer(w, SetTimer(w, 1));
          }
        });
        PostToUi(AnswerOnceBusy);
        EXPECT_EQ(MessageBox(w, "Stop the receiver?", "Warning!", MB_YESNO), IDYES);
        stop = true;
        worker.join();
        EndDialog(w, 2);
      });
    }
    return 0;
  };
  EXPECT_EQ(DialogBox(Status(), nullptr, proc), 2);
  PumpPending();
  EXPECT_GE(handled.load(), 100);
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Two workers reset the idle timer as fast as they can while the user-interface thread sits in
// its loop with nothing else to do: the screen saver is held off at once and stays so while the
// resets come, the loop wakes by itself when they have stopped for the quiet period, and it has
// spent next to no processor time meanwhile (a reset wakes it only to start holding).
TEST_F(WmTest, IdleTimerResetsFromOtherThreadsHoldTheScreenSaverUntilTheyStop) {
  using namespace std::chrono;
  constexpr auto kQuiet = milliseconds(300);
  SetIdleQuietPeriod(kQuiet);
  EXPECT_FALSE(IdleTimerSuspended());
  std::atomic<bool> resetting{true};
  std::atomic<bool> droppedWhileResetting{false};
  std::atomic<long long> releasedAfterMs{-1};
  std::thread second([&] {
    while (resetting.load()) ResetIdleTimer();
  });
  std::thread first([&] {
    const auto start = steady_clock::now();
    while (!IdleTimerSuspended() && steady_clock::now() - start < seconds(5)) ResetIdleTimer();
    const auto heldSince = steady_clock::now();
    while (steady_clock::now() - heldSince < 3 * kQuiet) {
      ResetIdleTimer();
      if (!IdleTimerSuspended()) droppedWhileResetting = true;
    }
    resetting = false;
    second.join();
    const auto stopped = steady_clock::now();
    while (IdleTimerSuspended() && steady_clock::now() - stopped < seconds(10))
      std::this_thread::sleep_for(milliseconds(5));
    if (!IdleTimerSuspended()) releasedAfterMs = duration_cast<milliseconds>(steady_clock::now() - stopped).count();
    PostQuitMessage(0);
  });
  const double cpuBefore = ThreadCpuSeconds();
  EXPECT_EQ(RunMessageLoop(), 0);
  const double uiCpu = ThreadCpuSeconds() - cpuBefore;
  first.join();
  EXPECT_FALSE(droppedWhileResetting.load());
  EXPECT_GE(releasedAfterMs.load(), duration_cast<milliseconds>(kQuiet).count() - 50);
  EXPECT_LT(releasedAfterMs.load(), 3000) << "the loop should wake by itself at the end of the quiet period";
  EXPECT_LT(uiCpu, 0.1) << "the user-interface thread should sleep while resets come";
}

}  // namespace

// A signal ends a modal loop through the quit message, the handler's pipe and the watcher thread;
// SIGUSR1 runs the request on the user-interface thread; once the watch ends, the handlers
// before it are back.
TEST_F(WmTest, SignalsPostTheQuitMessageAndTheRequest) {
  static std::thread::id ui;
  static std::atomic<int> requests{0};
  static std::atomic<bool> onUi{false};
  static std::atomic<int> ending{0};
  ui = std::this_thread::get_id();
  struct sigaction before{};
  sigaction(SIGHUP, nullptr, &before);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    requests = 0;
    ending = signal;
    const EndOnSignals watch([] {
      onUi = std::this_thread::get_id() == ui;
      ++requests;
    });
    // The dialog asks for the request first, and sends the ending signal once it has run.
    auto proc = [](HWND w, unsigned m, WPARAM, LPARAM) -> LRESULT {
      static TimerId poll = 0;
      if (m == WM_INITDIALOG) {
        kill(getpid(), SIGUSR1);
        poll = SetTimer(w, 20);
      }
      if (m == WM_TIMER && requests.load() > 0) {
        KillTimer(w, poll);
        kill(getpid(), ending.load());
      }
      return 0;
    };
    EXPECT_EQ(DialogBox(Status(), nullptr, proc), 0);
    EXPECT_TRUE(QuitRequested());
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_FALSE(QuitRequested());
    EXPECT_EQ(requests.load(), 1);
    EXPECT_TRUE(onUi.load());
  }
  struct sigaction after{};
  sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}
