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

MainRun run_;

// A run has begun and cancelled the pending start: however it ends, its end registers the next.
bool runBegun = false;

// A scheduled run's wait for the receiver: the receiver, which runs on the main window's timers,
// and the main window's own two, the watch that notices that the receiver has given up and the
// limit that ends a wait the receiver never ends. Made when the wait begins, gone with the main
// window.
struct ReceiverWait {
  Receiver receiver;
  wm::TimerId watch = 0;
  wm::TimerId limit = 0;
};
std::optional<ReceiverWait> receiverWait;

// What the running copy notes in its single-instance lock, for a later start to read.
constexpr const char* kScheduledNote = "scheduled";
constexpr const char* kInteractiveNote = "interactive";
// How long an interactive start waits for a scheduled run that was asked to give way.
constexpr auto kGiveWayLimit = std::chrono::seconds(20);
constexpr auto kGiveWayPoll = std::chrono::milliseconds(100);
constexpr const char* kBusyText =
    "An automatic check of Morvane Tessvik is running. Please start the program again when it has ended.";

std::string ExecutablePath() { return ProgramFile(run_.context->programFolder, "%sQIRNALERT.exe"); }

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

void Prepare() {
  run_.context->programFolder = ExecutableFolder();
  clk::RefreshCurrentTime();
  // Only one instance runs: what a write of ours left unfinished is from a run that ended early.
  RemoveFeedLeftovers(run_.context->programFolder);
  RemoveMapLeftovers(run_.context->programFolder);
}

void WaitForReceiver(wm::HWND window) {
  receiverWait.emplace();
  // Nothing is shown while the receiver searches; the run ends with the position it finds.
  receiverWait->receiver.Start(window, {.status = {},
                                        .stopped = {},
                                        .positionFound = [window](const AcceptedPosition& position) {
                                          EndReceiverWait(window);
                                          OnPositionAccepted(*run_.context, window, position, run_.cases);
                                          wm::PostMessage(window, wm::WM_CLOSE, 0, 0);
                                        }});
  receiverWait->watch = wm::SetTimer(window, kReceiverWatchMs);
  receiverWait->limit = wm::SetOneShotTimer(window, kReceiverLimitMs);
}

// The receiver found no position: check the stored one as a run without the receiver does.
void ReceiverGaveUp(wm::HWND window, bool stop) {
  EndReceiverWait(window);
  // A receiver still searching or reading stops, as when the location page is left.
  if (stop) receiverWait->receiver.Stop();
  CheckStoredPosition(*run_.context, run_.cases);
  wm::SendMessage(window, wm::WM_CLOSE, 0, 0);
}

void ReceiverTimer(wm::HWND window, wm::TimerId id) {
  if (id == receiverWait->limit) {
    ReceiverGaveUp(window, true);
    return;
  }
  receiverWait->receiver.RunTimerStep(id);
  const auto state = receiverWait->receiver.State();
  if (state == NotFound || state == NoSatellites) ReceiverGaveUp(window, false);
}

// An interactive start asked a scheduled run that waits for the receiver to end its wait: it
// checks the stored position as on a time-out and ends, and the interactive start follows.
void GiveWay() {
  const RunContext* run = run_.context;
  if (run && run->Scheduled() && run->mainWindow && receiverWait && wm::IsWindow(run->mainWindow)) {
    ReceiverGaveUp(run->mainWindow, true);
  }
}

// Registers the next automatic start once per run, whichever way the run ends: the pages'
// own end, a closed screen, Ctrl+Q or a signal. "never: manually" registers nothing.
void RegisterNextStart() {
  if (!runBegun) return;
  runBegun = false;
  ScheduleNextRun(ExecutablePath());
}

