#include "app/mainwnd.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/pipeline.h"
#include "app/schedule.h"
#include "geo/cases.h"
#include "gps/receiver.h"
#include "net/feed.h"
#include "net/map.h"
#include "platform/clock.h"
#include "platform/notice.h"
#include "platform/render.h"
#include "platform/runat.h"
#include "res/resources.h"
#include "settings/folders.h"
#include "settings/settings.h"
#include "ui/alert_screen.h"
#include "ui/pages.h"

namespace {

constexpr unsigned kReceiverWatchMs = 1000;
// Beyond the receiver's own limits (a full port scan of about 90 s, then two minutes for a fix).
constexpr unsigned kReceiverLimitMs = 5 * 60 * 1000;

// What the running copy notes in its single-instance lock, for a later start to read.
constexpr const char* kScheduledNote = "scheduled";
constexpr const char* kInteractiveNote = "interactive";
// How long an interactive start waits for a scheduled run that was asked to give way.
constexpr auto kGiveWayLimit = std::chrono::seconds(20);
constexpr auto kGiveWayPoll = std::chrono::milliseconds(100);
constexpr const char* kBusyText =
    "An automatic check of Morvane Tessvik is running. Please start the program again when it has ended.";

std::string ExecutablePath(const RunContext& run) { return ProgramFile(run.programFolder, "%sQIRNALERT.exe"); }

// The run the main window works on; none for a window created without one.
MainRun* MainRunOf(wm::HWND window) { return static_cast<MainRun*>(wm::GetWindowData(window)); }

// The folder of the running executable, symlinks resolved, ending in "/".
std::string ExecutableFolder() {
  char path[PATH_MAX];
  if (!realpath("/proc/self/exe", path)) return "/";
  std::string folder(path);
  const auto slash = folder.rfind('/');
  if (slash == std::string::npos) return "/";
  folder.resize(slash + 1);
  return folder;
}

void Prepare(RunContext& run) {
  run.programFolder = ExecutableFolder();
  clk::RefreshCurrentTime();
  // Only one instance runs: what a write of ours left unfinished is from a run that ended early.
  RemoveFeedLeftovers(run.programFolder);
  RemoveMapLeftovers(run.programFolder);
}

// The position has arrived or the wait is given up: the main window's own timers end.
void EndReceiverWait(MainRun& main, wm::HWND window) {
  if (!main.receiverWait) return;
  wm::KillTimer(window, std::exchange(main.receiverWait->watch, 0));
  wm::KillTimer(window, std::exchange(main.receiverWait->limit, 0));
}

void WaitForReceiver(MainRun& main, wm::HWND window) {
  ReceiverWait& wait = main.receiverWait.emplace();
  // Nothing is shown while the receiver searches; the run ends with the position it finds.
  wait.receiver.Start(window, {.status = {},
                               .stopped = {},
                               .positionFound = [&main, window](const AcceptedPosition& position) {
                                 EndReceiverWait(main, window);
                                 OnPositionAccepted(main.context, window, position, &main.cases);
                                 wm::PostMessage(window, wm::WM_CLOSE, 0, 0);
                               }});
  wait.watch = wm::SetTimer(window, kReceiverWatchMs);
  wait.limit = wm::SetOneShotTimer(window, kReceiverLimitMs);
}

// The receiver found no position: check the stored one as a run without the receiver does.
void ReceiverGaveUp(MainRun& main, wm::HWND window, bool stop) {
  EndReceiverWait(main, window);
  // A receiver still searching or reading stops, as when the location page is left.
  if (stop) main.receiverWait->receiver.Stop();
  CheckStoredPosition(main.context, &main.cases);
  wm::SendMessage(window, wm::WM_CLOSE, 0, 0);
}

void ReceiverTimer(MainRun& main, wm::HWND window, wm::TimerId id) {
  if (id == main.receiverWait->limit) {
    ReceiverGaveUp(main, window, true);
    return;
  }
  main.receiverWait->receiver.RunTimerStep(id);
  const auto state = main.receiverWait->receiver.State();
  if (state == NotFound || state == NoSatellites) ReceiverGaveUp(main, window, false);
}

// An interactive start asked a scheduled run that waits for the receiver to end its wait: it
// checks the stored position as on a time-out and ends, and the interactive start follows.
void GiveWay(const RunContext& run) {
  if (!run.Scheduled() || !run.mainWindow) return;
  MainRun* main = MainRunOf(run.mainWindow);
  if (main && main->WaitingForReceiver()) ReceiverGaveUp(*main, run.mainWindow, true);
}

// Registers the next automatic start once per run, whichever way the run ends: the pages'
// own end, a closed screen, Ctrl+Q or a signal. "never: manually" registers nothing.
void RegisterNextStart(MainRun& main) {
  if (!main.begun) return;
  main.begun = false;
  ScheduleNextRun(ExecutablePath(main.context));
}

// The run: carried out at creation and again on WM_RUN_CHECK. False when the window stays open
// to wait for the receiver.
bool Run(MainRun& main, wm::HWND window) {
  AppSettings.lastLatitude = 200.0;
  AppSettings.lastLongitude = 200.0;
  LoadSettings();
  runat::CancelStart(ExecutablePath(main.context));
  main.begun = true;
  if (!main.context.Scheduled()) {
    Receiver receiver;
    RunSetupPages(main.context, main.cases, receiver);
  } else if (AppSettings.gpsAlways) {
    WaitForReceiver(main, window);
    return false;
  } else {
    CheckStoredPosition(main.context, &main.cases);
  }
  return true;
}

// The screen set by QIRN_SCREEN must hold the map view's header; a smaller one would ask the map
// service for an image of no or negative height.
bool ScreenFits() {
  const int height = MapImageHeight(wm::ScreenHeight(), wm::ScreenDpi());
  if (height > 0) return true;
  std::fprintf(stderr,
               "QIRNALERT: the screen %dx%d at %d dots per inch (QIRN_SCREEN) is too small: the header alone "
               "takes %d of its %d rows.\n",
               wm::ScreenWidth(), wm::ScreenHeight(), wm::ScreenDpi(), wm::ScreenHeight() - height,
               wm::ScreenHeight());
  return false;
}

// QIRN_ALARM_SECONDS (1 to 60) shortens the alarm, for tests and demonstrations.
void ReadAlarmDuration(RunContext& run) {
  const char* text = std::getenv("QIRN_ALARM_SECONDS");
  if (!text) return;
  const std::string_view value(text);
  int seconds = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (ec == std::errc() && end == value.data() + value.size() && seconds >= 1 && seconds <= 60) {
    run.alarmMs = static_cast<unsigned>(seconds) * 1000u;
  }
}

// Tells the user, with a screen when one can be shown and without one otherwise.
void TellUser(const std::string& text) {
  wm::OpenScreen(wm::ScreenMode::Window);
  if (wm::IsScreenWindowed()) {
    wm::MessageBox(nullptr, text, kMainWindowTitle, wm::MB_OK | wm::MB_ICONEXCLAMATION);
  } else {
    notice::TellUser(kMainWindowTitle, text);
  }
  wm::CloseScreen();
}

// An interactive start that finds the program running. A scheduled run is asked to give way
// (SIGUSR1 to the process its lock names) and waited for; when it does not give way in time, the
// user is told why nothing opens. Another interactive copy is left alone, and so is this start
// ended at once. True when the lock is now this start's.
bool TakeOverFromScheduledRun() {
  const auto holder = wm::FindClassHolder(kMainClassName);
  if (!holder || holder->note != kScheduledNote) return false;
  if (kill(holder->pid, SIGUSR1) == 0) {
    const auto until = std::chrono::steady_clock::now() + kGiveWayLimit;
    while (std::chrono::steady_clock::now() < until && !wm::QuitRequested()) {
      if (wm::ClaimWindowClass(kMainClassName)) return true;
      std::this_thread::sleep_for(kGiveWayPoll);
    }
  }
  if (wm::QuitRequested()) return false;
  wm::Init();
  TellUser(kBusyText);
  wm::Shutdown();
  return false;
}

}  // namespace

