#include "app/mainwnd.h"

#include <limits.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "app/globals.h"
#include "app/schedule.h"
#include "geo/cases.h"
#include "gps/receiver.h"
#include "net/feed.h"
#include "net/map.h"
#include "platform/clock.h"
#include "platform/render.h"
#include "platform/runat.h"
#include "res/resources.h"
#include "settings/settings.h"
#include "ui/alert_screen.h"
#include "ui/pages.h"

namespace {

// Timers of the main window while a scheduled run waits for the receiver (2, 3 and 4 are the
// receiver's own).
enum : std::uintptr_t {
  ReceiverWatchTimer = 5,   // notices that the receiver has given up
  ReceiverLimitTimer = 6,   // ends a wait that the receiver never ends
};
constexpr unsigned kReceiverWatchMs = 1000;
// Beyond the receiver's own limits (a full port scan of about 90 s, then two minutes for a fix).
constexpr unsigned kReceiverLimitMs = 5 * 60 * 1000;

// Set by the entry for a scheduled start: the screen is opened by the first alert.
bool screenOnDemand = false;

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
  programFolder = ExecutableFolder();
  dpiX = wm::ScreenDpi();
  dpiY = wm::ScreenDpi();
  clk::RefreshCurrentTime();
  // Only one instance runs: what a write of ours left unfinished is from a run that ended early.
  RemoveFeedLeftovers();
  RemoveMapLeftovers();
}

void WaitForReceiver(wm::HWND window) {
  gpsStatusWindow = window;
  StartReceiver();
  wm::SetTimer(window, ReceiverWatchTimer, kReceiverWatchMs);
  wm::SetTimer(window, ReceiverLimitTimer, kReceiverLimitMs);
}

// Stops a receiver that is still searching or reading, as leaving the location page does.
void SwitchReceiverOff() {
  ReceiverState = Idle;
  StopReceiver();
}

// The receiver found no position: check the stored one as a run without the receiver does.
void ReceiverGaveUp(wm::HWND window, bool stop) {
  EndReceiverWait(window);
  if (stop) SwitchReceiverOff();
  CheckStoredPosition();
  wm::SendMessage(window, wm::WM_CLOSE, 0, 0);
}

void ReceiverTimer(wm::HWND window, std::uintptr_t id) {
  if (id == ReceiverLimitTimer) {
    ReceiverGaveUp(window, true);
    return;
  }
  RunReceiverTimerStep(id);
  const auto state = ReceiverState.load();
  if (state == NotFound || state == NoSatellites) ReceiverGaveUp(window, false);
}

// The run: carried out at creation and again on WM_RUN_CHECK. False when the window stays open
// to wait for the receiver.
bool Run(wm::HWND window) {
  AppSettings.lastLatitude = 200.0;
  AppSettings.lastLongitude = 200.0;
  LoadSettings();
  const std::string executablePath = ProgramFile("%sQIRNALERT.exe");
  runat::CancelStart(executablePath);
  if (!scheduledRun) {
    RunSetupPages();
  } else if (AppSettings.gpsAlways) {
    WaitForReceiver(window);
    return false;
  } else {
    CheckStoredPosition();
  }
  if (AppSettings.autoDownloadIndex != 0 && !scheduledRun) ScheduleNextRun(executablePath);
  return true;
}

}  // namespace

bool IsScheduledCommandLine(int argc, const char* const* argv) {
  return argc == 2 && argv[1] && std::strcmp(argv[1], runat::kScheduledCommandLine) == 0;
}

void CheckStoredPosition() {
  const auto& s = AppSettings;
  if (!(s.lastLongitude < 200.0 && s.lastLatitude < 200.0 && s.lastDate != 0.0)) return;
  FetchCaseFeed(mainWindow, 1);
  if (CaseSummary.nearCount != 0) ShowScheduledAlert();
}

void ShowScheduledAlert() {
  if (screenOnDemand && !wm::IsScreenOpen()) wm::OpenScreen(wm::ScreenMode::Window);
  ShowAlertScreen(mainWindow);
}

void EndReceiverWait(wm::HWND window) {
  wm::KillTimer(window, ReceiverWatchTimer);
  wm::KillTimer(window, ReceiverLimitTimer);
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
      if (gpsStatusWindow == window) ReceiverTimer(window, wParam);
      return 0;
    case wm::WM_COMMAND:
      if (wm::LOWORD(wParam) != 1) return wm::DefWindowProc(window, message, wParam, lParam);
      wm::SendMessage(window, wm::WM_CLOSE, 0, 0);
      return 0;
    case wm::WM_ACTIVATE:
    case wm::WM_SETTINGCHANGE:
      return 0;
    case wm::WM_DESTROY:
      if (gpsStatusWindow == window) {
        EndReceiverWait(window);
        if (ReceiverIsOn()) SwitchReceiverOff();
        gpsStatusWindow = nullptr;
      }
      wm::PostQuitMessage(0);
      return 0;
    default:
      return wm::DefWindowProc(window, message, wParam, lParam);
  }
}

int WinMain(int argc, const char* const* argv) {
  scheduledRun = IsScheduledCommandLine(argc, argv) ? 1 : 0;
  if (!wm::ClaimWindowClass(kMainClassName)) return 0;
  wm::Init();
  res::RegisterImages();
  screenOnDemand = scheduledRun != 0;
  if (!screenOnDemand) wm::OpenScreen(wm::ScreenMode::Window);
  mainWindow = wm::CreateHiddenWindow(kMainClassName, kMainWindowTitle, MainWindowProc);
  int exitCode = 0;
  if (mainWindow) exitCode = wm::RunMessageLoop();
  mainWindow = nullptr;
  wm::CloseScreen();
  wm::Shutdown();
  return exitCode;
}
