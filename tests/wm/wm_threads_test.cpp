// Other threads hand work to the user-interface thread while it sits in a modal loop: posted
// closures and messages arrive in order, timers set and killed from elsewhere fire on the
// user-interface thread, and no thread ever waits for it.
#include <atomic>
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
  ticks = foreign = killedTicks = 0;
  auto proc = [](HWND w, unsigned m, WPARAM wp, LPARAM) -> LRESULT {
    if (m == WM_INITDIALOG) page = w;
    if (m == WM_TIMER) {
      if (std::this_thread::get_id() != ui) ++foreign;
      if (wp == 2) ++ticks;
      if (wp == 3) ++killedTicks;
      if (wp == 2 && ticks == 5) EndDialog(w, 1);
    }
    return 0;
  };
  std::thread worker([] {
    while (!page.load()) std::this_thread::yield();
    // Set and at once kill many times: a timer killed before it is due never fires.
    for (int i = 0; i < 500; ++i) {
      SetTimer(page.load(), 3, 60000);
      KillTimer(page.load(), 3);
    }
    SetTimer(page.load(), 2, 2);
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
            SetTimer(w, 4, 1);
            KillTimer(w, 4);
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

}  // namespace