// The run: carried out at creation and again on WM_RUN_CHECK. False when the window stays open
// to wait for the receiver.
bool Run(wm::HWND window) {
  AppSettings.lastLatitude = 200.0;
  AppSettings.lastLongitude = 200.0;
  LoadSettings();
  runat::CancelStart(ExecutablePath());
  runBegun = true;
  if (!run_.context->Scheduled()) {
    Receiver receiver;
    RunSetupPages(*run_.context, *run_.cases, receiver);
  } else if (AppSettings.gpsAlways) {
    WaitForReceiver(window);
    return false;
  } else {
    CheckStoredPosition(*run_.context, run_.cases);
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
void ReadAlarmDuration() {
  const char* text = std::getenv("QIRN_ALARM_SECONDS");
  if (!text) return;
  const std::string_view value(text);
  int seconds = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (ec == std::errc() && end == value.data() + value.size() && seconds >= 1 && seconds <= 60) {
    SetAlarmDurationForTesting(static_cast<unsigned>(seconds) * 1000u);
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
  if (!(s.lastLongitude < 200.0 && s.lastLatitude < 200.0 && s.lastDate != 0.0)) return;
  FetchCaseFeed(run, run.mainWindow, CopyAge::FreshOnly, StoredPosition(), s.alertRadius, cases);
  if (cases->nearCount != 0) ShowScheduledAlert(run, *cases);
}

void AttachMainRun(MainRun run) { run_ = run; }

bool WaitingForReceiver() { return receiverWait.has_value(); }

void EndReceiverWait(wm::HWND window) {
  if (!receiverWait) return;
  wm::KillTimer(window, std::exchange(receiverWait->watch, 0));
  wm::KillTimer(window, std::exchange(receiverWait->limit, 0));
}

wm::LRESULT MainWindowProc(wm::HWND window, unsigned message, wm::WPARAM wParam, wm::LPARAM lParam) {
  switch (message) {
    case wm::WM_CREATE:
      Prepare();
      [[fallthrough]];
    case wm::WM_RUN_CHECK:
      if (Run(window)) wm::SendMessage(window, wm::WM_CLOSE, 0, 0);
      return 0;
    case wm::WM_TIMER:
      if (receiverWait) ReceiverTimer(window, wParam);
      return 0;
    case wm::WM_COMMAND:
      if (wm::LOWORD(wParam) != 1) return wm::DefWindowProc(window, message, wParam, lParam);
      wm::SendMessage(window, wm::WM_CLOSE, 0, 0);
      return 0;
    case wm::WM_ACTIVATE:
    case wm::WM_SETTINGCHANGE:
      return 0;
    case wm::WM_DESTROY:
      if (receiverWait) {
        EndReceiverWait(window);
        receiverWait.reset();
      }
      RegisterNextStart();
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
  AttachMainRun({&run, &cases});
  // Before any thread starts: a signal ends the run as closing its screen does.
  const wm::EndOnSignals signals(GiveWay);
  if (!wm::ClaimWindowClass(kMainClassName) && (run.Scheduled() || !TakeOverFromScheduledRun())) {
    AttachMainRun({});
    return 0;
  }
  wm::SetClassNote(kMainClassName, run.Scheduled() ? kScheduledNote : kInteractiveNote);
  wm::Init();
  if (!ScreenFits()) {
    wm::Shutdown();
    AttachMainRun({});
    return 0;
  }
  ReadAlarmDuration();
  res::RegisterImages();
  if (run.Scheduled()) {
    run.screen = ScreenOpening::WithTheAlert;
  } else {
    wm::OpenScreen(wm::ScreenMode::Window);
  }
  run.mainWindow = wm::CreateHiddenWindow(kMainClassName, kMainWindowTitle, MainWindowProc);
  int exitCode = 0;
  if (run.mainWindow) exitCode = wm::RunMessageLoop();
  // A run that waited for the receiver and was ended by a signal closes here.
  if (wm::IsWindow(run.mainWindow)) wm::DestroyWindow(run.mainWindow);
  run.mainWindow = nullptr;
  AttachMainRun({});
  wm::CloseScreen();
  wm::Shutdown();
  return exitCode;
}
