// The screen as a real window on an X server (Xvfb): a click, the soft keys and typing sent by
// xdotool reach the page, the idle loop uses no processor time, and the idle timer holds the
// desktop's screen saver off only while resets come.
#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/render.h"
#include "tests/wm/wm_fixture.h"

namespace {

using namespace wm;
using wmtest::Commands;

// An X server of our own for the length of the test.
class Xvfb {
 public:
  Xvfb() {
    if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/xdotool")) return;
    for (int n = 90 + getpid() % 50; n < 200 && display_.empty(); ++n) {
      // Built by appending: GCC 12 at -O3 misreads inserting into a temporary (-Wrestrict).
      const std::string number = std::to_string(n);
      const std::string lock = std::string("/tmp/.X").append(number).append("-lock");
      if (std::filesystem::exists(lock)) continue;
      const std::string name = std::string(":").append(number);
      pid_ = fork();
      if (pid_ == 0) {
        execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "800x900x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
      }
      const std::string socket = std::string("/tmp/.X11-unix/X").append(number);
      for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (std::filesystem::exists(socket)) display_ = name;
    }
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Makes the X server the display, then opens the screen as a real window over a hidden main
// window of `mainProc`; null when no real window opened.
HWND OpenScreenWindowOn(const Xvfb& x, WndProc mainProc) {
  setenv("DISPLAY", x.Display().c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  Init();
  HWND main = CreateHiddenWindow("QIRN_WINDOW_TEST", "QIRN window test", mainProc);
  return OpenScreen(ScreenMode::Window) && IsScreenWindowed() ? main : nullptr;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

std::atomic<bool> typed{false};
std::atomic<bool> pageOpen{false};
double idleCpu = -1;

LRESULT Page(HWND w, unsigned m, WPARAM wp, LPARAM) {
  static double idleStart = 0;
  static TimerId giveUp = 0, idle = 0;
  if (m == WM_INITDIALOG) {
    pageOpen = true;
    CreateMenuBar(w, {106, "Back", 40009, "Next", 40010});
    MakeFullScreen(w);
    giveUp = SetOneShotTimer(w, 20000);  // gives up if the events never come
  }
  if (m == WM_COMMAND && LOWORD(wp) == 1009 && HIWORD(wp) == EN_CHANGE && GetDlgItemText(w, 1009) == "45.5") typed = true;
  if (m == WM_COMMAND && LOWORD(wp) == 40010) {
    idleStart = CpuSeconds();
    idle = SetOneShotTimer(w, 1000);  // a second of nothing to do
  }
  if (m == WM_TIMER && wp == idle) {
    idleCpu = CpuSeconds() - idleStart;
    EndDialog(w, 1);
  }
  if (m == WM_TIMER && wp == giveUp) EndDialog(w, 0);
  return 0;
}

TEST(Window, ClicksKeysAndTypingReachThePageAndIdleCostsNothing) {
  Xvfb x;
  if (x.Display().empty()) GTEST_SKIP() << "no Xvfb or xdotool";
  HWND main = OpenScreenWindowOn(x, [](HWND, unsigned, WPARAM, LPARAM) -> LRESULT { return 0; });
  ASSERT_NE(main, nullptr);
  wmtest::Log().clear();
  wmtest::Handler() = Page;
  std::thread driver([display = x.Display()] {
    while (!pageOpen.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string env = "DISPLAY=" + display + " ";
    const std::string find = "$(xdotool search --sync --onlyvisible --name 'QIRN window test' | head -1)";
    // The edit 1009 of the sample page sits at (249..387, 147..184) on a 480 x 640 screen.
    // The pointer rests a moment inside the window before the click, as a hand's would.
    std::system((env + "xdotool mousemove --sync --window " + find + " 300 165 sleep 0.3 click 1").c_str());
    std::system((env + "xdotool type --window " + find + " --delay 50 45.5").c_str());
    std::system((env + "xdotool key --window " + find + " F1").c_str());
    std::system((env + "xdotool key --window " + find + " F2").c_str());
  });
  const LRESULT result = DialogBox(wmtest::SamplePage(), main, wmtest::RecordingProc);
  driver.join();
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(typed.load());
  EXPECT_EQ(Commands(1009, EN_SETFOCUS), 1);
  EXPECT_EQ(Commands(40009, 0), 1);
  EXPECT_EQ(Commands(40010, 0), 1);
  EXPECT_GE(idleCpu, 0.0);
  EXPECT_LT(idleCpu, 0.1) << "the loop should sleep while there is nothing to do";
  wmtest::Handler() = nullptr;
  Shutdown();
}

// The screen saver belongs to the desktop until a reset; the loop holds it off from the reset
// and gives it back by itself once the quiet period has passed, sleeping meanwhile.
TEST(Window, IdleTimerHoldsTheScreenSaverOffUntilResetsStop) {
  Xvfb x;
  if (x.Display().empty()) GTEST_SKIP() << "no Xvfb or xdotool";
  setenv("DISPLAY", x.Display().c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  Init();
  SetIdleQuietPeriod(std::chrono::milliseconds(300));
  // What the timer finds: the loop must already have woken for the end of the quiet period.
  static bool heldAtTimer = true, enabledAtTimer = false;
  auto mainProc = [](HWND, unsigned m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_TIMER) {
      heldAtTimer = IdleTimerSuspended();
      enabledAtTimer = SDL_IsScreenSaverEnabled();
      PostQuitMessage(0);
    }
    return 0;
  };
  HWND main = CreateHiddenWindow("QIRN_WINDOW_TEST", "QIRN window test", mainProc);
  ASSERT_TRUE(OpenScreen(ScreenMode::Window));
  ASSERT_TRUE(IsScreenWindowed());
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
  std::thread([] { ResetIdleTimer(); }).join();
  PumpPending();
  EXPECT_TRUE(IdleTimerSuspended());
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  SetOneShotTimer(main, 900);
  const double start = CpuSeconds();
  RunMessageLoop();
  const double used = CpuSeconds() - start;
  EXPECT_FALSE(heldAtTimer);
  EXPECT_TRUE(enabledAtTimer);
  EXPECT_LT(used, 0.1) << "the loop should sleep until the quiet period ends";
  Shutdown();
}

SDL_Event KeyDown(SDL_Keycode key, Uint16 mod) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  return e;
}

// While a long piece of work holds the user-interface thread (a transfer), the screen's window
// being closed or Ctrl+Q is seen at once; any other input waits for the loop.
TEST(Window, WatchForQuitSeesCloseAndCtrlQOnly) {
  Xvfb x;
  if (x.Display().empty()) GTEST_SKIP() << "no Xvfb or xdotool";
  ASSERT_NE(OpenScreenWindowOn(x, [](HWND, unsigned, WPARAM, LPARAM) -> LRESULT { return 0; }), nullptr);

  SDL_Event other = KeyDown(SDLK_q, KMOD_NONE);
  ASSERT_EQ(SDL_PushEvent(&other), 1);
  other = KeyDown(SDLK_RETURN, KMOD_LCTRL);
  ASSERT_EQ(SDL_PushEvent(&other), 1);
  EXPECT_FALSE(WatchForQuit());
  EXPECT_FALSE(QuitRequested());
  EXPECT_TRUE(SDL_HasEvent(SDL_KEYDOWN)) << "other input is left for the loop";
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

  SDL_Event close{};
  close.type = SDL_QUIT;
  SDL_Event ctrlQ = KeyDown(SDLK_q, KMOD_RCTRL);
  for (SDL_Event* event : {&close, &ctrlQ}) {
    ASSERT_EQ(SDL_PushEvent(event), 1);
    EXPECT_TRUE(WatchForQuit());
    EXPECT_TRUE(QuitRequested());
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_FALSE(QuitRequested());
  }
  Shutdown();
}

}  // namespace