bool IsScheduledCommandLine(int argc, const char* const* argv) {
  return argc == 2 && argv[1] && std::strcmp(argv[1], runat::kScheduledCommandLine) == 0;
}

void CheckStoredPosition(RunContext& run, CaseSummary* cases) {
  const auto& s = AppSettings;
  if (!(PositionKnown(s.lastLatitude, s.lastLongitude) && s.lastDate != 0.0)) return;
  FetchCaseFeed(run, run.mainWindow, CopyAge::FreshOnly, StoredPosition(), s.alertRadius, cases);
  if (cases->nearCount != 0) ShowScheduledAlert(run, *cases);
}

wm::LRESULT MainWindowProc(wm::HWND window, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam) {
  MainRun* main = MainRunOf(window);
  if (!main) return wm::DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case wm::WM_CREATE:
      Prepare(main->context);
      [[fallthrough]];
    case wm::WM_RUN_CHECK:
      if (Run(*main, window)) wm::SendMessage(window, wm::WM_CLOSE, 0, 0);
      return 0;
    case wm::WM_TIMER:
      if (main->WaitingForReceiver()) ReceiverTimer(*main, window, wParam);
      return 0;
    case wm::WM_COMMAND:
      if (wm::LOWORD(wParam) != 1) return wm::DefWindowProc(window, message, wParam, lParam);
      wm::SendMessage(window, wm::WM_CLOSE, 0, 0);
      return 0;
    case wm::WM_ACTIVATE:
    case wm::WM_SETTINGCHANGE:
      return 0;
    case wm::WM_DESTROY:
      if (main->WaitingForReceiver()) {
        EndReceiverWait(*main, window);
        main->receiverWait.reset();
      }
      RegisterNextStart(*main);
      wm::PostQuitMessage(0);
      return 0;
    default:
      return wm::DefWindowProc(window, message, wParam, lParam);
  }
}

int WinMain(int argc, const char* const* argv) {
  RunContext run;
  run.mode = IsScheduledCommandLine(argc, argv) ? RunMode::Scheduled : RunMode::Interactive;
  CaseSummary cases;
  MainRun main(run, cases);
  // Before any thread starts: a signal ends the run as closing its screen does.
  const wm::EndOnSignals signals([&run] { GiveWay(run); });
  if (!wm::ClaimWindowClass(kMainClassName) && (run.Scheduled() || !TakeOverFromScheduledRun())) {
    return 0;
  }
  wm::SetClassNote(kMainClassName, run.Scheduled() ? kScheduledNote : kInteractiveNote);
  wm::Init();
  if (!ScreenFits()) {
    wm::Shutdown();
    return 0;
  }
  ReadAlarmDuration(run);
  res::RegisterImages();
  if (run.Scheduled()) {
    run.screen = ScreenOpening::WithTheAlert;
  } else {
    wm::OpenScreen(wm::ScreenMode::Window);
  }
  run.mainWindow = wm::CreateHiddenWindow(kMainClassName, kMainWindowTitle, MainWindowProc, &main);
  int exitCode = 0;
  if (run.mainWindow) exitCode = wm::RunMessageLoop();
  // A run that waited for the receiver and was ended by a signal closes here.
  if (wm::IsWindow(run.mainWindow)) wm::DestroyWindow(run.mainWindow);
  run.mainWindow = nullptr;
  wm::CloseScreen();
  wm::Shutdown();
  return exitCode;
}
